#pragma once

#include <QString>
#include <QUrl>

// Where a status channel connects to and how patient it is.
class TavroServer
{
public:
    virtual ~TavroServer() = default;

    virtual QString name() const = 0;
    virtual QUrl url() const = 0;
    virtual int port() const = 0;
    virtual int heartbeatInterval() const = 0; // ms
    virtual int maxMissedHeartbeats() const = 0;
    virtual int reconnectDelay() const = 0; // ms
    // An opening (the connection and its handshake) that nothing answers
    // within this is given up; by default as long as an open link may go
    // unanswered.
    virtual int openingTimeoutMs() const { return heartbeatInterval() * maxMissedHeartbeats(); }
};
