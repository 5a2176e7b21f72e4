#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A websocket peer on 127.0.0.1 that, unlike QWebSocketServer, answers no
// ping unless told to: it accepts the opening handshake, records what the
// client sends and sends only what a test tells it to. One client at a time.
// It can be held as a stopped server is: connections are still made (the
// system takes them), but nothing is read or answered until it is released.
class SilentWebSocketServer : public QObject
{
    Q_OBJECT
public:
    explicit SilentWebSocketServer(QObject *parent = nullptr);

    quint16 port() const { return m_port; }
    int connectionCount() const { return m_connections; }
    int pingCount() const { return m_pings; }
    // Binary messages of the given connection (1 is the first one).
    QList<QByteArray> binaryMessages(int connection) const;

    // Stops taking connections (and drops the current one); resume() listens
    // on the same port again.
    void stop();
    bool resume();

    // Reads, answers and sends nothing, not even an opening handshake's
    // answer, until released; then it goes on with the newest connection the
    // client still holds, as a stopped server does once let go on.
    void hold();
    void release();
    // Answers each ping with a pong, as a websocket peer does.
    void setAnswersPings(bool answers) { m_answersPings = answers; }

    void sendText(const QByteArray &utf8);
    void sendBinary(const QByteArray &data);
    // One binary frame whose header announces announcedBytes; its payload
    // follows in pieces, as fast as the client takes them, until streamBytes
    // are out or the client has gone.
    void sendOversizedFrame(quint64 announcedBytes, qint64 streamBytes);
    // Payload bytes of that frame written before the client went.
    qint64 streamedBytes() const { return m_streamed; }
    void dropClient();

signals:
    void binaryReceived(const QByteArray &data);
    void textReceived(const QByteArray &utf8);

private:
    void onNewConnection();
    void adopt(QTcpSocket *socket);
    void onReadyRead();
    void readClient();
    void sendFrame(quint8 opcode, const QByteArray &payload);
    void streamMore();
    bool takeFrame();

    QTcpServer m_server;
    quint16 m_port = 0;
    QPointer<QTcpSocket> m_client;
    QByteArray m_buffer;
    bool m_upgraded = false;
    int m_connections = 0;
    int m_pings = 0;
    bool m_answersPings = false;
    bool m_held = false;
    QList<QPointer<QTcpSocket>> m_heldConnections; // made while held, oldest first
    qint64 m_streamed = 0;
    qint64 m_streamTarget = 0;
    QList<QPair<int, QByteArray>> m_binary; // connection number, message
};
