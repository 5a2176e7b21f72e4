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
#include <unistd.h>

namespace app {

namespace {

constexpr int kRetryMs = 50;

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

void UpgradeLock::unlock()
{
    // The file stays: removing it could let a run lock a new file while
    // another still holds the old one.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace app
