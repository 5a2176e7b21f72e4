#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QString>
#include <QTimer>

class TavroServer;

// Connection state machine of the status channel: heartbeats, the count of
// unanswered ones, and reconnection after a connection that once worked is
// lost. The transport lives in a subclass.
class TavroSocket : public QObject
{
    Q_OBJECT
public:
    enum State { Connected = 0, Reconnecting = 1, Disconnected = 2 };

    // server is not owned and may be null (then no heartbeat and no reconnect).
    TavroSocket(TavroServer *server, bool autoReconnect, bool heartbeatEnabled, QObject *parent = nullptr);

    virtual void socketConnect() { }
    virtual void socketDisConnect();
    virtual void sendText(const QString &text) { Q_UNUSED(text); }
    virtual void sendBinary(const char *data, int length)
    {
        Q_UNUSED(data);
        Q_UNUSED(length);
    }
    virtual bool isConnected() const { return false; }
    virtual void sendHeartbeat() { }
    virtual void resetHeartbeat() { m_missed = 0; }
    virtual void socketTimerout() { }

    State state() const { return m_state; }

signals:
    void sigConnected();
    void sigDisConnected();
    void sigReConnecting();
    void sigReceivedText(const QString &text);
    void sigReceivedData(const QByteArray &array);
    void sigHeartTimerout();

public slots:
    virtual void onConnected();
    virtual void onDisConnect();
    virtual void onSocketError(QAbstractSocket::SocketError error) { Q_UNUSED(error); }
    virtual void onSocketStateChange(QAbstractSocket::SocketState state) { Q_UNUSED(state); }

protected:
    TavroServer *server() const { return m_server; }
    // Whether losing the link now would bring a paced reconnect.
    bool reconnectsOnLoss() const { return m_server && m_autoReconnect && m_reconnectArmed && !m_closing; }

private:
    void onHeartbeatTick();
    void onReconnectDue();

    TavroServer *m_server;
    const bool m_autoReconnect;
    QTimer m_heartbeatTimer;
    QTimer m_reconnectTimer;
    bool m_closing = false;
    const bool m_heartbeatEnabled;
    int m_missed = 0;
    State m_state = Disconnected;
    bool m_reconnectArmed = false; // a connection was made and not closed on purpose since
};
