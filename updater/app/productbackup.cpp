#include "productbackup.h"

#include "utility/fileutils.h"

#include "unfinishedupgrade.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace app {

namespace {

bool writeMarker(const QString &path, const QString &productDir)
{
    QSaveFile marker(path);
    if (!marker.open(QIODevice::WriteOnly))
        return false;
    marker.write(
        QStringLiteral("%1\n%2\n").arg(productDir, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)).toUtf8());
    return marker.commit();
}

} // namespace

ProductBackup::ProductBackup(const QString &productDir, const QString &backupDir)
    : m_productDir(productDir)
    , m_backupDir(backupDir)
{ }

bool ProductBackup::create(const QVector<QPair<QString, QString>> &extraFiles)
{
    QString failed;
    QFile::remove(completeMarkerPath());
    if (!utility::removeDirectory(m_backupDir) || QFileInfo::exists(m_backupDir))
        failed = QStringLiteral("remove old backup %1").arg(m_backupDir);
    else if (!utility::copyDirectoryReplacing(m_productDir, m_backupDir, true))
        failed = QStringLiteral("copy %1 to %2").arg(m_productDir, m_backupDir);
    for (int i = 0; failed.isEmpty() && i < extraFiles.size(); ++i) {
        const auto &[source, target] = extraFiles.at(i);
        if (!utility::copyFile(source, target, true))
            failed = QStringLiteral("copy %1 to %2").arg(source, target);
    }
    if (failed.isEmpty() && !writeMarker(completeMarkerPath(), m_productDir))
        failed = QStringLiteral("write %1").arg(completeMarkerPath());
    if (failed.isEmpty())
        return true;
    qCritical().noquote() << QStringLiteral("backup product failed, step: %1").arg(failed);
    QFile::remove(completeMarkerPath());
    if (QFileInfo(m_backupDir).isDir())
        utility::removeDirectory(m_backupDir);
    return false;
}

bool ProductBackup::isComplete() const
{
    return QFileInfo(completeMarkerPath()).isFile() && QFileInfo(m_backupDir).isDir();
}

bool ProductBackup::isInUse() const
{
    return QFileInfo::exists(inUseMarkerPath());
}

bool ProductBackup::markInUse() const
{
    return writeMarker(inUseMarkerPath(), m_productDir);
}

void ProductBackup::clearInUse() const
{
    QFile::remove(inUseMarkerPath());
}

bool ProductBackup::restore() const
{
    // Emptying anything but a product folder beside its own backup would be
    // a disaster; refuse paths that cannot be one.
    const QString product = QFileInfo(m_productDir).absoluteFilePath();
    if (m_productDir.isEmpty() || QDir(product).isRoot() || product == QFileInfo(m_backupDir).absoluteFilePath()) {
        qCritical().noquote() << QStringLiteral("restore refused, product folder:%1").arg(m_productDir);
        return false;
    }
    if (!isComplete()) {
        qCritical().noquote() << QStringLiteral("restore refused, backup not complete:%1").arg(m_backupDir);
        return false;
    }
    utility::clearDirectory(m_productDir);
    return utility::copyDirectoryReplacing(m_backupDir, m_productDir, true);
}

ProductBackup::Repair ProductBackup::repairUnfinished() const
{
    if (!isInUse())
        return Repair::NotNeeded;
    if (!isMarkerOf(inUseMarkerPath(), m_productDir)) {
        qInfo().noquote()
            << QStringLiteral("backup in use belongs to another installation, left alone, path:%1").arg(m_backupDir);
        return Repair::NotNeeded;
    }
    qInfo().noquote() << QStringLiteral("an upgrade left the product folder unfinished, restore it from the backup, "
                                        "path:%1")
                             .arg(m_backupDir);
    QElapsedTimer clock;
    clock.start();
    if (!restore()) {
        qCritical().noquote()
            << QStringLiteral("restore of an unfinished upgrade failed, backup kept, path:%1").arg(m_backupDir);
        return Repair::Failed;
    }
    clearInUse();
    qInfo().noquote() << QStringLiteral("product folder restored from the backup in %1 ms").arg(clock.elapsed());
    return Repair::Repaired;
}

void ProductBackup::remove() const
{
    QFile::remove(completeMarkerPath());
    utility::removeDirectory(m_backupDir);
    QFile::remove(inUseMarkerPath());
}

} // namespace app
