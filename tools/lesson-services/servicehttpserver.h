#pragma once

#include "httpreply.h"
#include "httprequest.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QQueue>

#include <functional>
#include <memory>

class BulkReplySender;

class QTcpServer;
class QTcpSocket;

// The HTTP listener on 127.0.0.1: one request per connection, read with the
// shared request reader and its limits, answered by the handler (at once or
// later, through the answer it is given), or by the next reply a test queued
// for that path.
class ServiceHttpServer : public QObject
{
    Q_OBJECT
public:
    // Sends the reply on the request's connection; one that closed meanwhile gets nothing.
    using Answer = std::function<void(const HttpReply &)>;
    using Handler = std::function<void(const HttpRequest &, const Answer &)>;

    // A connection that has not sent a whole request by then gets 408.
    static constexpr int kRequestTimeoutMs = 30000;

    // An answer of this size or more is written out on a thread of its own.
    static constexpr int kBulkBodyBytes = 256 * 1024;

    explicit ServiceHttpServer(Handler handler, QObject *parent = nullptr);
    ~ServiceHttpServer() override;

    bool listen(quint16 port, QString *error);
    quint16 port() const;

    // The next requests to path get these replies, one each, in order; then
    // the handler answers again.
    void queueReplies(const QString &path, const QList<HttpReply> &replies);

private:
    void onNewConnection();

    Handler m_handler;
    QTcpServer *m_server;
    QHash<QString, QQueue<HttpReply>> m_queued;
    // Shared with the answers still to come, which may be given after the server is gone.
    std::shared_ptr<BulkReplySender> m_bulk;
};
