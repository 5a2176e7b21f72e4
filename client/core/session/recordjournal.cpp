#include "recordjournal.h"

#include "folderlock.h"
#include "log/tavrolog.h"
#include "privatefolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRunnable>
#include <QThreadPool>
#include <QtEndian>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// The file starts with it, so that a file of another kind is never read as entries.
const QByteArray kMagic = QByteArrayLiteral("ORBIJRN1");
// An entry: payload length and its CRC-32, both little-endian, then the
// payload: the kind, the key (little-endian) and, for a put, the bytes.
constexpr int kEntryHeaderBytes = 8;
constexpr int kPayloadHeaderBytes = 9;
constexpr char kPut = 'P';
constexpr char kRemove = 'R';
// Never written: asks the writer to bring a file that fell behind in step.
constexpr char kSync = 'S';
// No record of this client comes near it; a length past it is damage.
constexpr quint32 kMaxPayloadBytes = 256u * 1024 * 1024;
// The file is rewritten once its dead entries outweigh the kept ones by this much.
constexpr qint64 kRewriteSlackBytes = 64 * 1024;
// Of what is set aside at once, the set-aside file keeps this much at most,
// so that the file stays within its bound; damage past it stays in the file
// that held it, which is moved aside whole.
constexpr qint64 kMaxAsideEntryBytes = RecordJournal::kMaxAsideBytes / 2;

QString systemError()
{
    return QString::fromLocal8Bit(::strerror(errno));
}

quint32 checksum(const char *data, qint64 size)
{
    return quint32(::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data), uInt(size)));
}

QByteArray entry(char kind, quint64 key, const QByteArray &bytes = QByteArray())
{
    QByteArray payload(kPayloadHeaderBytes + bytes.size(), Qt::Uninitialized);
    payload[0] = kind;
    qToLittleEndian<quint64>(key, payload.data() + 1);
    std::memcpy(payload.data() + kPayloadHeaderBytes, bytes.constData(), size_t(bytes.size()));
    QByteArray whole(kEntryHeaderBytes, Qt::Uninitialized);
    qToLittleEndian<quint32>(quint32(payload.size()), whole.data());
    qToLittleEndian<quint32>(checksum(payload.constData(), payload.size()), whole.data() + 4);
    return whole + payload;
}

// What a file's entries keep, read from its bytes: the records by key, the
// size of the entry that keeps each, and where the readable entries end.
struct Replay
{
    std::map<quint64, QByteArray> records;
    std::map<quint64, qint64> entryBytes;
    qint64 readableBytes = 0;
    bool hasMagic = false;
};

// Reads entry by entry and stops at the first that cannot be read: what
// follows damage is never read.
Replay replay(QFile &file)
{
    Replay result;
    const qint64 size = file.size();
    if (file.read(kMagic.size()) != kMagic)
        return result;
    result.hasMagic = true;
    qint64 at = kMagic.size();
    result.readableBytes = at;
    char header[kEntryHeaderBytes];
    while (size - at >= kEntryHeaderBytes && file.read(header, kEntryHeaderBytes) == kEntryHeaderBytes) {
        const quint32 length = qFromLittleEndian<quint32>(header);
        if (length < quint32(kPayloadHeaderBytes) || length > kMaxPayloadBytes
            || qint64(length) > size - at - kEntryHeaderBytes)
            break;
        const QByteArray payload = file.read(length);
        if (payload.size() != int(length)
            || qFromLittleEndian<quint32>(header + 4) != checksum(payload.constData(), length))
            break;
        const quint64 key = qFromLittleEndian<quint64>(payload.constData() + 1);
        if (payload[0] == kPut) {
            result.records[key] = payload.mid(kPayloadHeaderBytes);
            result.entryBytes[key] = kEntryHeaderBytes + length;
        } else if (payload[0] == kRemove) {
            result.records.erase(key);
            result.entryBytes.erase(key);
        } else {
            break;
        }
        at += kEntryHeaderBytes + length;
        result.readableBytes = at;
    }
    return result;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

bool syncFolderOf(const QString &path)
{
    const int fd
        = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// The set-aside file keeps what the journal could not use, for a person to
// look at; neither it nor the one before it grows past its limit.
void appendAside(const QString &journalPath, const QString &why, const QByteArray &bytes)
{
    const QString asidePath = journalPath + QStringLiteral(".aside");
    const qint64 keptBytes = qMin<qint64>(bytes.size(), kMaxAsideEntryBytes);
    const QString cut = keptBytes < bytes.size() ? QStringLiteral(", the first %1 kept").arg(keptBytes) : QString();
    const QByteArray whole = QStringLiteral("# %1 %2 (%3 bytes%4)\n")
                                 .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate), why)
                                 .arg(bytes.size())
                                 .arg(cut)
                                 .toUtf8()
        + bytes.left(int(keptBytes)) + '\n';
    if (QFileInfo(asidePath).size() + whole.size() > RecordJournal::kMaxAsideBytes) {
        QFile::remove(asidePath + QStringLiteral(".old"));
        QFile::rename(asidePath, asidePath + QStringLiteral(".old"));
    }
    const int fd = ::open(QFile::encodeName(asidePath).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || !writeAll(fd, whole) || ::fdatasync(fd) != 0)
        TLOG_ERROR(
            QStringLiteral("cannot set aside %1 bytes in %2: %3").arg(bytes.size()).arg(asidePath, systemError()));
    if (fd >= 0)
        ::close(fd);
}

// A file too large to copy, for a person to look at: moved beside the
// journal, in place of the one moved there before, and cut to what a person
// would look at, so that damaged files never fill the disk start after start.
bool moveAside(const QString &journalPath, const QString &why)
{
    const QString damagedPath = journalPath + QStringLiteral(".damaged");
    if (::rename(QFile::encodeName(journalPath).constData(), QFile::encodeName(damagedPath).constData()) != 0
        || !syncFolderOf(journalPath)) {
        TLOG_ERROR(QStringLiteral("cannot move %1 aside (%2): %3; it is left as it is and what waits now is kept "
                                  "while the client runs only")
                       .arg(journalPath, why, systemError()));
        return false;
    }
    const qint64 size = QFileInfo(damagedPath).size();
    const qint64 keptBytes = qMin(size, RecordJournal::kMaxAsideBytes);
    if (keptBytes < size && ::truncate(QFile::encodeName(damagedPath).constData(), keptBytes) != 0)
        TLOG_ERROR(QStringLiteral("cannot cut %1 to %2 bytes: %3").arg(damagedPath).arg(keptBytes).arg(systemError()));
    TLOG_ERROR(QStringLiteral("%1 moved aside to %2, its first %3 bytes kept: %4")
                   .arg(journalPath, damagedPath)
                   .arg(keptBytes)
                   .arg(why));
    return true;
}

// One thread writes every journal of the process, so that journals never
// hold a thread each while idle; a journal's batches keep their order.
QThreadPool &writerPool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    Q_UNUSED(configured)
    return pool;
}

} // namespace

struct RecordJournal::Shared
{
    struct Op
    {
        char kind = kPut;
        quint64 key = 0;
        QByteArray bytes;
        QString why; // of a set-aside
    };

    QString path;
    std::map<quint64, QByteArray> keptAtOpen;
    quint64 nextKey = 1;

    std::mutex mutex;
    std::condition_variable drained;
    std::deque<Op> ops;
    quint64 submitted = 0;
    quint64 written = 0;
    bool draining = false;
    bool onDisk = false;
    bool inStep = true; // the file holds what the journal keeps
    // Keys whose last put the writer tried and the disk did not take (every
    // key put, when the journal is not on disk).
    std::set<quint64> notOnDisk;

    // The writer's alone. The records share their bytes with the caller's.
    std::map<quint64, QByteArray> live;
    std::map<quint64, qint64> entryBytes; // of the entry keeping each key
    qint64 fileBytes = 0; // 0: no file
    bool dirty = false; // a write failed: the file is to be written anew

    void drain();
    // Under the mutex: a put that did not reach the disk, or a remove of one.
    void noteNotOnDisk(char kind, quint64 key);
    bool apply(const std::deque<Op> &batch);
    bool append(const QByteArray &entries);
    bool rewrite();
    bool removeFile();
};

void RecordJournal::Shared::drain()
{
    for (;;) {
        std::deque<Op> batch;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (ops.empty()) {
                draining = false;
                drained.notify_all();
                return;
            }
            batch.swap(ops);
        }
        const bool ok = apply(batch);
        std::lock_guard<std::mutex> lock(mutex);
        inStep = ok;
        if (ok) {
            notOnDisk.clear();
        } else {
            for (const Op &op : batch)
                noteNotOnDisk(op.kind, op.key);
        }
        written += batch.size();
        drained.notify_all();
    }
}

void RecordJournal::Shared::noteNotOnDisk(char kind, quint64 key)
{
    if (kind == kPut)
        notOnDisk.insert(key);
    else if (kind == kRemove)
        notOnDisk.erase(key);
}

bool RecordJournal::Shared::apply(const std::deque<Op> &batch)
{
    QByteArray entries;
    for (const Op &op : batch) {
        if (op.kind == kPut) {
            live[op.key] = op.bytes;
            const QByteArray whole = entry(kPut, op.key, op.bytes);
            entryBytes[op.key] = whole.size();
            entries += whole;
        } else if (op.kind == kRemove) {
            if (!op.why.isEmpty())
                appendAside(path, op.why, op.bytes);
            if (live.erase(op.key) > 0) {
                entryBytes.erase(op.key);
                entries += entry(kRemove, op.key);
            }
        }
    }
    if (live.empty())
        return removeFile();
    if (dirty)
        return rewrite();
    if (entries.isEmpty())
        return true;
    if (!append(entries))
        return false;
    qint64 liveBytes = 0;
    for (const auto &[key, bytes] : entryBytes)
        liveBytes += bytes;
    if (fileBytes <= 2 * liveBytes + kRewriteSlackBytes)
        return true;
    // What was appended is on the disk whatever becomes of the compaction (a
    // nearly full disk takes a few entries, not a copy of the whole file):
    // one that fails leaves a whole file, and is tried after the next append,
    // as long as the file stays well within what a start reads.
    if (!rewrite() && fileBytes <= RecordJournal::kMaxFileBytes / 2)
        dirty = false;
    return true;
}

bool RecordJournal::Shared::append(const QByteArray &entries)
{
    const bool fresh = fileBytes == 0;
    const QByteArray bytes = fresh ? kMagic + entries : entries;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (fresh ? O_TRUNC : 0), 0600);
    bool ok = fd >= 0 && writeAll(fd, bytes) && ::fdatasync(fd) == 0;
    const QString error = ok ? QString() : systemError();
    if (!ok && fd >= 0) {
        // A cut-off entry would hide every later one: the file goes back to
        // what it held, and is written whole at the next chance.
        if (::ftruncate(fd, fileBytes) != 0)
            TLOG_ERROR(QStringLiteral("cannot cut %1 back: %2").arg(path, systemError()));
    }
    if (fd >= 0)
        ::close(fd);
    if (ok && fresh)
        ok = syncFolderOf(path);
    if (!ok) {
        TLOG_ERROR(QStringLiteral("cannot keep %1 bytes in %2: %3; written again later")
                       .arg(bytes.size())
                       .arg(path, error.isEmpty() ? systemError() : error));
        dirty = true;
        return false;
    }
    fileBytes += bytes.size();
    return true;
}

bool RecordJournal::Shared::rewrite()
{
    if (live.empty())
        return removeFile();
    QByteArray bytes = kMagic;
    entryBytes.clear();
    for (const auto &[key, record] : live) {
        const QByteArray whole = entry(kPut, key, record);
        entryBytes[key] = whole.size();
        bytes += whole;
    }
    const QString temporary = path + QStringLiteral(".new");
    const int fd = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && writeAll(fd, bytes) && ::fdatasync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    const bool replaced
        = written && ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
    // Replaced, the file is the new one even when its folder does not sync:
    // a later append that fails must cut it back to its own size.
    if (replaced)
        fileBytes = bytes.size();
    if (!replaced || !syncFolderOf(path)) {
        TLOG_ERROR(QStringLiteral("cannot write %1 anew: %2; tried again later").arg(path, systemError()));
        QFile::remove(temporary);
        dirty = true;
        return false;
    }
    dirty = false;
    return true;
}

bool RecordJournal::Shared::removeFile()
{
    if (fileBytes == 0 && !dirty)
        return true;
    if ((::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) || !syncFolderOf(path)) {
        TLOG_ERROR(QStringLiteral("cannot remove %1, which keeps nothing now: %2").arg(path, systemError()));
        dirty = true;
        return false;
    }
    fileBytes = 0;
    dirty = false;
    return true;
}

RecordJournal::RecordJournal(const QString &path)
    : m_shared(std::make_shared<Shared>())
{
    Shared &shared = *m_shared;
    shared.path = path;
    const QString folder = QFileInfo(path).absolutePath();
    QString error;
    if (!QDir().mkpath(QFileInfo(folder).absolutePath()) || !makeUsersFolder(folder, &error)) {
        TLOG_ERROR(QStringLiteral("what waits cannot be kept on disk (%1): kept while the client runs only")
                       .arg(error.isEmpty() ? folder : error));
        return;
    }
    // Taken before the file is read: what another run keeps there is its own.
    m_folderLock = std::make_unique<FolderLock>(folder);
    if (!m_folderLock->isHeld()) {
        TLOG_ERROR(QStringLiteral("what waits cannot be kept in %1 (%2): kept while the client runs only")
                       .arg(path, m_folderLock->error()));
        m_folderLock.reset();
        return;
    }
    QFile file(path);
    if (file.exists() && !file.open(QIODevice::ReadOnly)) {
        TLOG_ERROR(QStringLiteral("cannot read %1: %2; it is left as it is and what waits now is kept while the "
                                  "client runs only")
                       .arg(path, file.errorString()));
        return;
    }
    if (!file.isOpen()) {
        shared.onDisk = true;
        return;
    }
    const qint64 size = file.size();
    if (size > kMaxFileBytes) {
        file.close();
        shared.onDisk = moveAside(
            path, QStringLiteral("%1 bytes, more than any journal of this client holds; not read").arg(size));
        return;
    }
    const Replay kept = replay(file);
    shared.onDisk = true;
    shared.keptAtOpen = kept.records;
    shared.live = kept.records;
    shared.entryBytes = kept.entryBytes;
    shared.fileBytes = size;
    if (!kept.records.empty()) {
        shared.nextKey = kept.records.rbegin()->first + 1;
        TLOG_KEY(QStringLiteral("%1 records kept from before in %2").arg(kept.records.size()).arg(path));
    }
    if (kept.readableBytes == size)
        return;
    const qint64 from = kept.hasMagic ? kept.readableBytes : 0;
    const QString why = QStringLiteral("%1 bytes from offset %2 cannot be read (a write cut off, or damage)")
                            .arg(size - from)
                            .arg(from);
    TLOG_ERROR(QStringLiteral("%1: %2; set aside, %3 records kept").arg(path, why).arg(kept.records.size()));
    if (size - from <= kMaxAsideEntryBytes && file.seek(from)) {
        appendAside(path, QStringLiteral("unreadable entries from offset %1").arg(from), file.read(size - from));
    } else {
        file.close();
        shared.onDisk = moveAside(path, why);
        if (!shared.onDisk)
            return;
    }
    // Later entries must not follow the damage, where no one would read them.
    shared.inStep = shared.rewrite();
}

RecordJournal::~RecordJournal()
{
    flush();
}

QString RecordJournal::path() const
{
    return m_shared->path;
}

bool RecordJournal::isOnDisk() const
{
    return m_shared->onDisk;
}

bool RecordJournal::isOnDisk(quint64 key) const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->onDisk && m_shared->notOnDisk.count(key) == 0;
}

int RecordJournal::notOnDiskCount() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return int(m_shared->notOnDisk.size());
}

std::map<quint64, QByteArray> RecordJournal::takeKept()
{
    std::map<quint64, QByteArray> kept;
    kept.swap(m_shared->keptAtOpen);
    return kept;
}

quint64 RecordJournal::nextKey() const
{
    return m_shared->nextKey;
}

void RecordJournal::put(quint64 key, const QByteArray &bytes)
{
    submit(kPut, key, bytes, QString());
}

void RecordJournal::remove(quint64 key)
{
    submit(kRemove, key, QByteArray(), QString());
}

void RecordJournal::setAside(quint64 key, const QByteArray &bytes, const QString &why)
{
    TLOG_ERROR(QStringLiteral("record %1 of %2 set aside: %3").arg(key).arg(m_shared->path, why));
    submit(kRemove, key, bytes, why.isEmpty() ? QStringLiteral("set aside") : why);
}

void RecordJournal::submit(char kind, quint64 key, const QByteArray &bytes, const QString &why)
{
    std::shared_ptr<Shared> shared = m_shared;
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (!shared->onDisk) {
        shared->noteNotOnDisk(kind, key);
        return;
    }
    shared->ops.push_back({kind, key, bytes, why});
    ++shared->submitted;
    if (shared->draining)
        return;
    shared->draining = true;
    writerPool().start([shared] { shared->drain(); });
}

bool RecordJournal::flush()
{
    if (!m_shared->onDisk)
        return false;
    bool inStep = true;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        inStep = m_shared->inStep;
    }
    // After a failed write the file is behind: one more try now.
    if (!inStep)
        submit(kSync, 0, QByteArray(), QString());
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    const quint64 target = m_shared->submitted;
    m_shared->drained.wait(lock, [this, target] { return m_shared->written >= target; });
    return m_shared->inStep;
}
