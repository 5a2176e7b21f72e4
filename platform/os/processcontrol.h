#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// Ending and starting other programs.
class ProcessControl
{
public:
    enum KillResult {
        Killed = 1, // every match was ended
        KillError = 2, // the process list could not be read, or a match not be ended
        NoSuchProcess = 3, // nothing of this user runs under that name (or the name is empty)
    };

    virtual ~ProcessControl() = default;

    // Ends every running process of the current user whose executable file
    // name (no folder) equals exeName, ignoring letter case. Other users'
    // processes are never touched.
    virtual KillResult killProcessByName(const QString &exeName) = 0;
    // Ends every running process of the current user that runs the program
    // file at programPath (its file replaced or removed since it started
    // counts too); a same-named program elsewhere is left alone.
    virtual KillResult killProcessByPath(const QString &programPath) = 0;
    // Asks the process to close, waits up to timeoutMs for it to end, then
    // ends it unconditionally; true when it is gone. An unknown process, or
    // another user's, gives false at once and is not touched.
    virtual bool closeProcess(qint64 pid, int timeoutMs) = 0;
    // Starts program with the arguments, each passed as it is (no shell),
    // with administrator rights where the system has a way to ask for them;
    // true when the program was started.
    virtual bool runElevated(const QString &program, const QStringList &arguments) = 0;
};

// The platform's process control. elevationHelper is a program with its
// arguments that runs another program elevated (on Linux, for example
// {"pkexec"}); when empty, programs run with the caller's rights.
std::unique_ptr<ProcessControl> createProcessControl(const QStringList &elevationHelper = {});
