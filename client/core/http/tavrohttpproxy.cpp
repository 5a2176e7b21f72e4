/*
 * Sends three kinds of request to the administration service and hands back what came of each as a
 * signal or a callback. Every request goes out through the one TavroHttp that the proxy owns, and
 * the reply's finished signal leads into a lambda that logs the outcome and passes it on. The
 * lambda holds copies of the request's own values, so answers may arrive in any order without a
 * shared table of pending requests.
 */
#include "http/tavrohttpproxy.h"

#include "http/serviceconfig.h"
#include "http/servicesclock.h"
#include "http/tavrohttp.h"
#include "log/tavrolog.h"
#include "session/sessioninfo.h"

#include <QJsonObject>
#include <QPointer>

namespace {
// A class's status and time reports are asked again by whoever needs them (the
// lobby's end report, the student's watch for the end): a hung server must
// fail them, not hold each one for ever.
constexpr int kClassRequestTimeLimitMs = 10000;

QString adminUrl(const QString &operation)
{
    return ServiceConfig::serviceUrl(ServiceConfig::ServicePath::AdminPlatform, operation);
}

QString jsonText(const QJsonDocument &document)
{
    // Compact form has no line breaks, so a whole answer stays on one log line.
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}
} // namespace

// Built on the first call and living in that caller's thread. The reply lambdas run in that thread
// too, as they are connected with the proxy as context.
TavroHttpProxy *TavroHttpProxy::instance()
{
    static TavroHttpProxy proxy;
    return &proxy;
}

TavroHttpProxy::TavroHttpProxy(QObject *parent)
    : QObject(parent)
    , m_http(new TavroHttp(this))
{ }

// m_http is a child of the proxy, so QObject deletes it.
TavroHttpProxy::~TavroHttpProxy() = default;

void TavroHttpProxy::requestClassStatus(const QString &roomId, int defaultStatus, int defaultDuration)
{
    // The proxy is its own receiver here, so both overloads share one path for parsing and for
    // failures.
    requestClassStatus(roomId, defaultStatus, defaultDuration, this,
                       [this](const QString &room, const QDateTime &start, const QDateTime &end, int status,
                              int duration) { emit classStatus(room, start, end, status, duration); });
}

void TavroHttpProxy::requestClassStatus(const QString &roomId, int defaultStatus, int defaultDuration,
                                        QObject *receiver, ClassStatusAnswer answer)
{
    const QString url = adminUrl(QStringLiteral("getClassLiveStatus"));
    nyHttpParams params;
    params.addText(QStringLiteral("roomId"), roomId);
    // The logged address includes the query for the reader's sake; the request below gets the bare
    // url and the parameters separately.
    TLOG_KEY(QStringLiteral("request class status, url: %1").arg(nyHttpApi::appendQuery(url, params)));
    nyReply *reply = m_http->getWithParams(url, params, kClassRequestTimeLimitMs);
    // The context is the proxy, not receiver: the reply is then cleaned up even when the asker has
    // gone. The QPointer turns null once receiver is destroyed, and answer, which may hold
    // pointers into it, is then not called. A null receiver passed in gets no answer either.
    connect(reply, &nyReply::finished, this,
            [reply, roomId, defaultStatus, defaultDuration, receiver = QPointer<QObject>(receiver),
             answer = std::move(answer)](bool isSuccess, int errCode, const QString &errString,
                                         const QJsonDocument &response) {
                // Deferred, because the reply is still emitting the signal that runs this lambda.
                reply->deleteLater();
                if (!receiver)
                    return;
                // With defaults 1 and 45, a failed request answers with the asked roomId, two
                // invalid times, 1 and 45.
                if (!isSuccess) {
                    TLOG_ERROR(QStringLiteral("request class status response Error, errCode=%1, errStr=%2")
                                   .arg(errCode)
                                   .arg(errString));
                    answer(roomId, QDateTime(), QDateTime(), defaultStatus, defaultDuration);
                    return;
                }
                const QJsonObject data = response.object();
                // object() is also empty when the document holds an array or nothing, so such
                // answers end here too.
                if (data.isEmpty()) {
                    TLOG_KEY(QStringLiteral("request class status response Error, response is empty, response: ")
                             + jsonText(response));
                    answer(roomId, QDateTime(), QDateTime(), defaultStatus, defaultDuration);
                    return;
                }
                if (!data.contains(QLatin1String("status"))) {
                    TLOG_ERROR(QStringLiteral("request class status response Error, not contains duration, response: ")
                               + jsonText(response));
                    answer(roomId, QDateTime(), QDateTime(), defaultStatus, defaultDuration);
                    return;
                }
                // A missing or non-string start or end reaches read as an empty string; neither
                // field is required for the answer to count as a success.
                const QDateTime start = ServicesClock::read(data.value(QLatin1String("start")).toString());
                const QDateTime end = ServicesClock::read(data.value(QLatin1String("end")).toString());
                const int status = jsonIntOr(data.value(QLatin1String("status")), defaultStatus);
                const int duration = jsonIntOr(data.value(QLatin1String("duration")), defaultDuration);
                TLOG_KEY(QStringLiteral("request class status response succeeded, status: %1, duration: %2, start: "
                                        "%3, end: %4")
                             .arg(status)
                             .arg(duration)
                             .arg(start.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                  end.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
                answer(roomId, start, end, status, duration);
            });
}

void TavroHttpProxy::requestRealtyClassTime(int type, int userType, const QString &roomId, const QString &userId)
{
    const SessionData *session = SessionInfo::instance()->data();
    // An explicit roomId wins, then the session's room, then an empty text without a session. It
    // is settled before sending, so the result names the room that was sent even if the session
    // changes meanwhile.
    const QString room = !roomId.isEmpty() ? roomId : session ? session->roomId : QString();
    const QString url = adminUrl(QStringLiteral("realityClassTimeNew"));
    nyHttpParams params;
    params.addText(QStringLiteral("roomId"), room)
        .addText(QStringLiteral("type"), QString::number(type))
        .addText(QStringLiteral("userType"), QString::number(userType));
    TLOG_KEY(QStringLiteral("request realty class time, url: %1").arg(url));
    nyReply *reply = m_http->postMultipartAs(userId, url, params, kClassRequestTimeLimitMs, 0);
    connect(reply, &nyReply::finished, this,
            [this, reply, type, room](bool isSuccess, int errCode, const QString &errString,
                                      const QJsonDocument &response) {
                reply->deleteLater();
                // errString and the response go in through one arg call, so a "%3" inside
                // errString is not taken for a placeholder.
                if (isSuccess)
                    TLOG_KEY(QStringLiteral("request realty class time response succeeded."));
                else
                    TLOG_ERROR(QStringLiteral("request realty class time response Error, errCode: %1, errString: "
                                              "%2, response: %3")
                                   .arg(errCode)
                                   .arg(errString, jsonText(response)));
                // The response is examined for a refusal only after a failure, so succeeded and
                // refused are never both true.
                emit realtyClassTimeResult(isSuccess, type, room, !isSuccess && isLastingRefusal(response));
            });
}

void TavroHttpProxy::requestUploadLog(const QString &filePath, const QString &date)
{
    const QString url = adminUrl(QStringLiteral("uploadLog"));
    nyHttpParams params;
    params.addFile(QStringLiteral("file"), filePath).addText(QStringLiteral("date"), date);
    TLOG_KEY(QStringLiteral("request upload log, url: %1, file: %2, date: %3").arg(url, filePath, date));
    // Unlike the class requests, this one passes no time limit of its own.
    nyReply *reply = m_http->postMultipart(url, params);
    connect(
        reply, &nyReply::finished, this,
        [this, reply, filePath](bool isSuccess, int errCode, const QString &errString, const QJsonDocument &response) {
            reply->deleteLater();
            if (isSuccess)
                TLOG_KEY(QStringLiteral("request upload log succeeded, file: %1").arg(filePath));
            else
                TLOG_ERROR(QStringLiteral("request upload log response Error, errCode: %1, errString: %2, "
                                          "response: %3")
                               .arg(errCode)
                               .arg(errString, jsonText(response)));
            // Success and failure both name the file, so a caller with several uploads running can
            // tell them apart.
            emit uploadLogFinished(isSuccess, filePath);
        });
}
