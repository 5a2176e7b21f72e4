#pragma once

#include "pushcardstatus.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QString>

// Readers of the admin platform's check-in replies. Each takes the reply's
// data as the request layer hands it over and never fails on its shape.
namespace PushCardReplies {

struct CourseInfo
{
    // "sectBegin", "sectEnd" and "pushed" are all present.
    bool usable = false;
    QDateTime sectBegin; // invalid when unreadable
    PushCardStatus status = NotCheckedIn; // CheckedIn when the user's own flag is exactly "1"
};
CourseInfo readCourseInfo(const QJsonDocument &response, bool isTeacher);

struct ServiceTime
{
    bool usable = false; // a "data" member is present
    QDateTime now; // invalid when unreadable
};
ServiceTime readServiceTimeReply(const QJsonDocument &response);

// Seconds from the lesson start to the service time, positive after the
// start; 0 when either time is invalid.
qint64 secondsSinceStart(const QDateTime &sectBegin, const QDateTime &serviceTime);

// The text shown after a refused check-in: the service's "message", else the
// text for the request layer's code.
QString refusalText(const QJsonDocument &response, int errCode);

} // namespace PushCardReplies
