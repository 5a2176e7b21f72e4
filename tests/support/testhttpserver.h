#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

class QTcpServer;
class QTcpSocket;

// A scriptable HTTP/1.1 server for tests, listening on 127.0.0.1 at a port the
// system picks. Each path (the request target without its query) is given a
// list of replies: the n-th request to that path gets the n-th reply, the last
// one repeating; a path without replies gets 404. Every request is recorded
// with its headers and body. Each connection serves one request and is closed.
// The server runs on the test's thread: wait with QSignalSpy::wait (a real
// event loop) rather than QTest::qWait or QTRY_* (which sleep between event
// passes) when large bodies go through it.
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Reply
    {
        enum Mode { Answer, NoAnswer, DropConnection };

        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0;
        Mode mode = Answer;

        static Reply json(const QByteArray &body, int status = 200);
        static Reply redirect(const QUrl &location, int status = 302);
        // Reads the request, then keeps the connection open without a word.
        static Reply noAnswer();
        // Reads the request, then resets the connection.
        static Reply dropConnection();

        Reply &withDelay(int ms)
        {
            delayMs = ms;
            return *this;
        }
    };

    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        QString path() const;
        QUrlQuery query() const;
        // Empty when absent; names compare case-insensitively.
        QByteArray header(const QByteArray &name) const;
    };

    explicit TestHttpServer(QObject *parent = nullptr);
    ~TestHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by pathAndQuery.
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;
    QString baseUrl() const;

    void setReplies(const QString &path, const QList<Reply> &replies);
    void setReply(const QString &path, const Reply &reply) { setReplies(path, {reply}); }

    QList<Request> requests() const { return m_requests; }
    QList<Request> requests(const QString &path) const;
    int requestCount(const QString &path) const { return requests(path).size(); }

signals:
    void requestReceived(const QString &path);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const Request &request);

    QTcpServer *m_server;
    QHash<QString, QList<Reply>> m_replies;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
};
