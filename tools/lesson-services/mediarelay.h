#pragma once

#include "mediamessage.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

class QTimer;
class QWebSocket;
class ServiceState;

// The media relay at "/media": a link joins a channel under the uid its token
// was issued for; its frames go to the other members under that uid, whatever
// uid the frame carried. A frame that would push a receiver's send queue past
// the bound, and any binary message that is no frame, is dropped and counted.
class MediaRelay : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kTokenWarningMs = 30000;
    static constexpr qint64 kDefaultQueueBoundBytes = 3LL * MediaFrame::kMaxBytes;
    // Longer messages end the link (the listener sets this limit).
    static constexpr quint64 kMaxMessageBytes = MediaFrame::kMaxBytes;
    // Frames past the queue bound are dropped before this; what else waits
    // for a link (answers to its pings) may not grow past it either.
    static constexpr qint64 kMaxQueuedBytes = 2 * kDefaultQueueBoundBytes;

    explicit MediaRelay(ServiceState *state, QObject *parent = nullptr);

    void addLink(QWebSocket *socket);

    // Test controls.
    bool dropLink(quint32 uid);
    // The services' clock jumped: every link's token warning and end are
    // looked at again at once.
    void clockMoved();
    void setQueueBound(qint64 bytes) { m_queueBound = bytes; }

    // {"channels": {"<channel>": [uid, ...]}, "frames": {"<uid>": {"video", "audio", "dropped"}}}
    QJsonObject toJson() const;

private:
    struct Link
    {
        QString channel; // empty until joined
        quint32 uid = 0;
        qint64 expiresMs = 0;
        bool warned = false;
        QTimer *tokenTimer = nullptr; // wakes at the next warning or end
        qint64 dropped = 0;
    };
    struct Counts
    {
        qint64 video = 0;
        qint64 audio = 0;
        qint64 dropped = 0;
    };

    void onText(QWebSocket *socket, const QString &text);
    void onFrame(QWebSocket *socket, QByteArray message);
    void onGone(QWebSocket *socket);

    void join(QWebSocket *socket, const MediaRequest &request);
    void leave(QWebSocket *socket);
    void renew(QWebSocket *socket, const QString &token);
    // The token's code for this channel and uid: ok, invalid or expired.
    int checkToken(const QString &token, const QString &channel, quint32 uid) const;
    // Sends the token's warning and end once the services' clock has come to
    // them, and wakes again for what is still ahead.
    void followTokenClock(QWebSocket *socket);
    void countDropped(QWebSocket *socket);

    ServiceState *m_state;
    qint64 m_queueBound = kDefaultQueueBoundBytes;
    QHash<QWebSocket *, Link> m_links;
    QMap<QString, QList<QWebSocket *>> m_channels;
    QMap<quint32, Counts> m_counts;
};
