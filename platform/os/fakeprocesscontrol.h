#pragma once

#include "processcontrol.h"

#include <QPair>

// Records the calls and answers with the values a test sets.
class FakeProcessControl : public ProcessControl
{
public:
    KillResult killResult = Killed;
    bool runResult = true;
    bool closeResult = true;

    QStringList killed; // names asked for, oldest first
    QStringList killedPaths; // program paths asked for, oldest first
    QList<QPair<QString, QStringList>> started; // program and arguments
    QList<QPair<qint64, int>> closed; // pid and time-out

    KillResult killProcessByName(const QString &exeName) override
    {
        killed.append(exeName);
        return exeName.isEmpty() ? NoSuchProcess : killResult;
    }
    KillResult killProcessByPath(const QString &programPath) override
    {
        killedPaths.append(programPath);
        return programPath.isEmpty() ? NoSuchProcess : killResult;
    }
    bool closeProcess(qint64 pid, int timeoutMs) override
    {
        closed.append({pid, timeoutMs});
        return closeResult;
    }
    bool runElevated(const QString &program, const QStringList &arguments) override
    {
        started.append({program, arguments});
        return runResult;
    }
};
