#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

class QJsonObject;
class QWebSocket;

// Everything a relay sends on one link goes through its outbox, so that a
// delayed delivery never overtakes or is overtaken by another message of the
// same link. A child of its socket. A message that would take what waits for
// the link past maxQueuedBytes drops the link (logged): a member that does
// not read must not grow the services.
class LinkOutbox : public QObject
{
    Q_OBJECT
public:
    LinkOutbox(QWebSocket *socket, qint64 maxQueuedBytes);

    void sendText(const QString &text, int delayMs = 0);
    void sendBinary(const QByteArray &bytes, int delayMs = 0);
    // Bytes held here plus those the socket has still to write.
    qint64 queuedBytes() const;

private:
    struct Item
    {
        qint64 dueMs;
        bool binary;
        QByteArray bytes; // a binary message
        // A text message, kept as the socket takes it: converting it to UTF-8
        // and back per member cost more than the relaying.
        QString text;
        // Counted against the bound: bytes, or characters of a text (its
        // UTF-8 bytes for the ASCII texts the relays carry).
        qint64 size() const { return binary ? bytes.size() : text.size(); }
    };

    void enqueue(Item item, int delayMs);
    void dropLink(qint64 wouldQueue);
    void flush();
    void write(const Item &item);

    QWebSocket *m_socket;
    const qint64 m_maxQueuedBytes;
    bool m_dropped = false;
    QQueue<Item> m_items;
    qint64 m_heldBytes = 0;
    QElapsedTimer m_clock;
    QTimer m_timer;
};

// Sends the relay message {"op": op, ...members} through the socket's outbox.
void sendRelayMessage(QWebSocket *socket, const QString &op, const QJsonObject &members, int delayMs = 0);
// Sends a message made once (RelayMessage::make) for several links.
void sendRelayText(QWebSocket *socket, const QString &text, int delayMs = 0);
