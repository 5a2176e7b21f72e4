#include "linuxprocesscontrol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <csignal>

#include <sys/types.h>

LinuxProcessControl::LinuxProcessControl(const QStringList &elevationHelper)
    : m_elevationHelper(elevationHelper)
{ }

std::unique_ptr<ProcessControl> createProcessControl(const QStringList &elevationHelper)
{
    return std::make_unique<LinuxProcessControl>(elevationHelper);
}

QString LinuxProcessControl::executableName(qint64 pid)
{
    const QString procDir = QStringLiteral("/proc/%1").arg(pid);
    QString target = QFile::symLinkTarget(procDir + QStringLiteral("/exe"));
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    if (!target.isEmpty())
        return QFileInfo(target).fileName();
    // Another user's process: its command line still names the program.
    QFile cmdline(procDir + QStringLiteral("/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray argv0 = cmdline.readAll().split('\0').value(0);
    return QFileInfo(QFile::decodeName(argv0)).fileName();
}

ProcessControl::KillResult LinuxProcessControl::killProcessByName(const QString &exeName)
{
    if (exeName.isEmpty())
        return NoSuchProcess;
    const QDir proc(QStringLiteral("/proc"));
    if (!proc.exists())
        return KillError;
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid <= 0)
            continue;
        if (executableName(pid).compare(exeName, Qt::CaseInsensitive) != 0)
            continue;
        if (::kill(pid_t(pid), SIGKILL) == 0)
            return Killed;
        // Ended between the listing and the signal: look further.
        if (errno == ESRCH)
            continue;
        return KillError;
    }
    return NoSuchProcess;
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
