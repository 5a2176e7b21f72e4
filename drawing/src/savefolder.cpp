#include "savefolder.h"

#include "filebatch.h"

#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(saveLog, "nydraw.save")

const int maxIdLength = 64;

bool isNameChar(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

// A record or an index of a safe id: the files a save folder writes.
bool isFolderFileName(const QString &name)
{
    for (const QLatin1String suffix : {QLatin1String(".json"), QLatin1String(".data")}) {
        if (name.endsWith(suffix))
            return SaveFolder::isSafeId(name.chopped(suffix.size()));
    }
    return false;
}

} // namespace

bool SaveFolder::isSafeId(const QString &id)
{
    return !id.isEmpty() && id.size() <= maxIdLength && std::all_of(id.cbegin(), id.cend(), isNameChar);
}

void SaveFolder::setFolder(const QString &folder)
{
    m_folder = folder;
    if (folder.isEmpty())
        return;
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        QFile::remove(folder);
    QDir().mkpath(info.absolutePath());
    removeStaleTemporaries();
}

void SaveFolder::removeStaleTemporaries() const
{
    // The folder text is a prefix: the part after the last separator begins
    // the names of the files.
    const QFileInfo info(m_folder);
    const QString namePrefix = m_folder.endsWith(QLatin1Char('/')) ? QString() : info.fileName();
    const QDir dir(info.absolutePath());
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!name.startsWith(namePrefix))
            continue;
        const QString target = FileBatch::targetOfTemporary(name.mid(namePrefix.size()));
        const QString path = dir.filePath(name);
        if (isFolderFileName(target) && !FileBatch::isInUse(path) && QFile::remove(path))
            qCInfo(saveLog) << "removed a temporary file an interrupted save left:" << path;
    }
}

QString SaveFolder::pathOf(const QString &folder, const QString &name, const char *suffix)
{
    return folder + name + QLatin1String(suffix);
}

QString SaveFolder::readIndex(const QString &path)
{
    QFile index(path);
    return index.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromLocal8Bit(index.readAll()) : QString();
}

bool SaveFolder::isReplaceable(const QString &path)
{
    // Running with the rights to replace any file must not override a file
    // someone made read-only.
    const QFileInfo existing(path);
    return !existing.exists() || (existing.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
}

std::optional<SaveFolder::PageSnapshot> SaveFolder::takeSnapshot(LogicalPage *page) const
{
    // Without a folder the prefix would put the files in the working directory.
    if (!page || m_folder.isEmpty())
        return std::nullopt;
    PageSnapshot snapshot {m_folder, page->id(), page->getShapeIds(), {}};
    for (LogicalShape *shape : page->logicalShapes()) {
        if (!shape->isChanged() || !isSafeId(shape->id()))
            continue;
        snapshot.changed.append(ShapeSnapshot::of(shape));
        shape->setIsChanged(false);
    }
    return snapshot;
}

SaveFolder::Outcome SaveFolder::write(const PageSnapshot &snapshot) const
{
    return write(QList<PageSnapshot> {snapshot});
}

SaveFolder::Outcome SaveFolder::write(const QList<PageSnapshot> &saves) const
{
    const PageSnapshot &first = saves.first();
    Outcome outcome {first.pageId, false, {}};
    if (!isSafeId(first.pageId)) {
        qCWarning(saveLog) << "a page whose id is no file name is not saved:" << first.pageId;
        for (const PageSnapshot &save : saves) {
            for (const ShapeSnapshot &shape : save.changed)
                outcome.unsavedIds.append(shape.id);
        }
        return outcome;
    }
    const QString indexPath = pathOf(first.folder, first.pageId, ".data");
    // A missing index reads as one empty id, dropped below with the other ids the page lacks.
    const QStringList onDisk = readIndex(indexPath).split(QLatin1Char(','));
    const QSet<QString> listedOnDisk(onDisk.cbegin(), onDisk.cend());
    QStringList ids = onDisk;
    QSet<QString> listed = listedOnDisk;
    // Each save in turn, as if each had been written on its own; each record
    // as the last of them holds it.
    QHash<QString, const ShapeSnapshot *> latest;
    QStringList changedIds;
    QSet<QString> dropped;
    for (const PageSnapshot &save : saves) {
        for (const ShapeSnapshot &shape : save.changed) {
            if (!listed.contains(shape.id)) {
                ids.append(shape.id);
                listed.insert(shape.id);
            }
            if (!latest.contains(shape.id))
                changedIds.append(shape.id);
            latest.insert(shape.id, &shape);
        }
        const QSet<QString> held(save.heldIds.cbegin(), save.heldIds.cend());
        ids.erase(std::remove_if(ids.begin(), ids.end(),
                                 [&](const QString &id) {
                                     if (held.contains(id))
                                         return false;
                                     listed.remove(id);
                                     if (isSafeId(id))
                                         dropped.insert(id);
                                     return true;
                                 }),
                  ids.end());
    }
    // Each file whole or not at all, and one sync for all of them.
    FileBatch batch(m_diskSync);
    QStringList written;
    for (const QString &id : qAsConst(changedIds)) {
        // A shape that left the page by the last save loses its record anyway.
        if (!listed.contains(id))
            continue;
        const QString path = pathOf(first.folder, id, ".json");
        if (isReplaceable(path) && batch.add(path, latest.value(id)->toRecord()))
            written.append(id);
        else
            outcome.unsavedIds.append(id);
    }
    if (ids.isEmpty())
        QFile::remove(indexPath);
    else if (isReplaceable(indexPath))
        batch.add(indexPath, ids.join(QLatin1Char(',')).toLocal8Bit());
    const QSet<QString> replaced = batch.commit(m_commitCheck);
    const bool indexLanded = ids.isEmpty() ? !QFileInfo::exists(indexPath) : replaced.contains(indexPath);
    // A record counts once an index on the disk names it: the new one, or the old one already did.
    for (const QString &id : qAsConst(written)) {
        if (!replaced.contains(pathOf(first.folder, id, ".json")) || (!indexLanded && !listedOnDisk.contains(id)))
            outcome.unsavedIds.append(id);
    }
    for (const QString &id : qAsConst(dropped)) {
        if (!listed.contains(id))
            QFile::remove(pathOf(first.folder, id, ".json"));
    }
    outcome.landed = indexLanded && outcome.unsavedIds.isEmpty();
    if (!outcome.landed)
        qCWarning(saveLog).nospace() << "page " << first.pageId << " not saved whole: " << outcome.unsavedIds.size()
                                     << " shapes kept to be written again"
                                     << (indexLanded ? "" : ", its index not written");
    return outcome;
}

void SaveFolder::markUnsaved(LogicalPage *page, const Outcome &outcome)
{
    if (!page)
        return;
    for (const QString &id : outcome.unsavedIds) {
        if (LogicalShape *shape = page->logicalShapeById(id))
            shape->setIsChanged(true);
    }
}

SaveFolder::Outcome SaveFolder::savePage(LogicalPage *page) const
{
    const std::optional<PageSnapshot> snapshot = takeSnapshot(page);
    if (!snapshot)
        return Outcome {};
    const Outcome outcome = write(*snapshot);
    markUnsaved(page, outcome);
    return outcome;
}

SaveFolder::Loaded SaveFolder::load(const QString &indexName) const
{
    Loaded loaded;
    if (m_folder.isEmpty() || !isSafeId(indexName))
        return loaded;
    const QString text = readIndex(pathOf(indexName, ".data"));
    if (text.isEmpty())
        return loaded;
    loaded.indexed = true;
    for (const QString &id : text.split(QLatin1Char(','))) {
        if (!isSafeId(id))
            continue;
        QFile file(pathOf(id, ".json"));
        const QByteArray record = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (record.isEmpty())
            continue;
        // An empty rectangle keeps the points as stored: they were saved in panel coordinates.
        std::unique_ptr<LogicalShape> shape(ShapeDataConverter::fromByteArray(record, QRectF(0, 0, 0, 0)));
        // The ids inside the record name files at the next save as well.
        if (shape && isSafeId(shape->id()) && isSafeId(shape->pageId()))
            loaded.shapes.push_back(std::move(shape));
    }
    return loaded;
}
