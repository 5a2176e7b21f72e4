#include "servicehttpserver.h"

#include "bulkreplysender.h"
#include "httprequestreader.h"
#include "servicelog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrlQuery>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The account a request is about, from its query or its JSON or form body;
// "-" when it names none.
QString memberOf(const HttpRequest &request)
{
    const QString key = QStringLiteral("account");
    QString member = request.query().queryItemValue(key, QUrl::FullyDecoded);
    if (member.isEmpty()) {
        const QJsonDocument json = QJsonDocument::fromJson(request.body);
        member = json.isObject() ? json.object().value(key).toString()
                                 : QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(key, QUrl::FullyDecoded);
    }
    return member.isEmpty() ? QStringLiteral("-") : member.left(64);
}

// The back end's code when the body is its envelope. The envelope's compact
// text begins with it, which spares a big board's answer a parse on the
// relays' thread only for a log line; other bodies are parsed while small.
std::optional<int> envelopeCode(const QByteArray &body)
{
    const QByteArray lead = "{\"code\":";
    const int end = body.startsWith(lead) ? body.indexOf(',', lead.size()) : -1;
    bool isNumber = false;
    const int code = end > 0 ? body.mid(lead.size(), end - lead.size()).toInt(&isNumber) : 0;
    if (isNumber)
        return code;
    constexpr int kParsedBytes = 64 * 1024;
    const QJsonDocument json = QJsonDocument::fromJson(body.size() <= kParsedBytes ? body : QByteArray());
    if (json.isObject() && json.object().contains(QStringLiteral("code")))
        return json.object().value(QStringLiteral("code")).toInt();
    return std::nullopt;
}

// The answer as a person reads it: the status, and the back end's code when
// the body is its envelope.
QString answerOf(const HttpReply &reply)
{
    if (reply.mode == HttpReply::NoAnswer)
        return QStringLiteral("no answer (scripted)");
    if (reply.mode == HttpReply::DropConnection)
        return QStringLiteral("connection dropped (scripted)");
    QString answer = QString::number(reply.status);
    if (const std::optional<int> code = envelopeCode(reply.body))
        answer += QStringLiteral(" code ") + QString::number(*code);
    return answer;
}

// A connection's request as it arrives, and what the log can say of one that
// never arrives whole: its bytes so far and its method and path.
struct PartialRequest
{
    HttpRequestReader reader;
    qint64 receivedBytes = 0;
    QByteArray firstLine;
    bool settled = false; // answered or refused

    void take(const QByteArray &bytes)
    {
        receivedBytes += bytes.size();
        if (!firstLine.contains('\n') && firstLine.size() < 512)
            firstLine += bytes.left(512);
    }
    // "POST /path", without the query (it carries signs and tokens).
    QString methodAndPath() const
    {
        const QList<QByteArray> words = firstLine.left(firstLine.indexOf('\n')).trimmed().split(' ');
        if (words.size() < 2)
            return QStringLiteral("a request without its first line");
        const QByteArray target = words.at(1);
        return QString::fromLatin1(words.at(0).left(16)) + QLatin1Char(' ')
            + QString::fromLatin1(target.left(target.indexOf('?')).left(200));
    }
};

// Sends the reply on the socket; a big one is handed, with the connection, to
// the sender of big answers.
void deliver(const HttpReply &reply, QTcpSocket *socket, BulkReplySender *bulk)
{
    const bool big = reply.mode == HttpReply::Answer && reply.delayMs == 0
        && reply.body.size() >= ServiceHttpServer::kBulkBodyBytes && socket->state() == QAbstractSocket::ConnectedState;
    // Close-on-exec as Qt's own descriptors are: a program started meanwhile
    // would otherwise hold the connection open.
    const int fd = big ? ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) {
        reply.sendTo(socket);
        return;
    }
    // The socket lets go of the connection, which the copy of its descriptor keeps.
    socket->abort();
    bulk->send(fd, reply);
}

} // namespace

ServiceHttpServer::ServiceHttpServer(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_server(new QTcpServer(this))
    , m_bulk(std::make_shared<BulkReplySender>())
{
    connect(m_server, &QTcpServer::newConnection, this, &ServiceHttpServer::onNewConnection);
}

ServiceHttpServer::~ServiceHttpServer() = default;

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
        // Lives in the connections below, so as long as the socket.
        auto pending = std::make_shared<PartialRequest>();
        auto *timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, socket, [socket, pending] {
            disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            pending->settled = true;
            qCInfo(lcServices).noquote() << "HTTP request not whole in time, after" << pending->receivedBytes
                                         << "bytes of" << pending->methodAndPath() << "-> 408";
            HttpReply::text(408, "the request did not arrive in time").sendTo(socket);
        });
        timeout->start(kRequestTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, pending, timeout] {
            const QByteArray bytes = socket->readAll();
            pending->take(bytes);
            if (pending->reader.feed(bytes) == HttpRequestReader::NeedMore)
                return;
            timeout->stop();
            pending->settled = true;
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            if (pending->reader.state() == HttpRequestReader::Failed) {
                qCInfo(lcServices).noquote()
                    << "HTTP request refused:" << pending->reader.errorStatus() << pending->reader.errorText();
                HttpReply::text(pending->reader.errorStatus(), pending->reader.errorText()).sendTo(socket);
                return;
            }
            const HttpRequest request = pending->reader.request();
            pending->reader = HttpRequestReader(); // the body is no longer needed
            // The path only: queries carry signs and tokens.
            const QString asked = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path().left(200);
            const QString member = memberOf(request);
            const Answer answer
                = [target = QPointer<QTcpSocket>(socket), asked, member, bulk = m_bulk](const HttpReply &reply) {
                      qCInfo(lcServices).noquote() << "HTTP" << asked << "->" << answerOf(reply) << "member" << member;
                      if (target)
                          deliver(reply, target, bulk.get());
                  };
            const auto queued = m_queued.find(request.path());
            if (queued != m_queued.end() && !queued->isEmpty())
                answer(queued->dequeue());
            else
                m_handler(request, answer);
        });
        // A client that gives up on a request (its own time limit, say) closes
        // before the request is whole: that, too, is a line of the log.
        connect(socket, &QTcpSocket::disconnected, socket, [socket, pending] {
            if (!pending->settled && pending->receivedBytes > 0)
                qCInfo(lcServices).noquote() << "HTTP request cut off: the connection closed after"
                                             << pending->receivedBytes << "bytes of" << pending->methodAndPath();
            socket->deleteLater();
        });
    }
}
