#pragma once

#include "processcontrol.h"

#include <functional>

// Finds processes through /proc and ends them with SIGKILL, the counterpart
// of an unconditional terminate; starts programs detached, through the
// elevation helper when one is configured.
class LinuxProcessControl : public ProcessControl
{
public:
    explicit LinuxProcessControl(const QStringList &elevationHelper = {});

    KillResult killProcessByName(const QString &exeName) override;
    KillResult killProcessByPath(const QString &programPath) override;
    // SIGTERM is the close request; the wait is on a pidfd, so it ends the
    // moment the process does; SIGKILL after the time-out.
    bool closeProcess(qint64 pid, int timeoutMs) override;
    bool runElevated(const QString &program, const QStringList &arguments) override;

    // The executable file name of a running process; empty when the system
    // does not tell (the process ended, or belongs to another user and
    // names nothing readable).
    static QString executableName(qint64 pid);
    // The path of the program file a process runs; empty when the system
    // does not tell.
    static QString executablePath(qint64 pid);

private:
    // Ends each process of the current user, other than this one, that
    // matches.
    static KillResult killMatching(const std::function<bool(qint64 pid)> &matches);

    const QStringList m_elevationHelper;
};
