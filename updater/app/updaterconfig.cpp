#include "updaterconfig.h"

#include <QSettings>

namespace app {

void UpdaterConfig::read(const QString &path)
{
    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec("UTF8");
    settings.beginGroup(QStringLiteral("config"));
    checkInterval = settings.value(QStringLiteral("CheckInterval")).toUInt();
    checkIntervalAfterUserCancel = settings.value(QStringLiteral("CheckIntervalAfterUserCancel")).toUInt();
    enableProxy = settings.value(QStringLiteral("EnableProxy")).toBool();
    needKilledProcessesBeforeUpgrade
        = settings.value(QStringLiteral("NeedKilledProcessesBeforeUpgrade")).toStringList();
    needKilledProcessesBeforeUpgrade.removeAll(QString());
    proxyHost = settings.value(QStringLiteral("ProxyHost"), proxyHost).toString();
    bool portIsNumber = false;
    const uint port = settings.value(QStringLiteral("ProxyPort"), proxyPort).toUInt(&portIsNumber);
    if (portIsNumber && port > 0 && port <= 0xffff)
        proxyPort = quint16(port);
    allowPlainHttp = settings.value(QStringLiteral("AllowPlainHttp"), allowPlainHttp).toBool();
    const uint timeout = settings.value(QStringLiteral("DownloadTimeoutSec"), downloadTimeoutSec).toUInt();
    if (timeout > 0)
        downloadTimeoutSec = timeout;
    packagePublicKey = settings.value(QStringLiteral("PackagePublicKey")).toString().trimmed();
    settings.endGroup();
}

QByteArray UpdaterConfig::publicKey() const
{
    if (packagePublicKey.isEmpty())
        return QByteArray();
    return QByteArray::fromBase64(packagePublicKey.toLatin1(),
                                  QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
}

} // namespace app
