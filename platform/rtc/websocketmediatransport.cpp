/*
 * Carries messages between the caller and a QWebSocket that lives on the transport's own thread.
 * Calls are queued to MediaSocketLink, so the socket is touched on that thread alone, and its
 * signals come back through deliver, which runs the callbacks there under m_callbackMutex. Every
 * open takes a new generation, and deliver drops what belongs to another one, so late signals of a
 * replaced or closed link go nowhere. m_queuedBytes follows binary messages from sendBinary until
 * the socket has written them and limits how much may wait.
 */
#include "websocketmediatransport.h"

#include "mediarelayprotocol.h"

#include <QThread>
#include <QUrl>
#include <QWebSocket>

// The socket side, on the transport's thread. Each open makes a fresh socket
// tagged with the generation its callbacks belong to.
class MediaSocketLink : public QObject
{
public:
    explicit MediaSocketLink(WebSocketMediaTransport *transport)
        : m_transport(transport)
    { }

    void open(const QUrl &url, uint64_t generation)
    {
        // The old socket goes first, which also takes its unsent bytes out of the queued count.
        closeSocket();
        m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        // A message may arrive in several frames, so the message and the single frame each need
        // the limit.
        m_socket->setMaxAllowedIncomingMessageSize(mediarelay::kMaxFrameBytes);
        m_socket->setMaxAllowedIncomingFrameSize(mediarelay::kMaxFrameBytes);
        QWebSocket *socket = m_socket;
        // Shared by the copies of gone in both handlers below: a failing socket can signal an
        // error and then a disconnect, and closed must be called once, with the first reason.
        auto reported = std::make_shared<bool>(false);
        const auto gone = [this, generation, reported](const std::string &reason) {
            if (*reported)
                return;
            *reported = true;
            m_transport->deliver(generation, [&reason](const RtcMediaTransport::Callbacks &callbacks) {
                if (callbacks.closed)
                    callbacks.closed(reason);
            });
        };
        connect(socket, &QWebSocket::connected, this, [this, generation] {
            m_transport->deliver(generation, [](const RtcMediaTransport::Callbacks &callbacks) {
                if (callbacks.opened)
                    callbacks.opened();
            });
        });
        connect(socket, &QWebSocket::disconnected, this, [socket, gone] {
            const QString reason = socket->closeReason().isEmpty() ? socket->errorString() : socket->closeReason();
            gone(reason.toStdString());
        });
        // QWebSocket uses the name error for a getter as well as a signal, so the signal is picked
        // by its argument.
        connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                [socket, gone](QAbstractSocket::SocketError) { gone(socket->errorString().toStdString()); });
        connect(socket, &QWebSocket::textMessageReceived, this, [this, generation](const QString &text) {
            const std::string utf8 = text.toStdString();
            m_transport->deliver(generation, [&utf8](const RtcMediaTransport::Callbacks &callbacks) {
                if (callbacks.text)
                    callbacks.text(utf8);
            });
        });
        // The callback gets a pointer into message that is valid only until it returns; a receiver
        // that needs the bytes longer must copy them.
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, generation](const QByteArray &message) {
            m_transport->deliver(generation, [&message](const RtcMediaTransport::Callbacks &callbacks) {
                if (callbacks.binary)
                    callbacks.binary(reinterpret_cast<const uint8_t *>(message.constData()), size_t(message.size()));
            });
        });
        connect(socket, &QWebSocket::bytesWritten, this, [this, socket] { noteBuffered(socket); });
        socket->open(url);
    }

    void closeSocket()
    {
        if (!m_socket)
            return;
        QWebSocket *socket = m_socket;
        // Cleared and disconnected before the close, so that closing on purpose is not reported as
        // a lost link.
        m_socket = nullptr;
        socket->disconnect(this);
        // The closing handshake goes only over an open link: written to a
        // link still opening (a stopped relay that takes no connection), it
        // would go to no connection.
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->close();
        else
            socket->abort();
        socket->deleteLater();
        // No bytesWritten of the old socket is heard any more, so its share is taken off here.
        // Left in, it would make sendBinary refuse messages for good.
        m_transport->m_queuedBytes -= m_buffered;
        m_buffered = 0;
    }

    // Text that finds no connected socket is dropped, not kept for later, so the sender has to
    // wait for opened.
    void sendText(const QString &text)
    {
        if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->sendTextMessage(text);
    }

    void sendBinary(const std::vector<uint8_t> &message)
    {
        // The message leaves the event queue here whether or not it can be sent. If it is,
        // noteBuffered adds back what the socket now holds.
        m_transport->m_queuedBytes -= int64_t(message.size());
        if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
            // The socket copies what it sends (it masks it), so the bytes are lent, not copied.
            m_socket->sendBinaryMessage(
                QByteArray::fromRawData(reinterpret_cast<const char *>(message.data()), int(message.size())));
            noteBuffered(m_socket);
        }
    }

private:
    // Replaces the socket's earlier share of the count by its present one: when 1000 waiting bytes
    // shrink to 400, the count changes by -600.
    void noteBuffered(QWebSocket *socket)
    {
        if (socket != m_socket)
            return;
        const int64_t buffered = socket->bytesToWrite();
        m_transport->m_queuedBytes += buffered - m_buffered;
        m_buffered = buffered;
    }

    WebSocketMediaTransport *const m_transport;
    QWebSocket *m_socket = nullptr;
    int64_t m_buffered = 0; // of m_socket, counted in the transport's queued bytes
};

WebSocketMediaTransport::WebSocketMediaTransport(Callbacks callbacks, int64_t queueBoundBytes)
    : m_callbacks(std::move(callbacks))
    , m_queueBound(queueBoundBytes)
    , m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("media link"));
    // Made without a parent, because an object with a parent cannot be moved to another thread.
    m_link = new MediaSocketLink(this);
    m_link->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_link, &QObject::deleteLater);
    m_thread->start();
}

WebSocketMediaTransport::~WebSocketMediaTransport()
{
    // No callback starts after this, and the wait below keeps the members alive until the link's
    // thread has ended. The transport must not be destroyed from one of its own callbacks, as they
    // run on the thread waited for.
    close();
    MediaSocketLink *link = m_link;
    QMetaObject::invokeMethod(
        link, [link] { link->closeSocket(); }, Qt::QueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

RtcMediaTransportFactory WebSocketMediaTransport::factory(int64_t queueBoundBytes)
{
    return [queueBoundBytes](Callbacks callbacks) {
        return std::make_unique<WebSocketMediaTransport>(std::move(callbacks), queueBoundBytes);
    };
}

template<class Fn> void WebSocketMediaTransport::deliver(uint64_t generation, Fn fn)
{
    // The mutex is recursive so that a callback may itself call open or close.
    std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
    if (generation == m_generation)
        fn(m_callbacks);
}

void WebSocketMediaTransport::open(const std::string &url)
{
    uint64_t generation = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
        // The counter never goes back: open, close, open gives generations 1, 0 and 2, so a late
        // signal tagged 1 matches nothing.
        generation = m_generation = ++m_lastGeneration;
    }
    const QUrl target(QString::fromStdString(url));
    MediaSocketLink *link = m_link;
    QMetaObject::invokeMethod(
        link, [link, target, generation] { link->open(target, generation); }, Qt::QueuedConnection);
}

void WebSocketMediaTransport::close()
{
    {
        // Waits for a callback that runs now; none of this link comes after.
        std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
        m_generation = 0;
    }
    MediaSocketLink *link = m_link;
    QMetaObject::invokeMethod(
        link, [link] { link->closeSocket(); }, Qt::QueuedConnection);
}

void WebSocketMediaTransport::sendText(const std::string &text)
{
    const QString message = QString::fromStdString(text);
    MediaSocketLink *link = m_link;
    QMetaObject::invokeMethod(
        link, [link, message] { link->sendText(message); }, Qt::QueuedConnection);
}

bool WebSocketMediaTransport::sendBinary(std::vector<uint8_t> message)
{
    const int64_t size = int64_t(message.size());
    // The new message counts too: with a bound of 4194304 and 4194000 bytes queued, 304 more are
    // taken and 305 refused. A refusal leaves the count as it was.
    if (m_queuedBytes + size > m_queueBound)
        return false;
    // Added before the call is queued, so the link cannot subtract the size first.
    m_queuedBytes += size;
    // Copying the queued call then copies a pointer and not the bytes, which live until the link
    // has sent them.
    auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(message));
    MediaSocketLink *link = m_link;
    QMetaObject::invokeMethod(
        link, [link, bytes] { link->sendBinary(*bytes); }, Qt::QueuedConnection);
    return true;
}
