#pragma once

#include <QProcess>

// A child process that the kernel ends when the process that started it
// ends, so that a test killed at its time limit leaves no server or child
// behind on a shared machine.
class BoundProcess : public QProcess
{
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override;
};
