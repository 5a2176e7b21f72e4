#include "testhttpserver.h"

#include "tlscredentials.h"

#include <QSslSocket>

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace {

// Hands out connections that are TLS server sockets, their handshake begun.
class TlsServer : public QTcpServer
{
public:
    TlsServer(const TlsCredentials &credentials, QObject *parent)
        : QTcpServer(parent)
        , m_credentials(credentials)
    { }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto socket = std::make_unique<QSslSocket>(this);
        if (!socket->setSocketDescriptor(descriptor))
            return;
        socket->setLocalCertificate(m_credentials.certificate);
        socket->setPrivateKey(m_credentials.key);
        socket->startServerEncryption();
        addPendingConnection(socket.release());
    }

private:
    const TlsCredentials m_credentials;
};

} // namespace

TestHttpServer::TestHttpServer(QObject *parent)
    : TestHttpServer(Transport::Plain, parent)
{ }

TestHttpServer::TestHttpServer(Transport transport, QObject *parent)
    : QObject(parent)
{
    if (transport == Transport::Tls) {
        const TlsCredentials credentials = TlsCredentials::make();
        m_certificate = credentials.certificate;
        m_server = new TlsServer(credentials, this);
    } else {
        m_server = new QTcpServer(this);
    }
    connect(m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
    m_server->listen(QHostAddress::LocalHost, 0);
}

TestHttpServer::~TestHttpServer() = default;

bool TestHttpServer::isListening() const
{
    return m_server->isListening();
}

quint16 TestHttpServer::port() const
{
    return m_server->serverPort();
}

QString TestHttpServer::baseUrl() const
{
    const QString scheme = m_certificate.isNull() ? QStringLiteral("http") : QStringLiteral("https");
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port());
}

QUrl TestHttpServer::url(const QString &pathAndQuery) const
{
    return QUrl(baseUrl() + pathAndQuery);
}

void TestHttpServer::setReplies(const QString &path, const QList<Reply> &replies)
{
    m_replies.insert(path, replies);
}

void TestHttpServer::holdReplyUntilNextRequest(const QString &path, int request)
{
    m_heldRequests[path].append(request);
}

QList<TestHttpServer::Request> TestHttpServer::requests(const QString &path) const
{
    QList<Request> matching;
    for (const Request &request : m_requests) {
        if (request.path() == path)
            matching.append(request);
    }
    return matching;
}

void TestHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_readers.remove(socket);
            socket->deleteLater();
        });
    }
}

void TestHttpServer::onReadyRead(QTcpSocket *socket)
{
    HttpRequestReader &reader = m_readers[socket];
    if (reader.feed(socket->readAll()) == HttpRequestReader::NeedMore)
        return;
    // One request per connection: later bytes on it are not read.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    if (reader.state() == HttpRequestReader::Failed) {
        Reply::text(reader.errorStatus(), reader.errorText()).sendTo(socket);
        return;
    }
    const Request request = reader.request();
    m_requests.append(request);
    emit requestReceived(request.path());
    respond(socket, request);
}

void TestHttpServer::respond(QTcpSocket *socket, const Request &request)
{
    const QString path = request.path();
    const QList<Reply> script = m_replies.value(path);
    const int served = requestCount(path) - 1;
    Reply reply;
    if (script.isEmpty())
        reply.status = 404;
    else
        reply = script.value(qMin(served, script.size() - 1));

    for (const auto &held : m_heldReplies.take(path)) {
        if (held.first)
            held.second.sendTo(held.first);
    }
    if (m_heldRequests.value(path).contains(served + 1))
        m_heldReplies[path].append(qMakePair(QPointer<QTcpSocket>(socket), reply));
    else
        reply.sendTo(socket);
}
