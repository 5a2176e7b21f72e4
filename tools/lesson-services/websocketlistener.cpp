#include "websocketlistener.h"

#include "mediarelay.h"
#include "servicelog.h"
#include "signallingrelay.h"
#include "statuschannel.h"

#include <QWebSocket>
#include <QWebSocketServer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// A frame is read whole before its message is checked, so both are limited:
// a peer that announces a 1 GiB frame is cut off at its header.
void limitIncoming(QWebSocket *socket, quint64 maxMessageBytes)
{
    socket->setMaxAllowedIncomingFrameSize(maxMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(maxMessageBytes);
}

} // namespace

WebSocketListener::WebSocketListener(StatusChannel *status, SignallingRelay *signalling, MediaRelay *media,
                                     QObject *parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(QStringLiteral("lesson-services"), QWebSocketServer::NonSecureMode, this))
    , m_status(status)
    , m_signalling(signalling)
    , m_media(media)
{
    connect(m_server, &QWebSocketServer::newConnection, this, &WebSocketListener::onNewConnection);
}

bool WebSocketListener::listen(quint16 port, QString *error)
{
    if (m_server->listen(QHostAddress::LocalHost, port)) {
        writeWithoutDelay();
        return true;
    }
    *error = QStringLiteral("cannot listen for websockets on 127.0.0.1:%1: %2").arg(port).arg(m_server->errorString());
    return false;
}

void WebSocketListener::writeWithoutDelay()
{
    // The links take the option from the listening socket. Without it a
    // relay's next message to a member waited for the member to acknowledge
    // the one before (Nagle): commands were held back by milliseconds.
    const int on = 1;
    if (::setsockopt(int(m_server->nativeDescriptor()), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        qCWarning(lcServices).noquote() << "websocket links on port" << port()
                                        << "will wait for acknowledgements (TCP_NODELAY not set:" << qt_error_string()
                                        << ")";
}

quint16 WebSocketListener::port() const
{
    return m_server->serverPort();
}

void WebSocketListener::onNewConnection()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        const QString path = socket->requestUrl().path();
        if (path == QLatin1String("/chat")) {
            limitIncoming(socket, StatusChannel::kMaxMessageBytes);
            m_status->addLink(socket);
        } else if (path == QLatin1String("/signalling")) {
            limitIncoming(socket, SignallingRelay::kMaxMessageBytes);
            m_signalling->addLink(socket);
        } else if (path == QLatin1String("/media")) {
            limitIncoming(socket, MediaRelay::kMaxMessageBytes);
            m_media->addLink(socket);
        } else {
            socket->setParent(this);
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("no service at ") + path.left(64));
        }
    }
}
