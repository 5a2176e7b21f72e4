#include "sysvsegment.h"

#include "segmentrecord.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The first number, then random ones: numbers another user took first, or
// another key file's segment holds, are passed over. With at most a few
// thousand segments on a machine, a random number is all but always free.
constexpr int kTries = 64;

key_t tryKey(const QString &keyFile, int attempt)
{
    if (attempt == 0)
        return firstSegmentKey(keyFile);
    quint32 value = 0;
    while (value == quint32(IPC_PRIVATE))
        value = QRandomGenerator::system()->generate();
    return key_t(value);
}

// The key file opened and locked against the other makers and releasers.
class LockedKeyFile
{
public:
    explicit LockedKeyFile(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~LockedKeyFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

QString systemError()
{
    return QString::fromLocal8Bit(::strerror(errno));
}

} // namespace

SysVSegment::SysVSegment(const QString &keyFile)
    : m_keyFile(keyFile)
{ }

SysVSegment::~SysVSegment()
{
    release();
}

SysVSegment::Result SysVSegment::create()
{
    if (isCreated())
        return Result::Created;
    m_error.clear();
    const LockedKeyFile file(m_keyFile);
    if (file.fd() < 0) {
        m_error = QStringLiteral("key file %1 cannot be used: %2").arg(m_keyFile, systemError());
        return Result::Failed;
    }
    return createLocked(file.fd());
}

SysVSegment::Result SysVSegment::createLocked(int fd)
{
    const std::optional<SegmentRecord> recorded = readSegmentRecord(fd);
    if (recorded && recordedSegmentStatus(*recorded)) {
        m_error = QStringLiteral("a segment under %1 exists already").arg(m_keyFile);
        return Result::AlreadyExists;
    }
    SegmentRecord record;
    for (int attempt = 0; attempt < kTries && record.id < 0; ++attempt) {
        record.ipcKey = tryKey(m_keyFile, attempt);
        record.id = ::shmget(record.ipcKey, 1, IPC_CREAT | IPC_EXCL | 0600);
        if (record.id < 0 && errno != EEXIST)
            break;
    }
    if (record.id < 0)
        return fail(fd, QStringLiteral("no segment could be made for %1: %2").arg(m_keyFile, systemError()));
    m_id = record.id;
    void *address = ::shmat(m_id, nullptr, SHM_RDONLY);
    if (address == reinterpret_cast<void *>(-1))
        return fail(fd, QStringLiteral("segment %1 cannot be attached: %2").arg(m_id).arg(systemError()));
    m_address = address;
    if (!writeSegmentRecord(fd, record))
        return fail(fd, QStringLiteral("key file %1 cannot record the segment: %2").arg(m_keyFile, systemError()));
    return Result::Created;
}

SysVSegment::Result SysVSegment::fail(int lockedFd, const QString &what)
{
    m_error = what;
    releaseLocked(lockedFd);
    return Result::Failed;
}

void SysVSegment::release()
{
    if (m_id < 0)
        return;
    const LockedKeyFile file(m_keyFile);
    releaseLocked(file.fd());
}

void SysVSegment::releaseLocked(int lockedFd)
{
    if (m_id < 0)
        return;
    // The record goes first, under the lock: a maker must not meet it naming
    // a segment that is being removed.
    const std::optional<SegmentRecord> recorded = readSegmentRecord(lockedFd);
    if (recorded && recorded->id == m_id) {
        [[maybe_unused]] const int cleared = ::ftruncate(lockedFd, 0);
    }
    if (m_address)
        ::shmdt(m_address);
    ::shmctl(m_id, IPC_RMID, nullptr);
    m_address = nullptr;
    m_id = -1;
}
