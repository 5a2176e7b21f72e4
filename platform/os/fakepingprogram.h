#pragma once

#include "pingprogram.h"

#include <QList>
#include <QMap>
#include <QPair>

// Answers each host with the reply a test sets (a time-out with no output
// for an unknown host) and records the calls.
class FakePingProgram : public PingProgram
{
public:
    QMap<QString, Result> replies;
    QList<QPair<QString, int>> calls; // host and time-out, oldest first

    void reply(const QString &host, const QByteArray &output, Result::Status status = Result::Finished)
    {
        replies.insert(host, Result {status, output});
    }
    QStringList hostsAsked() const
    {
        QStringList hosts;
        for (const auto &call : calls)
            hosts << call.first;
        return hosts;
    }

    Result ping(const QString &host, int timeoutMs) override
    {
        calls.append({host, timeoutMs});
        return replies.value(host, Result {Result::TimedOut, QByteArray()});
    }
};
