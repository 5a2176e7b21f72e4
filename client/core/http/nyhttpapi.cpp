#include "http/nyhttpapi.h"

#include "http/nyaccessmanagers.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

namespace {
QString &staticUserId()
{
    static QString userId;
    return userId;
}
} // namespace

nyHttpApi::nyHttpApi(QObject *parent)
    : QObject(parent)
    , m_managers(new nyAccessManagers(this))
{ }

nyHttpApi::~nyHttpApi() = default;

void nyHttpApi::setUserId(const QString &userId)
{
    staticUserId() = userId;
}

QString nyHttpApi::userId()
{
    return staticUserId();
}

QString nyHttpApi::appendQuery(const QString &url, const nyHttpParams &params)
{
    if (params.isEmpty())
        return url;
    QString text = url;
    const int mark = text.indexOf(QLatin1Char('?'));
    if (mark <= 0)
        text += QLatin1Char('?');
    else if (!text.endsWith(QLatin1Char('?')) && !text.endsWith(QLatin1Char('&')))
        text += QLatin1Char('&');
    for (int i = 0; i < params.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('&');
        text += QString::fromLatin1(QUrl::toPercentEncoding(params[i].name)) + QLatin1Char('=')
            + QString::fromLatin1(QUrl::toPercentEncoding(params[i].value));
    }
    return text;
}

QNetworkRequest nyHttpApi::buildRequest(const QString &url)
{
    return QNetworkRequest(QUrl(url, QUrl::TolerantMode));
}

void nyHttpApi::addSignHeaders(QNetworkRequest &request, const QJsonObject &signObject, const QString &userId)
{
    QString out[3];
    if (!signParams(signObject, out))
        return;
    request.setRawHeader("appId", out[1].toUtf8());
    request.setRawHeader("code", out[0].toUtf8());
    request.setRawHeader("sign", out[2].toUtf8());
    request.setRawHeader("userId", userId.toUtf8());
}

nyReply *nyHttpApi::get(const QString &url, int timeoutMs, int retryCount)
{
    return getWithParams(url, nyHttpParams(), timeoutMs, retryCount);
}

nyReply *nyHttpApi::getWithParams(const QString &url, const nyHttpParams &params, int timeoutMs, int retryCount)
{
    nyRequestContext context;
    context.request = buildRequest(appendQuery(url, params));
    addSignHeaders(context.request, QJsonObject(), staticUserId());
    return start(nyReply::Request, context, timeoutMs, retryCount);
}

nyReply *nyHttpApi::postJson(const QString &url, const nyHttpParams &params, int timeoutMs, int retryCount)
{
    nyRequestContext context;
    context.request = buildRequest(url);
    addSignHeaders(context.request, params.toJsonObject(true), staticUserId());
    context.request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    context.method = 1;
    context.body = QJsonDocument(params.toJsonObject(false)).toJson(QJsonDocument::Compact);
    return start(nyReply::Request, context, timeoutMs, retryCount);
}

nyRequestContext nyHttpApi::multipartContext(const QString &url, const nyHttpParams &params, const QString &userId)
{
    nyRequestContext context;
    context.request = buildRequest(url);
    addSignHeaders(context.request, params.toJsonObject(true), userId);
    context.method = 1;
    context.params = params;
    return context;
}

nyReply *nyHttpApi::postMultipart(const QString &url, const nyHttpParams &params, int timeoutMs, int retryCount)
{
    return postMultipartAs(QString(), url, params, timeoutMs, retryCount);
}

nyReply *nyHttpApi::postMultipartAs(const QString &userId, const QString &url, const nyHttpParams &params,
                                    int timeoutMs, int retryCount)
{
    return start(nyReply::Request, multipartContext(url, params, userId.isEmpty() ? staticUserId() : userId), timeoutMs,
                 retryCount);
}

nyReply *nyHttpApi::postMultipartForBody(const QString &url, const nyHttpParams &params, int timeoutMs, int retryCount)
{
    return start(nyReply::BodyRequest, multipartContext(url, params, staticUserId()), timeoutMs, retryCount);
}

nyReply *nyHttpApi::download(const QString &url, const QString &filePath, int timeoutMs, int retryCount)
{
    nyRequestContext context;
    context.request = buildRequest(url);
    return start(nyReply::Download, context, timeoutMs, retryCount, filePath);
}

nyReply *nyHttpApi::getWithBasicAuth(const QString &url, const QString &credential)
{
    nyRequestContext context;
    context.request = buildRequest(url);
    context.request.setRawHeader("Authorization", "Basic " + credential.toLocal8Bit().toBase64());
    return start(nyReply::BasicAuthRequest, context, -1, 0);
}

nyReply *nyHttpApi::start(nyReply::Kind kind, const nyRequestContext &context, int timeoutMs, int retryCount,
                          const QString &filePath)
{
    auto *reply = new nyReply(this, kind, context, timeoutMs, retryCount);
    reply->start(filePath);
    return reply;
}

QNetworkReply *nyHttpApi::resend(const nyRequestContext &context)
{
    QNetworkAccessManager *manager = m_managers->current();
    if (context.method == 0)
        return m_managers->track(manager->get(context.request));
    if (!context.body.isEmpty())
        return m_managers->track(manager->post(context.request, context.body));
    QHttpMultiPart *multiPart = context.params.toMultiPart();
    QNetworkReply *reply = manager->post(context.request, multiPart);
    multiPart->setParent(reply);
    return m_managers->track(reply);
}

QNetworkReply *nyHttpApi::follow(const QUrl &target)
{
    return m_managers->track(m_managers->current()->get(QNetworkRequest(target)));
}

void nyHttpApi::renewManager(QNetworkAccessManager *failed)
{
    m_managers->renew(failed);
}

void nyHttpApi::parseReply(QNetworkReply *reply, bool &isSuccess, int &errCode, QString &errString,
                           QJsonDocument &response)
{
    response = QJsonDocument();
    if (!reply) {
        isSuccess = false;
        errCode = ErrNoReply;
        errString = QStringLiteral("Invalid replay object.");
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        isSuccess = false;
        errCode = reply->error();
        errString = reply->errorString();
        return;
    }
    QJsonParseError parseError;
    response = QJsonDocument::fromJson(reply->readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        isSuccess = false;
        errCode = ErrNotJson;
        errString = notJsonErrorString();
        response = QJsonDocument();
        return;
    }
    isSuccess = true;
    errCode = 0;
    errString.clear();
    checkResponse(isSuccess, errCode, errString, response);
}

QString nyHttpApi::notJsonErrorString()
{
    return QStringLiteral("response can not format to QJsonDocument");
}

void nyHttpApi::checkResponse(bool &, int &, QString &, QJsonDocument &) { }

bool nyHttpApi::signParams(QJsonObject, QString[3])
{
    return false;
}
