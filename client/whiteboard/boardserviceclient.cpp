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

// Logs an add or delete answer; nothing else follows from it.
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
                                    const QString &pageNum, const QString &id, const QByteArray &content)
{
    nyHttpParams params;
    params.addText(QStringLiteral("roomId"), roomId)
        .addText(QStringLiteral("type"), type)
        .addText(QStringLiteral("fileId"), fileId)
        .addText(QStringLiteral("pageNum"), pageNum)
        .addText(QStringLiteral("id"), id)
        .addText(QStringLiteral("content"), QString::fromUtf8(content).simplified());
    nyReply *reply = m_http->postMultipart(boardUrl("blackboard/add"), params, -1, 0);
    connect(reply, &nyReply::finished, this,
            [reply](bool isSuccess, int errCode, const QString &errString, const QJsonDocument &data) {
                reply->deleteLater();
                logResult(isSuccess, errCode, errString, data);
            });
}

void BoardServiceClient::deleteWritings(const QString &roomId, const QString &type, const QString &fileId,
                                        const QString &pageNum, const QString &ids)
{
    nyHttpParams params;
    params.addText(QStringLiteral("roomId"), roomId)
        .addText(QStringLiteral("type"), type)
        .addText(QStringLiteral("fileId"), fileId)
        .addText(QStringLiteral("pageNum"), pageNum)
        .addText(QStringLiteral("id"), ids);
    nyReply *reply = m_http->postMultipart(boardUrl("blackboard/del"), params, -1, 0);
    connect(reply, &nyReply::finished, this,
            [reply](bool isSuccess, int errCode, const QString &errString, const QJsonDocument &data) {
                reply->deleteLater();
                logResult(isSuccess, errCode, errString, data);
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
