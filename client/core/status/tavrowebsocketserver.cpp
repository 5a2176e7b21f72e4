#include "status/tavrowebsocketserver.h"

#include "http/serviceconfig.h"

QUrl TavroWebSocketServer::url() const
{
    return ServiceConfig::webSocketUrl(QStringLiteral("WebSocket"), QString::fromLatin1(kDefaultHost),
                                       QStringLiteral("/chat"));
}
