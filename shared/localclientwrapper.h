#pragma once

#include "messagebuffer.h"

#include <QLocalSocket>
#include <QObject>
#include <QQueue>
#include <QString>

class QTimer;

// Sends link messages to a named local server. The queued send delivers one
// message per connection, oldest first, waits for the echo of each and reports
// every outcome through signal_sendresult; the blocking sends hold the calling
// thread for the whole exchange. Queued and blocking sends share one counter.
class LocalClientWrapper : public QObject
{
    Q_OBJECT
public:
    // Codes of signal_sendresult.
    enum SendResult {
        Acknowledged = 0, // the echo of the message with that index arrived
        TimedOut = 1, // no echo before the send timer ran out
        SocketFailed = 2, // the connection failed or ended without the echo
    };

    explicit LocalClientWrapper(QObject *parent = nullptr);

    // Queues data for serverName and returns the message's index. Every queued
    // message goes to the server named by the latest send. Empty arguments
    // queue nothing, report nothing, and still use up an index.
    int sendDataToServer(const QString &serverName, const QString &data);
    // Blocking sends; connectTimeoutSec bounds the connection, ioTimeoutMs each
    // later wait. The acknowledged form is true only when the echo carries the
    // index of the message sent.
    bool synchSendDataToServer(const QString &serverName, const QString &data, int connectTimeoutSec);
    bool synchSendDataToServerWithAck(const QString &serverName, const QString &data, int connectTimeoutSec);
    bool testConnect(const QString &serverName, int connectTimeoutSec);
    // Starts delivery of what is still queued (an error leaves it waiting).
    void resendPending();
    // Drops the queue and any connection; the counter starts again at 0.
    void reset();

    void setSendTimeoutMs(int ms);
    void setIoTimeoutMs(int ms) { m_ioTimeoutMs = ms; }

    static constexpr int kDefaultSendTimeoutMs = 10000;
    static constexpr int kDefaultIoTimeoutMs = 30000;

signals:
    // For failures, index is the message that was under way.
    void signal_sendresult(int index, int code);

private slots:
    void slot_OnRequestNewConnect();
    void slot_OnConnectServer();
    void slot_OnDisconnect();
    void slot_OnReadData();
    void slot_OnError(QLocalSocket::LocalSocketError error);

private:
    struct Pending
    {
        int index;
        QByteArray bytes;
    };

    bool synchSend(const QString &serverName, const QString &data, int connectTimeoutSec, bool withAck);
    void takeReply();
    void onSendTimeout();
    void scheduleConnect(int delayMs);
    int underwayIndex() const;

    QLocalSocket *m_socket;
    QTimer *m_sendTimer;
    QString m_serverName;
    int m_counter = 0;
    QQueue<Pending> m_queue;
    MessageBuffer m_reply;
    bool m_delivering = false;
    int m_ioTimeoutMs = kDefaultIoTimeoutMs;
};
