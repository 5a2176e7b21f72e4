#pragma once

#include "messagebuffer.h"

#include <QHash>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// Listens under a name for link messages: reads one message per connection,
// echoes it when the sender asks for an acknowledgement, closes the connection
// and hands the payload on. Only the same user's processes can connect. A
// connection whose message is not whole within the receive time-out is
// dropped, so a peer that never finishes holds no socket or buffer for long.
class LocalServerWrapper : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultReceiveTimeoutMs = 30000;

    explicit LocalServerWrapper(QObject *parent = nullptr, int receiveTimeoutMs = kDefaultReceiveTimeoutMs);

    // True when listening under serverName afterwards. A name another live
    // server holds is refused; a stale socket file left by a dead one is
    // replaced. Called while listening under another name, it moves there.
    bool startServer(const QString &serverName);
    void stopServer();

signals:
    // Empty for a message that does not parse.
    void signal_recvdata(const QString &data);

private slots:
    void acceptConnection();
    void readClientData();
    void disconnectClient();

private:
    void handleMessage(QLocalSocket *socket, const QByteArray &bytes);

    QLocalServer *m_server = nullptr;
    QString m_serverName;
    QHash<QLocalSocket *, MessageBuffer> m_buffers;
    const int m_receiveTimeoutMs;
};
