#pragma once

#include "processcontrol.h"

#include <QPair>

// Records the calls and answers with the values a test sets.
class FakeProcessControl : public ProcessControl
{
public:
    KillResult killResult = Killed;
    bool runResult = true;

    QStringList killed; // names asked for, oldest first
    QList<QPair<QString, QStringList>> started; // program and arguments

    KillResult killProcessByName(const QString &exeName) override
    {
        killed.append(exeName);
        return exeName.isEmpty() ? NoSuchProcess : killResult;
    }
    bool runElevated(const QString &program, const QStringList &arguments) override
    {
        started.append({program, arguments});
        return runResult;
    }
};
