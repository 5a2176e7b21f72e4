#pragma once

#include <QHash>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// Turns the channel messages of the peers into batch texts: a plain message
// at once, a chunked one when its last piece has come. Pieces are kept per
// sender and message counter; a piece that is already there is ignored, and
// what is held is bounded in messages, characters and age.
class CommandReassembler
{
public:
    struct Limits
    {
        int maxChunks = 1024; // pieces of one message (6 M characters)
        int maxMessages = 16; // messages held at once, per all senders
        qint64 maxHeldChars = 16 * 1024 * 1024;
        qint64 expiryMs = 60000; // since the message's last piece
    };

    explicit CommandReassembler(const Limits &limits);

    // The batch text this message completes, or a null text; nowMs is any
    // monotonic clock in milliseconds.
    QString receive(quint32 senderUid, const QString &message, qint64 nowMs);

    // Drops what is held of a sender that left: a client that comes back
    // starts its message counter again.
    void forgetSender(quint32 senderUid);

    int heldMessages() const { return m_entries.size(); }
    qint64 heldChars() const { return m_heldChars; }

private:
    using Key = QPair<quint32, quint32>; // sender uid, message counter
    struct Piece
    {
        QString message; // shared with the received text, not copied
        int start = 0;
        int length = 0;
    };
    struct Entry
    {
        int count = 0;
        QMap<int, Piece> pieces; // by index
        qint64 chars = 0;
        qint64 lastMs = 0;
    };

    void expire(qint64 nowMs);
    void dropWhere(const std::function<bool(const Key &, const Entry &)> &condition);
    void dropOldestBut(const Key &keep);
    void remove(const Key &key);

    const Limits m_limits;
    QHash<Key, Entry> m_entries;
    qint64 m_heldChars = 0;
};
