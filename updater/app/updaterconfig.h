#pragma once

#include <QString>
#include <QStringList>

namespace app {

// The settings file "tcupdate.ini" beside the updater program, group
// "config". Nothing is ever written to it.
struct UpdaterConfig
{
    uint checkInterval = 0; // seconds
    uint checkIntervalAfterUserCancel = 0; // seconds
    bool enableProxy = false;
    QStringList needKilledProcessesBeforeUpgrade;
    // The HTTP proxy that EnableProxy switches on.
    QString proxyHost = QStringLiteral("127.0.0.1");
    quint16 proxyPort = 8888;
    // Downloads use https only unless this is set (local test services).
    bool allowPlainHttp = false;
    // A transfer that sends nothing for this long has failed.
    uint downloadTimeoutSec = 60;
    // Base64 of the raw Ed25519 key that signs the packages; none by default.
    QString packagePublicKey;
    // The key decoded; empty without one.
    QByteArray publicKey() const;

    // Reads the keys present in the file; absent ones keep their values.
    void read(const QString &path);
    // Both intervals are set.
    bool isValid() const { return checkInterval > 0 && checkIntervalAfterUserCancel > 0; }
    // No key, or one that decodes to 32 bytes.
    bool isKeyValid() const { return packagePublicKey.isEmpty() || publicKey().size() == 32; }
};

} // namespace app
