/*
 * Reads who logs in from a page's JSON text, and makes a file-name form of a user id. The role is
 * settled first, because it decides which keys give the id and the name.
 */
#include "loginaccount.h"

#include "session/sessioninfo.h"

#include <QJsonDocument>
#include <QJsonObject>

LoginAccount LoginAccount::fromPageText(const QString &text)
{
    LoginAccount account;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isNull())
        return account;
    // A document that is no object (an array, say) names a student without keys.
    const QJsonObject object = document.object();
    const QString teacherEmail = object.value(QStringLiteral("teacherEmail")).toString();
    // A teacherEmail that is missing, empty or not a text makes the account a student.
    const bool isStudent = teacherEmail.isEmpty();
    account.valid = true;
    account.userId = isStudent ? object.value(QStringLiteral("account")).toString() : teacherEmail;
    account.nickName
        = object.value(isStudent ? QStringLiteral("studentName") : QStringLiteral("teacherName")).toString();
    account.role = isStudent ? SessionData::StudentRole : SessionData::TeacherRole;
    const int gender = object.contains(QStringLiteral("gender")) ? object.value(QStringLiteral("gender")).toInt() : 0;
    account.gender = SessionData::genderFromPage(gender);
    return account;
}

QString LoginAccount::logUserId(const QString &userId)
{
    QString name = userId;
    // Characters are replaced one for one, so the length stays: "a.b@c" becomes "a_b_c".
    for (QChar &c : name) {
        if (c == QLatin1Char('@') || c == QLatin1Char('.') || c == QLatin1Char('/') || c == QLatin1Char('\\')
            || c.unicode() < 0x20)
            c = QLatin1Char('_');
    }
    return name;
}
