/*
 * Builds and decodes the bytes of link messages, and moves them with blocking waits. Each wait
 * sets one deadline on entry and passes on what remains of it, so several partial transfers share
 * the limit. A MessageBuffer decides when the received bytes form a whole message.
 */
#include "localsocketwire.h"

#include "localsocketmessage.h"
#include "messagebuffer.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QLocalSocket>

namespace LocalSocketWire {

QByteArray toWire(const QString &text)
{
    return text.toUtf8();
}

QByteArray messageBytes(int index, bool needAck, const QString &data)
{
    LocalSocketMessage message;
    message.index = index;
    message.needAck = needAck ? 1 : 0;
    message.data = data;
    return toWire(message.toString());
}

QString fromWire(const QByteArray &bytes)
{
    // A QByteArray's data is zero-terminated, so this stops at the first zero byte.
    return QString::fromUtf8(bytes.constData());
}

bool waitUntilWritten(QLocalSocket &socket, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // One wait may cover just part of the queue, so it repeats until nothing is left.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) {
            return false;
        }
    }
    return true;
}

QByteArray readMessage(QLocalSocket &socket, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    MessageBuffer buffer;
    for (;;) {
        buffer.append(socket.readAll());
        if (buffer.isTooLarge()) {
            qWarning() << "local socket message too large, dropped";
            return QByteArray();
        }
        if (buffer.isWhole() || socket.state() != QLocalSocket::ConnectedState) {
            return buffer.take();
        }
        // A wait that fails because the peer closed is no time-out: the loop goes round again,
        // collects the last bytes and returns them above.
        if (!socket.waitForReadyRead(int(deadline.remainingTime())) && socket.state() == QLocalSocket::ConnectedState) {
            return QByteArray();
        }
    }
}

} // namespace LocalSocketWire
