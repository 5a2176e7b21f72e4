#pragma once

#include <QPair>
#include <QString>
#include <QVector>

namespace app {

// The copy of the product folder an upgrade restores from, and the two
// markers beside it (never inside, so a restore cannot copy them into the
// product): "complete" once every file of the backup was written, "in use"
// while the product folder may be half written and the backup may be the
// only good copy of the product.
class ProductBackup
{
public:
    ProductBackup(const QString &productDir, const QString &backupDir);

    QString backupDir() const { return m_backupDir; }
    QString completeMarkerPath() const { return m_backupDir + QStringLiteral(".complete"); }
    QString inUseMarkerPath() const { return m_backupDir + QStringLiteral(".inuse"); }

    // Replaces any earlier backup with a copy of the product folder and then
    // the extra files (source, target in the backup). Every step is checked;
    // when one fails it is logged, the partial backup is removed and the
    // result is false. The complete marker is written last.
    bool create(const QVector<QPair<QString, QString>> &extraFiles = {});
    bool isComplete() const;
    bool isInUse() const;
    bool markInUse() const;
    void clearInUse() const;
    // Puts the backup back over the product folder: empties the folder, then
    // copies the backup into it. Touches nothing and answers false without a
    // complete backup. Safe on a worker thread.
    bool restore() const;
    // Removes the backup and both markers.
    void remove() const;

    enum class Repair { NotNeeded, Repaired, Failed };
    // An upgrade that ended while the product folder was being written left
    // the in-use marker: puts the backup back and clears the marker. Not
    // needed without a marker, or with one another installation of the same
    // folder name wrote. Only under the upgrade lock: a live upgrade's marker
    // is no reason to restore.
    Repair repairUnfinished() const;

private:
    QString m_productDir;
    QString m_backupDir;
};

} // namespace app
