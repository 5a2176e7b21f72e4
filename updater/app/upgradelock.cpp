#include "upgradelock.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

namespace app {

namespace {

constexpr int kRetryMs = 50;
const QByteArray kHandOverNote = QByteArrayLiteral("hand-over at ");

// A clock all processes share that no one sets: the note's age must not
// change when the wall clock does.
qint64 bootTimeMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

QString runtimeDir()
{
    // The user's own folder: in a shared one another user could hold our
    // lock file and keep every upgrade out.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

} // namespace

UpgradeLock::UpgradeLock(const QString &backupDir)
{
    const QByteArray key = QCryptographicHash::hash(QDir::cleanPath(backupDir).toUtf8(), QCryptographicHash::Sha256);
    m_filePath
        = runtimeDir() + QStringLiteral("/tcupdate-upgrade-%1.lock").arg(QString::fromLatin1(key.toHex().left(32)));
}

UpgradeLock::~UpgradeLock()
{
    unlock();
}

bool UpgradeLock::tryLock(int waitMs)
{
    if (m_fd >= 0)
        return true;
    const int fd = ::open(QFile::encodeName(m_filePath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qCritical().noquote() << QStringLiteral("upgrade lock cannot be opened, path:%1, error:%2")
                                     .arg(m_filePath, QString::fromLocal8Bit(::strerror(errno)));
        return false;
    }
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            qCritical().noquote() << QStringLiteral("upgrade lock cannot be taken, path:%1, error:%2")
                                         .arg(m_filePath, QString::fromLocal8Bit(::strerror(errno)));
            break;
        }
        if (deadline.hasExpired())
            break;
        QThread::msleep(kRetryMs);
    }
    ::close(fd);
    return false;
}

bool UpgradeLock::noteHandOver()
{
    const QByteArray note = kHandOverNote + QByteArray::number(bootTimeMs()) + '\n';
    if (m_fd >= 0 && ::ftruncate(m_fd, 0) == 0
        && ::pwrite(m_fd, note.constData(), size_t(note.size()), 0) == note.size())
        return true;
    qCritical().noquote() << QStringLiteral("upgrade lock: the hand-over cannot be noted, path:%1, error:%2")
                                 .arg(m_filePath, QString::fromLocal8Bit(::strerror(errno)));
    return false;
}

void UpgradeLock::clearHandOver()
{
    if (m_fd >= 0 && ::ftruncate(m_fd, 0) != 0)
        qWarning().noquote() << QStringLiteral("upgrade lock: the hand-over note stays, path:%1, error:%2")
                                    .arg(m_filePath, QString::fromLocal8Bit(::strerror(errno)));
}

bool UpgradeLock::isHandOverPending() const
{
    char text[64] = {};
    const ssize_t got = m_fd >= 0 ? ::pread(m_fd, text, sizeof text - 1, 0) : -1;
    const QByteArray note = QByteArray(text, int(qMax<ssize_t>(got, 0))).trimmed();
    if (!note.startsWith(kHandOverNote))
        return false;
    bool valid = false;
    const qint64 notedMs = note.mid(kHandOverNote.size()).toLongLong(&valid);
    const qint64 ageMs = bootTimeMs() - notedMs;
    return valid && ageMs >= 0 && ageMs < handOverMs;
}

void UpgradeLock::unlock()
{
    // The file stays: removing it could let a run lock a new file while
    // another still holds the old one.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace app
