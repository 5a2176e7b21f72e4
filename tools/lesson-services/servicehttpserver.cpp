#include "servicehttpserver.h"

#include "httprequestreader.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

ServiceHttpServer::ServiceHttpServer(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ServiceHttpServer::onNewConnection);
}

bool ServiceHttpServer::listen(quint16 port, QString *error)
{
    if (m_server->listen(QHostAddress::LocalHost, port))
        return true;
    *error = QStringLiteral("cannot listen for HTTP on 127.0.0.1:%1: %2").arg(port).arg(m_server->errorString());
    return false;
}

quint16 ServiceHttpServer::port() const
{
    return m_server->serverPort();
}

void ServiceHttpServer::queueReplies(const QString &path, const QList<HttpReply> &replies)
{
    QQueue<HttpReply> &queue = m_queued[path];
    for (const HttpReply &reply : replies)
        queue.enqueue(reply);
}

void ServiceHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, socket, [socket] {
            disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            HttpReply::text(408, "the request did not arrive in time").sendTo(socket);
        });
        timeout->start(kRequestTimeoutMs);
        // The reader lives in the connection to readyRead, so as long as the socket.
        auto reader = std::make_shared<HttpRequestReader>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, reader, timeout] {
            if (reader->feed(socket->readAll()) == HttpRequestReader::NeedMore)
                return;
            timeout->stop();
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            if (reader->state() == HttpRequestReader::Failed) {
                HttpReply::text(reader->errorStatus(), reader->errorText()).sendTo(socket);
                return;
            }
            const HttpRequest request = reader->request();
            *reader = HttpRequestReader(); // the body is no longer needed
            const auto queued = m_queued.find(request.path());
            const bool scripted = queued != m_queued.end() && !queued->isEmpty();
            const HttpReply reply = scripted ? queued->dequeue() : m_handler(request);
            reply.sendTo(socket);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}
