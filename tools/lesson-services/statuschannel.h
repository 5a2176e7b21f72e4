#pragma once

#include <QJsonObject>
#include <QObject>

class QWebSocket;
class ServiceState;

// The status channel at "/chat": every binary message is a status frame around
// one request of the client's schema. Heartbeats are answered, load reports
// are read and kept; anything that is no good frame is counted and dropped.
class StatusChannel : public QObject
{
    Q_OBJECT
public:
    static constexpr quint64 kMaxMessageBytes = 1024 * 1024;
    // Answers waiting for a link that does not read, before it is dropped.
    static constexpr qint64 kMaxQueuedBytes = 1024 * 1024;

    explicit StatusChannel(ServiceState *state, QObject *parent = nullptr);

    void addLink(QWebSocket *socket);

    // {"links", "heartbeats", "refused"}
    QJsonObject toJson() const;

private:
    void onFrame(QWebSocket *socket, const QByteArray &message);

    ServiceState *m_state;
    int m_links = 0;
    qint64 m_heartbeats = 0;
    qint64 m_refused = 0;
};
