/*
 * Delivers queued messages over one local socket, driven by its signals: a short timer opens a
 * connection, the connected slot writes the head of the queue, and the reply is gathered until
 * whole. A matching echo removes the head, and the disconnect that follows schedules the next
 * attempt, so the queue drains one connection at a time. m_delivering marks the attempt under way
 * and is cleared by its echo, error, timeout or disconnect, whichever comes first. The blocking
 * sends open a socket of their own and leave the queue alone.
 */
#include "localclientwrapper.h"

#include "jsonreader.h"
#include "localsocketwire.h"

#include <QDebug>
#include <QTimer>

#include <optional>

namespace {

// Even the first attempt waits for the event loop, so sendDataToServer returns the index before
// signal_sendresult can report on it.
constexpr int kFirstAttemptDelayMs = 1;
constexpr int kNextAttemptDelayMs = 10;

// The index a reply carries, or nothing when the reply is no message at all: a
// garbled reply must not pass for the echo of message 0.
std::optional<int> echoedIndex(const QString &text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    JsonReader reader(text);
    if (!reader.contains(QStringLiteral("index"))) {
        return std::nullopt;
    }
    return reader.getInt(QStringLiteral("index"), 0);
}

} // namespace

LocalClientWrapper::LocalClientWrapper(QObject *parent)
    : QObject(parent)
    , m_socket(new QLocalSocket(this))
    , m_sendTimer(new QTimer(this))
{
    m_sendTimer->setSingleShot(true);
    m_sendTimer->setTimerType(Qt::CoarseTimer);
    m_sendTimer->setInterval(kDefaultSendTimeoutMs);
    connect(m_sendTimer, &QTimer::timeout, this, &LocalClientWrapper::onSendTimeout);
    connect(m_socket, &QLocalSocket::connected, this, &LocalClientWrapper::slot_OnConnectServer);
    connect(m_socket, &QLocalSocket::readyRead, this, &LocalClientWrapper::slot_OnReadData);
    connect(m_socket, &QLocalSocket::errorOccurred, this, &LocalClientWrapper::slot_OnError);
    connect(m_socket, &QLocalSocket::disconnected, this, &LocalClientWrapper::slot_OnDisconnect);
}

void LocalClientWrapper::setSendTimeoutMs(int ms)
{
    m_sendTimer->setInterval(ms);
}

int LocalClientWrapper::sendDataToServer(const QString &serverName, const QString &data)
{
    ++m_counter;
    if (serverName.isEmpty() || data.isEmpty()) {
        return m_counter;
    }
    m_serverName = serverName;
    m_queue.enqueue({m_counter, LocalSocketWire::messageBytes(m_counter, true, data)});
    // During a delivery nothing needs scheduling: the end of that connection finds the queue
    // filled and goes on.
    if (!m_delivering) {
        scheduleConnect(kFirstAttemptDelayMs);
    }
    return m_counter;
}

void LocalClientWrapper::resendPending()
{
    if (!m_queue.isEmpty()) {
        scheduleConnect(kFirstAttemptDelayMs);
    }
}

void LocalClientWrapper::reset()
{
    // The queue is emptied before the abort, which can raise disconnected at once;
    // slot_OnDisconnect would otherwise schedule another attempt.
    m_queue.clear();
    m_sendTimer->stop();
    m_socket->abort();
    m_reply.clear();
    m_counter = 0;
    m_delivering = false;
}

void LocalClientWrapper::scheduleConnect(int delayMs)
{
    QTimer::singleShot(delayMs, this, &LocalClientWrapper::slot_OnRequestNewConnect);
}

int LocalClientWrapper::underwayIndex() const
{
    return m_queue.isEmpty() ? m_counter : m_queue.head().index;
}

void LocalClientWrapper::slot_OnRequestNewConnect()
{
    // Sends, resendPending() and a disconnect may each have scheduled an attempt; the first to run
    // sets m_delivering and the others return here.
    if (m_delivering || m_queue.isEmpty()) {
        return;
    }
    if (!m_sendTimer->isActive()) {
        m_sendTimer->start();
    }
    // Dropping the earlier connection first keeps its disconnect from touching
    // the attempt that starts here.
    m_socket->abort();
    // Half a reply left from the last connection would otherwise become the start of the next one.
    m_reply.clear();
    // Set before connecting, because a missing server can raise its error inside connectToServer,
    // and slot_OnError reports a failure only while this is set.
    m_delivering = true;
    m_socket->connectToServer(m_serverName, QIODevice::ReadWrite);
}

void LocalClientWrapper::slot_OnConnectServer()
{
    if (m_queue.isEmpty()) {
        m_delivering = false;
        m_socket->disconnectFromServer();
        return;
    }
    // The message stays at the head until its echo arrives. If the echo is lost, it is sent again,
    // so the server can receive it twice.
    m_socket->write(m_queue.head().bytes);
    m_socket->flush();
}

void LocalClientWrapper::slot_OnReadData()
{
    m_reply.append(m_socket->readAll());
    if (m_reply.isTooLarge()) {
        qWarning() << "LocalClientWrapper: reply too large, connection dropped";
        m_reply.clear();
        m_socket->abort();
        return;
    }
    if (m_reply.isWhole()) {
        takeReply();
    }
}

void LocalClientWrapper::takeReply()
{
    const QString text = LocalSocketWire::fromWire(m_reply.take());
    const std::optional<int> index = echoedIndex(text);
    // An empty optional differs from every int, so a reply without an index is turned away here
    // too.
    if (!m_delivering || m_queue.isEmpty() || index != m_queue.head().index) {
        // Not the echo of the message under way: the end of this connection, or
        // the send timer, reports the failure and the message stays queued.
        qDebug() << "LocalClientWrapper: reply is no acknowledgement:" << text;
        return;
    }
    m_sendTimer->stop();
    m_delivering = false;
    m_queue.dequeue();
    emit signal_sendresult(*index, Acknowledged);
}

void LocalClientWrapper::slot_OnError(QLocalSocket::LocalSocketError error)
{
    if (error == QLocalSocket::PeerClosedError) {
        // The server may close straight after its echo.
        m_reply.append(m_socket->readAll());
        if (!m_reply.isEmpty()) {
            takeReply();
        }
    }
    m_sendTimer->stop();
    // If the last bytes were the echo, takeReply() has already cleared the flag, and the close
    // counts as a normal end with no failure reported.
    if (m_delivering) {
        m_delivering = false;
        emit signal_sendresult(underwayIndex(), SocketFailed);
    }
}

void LocalClientWrapper::slot_OnDisconnect()
{
    m_delivering = false;
    // The head is now the next message after an echo, or the same one again after a lost
    // connection.
    if (!m_queue.isEmpty()) {
        scheduleConnect(kNextAttemptDelayMs);
    }
}

void LocalClientWrapper::onSendTimeout()
{
    // The message stays queued. Closing an established connection leads through slot_OnDisconnect
    // to another attempt; without a connection it waits for the next send or resendPending().
    if (m_socket->state() != QLocalSocket::UnconnectedState) {
        m_socket->disconnectFromServer();
    }
    m_delivering = false;
    emit signal_sendresult(underwayIndex(), TimedOut);
}

bool LocalClientWrapper::synchSendDataToServer(const QString &serverName, const QString &data, int connectTimeoutSec)
{
    return synchSend(serverName, data, connectTimeoutSec, false);
}

bool LocalClientWrapper::synchSendDataToServerWithAck(const QString &serverName, const QString &data,
                                                      int connectTimeoutSec)
{
    return synchSend(serverName, data, connectTimeoutSec, true);
}

bool LocalClientWrapper::synchSend(const QString &serverName, const QString &data, int connectTimeoutSec, bool withAck)
{
    if (serverName.isEmpty() || data.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(serverName, QIODevice::ReadWrite);
    if (!socket.waitForConnected(connectTimeoutSec * 1000)) {
        return false;
    }
    const int index = m_counter++;
    const qint64 written = socket.write(LocalSocketWire::messageBytes(index, withAck, data));
    if (!LocalSocketWire::waitUntilWritten(socket, m_ioTimeoutMs)) {
        socket.close();
        return false;
    }
    if (withAck) {
        const QString reply = LocalSocketWire::fromWire(LocalSocketWire::readMessage(socket, m_ioTimeoutMs));
        if (echoedIndex(reply) != index) {
            qDebug() << "LocalClientWrapper: no acknowledgement of message" << index << "from" << serverName;
            socket.close();
            return false;
        }
    }
    socket.disconnectFromServer();
    socket.close();
    // Without an echo, true says only that bytes were written, not that the server handled them.
    return written > 0;
}

bool LocalClientWrapper::testConnect(const QString &serverName, int connectTimeoutSec)
{
    if (serverName.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(serverName, QIODevice::ReadWrite);
    return socket.waitForConnected(connectTimeoutSec * 1000);
}
