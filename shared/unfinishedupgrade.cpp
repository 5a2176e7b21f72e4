#include "unfinishedupgrade.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString updaterBackupDir(const QString &productDir)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tcupdate/")
        + QDir(productDir).dirName() + QStringLiteral("_backup");
}

bool isMarkerOf(const QString &markerPath, const QString &productDir)
{
    QFile marker(markerPath);
    if (!marker.open(QIODevice::ReadOnly))
        return false;
    const QString markedDir = QString::fromUtf8(marker.readLine()).trimmed();
    return QDir::cleanPath(markedDir) == QDir::cleanPath(QFileInfo(productDir).absoluteFilePath());
}

bool isUpgradeUnfinished(const QString &productDir)
{
    return isMarkerOf(updaterBackupDir(productDir) + QStringLiteral(".inuse"), productDir);
}
