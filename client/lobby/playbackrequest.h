#pragma once

#include "http/nyhttpparams.h"

#include <QString>

// The page's request for the list of recorded lessons: where it goes, what it
// carries and its sign.
namespace PlaybackRequest {

constexpr int kTeacherRole = 1;

struct Page
{
    QString classCode;
    QString lessonNum;
    QString schoolId;
    int userRole = 0;
    QString userId;
    int classType = 0;
};

// The list's address: the teacher-client service for a teacher (the course
// list for class type 1, the preview list for any other), the
// student-client service for anyone else.
QString endpoint(int userRole, int classType);

// MD5, in lower-case hexadecimal, of "BackedLogin", the role code ("1001" for
// a teacher, "1002" otherwise), the user id and the role's key, joined and
// lower-cased.
QString sign(int userRole, const QString &userId, const QString &key);

// The role's sign key: a setting of the user's settings, group "Playback"
// ("teacherSignKey", "studentSignKey"), with the shipped value as default.
QString signKey(int userRole);

nyHttpParams params(const Page &page);

} // namespace PlaybackRequest
