#pragma once

#include <QMutex>
#include <QStringList>
#include <QThread>

class LocalServerWrapper;
class QLocalServer;

// The client's side of the link, on a thread of its own, because an updater
// in this process blocks its own thread while it sends. Either the real
// LocalServerWrapper (payloads recorded), or a raw server that reads each
// message and echoes only from a given connection on (whole messages
// recorded).
class ClientStandIn
{
public:
    // silentConnections < 0: the LocalServerWrapper; otherwise the raw server
    // that leaves that many connections without an echo.
    explicit ClientStandIn(int silentConnections = -1);
    ~ClientStandIn();

    QString name() const { return m_name; }
    bool isListening() const { return m_listening; }
    QStringList received() const;

private:
    void record(const QString &text);

    QString m_name;
    QThread m_thread;
    QObject *m_server = nullptr;
    bool m_listening = false;
    mutable QMutex m_mutex;
    QStringList m_received;
};
