#pragma once

#include <QString>

// The account a lobby page's login text names: a teacher by "teacherEmail"
// and "teacherName", else a student by "account" and "studentName"; gender
// 0 or 1 as sent, 2 for any other number, 0 when missing or not a number.
struct LoginAccount
{
    bool valid = false; // false: the text is not JSON, and names nobody
    QString userId;
    QString nickName;
    int role = 0; // 1 teacher, 2 student
    int gender = 0;

    static LoginAccount fromPageText(const QString &text);
    // The name the log file takes for a user id: every at-sign and full stop
    // an underscore, and so every path separator and control character, so
    // that a page's text cannot lead the file out of the log folder.
    static QString logUserId(const QString &userId);
};
