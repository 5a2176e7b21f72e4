/*
 * Derives a session's mode and folder from its room id, and keeps the current record for the whole
 * process. setRoomData reads roomId once, so the id must be filled in before the call; a later
 * change to it moves neither path.
 */
#include "session/sessioninfo.h"

#include <QCoreApplication>

#include <algorithm>

int SessionData::genderFromPage(int pageGender)
{
    return (pageGender == 0 || pageGender == 1) ? pageGender : 2;
}

SessionMode SessionData::modeForRoomId(const QString &roomId)
{
    return roomId.contains(QLatin1Char('-')) ? MockClass : LiveClass;
}

void SessionData::clearForLogout()
{
    loginName.clear();
    userId.clear();
    nickName.clear();
    schoolId.clear();
    roomId.clear();
    channelInfo.clear();
    isRecordLocalApplication = false;
    roomIdCopy.clear();
    titleNote.clear();
    classCode.clear();
    lessonNum.clear();
    role = TeacherRole;
    mode = LiveClass;
}

SessionInfo *SessionInfo::instance()
{
    // Built at the first call and destroyed at normal program exit, which frees every record
    // handed in.
    static SessionInfo holder;
    return &holder;
}

SessionInfo::SessionInfo() = default;

SessionInfo::~SessionInfo() = default;

QString SessionInfo::safeFolderName(const QString &id)
{
    QString name = id;
    for (QChar c : {'/', '\\', ':', '*', '|', '?', '>', '<'})
        name.replace(c, QLatin1Char('_'));
    // After the separators are gone the only way out of the parent is a name
    // made of dots alone ("..", "..."): keep it, but not as a dot name.
    bool onlyDots = !name.isEmpty();
    for (QChar c : name)
        onlyDots = onlyDots && c == QLatin1Char('.');
    // ".." becomes "__", while "../a" is already ".._a" here and stays so; an empty id stays
    // empty.
    if (onlyDots)
        name.fill(QLatin1Char('_'));
    return name;
}

void SessionInfo::setRoomData(SessionData *record)
{
    if (!record)
        return;
    record->roomDir = QCoreApplication::applicationDirPath() + QLatin1Char('/') + safeFolderName(record->roomId);
    m_roomSettingsPath = record->roomDir + QStringLiteral("/roomSettings.ini");
    m_hasRoom = true;
    // The same record may be handed in again to refresh its paths; a second unique_ptr to it would
    // free it twice.
    const bool owned = std::any_of(m_records.begin(), m_records.end(),
                                   [record](const std::unique_ptr<SessionData> &held) { return held.get() == record; });
    if (!owned)
        m_records.emplace_back(record);
    m_data = record;
}
