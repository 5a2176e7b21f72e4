#pragma once

#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <thread>

class QEventLoop;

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
    bool isListening() const;
    QStringList received() const;

private:
    void serve(int silentConnections);

    QString m_name;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    QEventLoop *m_loop = nullptr; // the thread's, once it serves
    bool m_listening = false;
    QStringList m_received;
};
