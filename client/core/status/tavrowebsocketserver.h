#pragma once

#include "status/tavroserver.h"

// The lesson provider's status endpoint. Its address comes from the user's
// settings (seeded from the shipped defaults), group "WebSocket": "scheme"
// ("wss" unless set to "ws") and "host" (a host name with an optional
// ":port"); the path is always "/chat". Without a usable host there is no
// address: the URL is empty.
class TavroWebSocketServer : public TavroServer
{
public:
    QString name() const override { return QString(); }
    QUrl url() const override;
    int port() const override { return 0; }
    int heartbeatInterval() const override { return 10000; }
    int maxMissedHeartbeats() const override { return 3; }
    int reconnectDelay() const override { return 5000; }
};
