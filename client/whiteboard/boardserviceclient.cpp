#include "boardserviceclient.h"

#include "http/serviceconfig.h"
#include "http/tavrohttp.h"
#include "log/logexcerpt.h"
#include "log/tavrolog.h"

namespace {

QString boardUrl(const char *operation)
{
    return ServiceConfig::serviceUrl(ServiceConfig::ServicePath::AdminPlatform, QLatin1String(operation));
}

// Logs an add or delete answer.
void logResult(bool isSuccess, int errCode, const QString &errString, const QJsonDocument &data)
{
    // A stroke's answer: the log must not grow with the board.
    if (isSuccess)
        TLOG_DEBUG(QStringLiteral("isSuccess=1"));
    else
        TLOG_ERROR(QStringLiteral("Error, errCode=%1, errStr=%2, data=%3")
                       .arg(errCode)
                       .arg(errString, logExcerpt(QString::fromUtf8(data.toJson(QJsonDocument::Compact)), 500)));
}

} // namespace

BoardServiceClient::BoardServiceClient(QObject *parent)
    : QObject(parent)
    , m_http(new TavroHttp(this))
{ }

void BoardServiceClient::addWriting(const QString &roomId, const QString &type, const QString &fileId,
                                    const QString &pageNum, const QString &id, const QByteArray &content,
                                    WriteDone done)
{
    nyHttpParams params;
    params.addText(QStringLiteral("roomId"), roomId)
        .addText(QStringLiteral("type"), type)
        .addText(QStringLiteral("fileId"), fileId)
        .addText(QStringLiteral("pageNum"), pageNum)
        .addText(QStringLiteral("id"), id)
        .addText(QStringLiteral("content"), QString::fromUtf8(content).simplified());
    post("blackboard/add", params, std::move(done));
}

void BoardServiceClient::deleteWritings(const QString &roomId, const QString &type, const QString &fileId,
                                        const QString &pageNum, const QString &ids, WriteDone done)
{
    nyHttpParams params;
    params.addText(QStringLiteral("roomId"), roomId)
        .addText(QStringLiteral("type"), type)
        .addText(QStringLiteral("fileId"), fileId)
        .addText(QStringLiteral("pageNum"), pageNum)
        .addText(QStringLiteral("id"), ids);
    post("blackboard/del", params, std::move(done));
}

void BoardServiceClient::post(const char *operation, const nyHttpParams &params, WriteDone done)
{
    nyReply *reply = m_http->postMultipart(boardUrl(operation), params, kWriteTimeoutMs, 0);
    connect(reply, &nyReply::finished, this,
            [reply, done = std::move(done)](bool isSuccess, int errCode, const QString &errString,
                                            const QJsonDocument &data) {
                reply->deleteLater();
                logResult(isSuccess, errCode, errString, data);
                if (done)
                    done(isSuccess, errCode, errString);
            });
}

void BoardServiceClient::getAllWritings(const QString &roomId, const QString &type, const QString &fileId,
                                        FetchDone done)
{
    nyHttpParams params;
    params.addText(QStringLiteral("roomId"), roomId)
        .addText(QStringLiteral("type"), type)
        .addText(QStringLiteral("fileId"), fileId);
    // A large board's answer is read by the board's own reader, not the api's.
    nyReply *reply = m_http->postMultipartForBody(boardUrl("blackboard/get"), params, kFetchTimeoutMs, 0);
    reply->setObjectName(fileId);
    connect(reply, &nyReply::bodyFinished, this,
            [reply, done](bool isSuccess, int errCode, QString errString, const QByteArray &body) {
                reply->deleteLater();
                BoardHistory history;
                if (isSuccess)
                    history = BoardHistory::fromReplyBody(body, isSuccess, errCode, errString);
                if (done)
                    done(isSuccess, errCode, errString, history);
            });
}
