#pragma once

#include "status/tavrosocket.h"

#include <QSet>
#include <QTimer>
#include <QWebSocket>

#include <memory>

// The status channel over a websocket: every binary message is one status
// frame; heartbeats go out as a frame followed by a websocket ping.
class TavroWebSocket : public TavroSocket
{
    Q_OBJECT
public:
    // The back-end's answers are a few hundred bytes at most (a frame around
    // one short Protocol Buffers message, or a short text); anything past
    // this is not a message of the channel.
    static constexpr quint64 kMaxIncomingBytes = 64 * 1024;

    TavroWebSocket(TavroServer *server, bool autoReconnect, bool heartbeatEnabled, QObject *parent = nullptr);
    ~TavroWebSocket() override;

    void socketConnect() override;
    void socketDisConnect() override;
    void sendText(const QString &text) override;
    // Frames length bytes of data and sends them; nothing happens while the
    // websocket is not connected. The bytes are copied before returning.
    void sendBinary(const char *data, int length) override;
    bool isConnected() const override;
    void sendHeartbeat() override;
    void socketTimerout() override;

public slots:
    void onConnected() override;
    void onSocketError(QAbstractSocket::SocketError error) override;
    virtual void onMessageReceiver(const QString &message);
    void onBinaryMessageReceived(const QByteArray &array);

private:
    void abortUnlessUnconnected();
    void onOpeningTimeout();
    // A warning, once per cause until the next connection.
    void noteTrouble(const QString &cause);

    std::unique_ptr<QWebSocket> m_webSocket;
    QTimer m_openingTimer;
    QSet<QString> m_troubleNoted;
};
