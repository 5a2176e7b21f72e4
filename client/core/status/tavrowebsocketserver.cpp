#include "status/tavrowebsocketserver.h"

#include "http/serviceconfig.h"

QUrl TavroWebSocketServer::url() const
{
    // No address is built in: without a usable host setting there is none.
    return ServiceConfig::webSocketUrl(QStringLiteral("WebSocket"), QString(), QStringLiteral("/chat"));
}
