#include "linuxprocesscontrol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <limits>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// After SIGKILL the kernel still needs a moment to tear the process down.
constexpr int kKillSettleMs = 5000;

// True when the process behind pidfd ends within timeoutMs.
bool waitForEnd(int pidfd, int timeoutMs)
{
    pollfd watch {pidfd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&watch, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

bool ownedByUs(qint64 pid)
{
    struct stat status
    {
    };
    return ::stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &status) == 0
        && status.st_uid == ::geteuid();
}

} // namespace

LinuxProcessControl::LinuxProcessControl(const QStringList &elevationHelper)
    : m_elevationHelper(elevationHelper)
{ }

std::unique_ptr<ProcessControl> createProcessControl(const QStringList &elevationHelper)
{
    return std::make_unique<LinuxProcessControl>(elevationHelper);
}

QString LinuxProcessControl::executablePath(qint64 pid)
{
    QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

QString LinuxProcessControl::executableName(qint64 pid)
{
    const QString target = executablePath(pid);
    if (!target.isEmpty())
        return QFileInfo(target).fileName();
    // Another user's process: its command line still names the program.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray argv0 = cmdline.readAll().split('\0').value(0);
    return QFileInfo(QFile::decodeName(argv0)).fileName();
}

ProcessControl::KillResult LinuxProcessControl::killMatching(const std::function<bool(qint64 pid)> &matches)
{
    const QDir proc(QStringLiteral("/proc"));
    if (!proc.exists())
        return KillError;
    const qint64 self = QCoreApplication::applicationPid();
    int killed = 0;
    bool failed = false;
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid <= 0 || pid == self || !ownedByUs(pid) || !matches(pid))
            continue;
        if (::kill(pid_t(pid), SIGKILL) == 0)
            ++killed;
        else if (errno != ESRCH) // ESRCH: it ended between the listing and the signal
            failed = true;
    }
    if (failed)
        return KillError;
    return killed > 0 ? Killed : NoSuchProcess;
}

ProcessControl::KillResult LinuxProcessControl::killProcessByName(const QString &exeName)
{
    if (exeName.isEmpty())
        return NoSuchProcess;
    return killMatching(
        [&exeName](qint64 pid) { return executableName(pid).compare(exeName, Qt::CaseInsensitive) == 0; });
}

ProcessControl::KillResult LinuxProcessControl::killProcessByPath(const QString &programPath)
{
    if (programPath.isEmpty())
        return NoSuchProcess;
    // The kernel names the program by its real path: the folder is resolved
    // the same way, and the file may be gone by now (a half-replaced product).
    const QFileInfo program(programPath);
    const QString folder = QFileInfo(program.absolutePath()).canonicalFilePath();
    QString path = program.canonicalFilePath();
    if (path.isEmpty() && !folder.isEmpty())
        path = QDir(folder).filePath(program.fileName());
    if (path.isEmpty())
        return NoSuchProcess;
    return killMatching([&path](qint64 pid) { return executablePath(pid) == path; });
}

bool LinuxProcessControl::closeProcess(qint64 pid, int timeoutMs)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max() || !ownedByUs(pid))
        return false;
    // A pidfd names this very process: the pid cannot be reused by another
    // one between the signals and the wait.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (pidfd < 0)
        return false;
    // ESRCH: it ended on its own just now.
    auto signalAndWait = [pidfd](int signal, int waitMs) {
        if (::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) != 0)
            return errno == ESRCH;
        return waitForEnd(pidfd, waitMs);
    };
    const bool gone = signalAndWait(SIGTERM, qMax(timeoutMs, 0)) || signalAndWait(SIGKILL, kKillSettleMs);
    ::close(pidfd);
    return gone;
}

bool LinuxProcessControl::runElevated(const QString &program, const QStringList &arguments)
{
    if (program.isEmpty())
        return false;
    if (m_elevationHelper.isEmpty())
        return QProcess::startDetached(program, arguments);
    return QProcess::startDetached(m_elevationHelper.first(),
                                   m_elevationHelper.mid(1) + QStringList {program} + arguments);
}
