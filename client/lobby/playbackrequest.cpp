/*
 * Builds the address and the signed fields of a playback-list request. params gets the role's key
 * from signKey, passes it to sign with the user id, and adds the result to the lesson's fields.
 * The role decides the service, the role code, the key and the name of the user field, so endpoint
 * and params must be given the same role.
 */
#include "playbackrequest.h"

#include "http/serviceconfig.h"
#include "session/settings.h"

#include <QCryptographicHash>

namespace {
const char *const kGroup = "Playback";
// The shipped values (config/setting.ini), for a settings file without them.
const char *const kTeacherSignKey = "t7k2-9qmx-4wne-8d3f";
const char *const kStudentSignKey = "s5h1-6zrp-2bvu-0c9y";
} // namespace

QString PlaybackRequest::endpoint(int userRole, int classType)
{
    using ServiceConfig::ServicePath;
    // Decided before the class type is looked at, so classType matters for teachers alone.
    if (userRole != kTeacherRole)
        return ServiceConfig::serviceUrl(ServicePath::StudentClient, QStringLiteral("getCourseVideoList"));
    return ServiceConfig::serviceUrl(ServicePath::TeacherClient,
                                     classType == 1 ? QStringLiteral("getCourseVideoList")
                                                    : QStringLiteral("getPreCourseVideoList"));
}

QString PlaybackRequest::sign(int userRole, const QString &userId, const QString &key)
{
    const QString roleCode = userRole == kTeacherRole ? QStringLiteral("1001") : QStringLiteral("1002");
    // For a teacher "AbC" with key "K" the hashed text is "backedlogin1001abck". Lower-casing
    // comes after joining, so it covers the id and the key too, and ids that differ only in case
    // get the same sign.
    const QString text = QStringLiteral("%1%2%3%4").arg(QStringLiteral("BackedLogin"), roleCode, userId, key).toLower();
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString PlaybackRequest::signKey(int userRole)
{
    if (userRole == kTeacherRole)
        return userSettingText(QLatin1String(kGroup), QStringLiteral("teacherSignKey"), QLatin1String(kTeacherSignKey));
    return userSettingText(QLatin1String(kGroup), QStringLiteral("studentSignKey"), QLatin1String(kStudentSignKey));
}

nyHttpParams PlaybackRequest::params(const Page &page)
{
    nyHttpParams params;
    params.addText(QStringLiteral("schoolId"), page.schoolId)
        .addText(QStringLiteral("classCode"), page.classCode)
        .addText(QStringLiteral("lessonno"), page.lessonNum)
        .addText(QStringLiteral("sign"), sign(page.userRole, page.userId, signKey(page.userRole)));
    // The id is sent with its case unchanged, unlike in the sign.
    params.addText(page.userRole == kTeacherRole ? QStringLiteral("teacherEmail") : QStringLiteral("studentCode"),
                   page.userId);
    return params;
}
