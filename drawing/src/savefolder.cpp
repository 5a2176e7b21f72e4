#include "savefolder.h"

#include "filebatch.h"

#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

const int maxIdLength = 64;

bool isNameChar(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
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
}

QString SaveFolder::pathOf(const QString &name, const char *suffix) const
{
    return m_folder + name + QLatin1String(suffix);
}

QString SaveFolder::readIndex(const QString &path) const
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

void SaveFolder::savePage(LogicalPage *page) const
{
    // Without a folder the prefix would put the files in the working directory.
    if (!page || m_folder.isEmpty() || !isSafeId(page->id()))
        return;
    const QString indexPath = pathOf(page->id(), ".data");
    // A missing index reads as one empty id, dropped below with the other ids the page lacks.
    QStringList ids = readIndex(indexPath).split(QLatin1Char(','));
    // Each file whole or not at all, and one sync for all of them.
    FileBatch batch;
    QList<QPair<LogicalShape *, QString>> records;
    for (LogicalShape *shape : page->logicalShapes()) {
        if (!shape->isChanged() || !isSafeId(shape->id()))
            continue;
        if (!ids.contains(shape->id()))
            ids.append(shape->id());
        const QString path = pathOf(shape->id(), ".json");
        if (isReplaceable(path) && batch.add(path, ShapeDataConverter::toByteArray(shape)))
            records.append({shape, path});
    }
    const QStringList listed = ids;
    for (const QString &id : listed) {
        if (page->contains(id))
            continue;
        ids.removeAll(id);
        if (isSafeId(id))
            QFile::remove(pathOf(id, ".json"));
    }
    if (ids.isEmpty())
        QFile::remove(indexPath);
    else if (isReplaceable(indexPath))
        batch.add(indexPath, ids.join(QLatin1Char(',')).toLocal8Bit());
    // A shape stays changed unless its record is in place, so a later save retries it.
    const QSet<QString> written = batch.commit(m_commitCheck);
    for (const auto &[shape, path] : qAsConst(records)) {
        if (written.contains(path))
            shape->setIsChanged(false);
    }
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
