/*
 * Signs outgoing requests and judges replies by the code and data in their JSON envelope. On the
 * way out, the parameters, app id and a code taken from the clock are hashed together with the
 * key. On the way in, the base class checks the reply first and the envelope is examined only if
 * that succeeded, so an earlier failure keeps its own error. The rules are free or static
 * functions, so code without an api object can apply them too.
 */
#include "http/tavrohttp.h"

#include "http/serviceconfig.h"
#include "log/tavrolog.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {
// The service's answer codes: done, and could not do it now.
constexpr int kServiceSuccess = 100;
constexpr int kServiceFailedForNow = 102;
} // namespace

QString requestSign(QJsonObject params, const QString &appId, const QString &code, const QString &appKey)
{
    // params is a copy, so the caller's object does not gain these members; existing ones with the
    // same names are replaced.
    params.insert(QStringLiteral("appId"), appId);
    params.insert(QStringLiteral("code"), code);
    // For {"b":1}, id "A", code "C" and key "K" the hashed text is
    // {"appId":"A","b":1,"code":"C"}K.
    const QByteArray text = QJsonDocument(params).toJson(QJsonDocument::Compact) + appKey.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

TavroHttp::TavroHttp(QObject *parent)
    : nyHttpApi(parent)
    , m_now([] { return QDateTime::currentDateTime(); })
{ }

int jsonIntOr(const QJsonValue &value, int fallback)
{
    return value.isDouble() ? integralIntOr(value.toDouble(), fallback) : fallback;
}

int integralIntOr(double number, int fallback)
{
    // NaN fails the first test because it differs from itself, and infinity fails the range test.
    // The range must be checked before the cast, which is undefined for a double that does not
    // fit: 3.0 gives 3, while 3.5 and 3e9 give the fallback.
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
    // Checked before anything is written, so out is untouched when this returns false.
    if (ServiceConfig::appKey().isEmpty()) {
        TLOG_ERROR(QStringLiteral("no signing key in the settings (group Service, key appKey): request sent unsigned"));
        return false;
    }
    out[1] = ServiceConfig::appId();
    out[0] = requestSignCode(m_now());
    // The sign reuses the stored code instead of reading the clock again: a service can only
    // reproduce the hash from the very code it receives.
    out[2] = requestSign(params, out[1], out[0], ServiceConfig::appKey());
    return true;
}

void checkEnvelope(const ReplyEnvelope &envelope, bool &isSuccess, int &errCode, QString &errString)
{
    isSuccess = false;
    if (!envelope.isObject) {
        errCode = nyHttpApi::ErrBadEnvelope;
        errString = QStringLiteral("Bad response: response is not object.");
        return;
    }
    if (!envelope.hasCode) {
        errCode = nyHttpApi::ErrBadEnvelope;
        errString = QStringLiteral("Bad response: no code.");
        return;
    }
    // The code is judged before data is looked for, so a refusal without data reports its own
    // code, such as 102, and not ErrBadEnvelope.
    if (envelope.code != kServiceSuccess) {
        errCode = envelope.code;
        errString = QStringLiteral("Bad response: code is error.");
        return;
    }
    if (!envelope.hasData) {
        errCode = nyHttpApi::ErrBadEnvelope;
        errString = QStringLiteral("Bad response: no data.");
        return;
    }
    isSuccess = true;
    errCode = 0;
    errString.clear();
}

bool isLastingRefusal(const QJsonDocument &failedResponse)
{
    if (!failedResponse.isObject())
        return false;
    // A missing, fractional or text code reads as -1 and is not taken as a refusal: 101 gives
    // true, "101" gives false.
    const int code = jsonIntOr(failedResponse.object().value(QLatin1String("code")), -1);
    return code != -1 && code != kServiceSuccess && code != kServiceFailedForNow;
}

void TavroHttp::checkResponse(bool &isSuccess, int &errCode, QString &errString, QJsonDocument &response)
{
    nyHttpApi::checkResponse(isSuccess, errCode, errString, response);
    unwrapEnvelope(isSuccess, errCode, errString, response);
}

void TavroHttp::unwrapEnvelope(bool &isSuccess, int &errCode, QString &errString, QJsonDocument &response)
{
    // A successful reply with a null document is passed on as it is, without an envelope check.
    if (!isSuccess || response.isNull())
        return;
    const QJsonObject envelope = response.object();
    checkEnvelope({response.isObject(), envelope.contains(QLatin1String("code")),
                   jsonIntOr(envelope.value(QLatin1String("code")), -1), envelope.contains(QLatin1String("data"))},
                  isSuccess, errCode, errString);
    if (!isSuccess)
        return;
    // When data is a number, text or null, neither branch applies and response remains the whole
    // envelope.
    const QJsonValue data = envelope.value(QLatin1String("data"));
    if (data.isObject())
        response = QJsonDocument(data.toObject());
    else if (data.isArray())
        response = QJsonDocument(data.toArray());
}
