#pragma once

#include "http/nyhttpapi.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>

#include <functional>

// The api of the back-end services: signs every request and unwraps the
// reply envelope {"code": 100, "data": ...}. The caller gets "data" when it is
// an object or an array.
class TavroHttp : public nyHttpApi
{
    Q_OBJECT
public:
    explicit TavroHttp(QObject *parent = nullptr);

    // The clock the signing code is taken from; tests fix it.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // The envelope rule every reader of these replies applies: on success
    // response becomes "data" when that is an object or an array.
    static void unwrapEnvelope(bool &isSuccess, int &errCode, QString &errString, QJsonDocument &response);

protected:
    void checkResponse(bool &isSuccess, int &errCode, QString &errString, QJsonDocument &response) override;
    bool signParams(QJsonObject params, QString out[3]) override;

private:
    std::function<QDateTime()> m_now;
};

// What the envelope rule reads of a reply {"code": 100, "data": ...}; a
// reader of the raw body fills it in and judges it with checkEnvelope.
struct ReplyEnvelope
{
    bool isObject = false;
    bool hasCode = false;
    int code = -1; // as jsonIntOr reads it
    bool hasData = false;
};

// isSuccess, errCode and errString as the api reports the envelope.
void checkEnvelope(const ReplyEnvelope &envelope, bool &isSuccess, int &errCode, QString &errString);

// Whether a failed reply is the service's own refusal that asking again will
// not change: an envelope whose code is neither success (100) nor the
// service's "could not do it now" (102), such as a bad parameter or a sign it
// does not accept. An unanswered request, a broken reply or a 102 may pass
// when asked again.
bool isLastingRefusal(const QJsonDocument &failedResponse);

// The value of a number as an integer member, or fallback when it is a
// fraction or out of range.
int integralIntOr(double number, int fallback);

// An integer member of a reply: a number with an integral value; any other
// value (a text, a fraction, absent) reads as fallback.
int jsonIntOr(const QJsonValue &value, int fallback);

// The sign of a request's parameter object: MD5, in lower-case hexadecimal,
// of its compact JSON text (keys in order, as QJsonDocument writes them) with
// the members appId and code set, followed by the shared key. The client signs
// with the key of its settings; a service checks the sign with its own.
QString requestSign(QJsonObject params, const QString &appId, const QString &code, const QString &appKey);

// "yyyyMMddhhmmsszzz" of the given local time: the code of a signed request.
QString requestSignCode(const QDateTime &time);

// The sign of a request without parameters made with the given code: what a
// page address signed outside a request carries.
QString makeRequestSign(const QString &code);
