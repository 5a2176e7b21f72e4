#include "recordjournal.h"

#include "folderlock.h"
#include "log/tavrolog.h"
#include "privatefolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRunnable>
#include <QStringList>
#include <QThreadPool>
#include <QtEndian>

#include <algorithm>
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

// Of data, or of data following what gave crc.
quint32 checksum(const char *data, qint64 size, quint32 crc = 0)
{
    return quint32(::crc32(crc, reinterpret_cast<const Bytef *>(data), uInt(size)));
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

// What the entries that keep the records take: all a compacted file holds.
qint64 entriesBytes(const std::map<quint64, QByteArray> &records)
{
    qint64 bytes = 0;
    for (const auto &record : records)
        bytes += kEntryHeaderBytes + kPayloadHeaderBytes + record.second.size();
    return bytes;
}

// What a file's entries keep, read from its bytes: the records by key, and
// where the readable entries end.
struct Replay
{
    std::map<quint64, QByteArray> records;
    qint64 readableBytes = 0;
    bool hasMagic = false;
    bool tooManyRecords = false; // read no further
};

// Reads entry by entry and stops at the first that cannot be read: what
// follows damage is never read. Each record is read into bytes of its own,
// so that the records are all it holds, and no more of them than any
// journal of this client keeps.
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
    char payloadHeader[kPayloadHeaderBytes];
    while (size - at >= kEntryHeaderBytes && file.read(header, kEntryHeaderBytes) == kEntryHeaderBytes) {
        const quint32 length = qFromLittleEndian<quint32>(header);
        if (length < quint32(kPayloadHeaderBytes) || length > kMaxPayloadBytes
            || qint64(length) > size - at - kEntryHeaderBytes)
            break;
        QByteArray bytes(int(length) - kPayloadHeaderBytes, Qt::Uninitialized);
        if (file.read(payloadHeader, kPayloadHeaderBytes) != kPayloadHeaderBytes
            || file.read(bytes.data(), bytes.size()) != bytes.size()
            || qFromLittleEndian<quint32>(header + 4)
                != checksum(bytes.constData(), bytes.size(), checksum(payloadHeader, kPayloadHeaderBytes)))
            break;
        const quint64 key = qFromLittleEndian<quint64>(payloadHeader + 1);
        if (payloadHeader[0] == kPut) {
            if (result.records.size() >= size_t(RecordJournal::kMaxRecords) && result.records.count(key) == 0) {
                result.tooManyRecords = true;
                break;
            }
            result.records[key] = bytes;
        } else if (payloadHeader[0] == kRemove) {
            result.records.erase(key);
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

QString asidePathOf(const QString &journalPath)
{
    return journalPath + QStringLiteral(".aside");
}

// Opens path for appending; -1 with *error set when it cannot, or when what
// lies there is no regular file: a link put in its place is not followed,
// nor is a FIFO (or a device) waited on or written to.
int openRegularFileForAppend(const QString &path, int extraFlags, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | extraFlags, 0600);
    if (fd < 0) {
        *error = systemError();
        return -1;
    }
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        *error = QStringLiteral("not a regular file");
        ::close(fd);
        return -1;
    }
    return fd;
}

// What is set aside at once, for a person to look at: written to the
// set-aside file in one write with one disk sync, however much it is. Of it
// the file keeps the first kMaxAsideEntryBytes and says what it left out;
// neither it nor the one before it grows past its limit.
class AsideWrite
{
public:
    explicit AsideWrite(const QString &journalPath)
        : m_path(asidePathOf(journalPath))
    { }

    void add(const QString &why, const QByteArray &bytes)
    {
        if (m_stamp.isEmpty())
            m_stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        const QByteArray header = QStringLiteral("# %1 %2 (%3 bytes").arg(m_stamp, why).arg(bytes.size()).toUtf8();
        // Room for the header and for what its end says of a record cut.
        constexpr qint64 kHeaderEndBytes = 64;
        const qint64 room = kMaxAsideEntryBytes - m_text.size() - header.size() - kHeaderEndBytes;
        m_addedBytes += bytes.size();
        if (m_leftOutCount > 0 || room <= 0) {
            ++m_leftOutCount;
            m_leftOutBytes += bytes.size();
            return;
        }
        const qint64 keptBytes = qMin<qint64>(bytes.size(), room);
        m_text += header;
        if (keptBytes < bytes.size())
            m_text += QStringLiteral(", the first %1 kept").arg(keptBytes).toUtf8();
        m_text += ")\n" + bytes.left(int(keptBytes)) + '\n';
    }

    void write()
    {
        if (m_text.isEmpty())
            return;
        if (m_leftOutCount > 0)
            m_text += QStringLiteral("# %1 %2 more set aside with these (%3 bytes), not kept here\n")
                          .arg(m_stamp)
                          .arg(m_leftOutCount)
                          .arg(m_leftOutBytes)
                          .toUtf8();
        // Anything there but a file of its own (a link) starts it anew too, never followed.
        struct stat status
        {
        };
        if (::lstat(QFile::encodeName(m_path).constData(), &status) == 0
            && (!S_ISREG(status.st_mode) || status.st_size + m_text.size() > RecordJournal::kMaxAsideBytes))
            ::rename(QFile::encodeName(m_path).constData(),
                     QFile::encodeName(m_path + QStringLiteral(".old")).constData());
        QString error;
        const int fd = openRegularFileForAppend(m_path, 0, &error);
        if (fd >= 0 && (!writeAll(fd, m_text) || ::fdatasync(fd) != 0))
            error = systemError();
        if (!error.isEmpty())
            TLOG_ERROR(QStringLiteral("cannot set aside %1 bytes in %2: %3").arg(m_addedBytes).arg(m_path, error));
        if (fd >= 0)
            ::close(fd);
    }

private:
    const QString m_path;
    QString m_stamp; // of the first added
    QByteArray m_text;
    qint64 m_addedBytes = 0;
    qint64 m_leftOutCount = 0;
    qint64 m_leftOutBytes = 0;
};

// Why the journal opened at fd cannot be read, or an empty text with it
// opened into file, which owns the descriptor from then on (else it is
// closed here).
QString openForReading(int fd, QFile *file)
{
    struct stat status
    {
    };
    QString error;
    if (::fstat(fd, &status) != 0)
        error = systemError();
    else if (!S_ISREG(status.st_mode))
        error = QStringLiteral("not a regular file");
    else if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        error = file->errorString();
    if (!file->isOpen())
        ::close(fd);
    return error;
}

// Why the file at path is not one the client may cut, or an empty text with
// the file opened into *fd and its size: a regular file of no other name,
// opened where it is. A link (which the client never makes) is never
// followed to a file it never wrote, wherever that lies.
QString notOursToCut(const QString &path, int *fd, qint64 *size)
{
    *fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (*fd < 0)
        return errno == ELOOP ? QStringLiteral("a symbolic link") : QStringLiteral("not opened: %1").arg(systemError());
    struct stat status
    {
    };
    if (::fstat(*fd, &status) != 0)
        return QStringLiteral("not read: %1").arg(systemError());
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("not a regular file");
    if (status.st_nlink != 1)
        return QStringLiteral("a file of %1 names").arg(status.st_nlink);
    *size = status.st_size;
    return QString();
}

// A file too large to copy, for a person to look at: moved beside the
// journal, in place of the one moved there before, and cut to what a person
// would look at, so that damaged files never fill the disk start after start.
// What is not the client's own to cut is moved aside untouched.
bool moveAside(const QString &journalPath, const QString &why)
{
    const QString damagedPath = journalPath + QStringLiteral(".damaged");
    int fd = -1;
    qint64 size = 0;
    const QString notOurs = notOursToCut(journalPath, &fd, &size);
    const auto closeFile = [&fd] {
        if (fd >= 0)
            ::close(fd);
    };
    if (::rename(QFile::encodeName(journalPath).constData(), QFile::encodeName(damagedPath).constData()) != 0
        || !syncFolderOf(journalPath)) {
        TLOG_ERROR(QStringLiteral("cannot move %1 aside (%2): %3; it is left as it is and what waits now is kept "
                                  "while the client runs only")
                       .arg(journalPath, why, systemError()));
        closeFile();
        return false;
    }
    if (!notOurs.isEmpty()) {
        TLOG_ERROR(
            QStringLiteral("%1 moved aside to %2 untouched, %3: %4").arg(journalPath, damagedPath, notOurs, why));
        closeFile();
        return true;
    }
    // The very file opened above, whatever its name holds by now.
    qint64 keptBytes = qMin(size, RecordJournal::kMaxAsideBytes);
    if (keptBytes < size && ::ftruncate(fd, keptBytes) != 0) {
        TLOG_ERROR(QStringLiteral("cannot cut %1 to %2 bytes: %3").arg(damagedPath).arg(keptBytes).arg(systemError()));
        keptBytes = size;
    }
    closeFile();
    TLOG_ERROR(QStringLiteral("%1 moved aside to %2, its first %3 bytes kept: %4")
                   .arg(journalPath, damagedPath)
                   .arg(keptBytes)
                   .arg(why));
    return true;
}

QString whyOrDefault(const QString &why)
{
    return why.isEmpty() ? QStringLiteral("set aside") : why;
}

// The reasons many records were set aside for, each with its count: the
// first few, so that one line tells them whatever the records.
QString reasonsOf(const std::vector<RecordJournal::Aside> &records)
{
    constexpr size_t kMostReasons = 3;
    std::vector<std::pair<QString, int>> counts;
    int others = 0;
    for (const RecordJournal::Aside &record : records) {
        const QString why = whyOrDefault(record.why);
        const auto counted
            = std::find_if(counts.begin(), counts.end(), [&why](const auto &count) { return count.first == why; });
        if (counted != counts.end())
            ++counted->second;
        else if (counts.size() < kMostReasons)
            counts.emplace_back(why, 1);
        else
            ++others;
    }
    QStringList reasons;
    for (const auto &[why, count] : counts)
        reasons << QStringLiteral("%1 %2").arg(count).arg(why);
    if (others > 0)
        reasons << QStringLiteral("%1 for other reasons").arg(others);
    return reasons.join(QStringLiteral("; "));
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

// Held while a task for the writer is made, and taken by the task before it
// reads what it holds: the pool hands its tasks over under locks of its own
// that ThreadSanitizer cannot see (the system's Qt is not built with it), so
// that without this one it takes each hand-over for a race.
std::mutex &writerHandOff()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

struct RecordJournal::Op
{
    char kind = kPut;
    quint64 key = 0;
    QByteArray bytes;
    QString why; // of a set-aside
};

struct RecordJournal::Shared
{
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
    AsideWrite aside(path);
    for (const Op &op : batch) {
        if (op.kind == kPut) {
            live[op.key] = op.bytes;
            entries += entry(kPut, op.key, op.bytes);
        } else if (op.kind == kRemove) {
            if (!op.why.isEmpty())
                aside.add(op.why, op.bytes);
            if (live.erase(op.key) > 0)
                entries += entry(kRemove, op.key);
        }
    }
    // Beside the journal before the journal lets go of them.
    aside.write();
    if (live.empty())
        return removeFile();
    if (dirty)
        return rewrite();
    if (entries.isEmpty())
        return true;
    if (!append(entries))
        return false;
    if (fileBytes <= 2 * entriesBytes(live) + kRewriteSlackBytes)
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
    // Anything but a regular file put in its place meanwhile fails the
    // append, which has the file written anew, in its place.
    QString error;
    const int fd = openRegularFileForAppend(path, fresh ? O_TRUNC : 0, &error);
    bool ok = fd >= 0 && writeAll(fd, bytes) && ::fdatasync(fd) == 0;
    if (!ok && error.isEmpty())
        error = systemError();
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
    for (const auto &[key, record] : live)
        bytes += entry(kPut, key, record);
    const QString temporary = path + QStringLiteral(".new");
    // Whatever a crash or anyone left there goes first: only a file made here is written.
    ::unlink(QFile::encodeName(temporary).constData());
    const int fd
        = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
    // Where it is: a link there is no file this client wrote.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int openError = errno;
    if (fd < 0 && openError == ENOENT) {
        shared.onDisk = true;
        return;
    }
    if (fd < 0 && openError == ELOOP) {
        shared.onDisk = moveAside(path, QStringLiteral("no file this client wrote; not read"));
        return;
    }
    QFile file;
    const QString unreadable = fd < 0 ? QString::fromLocal8Bit(::strerror(openError)) : openForReading(fd, &file);
    if (!unreadable.isEmpty()) {
        TLOG_ERROR(QStringLiteral("cannot read %1: %2; it is left as it is and what waits now is kept while the "
                                  "client runs only")
                       .arg(path, unreadable));
        return;
    }
    const qint64 size = file.size();
    if (size > kMaxFileBytes) {
        file.close();
        shared.onDisk = moveAside(
            path, QStringLiteral("%1 bytes, more than any journal of this client holds; not read").arg(size));
        return;
    }
    Replay kept = replay(file);
    if (kept.tooManyRecords) {
        file.close();
        shared.onDisk
            = moveAside(path,
                        QStringLiteral("more than %1 records, more than any journal of this client keeps; not read on")
                            .arg(kMaxRecords));
        return;
    }
    shared.onDisk = true;
    shared.keptAtOpen = kept.records;
    shared.live = std::move(kept.records);
    shared.fileBytes = size;
    if (!shared.live.empty()) {
        shared.nextKey = shared.live.rbegin()->first + 1;
        TLOG_KEY(QStringLiteral("%1 records kept from before in %2").arg(shared.live.size()).arg(path));
    }
    if (kept.readableBytes == size)
        return;
    const qint64 from = kept.hasMagic ? kept.readableBytes : 0;
    const QString why = QStringLiteral("%1 bytes from offset %2 cannot be read (a write cut off, or damage)")
                            .arg(size - from)
                            .arg(from);
    TLOG_ERROR(QStringLiteral("%1: %2; set aside, %3 records kept").arg(path, why).arg(shared.live.size()));
    if (size - from <= kMaxAsideEntryBytes && file.seek(from)) {
        AsideWrite aside(path);
        aside.add(QStringLiteral("unreadable entries from offset %1").arg(from), file.read(size - from));
        aside.write();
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

void RecordJournal::remove(const std::vector<quint64> &keys)
{
    std::vector<Op> ops;
    ops.reserve(keys.size());
    for (const quint64 key : keys)
        ops.push_back({kRemove, key, QByteArray(), QString()});
    submitAll(std::move(ops));
}

void RecordJournal::setAside(quint64 key, const QByteArray &bytes, const QString &why)
{
    TLOG_ERROR(QStringLiteral("record %1 of %2 set aside in %3: %4")
                   .arg(key)
                   .arg(m_shared->path, asidePathOf(m_shared->path), why));
    submit(kRemove, key, bytes, whyOrDefault(why));
}

void RecordJournal::setAside(const std::vector<Aside> &records)
{
    if (records.empty())
        return;
    TLOG_ERROR(QStringLiteral("%1 records of %2 set aside in %3: %4")
                   .arg(records.size())
                   .arg(m_shared->path, asidePathOf(m_shared->path), reasonsOf(records)));
    std::vector<Op> ops;
    ops.reserve(records.size());
    for (const Aside &record : records)
        ops.push_back({kRemove, record.key, record.bytes, whyOrDefault(record.why)});
    submitAll(std::move(ops));
}

void RecordJournal::submit(char kind, quint64 key, const QByteArray &bytes, const QString &why)
{
    submitAll({{kind, key, bytes, why}});
}

void RecordJournal::submitAll(std::vector<Op> ops)
{
    std::shared_ptr<Shared> shared = m_shared;
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (!shared->onDisk) {
        for (const Op &op : ops)
            shared->noteNotOnDisk(op.kind, op.key);
        return;
    }
    for (Op &op : ops)
        shared->ops.push_back(std::move(op));
    shared->submitted += ops.size();
    if (shared->draining || ops.empty())
        return;
    shared->draining = true;
    std::lock_guard<std::mutex> handOff(writerHandOff());
    writerPool().start([shared] {
        {
            std::lock_guard<std::mutex> handedOver(writerHandOff());
        }
        shared->drain();
    });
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
