#include "http/tavrohttp.h"

#include "http/serviceconfig.h"
#include "log/tavrolog.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>

QString requestSign(QJsonObject params, const QString &appId, const QString &code, const QString &appKey)
{
    params.insert(QStringLiteral("appId"), appId);
    params.insert(QStringLiteral("code"), code);
    const QByteArray text = QJsonDocument(params).toJson(QJsonDocument::Compact) + appKey.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

TavroHttp::TavroHttp(QObject *parent)
    : nyHttpApi(parent)
    , m_now([] { return QDateTime::currentDateTime(); })
{ }

int jsonIntOr(const QJsonValue &value, int fallback)
{
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    if (number != std::trunc(number) || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return fallback;
    return int(number);
}

QString requestSignCode(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyyMMddhhmmsszzz"));
}

QString makeRequestSign(const QString &code)
{
    return requestSign(QJsonObject(), ServiceConfig::appId(), code, ServiceConfig::appKey());
}

bool TavroHttp::signParams(QJsonObject params, QString out[3])
{
    if (ServiceConfig::appKey().isEmpty()) {
        TLOG_ERROR(QStringLiteral("no signing key in the settings (group Service, key appKey): request sent unsigned"));
        return false;
    }
    out[1] = ServiceConfig::appId();
    out[0] = requestSignCode(m_now());
    out[2] = requestSign(params, out[1], out[0], ServiceConfig::appKey());
    return true;
}

void TavroHttp::checkResponse(bool &isSuccess, int &errCode, QString &errString, QJsonDocument &response)
{
    nyHttpApi::checkResponse(isSuccess, errCode, errString, response);
    if (!isSuccess || response.isNull())
        return;
    isSuccess = false;
    if (!response.isObject()) {
        errCode = ErrBadEnvelope;
        errString = QStringLiteral("Bad response: response is not object.");
        return;
    }
    const QJsonObject envelope = response.object();
    if (!envelope.contains(QLatin1String("code"))) {
        errCode = ErrBadEnvelope;
        errString = QStringLiteral("Bad response: no code.");
        return;
    }
    const int code = jsonIntOr(envelope.value(QLatin1String("code")), -1);
    if (code != 100) {
        errCode = code;
        errString = QStringLiteral("Bad response: code is error.");
        return;
    }
    if (!envelope.contains(QLatin1String("data"))) {
        errCode = ErrBadEnvelope;
        errString = QStringLiteral("Bad response: no data.");
        return;
    }
    isSuccess = true;
    errCode = 0;
    errString.clear();
    const QJsonValue data = envelope.value(QLatin1String("data"));
    if (data.isObject())
        response = QJsonDocument(data.toObject());
    else if (data.isArray())
        response = QJsonDocument(data.toArray());
}
