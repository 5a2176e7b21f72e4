#pragma once

#include "httpreply.h"
#include "httprequestreader.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

// A scriptable HTTP/1.1 server for tests, listening on 127.0.0.1 at a port the
// system picks, in plain HTTP or in TLS with a certificate made for it (which
// no client trusts unless the test says so: see TrustedCertificate). Each path (the request target without its query)
// is given a list of replies: the n-th request to that path gets the n-th reply, the last one repeating; a path without
// replies gets 404. Every request is recorded with its headers and body. Each connection serves one request and is
// closed; a request the reader refuses gets its status (400, 413, 431, 501) instead. The server runs on the test's
// thread: wait with QSignalSpy::wait (a real event loop) rather than QTest::qWait or QTRY_* (which sleep between event
// passes) when large bodies go through it.
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    // The reply forms and the request as read: see httpreply.h and httprequest.h.
    using Reply = HttpReply;
    using Request = HttpRequest;

    enum class Transport { Plain, Tls };

    explicit TestHttpServer(QObject *parent = nullptr);
    explicit TestHttpServer(Transport transport, QObject *parent = nullptr);
    ~TestHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    // The server's certificate in TLS mode; null in plain mode.
    QSslCertificate certificate() const { return m_certificate; }
    // "http://127.0.0.1:<port>" (https in TLS mode) followed by pathAndQuery.
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;
    QString baseUrl() const;

    void setReplies(const QString &path, const QList<Reply> &replies);
    void setReply(const QString &path, const Reply &reply) { setReplies(path, {reply}); }
    // The reply to the request-th request to path (counted from 1) waits until
    // the next request to that path has been read, however long that takes,
    // and goes out before that one's own: an answer that comes late for
    // certain, while the request after it is still open.
    void holdReplyUntilNextRequest(const QString &path, int request);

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
    QSslCertificate m_certificate;
    QHash<QString, QList<Reply>> m_replies;
    QHash<QString, QList<int>> m_heldRequests; // the request numbers whose replies wait
    QHash<QString, QList<QPair<QPointer<QTcpSocket>, Reply>>> m_heldReplies;
    QHash<QTcpSocket *, HttpRequestReader> m_readers;
    QList<Request> m_requests;
};
