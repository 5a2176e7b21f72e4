#include "commonutils.h"

#include <QDir>
#include <QNetworkInterface>
#include <QUuid>

bool ensureDir(const QString &path, bool create)
{
    QDir dir(path);
    if (dir.exists())
        return true;
    return create && dir.mkpath(QStringLiteral("."));
}

QString createUuidString()
{
    return QUuid::createUuid().toString();
}

QString getMacAddress()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
            && !flags.testFlag(QNetworkInterface::IsLoopBack)) {
            return iface.hardwareAddress().remove(QLatin1Char(':'));
        }
    }
    return QString();
}
