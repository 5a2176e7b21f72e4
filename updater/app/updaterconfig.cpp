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
    settings.endGroup();
}

} // namespace app
