#include "linkoutbox.h"

#include "relaymessage.h"
#include "servicelog.h"

#include <QWebSocket>

LinkOutbox::LinkOutbox(QWebSocket *socket, qint64 maxQueuedBytes)
    : QObject(socket)
    , m_socket(socket)
    , m_maxQueuedBytes(maxQueuedBytes)
{
    m_clock.start();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LinkOutbox::flush);
}

void LinkOutbox::sendText(const QString &text, int delayMs)
{
    enqueue(Item {0, false, QByteArray(), text}, delayMs);
}

void LinkOutbox::sendBinary(const QByteArray &bytes, int delayMs)
{
    enqueue(Item {0, true, bytes, QString()}, delayMs);
}

qint64 LinkOutbox::queuedBytes() const
{
    return m_heldBytes + m_socket->bytesToWrite();
}

void LinkOutbox::enqueue(Item item, int delayMs)
{
    if (m_dropped)
        return;
    if (queuedBytes() + item.size() > m_maxQueuedBytes) {
        dropLink(queuedBytes() + item.size());
        return;
    }
    if (m_items.isEmpty() && delayMs <= 0) {
        write(item);
        return;
    }
    item.dueMs = m_clock.elapsed() + qMax(0, delayMs);
    if (!m_items.isEmpty())
        item.dueMs = qMax(item.dueMs, m_items.last().dueMs);
    m_heldBytes += item.size();
    m_items.enqueue(item);
    if (!m_timer.isActive())
        m_timer.start(int(qMax<qint64>(0, m_items.head().dueMs - m_clock.elapsed())));
}

void LinkOutbox::dropLink(qint64 wouldQueue)
{
    m_dropped = true;
    m_items.clear();
    m_heldBytes = 0;
    m_timer.stop();
    qCWarning(lcServices).noquote() << "link" << m_socket->requestUrl().path() << "from port" << m_socket->peerPort()
                                    << "reads too slowly:" << wouldQueue << "bytes would wait for it, more than"
                                    << m_maxQueuedBytes << "- dropped";
    // Later, not now: the relay may be walking the members of a channel.
    QTimer::singleShot(0, m_socket, [socket = m_socket] { socket->abort(); });
}

void LinkOutbox::flush()
{
    while (!m_items.isEmpty() && m_items.head().dueMs <= m_clock.elapsed()) {
        const Item item = m_items.dequeue();
        m_heldBytes -= item.size();
        write(item);
    }
    if (!m_items.isEmpty())
        m_timer.start(int(qMax<qint64>(0, m_items.head().dueMs - m_clock.elapsed())));
}

void LinkOutbox::write(const Item &item)
{
    if (item.binary)
        m_socket->sendBinaryMessage(item.bytes);
    else
        m_socket->sendTextMessage(item.text);
}

void sendRelayMessage(QWebSocket *socket, const QString &op, const QJsonObject &members, int delayMs)
{
    sendRelayText(socket, RelayMessage::make(op, members), delayMs);
}

void sendRelayText(QWebSocket *socket, const QString &text, int delayMs)
{
    if (auto *outbox = socket->findChild<LinkOutbox *>())
        outbox->sendText(text, delayMs);
}
