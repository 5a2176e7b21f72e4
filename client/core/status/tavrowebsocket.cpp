#include "status/tavrowebsocket.h"

#include "log/tavrolog.h"
#include "status/statusframe.h"
#include "status/statusrequest.h"
#include "status/tavroserver.h"

TavroWebSocket::TavroWebSocket(TavroServer *server, bool autoReconnect, bool heartbeatEnabled, QObject *parent)
    : TavroSocket(server, autoReconnect, heartbeatEnabled, parent)
    , m_webSocket(std::make_unique<QWebSocket>(QString(), QWebSocketProtocol::Version13))
{
    QWebSocket *ws = m_webSocket.get();
    // Nothing the back-end sends may make us hold more than its largest
    // message: one frame announcing more ends the link before it is read.
    ws->setMaxAllowedIncomingFrameSize(kMaxIncomingBytes);
    ws->setMaxAllowedIncomingMessageSize(kMaxIncomingBytes);
    connect(ws, &QWebSocket::disconnected, this, [ws] {
        if (ws->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
            TLOG_ERROR(QStringLiteral("status channel closed: %1").arg(ws->closeReason()));
    });
    m_openingTimer.setSingleShot(true);
    connect(&m_openingTimer, &QTimer::timeout, this, &TavroWebSocket::onOpeningTimeout);
    connect(ws, &QWebSocket::disconnected, &m_openingTimer, &QTimer::stop);
    connect(ws, &QWebSocket::connected, this, &TavroWebSocket::onConnected);
    connect(ws, &QWebSocket::disconnected, this, &TavroWebSocket::onDisConnect);
    connect(ws, &QWebSocket::textMessageReceived, this, &TavroWebSocket::onMessageReceiver);
    connect(ws, &QWebSocket::binaryMessageReceived, this, &TavroWebSocket::onBinaryMessageReceived);
    connect(ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, &TavroWebSocket::onSocketError);
    connect(ws, &QWebSocket::pong, this, [this] { resetHeartbeat(); });
    // Certificate checks stay on: a failed check ends the attempt like any
    // other connection error, and only the reasons are logged here.
    connect(ws, &QWebSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
        for (const QSslError &error : errors)
            noteTrouble(QStringLiteral("certificate not accepted: %1").arg(error.errorString()));
    });
}

TavroWebSocket::~TavroWebSocket()
{
    // The websocket outlives this object's own part by a moment; nothing it
    // says while going down may reach a half-destroyed receiver.
    m_webSocket->disconnect(this);
}

void TavroWebSocket::abortUnlessUnconnected()
{
    if (m_webSocket->state() != QAbstractSocket::UnconnectedState)
        m_webSocket->abort();
}

void TavroWebSocket::socketConnect()
{
    abortUnlessUnconnected();
    if (!server())
        return;
    const QUrl url = server()->url();
    if (url.isEmpty()) {
        TLOG_ERROR(QStringLiteral("the status channel has no address (settings group WebSocket, key host)"));
        return;
    }
    // A peer that takes the connection and never answers the handshake (a
    // stopped server) would hold the opening for as long as the system waits.
    m_openingTimer.start(server()->openingTimeoutMs());
    m_webSocket->open(url);
}

void TavroWebSocket::socketDisConnect()
{
    TavroSocket::socketDisConnect();
    TLOG_INFO(QStringLiteral("status channel closed"));
    abortUnlessUnconnected();
}

void TavroWebSocket::sendText(const QString &text)
{
    if (isConnected())
        m_webSocket->sendTextMessage(text);
}

void TavroWebSocket::sendBinary(const char *data, int length)
{
    if (!isConnected())
        return;
    m_webSocket->sendBinaryMessage(encodeStatusFrame(data, length));
    m_webSocket->flush();
}

bool TavroWebSocket::isConnected() const
{
    return m_webSocket->state() == QAbstractSocket::ConnectedState;
}

void TavroWebSocket::sendHeartbeat()
{
    if (!isConnected())
        return;
    const QByteArray bytes = serializeRequest(buildTickTimeRequest());
    sendBinary(bytes.constData(), bytes.size());
    m_webSocket->ping(QByteArray());
}

void TavroWebSocket::socketTimerout()
{
    noteTrouble(QStringLiteral("the peer left its heartbeats unanswered"));
    abortUnlessUnconnected();
}

void TavroWebSocket::onOpeningTimeout()
{
    noteTrouble(QStringLiteral("nothing answered the opening within %1 ms").arg(m_openingTimer.interval()));
    abortUnlessUnconnected();
}

void TavroWebSocket::noteTrouble(const QString &cause)
{
    // Reconnecting every few seconds to a peer that stays away would repeat
    // the same line for as long as it does.
    if (m_troubleNoted.contains(cause))
        return;
    m_troubleNoted.insert(cause);
    TLOG_WARN(QStringLiteral("status channel: %1; %2")
                  .arg(cause, reconnectsOnLoss() ? QStringLiteral("trying again") : QStringLiteral("it stays closed")));
}

void TavroWebSocket::onConnected()
{
    m_openingTimer.stop();
    TavroSocket::onConnected();
    m_troubleNoted.clear();
    TLOG_INFO(QStringLiteral("status channel connected to %1").arg(m_webSocket->requestUrl().toString()));
}

void TavroWebSocket::onSocketError(QAbstractSocket::SocketError error)
{
    noteTrouble(QStringLiteral("%1 (socket error %2)").arg(m_webSocket->errorString()).arg(int(error)));
}

void TavroWebSocket::onMessageReceiver(const QString &message)
{
    if (message.contains(QLatin1String("ping"))) {
        resetHeartbeat();
        return;
    }
    emit sigReceivedText(message);
}

void TavroWebSocket::onBinaryMessageReceived(const QByteArray &array)
{
    QByteArray payload;
    if (decodeStatusFrame(array, &payload))
        emit sigReceivedData(payload);
}
