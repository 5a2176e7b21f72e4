/*
 * Turns the JSON replies to check-in requests into plain values. Both readers start from a result
 * whose usable flag is false and set it once the required members are there. A time that is
 * present but unreadable still leaves the reply usable, so the date needs its own validity test.
 */
#include "pushcardreplies.h"

#include "http/servicesclock.h"

#include <QJsonObject>
#include <QJsonValue>

namespace PushCardReplies {

namespace {

// An array or an empty document becomes an empty object, in which the key lookups below find
// nothing.
QJsonObject objectOf(const QJsonDocument &response)
{
    return response.isObject() ? response.object() : QJsonObject();
}

} // namespace

CourseInfo readCourseInfo(const QJsonDocument &response, bool isTeacher)
{
    CourseInfo info;
    const QJsonObject data = objectOf(response);
    if (!data.contains(QLatin1String("sectBegin")) || !data.contains(QLatin1String("sectEnd"))
        || !data.contains(QLatin1String("pushed")))
        return info;
    info.usable = true;
    info.sectBegin = ServicesClock::read(data.value(QLatin1String("sectBegin")).toString());
    // The check above does not cover stuPushed: when it is absent the value is undefined and the
    // status stays NotCheckedIn. The number 1 gives the same result, because only a JSON string is
    // compared.
    const QJsonValue own = data.value(isTeacher ? QLatin1String("pushed") : QLatin1String("stuPushed"));
    info.status = (own.isString() && own.toString() == QLatin1String("1")) ? CheckedIn : NotCheckedIn;
    return info;
}

ServiceTime readServiceTimeReply(const QJsonDocument &response)
{
    ServiceTime time;
    const QJsonObject envelope = objectOf(response);
    if (!envelope.contains(QLatin1String("data")))
        return time;
    time.usable = true;
    time.now = ServicesClock::read(envelope.value(QLatin1String("data")).toString());
    return time;
}

qint64 secondsSinceStart(const QDateTime &sectBegin, const QDateTime &serviceTime)
{
    return ServicesClock::secondsBetween(sectBegin, serviceTime);
}

QString refusalText(const QJsonDocument &response, int errCode)
{
    const QJsonObject data = objectOf(response);
    if (data.contains(QLatin1String("message")))
        return data.value(QLatin1String("message")).toString();
    switch (errCode) {
    case 16:
        return QStringLiteral("服务器返回数据错误！");
    case 17:
        return QStringLiteral("服务器返回数据错误！！");
    case 18:
        return QStringLiteral("服务器返回数据错误！！！");
    case 19:
        return QStringLiteral("网络开小差儿，请稍后重试！");
    default:
        return QStringLiteral("网络开小差，请稍后重试！");
    }
}

} // namespace PushCardReplies
