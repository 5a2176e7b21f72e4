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

    // Reads the keys present in the file; absent ones keep their values.
    void read(const QString &path);
    // Both intervals are set.
    bool isValid() const { return checkInterval > 0 && checkIntervalAfterUserCancel > 0; }
};

} // namespace app
