#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// The system's ping program, run once per call with one echo request.
class PingProgram
{
public:
    struct Result
    {
        enum Status {
            Finished, // the program ended by itself (reached or not: see output)
            TimedOut, // still running at the time-out; ended here
            FailedToStart, // no such program, or it could not run
        };
        Status status = FailedToStart;
        QByteArray output; // standard output, as the program wrote it
    };

    virtual ~PingProgram() = default;

    // Pings host once and waits up to timeoutMs; blocks the caller meanwhile.
    // The host is passed as an argument of its own, never as options.
    virtual Result ping(const QString &host, int timeoutMs) = 0;
};

// The platform's ping program.
std::unique_ptr<PingProgram> createPingProgram();
