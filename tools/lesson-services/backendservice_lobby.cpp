// What the lobby and the update page ask: the web package, the latest
// release, room names, head images and the playback lists.
#include "backendservice.h"

#include "pageimages.h"
#include "servicestate.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace {
// The client's own version: by default nothing newer is on offer.
const QString kCurrentVersion = QStringLiteral("1.3.0");
} // namespace

void BackendService::addLobbyRoutes()
{
    addRoute(kAdminPath + QStringLiteral("downLoadH5Zip"), "POST", [this](const ServiceCall &) {
        // A stored package is answered whole: the defaults stand in only when it is empty and
        // don't fill in single missing keys. The default address leads to dist.zip under the
        // "/files/" route.
        QJsonObject package = m_state->webPackage();
        if (package.isEmpty()) {
            package = QJsonObject {
                {QStringLiteral("version"), kCurrentVersion},
                {QStringLiteral("downLoadUrl"), m_state->httpBase() + QStringLiteral("/files/dist.zip")}};
        }
        return success(package);
    });

    addPrefixRoute(
        kAdminPath + QStringLiteral("getLastestUpdate/"), "GET",
        [this](const ServiceCall &call) {
            // The prefix route takes any path that begins this way, so the rest is checked here:
            // ".../getLastestUpdate/1/20" passes, while ".../getLastestUpdate/1" or a number of
            // ten digits is refused. The pattern is static so that it is built once and not on
            // each request.
            static const QRegularExpression numbers(QStringLiteral("/getLastestUpdate/\\d{1,9}/\\d{1,9}$"));
            if (!numbers.match(call.request().path()).hasMatch())
                return refuse(CodeBadParameter, QStringLiteral("the path must end in two numbers"));
            // The two numbers are checked for form only; the answer is the same whatever they are.
            // As with the web package, the default applies only when the stored update is empty.
            QJsonObject update = m_state->latestUpdate();
            if (update.isEmpty()) {
                update = QJsonObject {{QStringLiteral("version"), kCurrentVersion},
                                      {QStringLiteral("force_update"), false},
                                      {QStringLiteral("update_notes"), QString()}};
            }
            return success(update);
        },
        true);

    addRoute(kAdminPath + QStringLiteral("findStatisticsPreLessonsByClassCode"), "POST",
             [this](const ServiceCall &call) {
                 HttpReply refusal;
                 if (lacks(call, {QStringLiteral("classCode")}, &refusal))
                     return refusal;
                 // The reminder rows pass their room id as the class code.
                 const QString code = call.text("classCode");
                 // The first room that matches either way wins, so with a code shared by two rooms
                 // the order of the fixture decides.
                 for (const FixtureRoom &room : m_state->fixture().rooms) {
                     if (room.roomId == code || room.classCode == code) {
                         // A room may name a student the fixture does not hold; user then gives
                         // null and the name goes out as an empty string.
                         const FixtureUser *student = m_state->fixture().user(room.student);
                         return success(
                             QJsonObject {{QStringLiteral("classname"), room.className},
                                          {QStringLiteral("studentname"), student ? student->nickName : QString()}});
                     }
                 }
                 // An unknown code is no error here: the client gets a success with an empty
                 // object.
                 return success(QJsonObject());
             });

    addRoute(kAdminPath + QStringLiteral("getHeadImageByLoginUser"), "GET", [this](const ServiceCall &call) {
        HttpReply refusal;
        if (lacks(call, {QStringLiteral("userName")}, &refusal))
            return refusal;
        // gender is not among the required fields: text that is not a number becomes 0 through
        // toInt, and portrait must cope with that. The PNG travels inside JSON, hence the base64,
        // which is pure ASCII and loses nothing in fromLatin1.
        const QByteArray png = PageImages::encode(PageImages::portrait(call.text("gender").toInt()), "PNG");
        return success(QJsonObject {{QStringLiteral("userName"), call.text("userName")},
                                    {QStringLiteral("content"), QString::fromLatin1(png.toBase64())}});
    });

    // Builds one handler per list name, so the routes below share the code. The inner lambda must
    // copy list, not refer to it, because it runs on later requests, long after this call has
    // returned.
    const auto playbackList = [this](const QString &list) {
        return [this, list](const ServiceCall &call) {
            HttpReply refusal;
            if (lacks(call, {QStringLiteral("classCode")}, &refusal))
                return refusal;
            QJsonArray records;
            for (const FixtureRecording &recording : m_state->fixture().recordings) {
                // lessonno narrows the result only when it is given; without it every recording of
                // the class in this list is returned. No match gives an empty record_list, still
                // as a success.
                if (recording.list != list || recording.classCode != call.text("classCode")
                    || (call.hasText("lessonno") && recording.lessonNum != call.text("lessonno")))
                    continue;
                // Times are relative to the service's start. With an offset of 3600 and a duration
                // of 1800, the recording starts at the time fromStart gives for 3600 and ends 1800
                // seconds later; durationTime is then the string "1800", not a number.
                const QDateTime start = m_state->fromStart(recording.startOffsetSeconds);
                records.append(QJsonObject {
                    {QStringLiteral("_id"), recording.id},
                    {QStringLiteral("title"), recording.title},
                    {QStringLiteral("record_flv"), m_state->httpBase() + QStringLiteral("/files/") + recording.file},
                    {QStringLiteral("start_record"), timeText(start)},
                    {QStringLiteral("end_record"), timeText(start.addSecs(recording.durationSeconds))},
                    {QStringLiteral("durationTime"), QString::number(recording.durationSeconds)}});
            }
            return success(QJsonObject {{QStringLiteral("record_list"), records}});
        };
    };
    // Teacher and student read the same "course" list; the "pre" list has a teacher route only.
    addRoute(QStringLiteral("/durazud/service_teacher_client/getCourseVideoList"), "POST", playbackList("course"));
    addRoute(QStringLiteral("/durazud/service_teacher_client/getPreCourseVideoList"), "POST", playbackList("pre"));
    addRoute(QStringLiteral("/durazud/service_student_client/getCourseVideoList"), "POST", playbackList("course"));
}
