#include "linuxpingprogram.h"

#include <QProcess>

PingProgram::Result LinuxPingProgram::ping(const QString &host, int timeoutMs)
{
    Result result;
    QProcess process;
    // "--" ends the options: whatever the host text is, it stays a host.
    process.start(QStringLiteral("ping"), {QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("--"), host},
                  QIODevice::ReadOnly);
    if (!process.waitForStarted(timeoutMs)) {
        result.status = Result::FailedToStart;
        return result;
    }
    if (process.waitForFinished(timeoutMs)) {
        result.status = Result::Finished;
    } else {
        result.status = Result::TimedOut;
        process.kill();
        process.waitForFinished(1000);
    }
    result.output = process.readAllStandardOutput();
    return result;
}

std::unique_ptr<PingProgram> createPingProgram()
{
    return std::make_unique<LinuxPingProgram>();
}
