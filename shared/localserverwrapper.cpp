/*
 * Listens on a named local socket and takes one message from each connection. A new socket gets a
 * buffer, its bytes collect there until the message is whole, and handleMessage echoes the text if
 * asked, closes the connection and emits the data. A whole message, an oversized one, the receive
 * timeout and a disconnect each remove the buffer before acting, so whichever comes first settles
 * the connection and it yields at most one signal.
 */
#include "localserverwrapper.h"

#include "localsocketmessage.h"
#include "localsocketwire.h"

#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace {

constexpr int kMaxPendingConnections = 100;
constexpr int kLiveProbeTimeoutMs = 1000;

bool someoneListens(const QString &serverName)
{
    // Only a real connection shows that a server is alive, since a socket file can outlast its
    // process. A live server sees a client that leaves without sending, and emits nothing for it.
    QLocalSocket probe;
    probe.connectToServer(serverName, QIODevice::ReadWrite);
    return probe.waitForConnected(kLiveProbeTimeoutMs);
}

} // namespace

LocalServerWrapper::LocalServerWrapper(QObject *parent, int receiveTimeoutMs)
    : QObject(parent)
    , m_receiveTimeoutMs(receiveTimeoutMs)
{ }

bool LocalServerWrapper::startServer(const QString &serverName)
{
    if (serverName.isEmpty()) {
        return false;
    }
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setMaxPendingConnections(kMaxPendingConnections);
        // Limits access to processes of the same user; it takes effect only if set before
        // listen().
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &LocalServerWrapper::acceptConnection);
    }
    if (m_server->isListening()) {
        if (serverName == m_serverName) {
            return true;
        }
        // The old name is given up before the new one is tried, so a failure below leaves the
        // server listening on neither.
        m_server->close();
    }
    m_serverName = serverName;
    // Listening replaces the socket file, so a live server's name must not be taken over.
    if (someoneListens(serverName)) {
        qCritical().noquote() << "Unable to start the server:" << serverName << "is in use by another server";
        return false;
    }
    // On Unix a crashed server leaves its socket file behind, and listen() would fail on it.
    QLocalServer::removeServer(serverName);
    if (!m_server->listen(serverName)) {
        qCritical().noquote() << "Unable to start the server:" << m_server->errorString();
        return false;
    }
    return true;
}

void LocalServerWrapper::stopServer()
{
    if (m_server && !m_serverName.isEmpty() && m_server->isListening()) {
        m_server->close();
    }
}

void LocalServerWrapper::acceptConnection()
{
    // Several clients may be waiting by the time the signal is handled, so the loop takes them
    // all.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // An entry means no message of this connection has been handled yet.
        m_buffers.insert(socket, MessageBuffer());
        connect(socket, &QLocalSocket::disconnected, this, &LocalServerWrapper::disconnectClient);
        connect(socket, &QLocalSocket::readyRead, this, &LocalServerWrapper::readClientData);
        // Goes with the socket; a message handled by then has left m_buffers.
        QTimer::singleShot(m_receiveTimeoutMs, socket, [this, socket] {
            // Removing the entry before abort() matters: the abort raises disconnected, and
            // disconnectClient would otherwise take the partial bytes for a message.
            if (m_buffers.remove(socket) == 0)
                return;
            qWarning() << "LocalServerWrapper: no whole message within" << m_receiveTimeoutMs
                       << "ms, connection dropped";
            socket->abort();
        });
    }
}

void LocalServerWrapper::readClientData()
{
    auto *socket = qobject_cast<QLocalSocket *>(sender());
    if (!socket) {
        return;
    }
    const auto entry = m_buffers.find(socket);
    if (entry == m_buffers.end()) {
        socket->readAll(); // one message per connection: what follows it is ignored
        return;
    }
    MessageBuffer &buffer = entry.value();
    buffer.append(socket->readAll());
    if (buffer.isTooLarge()) {
        qWarning() << "LocalServerWrapper: message too large, connection dropped";
        m_buffers.remove(socket);
        socket->abort();
        return;
    }
    if (buffer.isWhole()) {
        const QByteArray bytes = buffer.take();
        // Erased only after take(), as buffer refers into the entry, and before handling, because
        // closing the socket there can run disconnectClient at once.
        m_buffers.erase(entry);
        handleMessage(socket, bytes);
    }
}

void LocalServerWrapper::disconnectClient()
{
    auto *socket = qobject_cast<QLocalSocket *>(sender());
    if (!socket) {
        return;
    }
    // A sender that closes without waiting for an echo may end its message by closing.
    if (m_buffers.contains(socket)) {
        MessageBuffer buffer = m_buffers.take(socket);
        buffer.append(socket->readAll());
        if (!buffer.isEmpty()) {
            handleMessage(socket, buffer.take());
        }
    }
    // Deferred because the socket is still emitting the signal that led here.
    socket->deleteLater();
}

void LocalServerWrapper::handleMessage(QLocalSocket *socket, const QByteArray &bytes)
{
    const QString text = LocalSocketWire::fromWire(bytes);
    const LocalSocketMessage message = LocalSocketMessage::fromString(text);
    // False when the sender ended its message by closing: no echo is written, but the data is
    // still emitted.
    const bool connected = socket->state() == QLocalSocket::ConnectedState;
    if (connected && message.needAck == 1 && socket->isWritable()) {
        socket->write(LocalSocketWire::toWire(text));
        socket->flush();
    }
    if (connected) {
        socket->disconnectFromServer();
    }
    // The echo is written first, so an acknowledgement tells the sender that the message arrived,
    // not that anyone has acted on it.
    emit signal_recvdata(message.data);
}
