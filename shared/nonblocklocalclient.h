#pragma once

#include <QObject>
#include <QPair>
#include <QQueue>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class ProcessThread;

// Sends link messages without acknowledgement, one after another in call order,
// with blocking calls on a worker thread of its own, and reports each outcome
// through signal_sendresult. It moves itself to that thread, so it takes no
// parent: its owner deletes it (which stops the worker).
class NonBlockLocalClient : public QObject
{
    Q_OBJECT
public:
    // Codes of signal_sendresult.
    enum SendResult {
        Sent = 0, // written, connection closed
        WriteTimedOut = 1,
        ConnectTimedOut = 2,
        EmptyArgument = 3, // server name or data empty
    };

    NonBlockLocalClient();
    ~NonBlockLocalClient() override;

    // Any thread.
    void sendToServer(const QString &serverName, const QString &data);
    // Drops what waits and ends the worker; later sends are not delivered.
    void stop();

    // Bounds the connection and the write each; set before the first send.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    static constexpr int kDefaultTimeoutMs = 5000;

signals:
    void signal_sendtoserver(const QString &serverName, const QString &data);
    void signal_sendresult(const QString &data, int code);

private slots:
    void slot_OnSendToServer(const QString &serverName, const QString &data);
    void slot_OnSendResult();

private:
    int send(const QString &serverName, const QString &data);

    std::unique_ptr<ProcessThread> m_thread;
    int m_counter = 0; // worker thread only
    std::atomic<int> m_timeoutMs {kDefaultTimeoutMs};
    std::mutex m_mutex; // guards m_busy and m_pending
    bool m_busy = false;
    QQueue<QPair<QString, QString>> m_pending;
};
