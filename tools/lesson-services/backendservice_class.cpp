// The lesson itself: RTC uid and tokens, class status and class-time reports,
// course information, service time, check-in, lesson entry, shared pictures.
#include "backendservice.h"

#include "servicestate.h"

#include <QJsonObject>

namespace {

// Accepts 1 to 4294967295, the nonzero range of 32 bits. The text is parsed as 64 bits first, so
// 4294967296 is refused instead of wrapping to 0. uid is written only on success.
bool readUid(const QString &text, quint32 *uid)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    if (!ok || value == 0 || value > 0xffffffffULL)
        return false;
    *uid = quint32(value);
    return true;
}

} // namespace

void BackendService::addClassRoutes()
{
    addRoute(kAdminPath + QStringLiteral("getAgoraMapping"), "POST", [this](const ServiceCall &call) {
        HttpReply refusal;
        if (lacks(call, {QStringLiteral("userId"), QStringLiteral("roleId")}, &refusal))
            return refusal;
        quint32 uid = 0;
        QString error;
        // A uid a restart would give to another user is never handed out.
        if (!m_state->rtcUid(call.text("userId"), &uid, &error))
            return keepingFailed(error);
        // Widened to a signed 64-bit number because a uid above 2147483647 would not fit a JSON
        // integer built from int.
        return success(QJsonObject {{QStringLiteral("agoraId"), qint64(uid)}});
    });

    addRoute(kAdminPath + QStringLiteral("createSignalingToken"), "POST", [this](const ServiceCall &call) {
        HttpReply refusal;
        if (lacks(call, {QStringLiteral("channelName"), QStringLiteral("account"), QStringLiteral("uuidName")},
                  &refusal))
            return refusal;
        quint32 uid = 0;
        // Despite its name the parameter has to hold a numeric uid; it becomes part of the media
        // token.
        if (!readUid(call.text("uuidName"), &uid))
            return refuse(CodeBadParameter, QStringLiteral("uuidName is not a uid"));
        // One expiry is computed for both tokens, so they run out at the same moment.
        const qint64 expiresMs = m_state->nowMs() + m_state->tokenLifetimeMs();
        // The media token is bound to the account, the channel and the uid; the signalling token
        // below is bound to the account alone, with an empty channel and uid 0.
        TokenStore::Token media {TokenStore::Media, call.text("account"), call.text("channelName"), uid, expiresMs};
        TokenStore::Token signalling {TokenStore::Signalling, call.text("account"), QString(), 0, expiresMs};
        const QString mediaText = m_state->tokens().issue(media, m_state->nowMs());
        const QString signallingText = m_state->tokens().issue(signalling, m_state->nowMs());
        // A token a restart would forget is never handed out.
        QString error;
        // Called once after both tokens are issued, so a single save covers the two; on failure
        // neither token is sent.
        if (!m_state->keep(&error))
            return keepingFailed(error);
        // The lifetime is held in milliseconds and sent in seconds: 3600000 becomes 3600.
        return success(QJsonObject {{QStringLiteral("token"), mediaText},
                                    {QStringLiteral("signalingToken"), signallingText},
                                    {QStringLiteral("expireSeconds"), m_state->tokenLifetimeMs() / 1000}});
    });

    addRoute(kAdminPath + QStringLiteral("getClassLiveStatus"), "GET", [this](const ServiceCall &call) {
        HttpReply refusal;
        if (lacks(call, {QStringLiteral("roomId")}, &refusal))
            return refusal;
        const QString roomId = call.text("roomId");
        // A copy of the record, so status and times in the answer belong together. Status 0 is not
        // started, 1 running, 2 ended.
        const ServiceState::ClassRecord record = m_state->classRecordOf(roomId);
        // The planned times are the defaults; the real ones replace them below as far as the class
        // has got. A running class thus shows its real start with its planned end.
        QDateTime start = schedule(roomId).first;
        QDateTime end = schedule(roomId).second;
        qint64 ranSeconds = 0;
        if (record.status >= 1) {
            start = m_state->timeAt(record.realStartMs);
            // An ended class counts up to its real end, a running one up to now. Started at
            // 1000000 ms and asked at 1090500 ms, it has run 90 seconds, the half second dropped.
            const qint64 untilMs = record.status == 2 ? record.realEndMs : m_state->nowMs();
            // If the clock reads earlier than the recorded start, the duration is 0 and not
            // negative.
            ranSeconds = qMax<qint64>(0, (untilMs - record.realStartMs) / 1000);
        }
        if (record.status == 2)
            end = m_state->timeAt(record.realEndMs);
        return success(QJsonObject {{QStringLiteral("status"), record.status},
                                    {QStringLiteral("duration"), ranSeconds},
                                    {QStringLiteral("start"), timeText(start)},
                                    {QStringLiteral("end"), timeText(end)}});
    });

    addRoute(kAdminPath + QStringLiteral("realityClassTimeNew"), "POST", [this](const ServiceCall &call) {
        HttpReply refusal;
        if (lacks(call, {QStringLiteral("roomId"), QStringLiteral("type"), QStringLiteral("userType")}, &refusal))
            return refusal;
        const QString type = call.text("type");
        const QString userType = call.text("userType");
        // type 1 reports a start and 2 an end; userType 1 is the teacher and 2 the student.
        if ((type != QLatin1String("1") && type != QLatin1String("2"))
            || (userType != QLatin1String("1") && userType != QLatin1String("2")))
            return refuse(CodeBadParameter, QStringLiteral("type and userType must be 1 or 2"));
        if (isBadName(QStringLiteral("roomId"), call.text("roomId"), &refusal))
            return refusal;
        const QString roomId = call.text("roomId");
        QString error;
        // Only the teacher starts and ends the class; the student's reports
        // are kept but change nothing.
        const bool kept = m_state->updateClass(
            roomId,
            [&](ServiceState::ClassRecord &record) {
                // Leaving here keeps the record as it was, yet the report still goes on to the
                // journal and gets the current status as its answer.
                if (userType != QLatin1String("1"))
                    return;
                const qint64 now = m_state->nowMs();
                // Only a class that has not started can start. A repeated start keeps the first
                // start time, and a start after the end does not reopen the class.
                if (type == QLatin1String("1") && record.status == 0) {
                    record.status = 1;
                    record.realStartMs = now;
                } else if (type == QLatin1String("2") && record.status != 2) {
                    // An end with no start before it sets both times to now, giving a class of
                    // zero length instead of one measured from an unset start.
                    if (record.status == 0)
                        record.realStartMs = now;
                    // Status 2 is final: a second end fails the condition above, so the first end
                    // time stays.
                    record.status = 2;
                    record.realEndMs = now;
                }
            },
            &error);
        // A change that could not be kept is refused before the journal entry, so the journal
        // lists only reports that were kept.
        if (!kept)
            return keepingFailed(error);
        // Read back after the update, so a report that changed nothing still answers with the
        // state the class is really in.
        const int status = m_state->classRecordOf(roomId).status;
        // The account the client sent it for, as its signed header names it.
        m_state->journal(QStringLiteral("classTimeReports"),
                         QJsonObject {{QStringLiteral("roomId"), roomId},
                                      {QStringLiteral("type"), type.toInt()},
                                      {QStringLiteral("userType"), userType.toInt()},
                                      {QStringLiteral("status"), status},
                                      {QStringLiteral("userId"), QString::fromUtf8(call.request().header("userId"))}});
        return success(QJsonObject {{QStringLiteral("status"), status}});
    });

    addRoute(kAdminPath + QStringLiteral("getCourseInfo"), "POST", [this](const ServiceCall &call) {
        HttpReply refusal;
        if (lacks(call, {QStringLiteral("roomId")}, &refusal))
            return refusal;
        // These are the planned times even when the class has really started or ended;
        // getClassLiveStatus gives the real ones.
        const QPair<QDateTime, QDateTime> planned = schedule(call.text("roomId"));
        const ServiceState::ClassRecord record = m_state->classRecordOf(call.text("roomId"));
        // The check-in flags go out as the texts "1" and "0", not as JSON booleans or numbers.
        return success(QJsonObject {{QStringLiteral("sectBegin"), timeText(planned.first)},
                                    {QStringLiteral("sectEnd"), timeText(planned.second)},
                                    {QStringLiteral("pushed"), record.teacherCheckedIn ? "1" : "0"},
                                    {QStringLiteral("stuPushed"), record.studentCheckedIn ? "1" : "0"}});
    });

    // The answer's data is the bare time text, from the same clock that stamps class starts and
    // check-ins.
    addRoute(kAdminPath + QStringLiteral("getServerTime"), "POST",
             [this](const ServiceCall &) { return success(timeText(m_state->timeAt(m_state->nowMs()))); });

    addRoute(kAdminPath + QStringLiteral("pushCard"), "POST", [this](const ServiceCall &call) {
        HttpReply refusal;
        if (lacks(call, {QStringLiteral("roomId"), QStringLiteral("roleId")}, &refusal))
            return refusal;
        const QString roleId = call.text("roleId");
        // The check-in's role numbers run the other way round: 2 teacher, 1 student.
        const bool teacher = roleId == QLatin1String("2");
        if (!teacher && roleId != QLatin1String("1"))
            return refuse(CodeBadParameter, QStringLiteral("roleId must be 1 or 2"));
        // A student must send a login name, a teacher need not. The room id is checked as a plain
        // name for both.
        if ((!teacher && lacks(call, {QStringLiteral("loginName")}, &refusal))
            || isBadName(QStringLiteral("roomId"), call.text("roomId"), &refusal))
            return refusal;
        QString error;
        // The update only ever sets a flag, so checking in twice changes nothing in the record,
        // and one role's check-in leaves the other's flag alone.
        if (!m_state->updateClass(
                call.text("roomId"),
                [teacher](ServiceState::ClassRecord &record) {
                    (teacher ? record.teacherCheckedIn : record.studentCheckedIn) = true;
                },
                &error))
            return keepingFailed(error);
        // Taken after the record is kept; the journal and the answer carry this same text.
        const QString time = timeText(m_state->timeAt(m_state->nowMs()));
        // What the client sent, as it sent it (the teacher sends no login
        // name), with the role its number stands for here, since the other
        // requests number the roles the other way round.
        QJsonObject checkIn {{QStringLiteral("roomId"), call.text("roomId")},
                             {QStringLiteral("roleId"), roleId},
                             {QStringLiteral("role"), teacher ? QStringLiteral("teacher") : QStringLiteral("student")},
                             {QStringLiteral("time"), time}};
        // Added only when sent, so the journal can tell a missing login name from an empty one.
        if (call.hasText(QStringLiteral("loginName")))
            checkIn.insert(QStringLiteral("loginName"), call.text("loginName"));
        m_state->journal(QStringLiteral("checkIns"), checkIn);
        return success(QJsonObject {{QStringLiteral("pushed"), "1"}, {QStringLiteral("time"), time}});
    });

    addRoute(QStringLiteral("/durazud/service_course_operation/course/liveClient"), "POST",
             [this](const ServiceCall &call) {
                 HttpReply refusal;
                 if (lacks(call, {QStringLiteral("courseId"), QStringLiteral("sourceType")}, &refusal))
                     return refusal;
                 QJsonObject entry;
                 // Copies just these known fields, and only those the client sent, so other
                 // parameters never reach the journal. The check above guarantees courseId and
                 // sourceType.
                 for (const char *name : {"classCode", "lessonNum", "schoolId", "courseId", "sourceType",
                                          "teacherEmail", "studentCode", "studentName"}) {
                     if (call.hasText(name))
                         entry.insert(QLatin1String(name), call.text(name));
                 }
                 m_state->journal(QStringLiteral("courseEntries"), entry);
                 // A text, not an object: the client looks for "data" in what it is given.
                 return success(QStringLiteral("success"));
             });

    addRoute(kAdminPath + QStringLiteral("getQrImagesUrl"), "GET", [this](const ServiceCall &call) {
        HttpReply refusal;
        if (lacks(call, {QStringLiteral("roomId")}, &refusal))
            return refusal;
        // Whatever the state holds for the room becomes the data of a success envelope; this route
        // has no refusal for a room without a picture.
        return success(m_state->sharedPicture(call.text("roomId")));
    });
}
