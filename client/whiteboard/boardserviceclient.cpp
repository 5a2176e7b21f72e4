#include "boardserviceclient.h"

#include "http/serviceconfig.h"
#include "http/tavrohttp.h"
#include "log/logexcerpt.h"
#include "log/tavrolog.h"

#include <QDateTime>
#include <QNetworkReply>

namespace {

// A wait longer than a day is no wait its caller will honour; it is cut
// there so that the milliseconds cannot overflow.
constexpr qint64 kLongestRetryAfterSeconds = 24 * 3600;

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

// The wait an answer's Retry-After names, in seconds or as an HTTP date; -1
// when it names none that can be read.
qint64 retryAfterMs(const QNetworkReply &reply)
{
    const QByteArray value = reply.rawHeader("Retry-After").trimmed();
    if (value.isEmpty())
        return -1;
    bool isNumber = false;
    const qlonglong seconds = value.toLongLong(&isNumber);
    if (isNumber)
        return seconds < 0 ? -1 : qMin(seconds, kLongestRetryAfterSeconds) * 1000;
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(value), Qt::RFC2822Date);
    if (!at.isValid()) {
        TLOG_WARN(QStringLiteral("Retry-After not read: %1").arg(logExcerpt(QString::fromLatin1(value), 100)));
        return -1;
    }
    return qBound(qint64(0), QDateTime::currentDateTimeUtc().msecsTo(at), kLongestRetryAfterSeconds * 1000);
}

// What the answer says beyond its envelope: its HTTP status and the wait it asks for.
void readHttpAnswer(const nyReply &reply, WritingStore::WriteAnswer &answer)
{
    // No attempt left when the request ran out of time.
    const QNetworkReply *attempt = reply.reply();
    if (!attempt)
        return;
    answer.httpStatus = attempt->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.retryAfterMs = retryAfterMs(*attempt);
}

} // namespace

BoardServiceClient::BoardServiceClient(QObject *parent)
    : BoardServiceClient(QString(), parent)
{ }

BoardServiceClient::BoardServiceClient(const QString &userId, QObject *parent)
    : QObject(parent)
    , m_userId(userId)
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
    nyReply *reply = m_http->postMultipartAs(m_userId, boardUrl(operation), params, kWriteTimeoutMs, 0);
    connect(reply, &nyReply::finished, this,
            [reply, done = std::move(done)](bool isSuccess, int errCode, const QString &errString,
                                            const QJsonDocument &data) {
                reply->deleteLater();
                logResult(isSuccess, errCode, errString, data);
                WriteAnswer answer {isSuccess, errCode, errString};
                readHttpAnswer(*reply, answer);
                if (done)
                    done(answer);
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
