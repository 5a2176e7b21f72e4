#include "packagemaker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>

#include <zstd.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace patch {

namespace {

QByteArray readAll(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// Every entry under folder, links not followed, by relative path.
QMap<QString, QFileInfo> treeEntries(const QString &given)
{
    QMap<QString, QFileInfo> entries;
    if (!QFileInfo(given).isDir())
        return entries;
    const QString folder = QFileInfo(given).absoluteFilePath();
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir root(folder);
    while (it.hasNext()) {
        it.next();
        entries.insert(root.relativeFilePath(it.filePath()), it.fileInfo());
    }
    return entries;
}

quint32 modeOf(const QString &path)
{
    struct stat status
    {
    };
    ::lstat(QFile::encodeName(path).constData(), &status);
    return quint32(status.st_mode & 07777);
}

QString linkText(const QString &path)
{
    char buffer[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return length <= 0 || length >= ssize_t(sizeof buffer) ? QString()
                                                           : QFile::decodeName(QByteArray(buffer, int(length)));
}

int windowLogFor(qint64 bytes)
{
    int log = 10; // the smallest window zstd knows
    while (log < 30 && (qint64(1) << log) < bytes)
        ++log;
    return log;
}

} // namespace

QByteArray compressFrames(const QByteArray &data, const QByteArray &prefix, int level)
{
    QByteArray frames;
    qint64 done = 0;
    do {
        const qint64 block = qMin<qint64>(kBlockBytes, data.size() - done);
        const QByteArray frame
            = compressFrame(QByteArray::fromRawData(data.constData() + done, int(block)), prefix, level);
        if (frame.isEmpty())
            return QByteArray();
        frames += frame;
        done += block;
    } while (done < data.size());
    return frames;
}

QByteArray compressFrame(const QByteArray &data, const QByteArray &prefix, int level)
{
    const std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), &ZSTD_freeCCtx);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, 1);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
    if (!prefix.isEmpty()) {
        // As --patch-from does: a window that reaches back over the whole old file.
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, windowLogFor(prefix.size() + data.size()));
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_enableLongDistanceMatching, 1);
        ZSTD_CCtx_refPrefix(context.get(), prefix.constData(), size_t(prefix.size()));
    }
    QByteArray frame(int(ZSTD_compressBound(size_t(data.size()))), Qt::Uninitialized);
    const size_t written
        = ZSTD_compress2(context.get(), frame.data(), size_t(frame.size()), data.constData(), size_t(data.size()));
    if (ZSTD_isError(written))
        return QByteArray();
    frame.resize(int(written));
    return frame;
}

namespace {

// Gives each entry with a payload the place of its bytes, in order.
bool placePayloads(QList<Entry> *entries, const QList<QByteArray> &payloads)
{
    qint64 offset = 0;
    int next = 0;
    for (Entry &entry : *entries) {
        if (!entry.hasPayload())
            continue;
        if (next >= payloads.size())
            return false;
        entry.offset = offset;
        entry.size = payloads.at(next).size();
        offset += entry.size;
        ++next;
    }
    return true;
}

} // namespace

bool writePackage(const QString &packagePath, QList<Entry> entries, const QList<QByteArray> &payloads)
{
    if (!placePayloads(&entries, payloads))
        return false;
    const QByteArray manifest = manifestJson(entries);
    QByteArray length(8, 0);
    for (int i = 0; i < 8; ++i)
        length[i] = char((quint64(manifest.size()) >> (8 * i)) & 0xff);
    QSaveFile file(packagePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(kMagic);
    file.write(length);
    file.write(manifest);
    for (const QByteArray &payload : payloads)
        file.write(payload);
    return file.commit();
}

bool makePackage(const QString &oldDir, const QString &newDir, const QString &packagePath, QString *error, int level)
{
    if (!QFileInfo(newDir).isDir()) {
        *error = QStringLiteral("%1 is not a folder").arg(newDir);
        return false;
    }
    const QMap<QString, QFileInfo> oldEntries = treeEntries(oldDir);
    const QMap<QString, QFileInfo> newEntries = treeEntries(newDir);
    QList<Entry> entries;
    QList<QByteArray> payloads;
    for (auto it = newEntries.constBegin(); it != newEntries.constEnd(); ++it) {
        const QFileInfo &info = it.value();
        Entry entry;
        entry.path = it.key();
        if (info.isSymLink()) {
            entry.kind = Entry::Link;
            entry.target = linkText(info.filePath());
        } else if (info.isDir()) {
            entry.kind = Entry::Directory;
            entry.mode = modeOf(info.filePath());
        } else if (info.isFile()) {
            bool ok = false;
            const QByteArray data = readAll(info.filePath(), &ok);
            if (!ok) {
                *error = QStringLiteral("cannot read %1").arg(info.filePath());
                return false;
            }
            entry.mode = modeOf(info.filePath());
            entry.length = data.size();
            entry.sha256 = sha256Hex(data);
            const QFileInfo old = oldEntries.value(it.key());
            QByteArray oldData;
            const bool hasOld = old.isFile() && !old.isSymLink() && (oldData = readAll(old.filePath(), &ok), ok);
            if (hasOld && oldData == data) {
                entry.kind = Entry::Keep;
            } else {
                entry.kind = hasOld && !oldData.isEmpty() ? Entry::Changed : Entry::New;
                const QByteArray frame
                    = compressFrames(data, entry.kind == Entry::Changed ? oldData : QByteArray(), level);
                if (frame.isEmpty()) {
                    *error = QStringLiteral("cannot compress %1").arg(info.filePath());
                    return false;
                }
                payloads.append(frame);
            }
        } else {
            *error = QStringLiteral("%1 is not a file, a folder or a link").arg(info.filePath());
            return false;
        }
        entries.append(entry);
    }
    for (auto it = oldEntries.constBegin(); it != oldEntries.constEnd(); ++it) {
        if (!newEntries.contains(it.key())) {
            Entry removed;
            removed.path = it.key();
            removed.kind = Entry::Removed;
            entries.append(removed);
        }
    }
    qint64 payloadBytes = 0;
    for (const QByteArray &payload : payloads)
        payloadBytes += payload.size();
    // A package the patcher would refuse is not made.
    QList<Entry> placed = entries;
    placePayloads(&placed, payloads);
    *error = checkEntries(placed, payloadBytes);
    if (!error->isEmpty())
        return false;
    if (!writePackage(packagePath, entries, payloads)) {
        *error = QStringLiteral("cannot write %1").arg(packagePath);
        return false;
    }
    return true;
}

} // namespace patch
