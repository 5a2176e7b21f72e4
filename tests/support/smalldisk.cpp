/*
 * Mounts a tmpfs of limited size on a temporary folder, fills it through one filler file and frees
 * it by deleting that file. enterPrivateMounts() has to succeed before a SmallDisk is made, as the
 * constructor does not check it and would mount in whatever namespace the process is in. Failures
 * are reported as text.
 */
#include "smalldisk.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const char kFiller[] = ".filler";

// Reads errno, so it must follow the failed call directly.
QString systemReason(const QString &what)
{
    return QStringLiteral("%1: %2 (a small disk needs root or CAP_SYS_ADMIN)")
        .arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

bool SmallDisk::enterPrivateMounts(QString *reason)
{
    static bool entered = false;
    if (entered)
        return true;
    // Each thread of the process has a folder here.
    const int threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    if (threads != 1) {
        *reason = QStringLiteral("the process runs %1 threads: the mounts of a small disk would not be seen by all")
                      .arg(threads);
        return false;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        *reason = systemReason(QStringLiteral("no mount namespace of its own"));
        return false;
    }
    // Nothing mounted here reaches the namespace the process came from.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *reason = systemReason(QStringLiteral("the mounts cannot be made private"));
        return false;
    }
    // Set only after both steps succeeded; later calls then return early, even with more threads
    // running.
    entered = true;
    return true;
}

SmallDisk::SmallDisk(qint64 bytes)
{
    if (!m_mountPoint.isValid()) {
        m_reason = QStringLiteral("no folder to mount on: %1").arg(m_mountPoint.errorString());
        return;
    }
    // One MiB gives "size=1048576,mode=0700".
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
        != 0) {
        m_reason = systemReason(QStringLiteral("tmpfs cannot be mounted on %1").arg(path()));
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk()
{
    // Detaching works even while files on the disk are open. It runs before the member
    // m_mountPoint is destroyed, which removes the folder.
    if (m_mounted)
        ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

bool SmallDisk::fill(QString *error)
{
    // Appending lets a repeated fill() extend an existing filler instead of overwriting it.
    const int fd
        = ::open(QFile::encodeName(filePath(kFiller)).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot make the filler: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const QByteArray block(64 * 1024, 'f');
    // A write that finds less than a block free may come back short, so the loop goes on until one
    // fails; an interrupted write is retried.
    ssize_t written = 0;
    do
        written = ::write(fd, block.constData(), size_t(block.size()));
    while (written > 0 || (written < 0 && errno == EINTR));
    // Kept before close(), which may change errno.
    const int stopped = written < 0 ? errno : 0;
    ::close(fd);
    if (stopped != ENOSPC) {
        *error = QStringLiteral("the filler stopped without a full disk: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(stopped)));
        return false;
    }
    return true;
}

void SmallDisk::makeRoom()
{
    QFile::remove(filePath(kFiller));
}
