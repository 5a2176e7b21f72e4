#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The kind of the current session.
enum SessionMode {
    LiveClass = 1,
    MockClass = 2,
    RecordingRoom = 3, // a lesson recorded alone: nothing is sent to a peer or stored on the server
};

// Who is signed in and which lesson room is open. Filled by the lobby's
// scripting bridge; read by nearly every other part of the client.
struct SessionData
{
    enum Role { TeacherRole = 1, StudentRole = 2 };

    QString loginName;
    QString userId;
    QString nickName;
    int role = 0;
    int gender = 0;
    QString schoolId;
    bool operationLocked = false;
    QString roomIdCopy;
    QString titleNote;
    QString classCode;
    QString lessonNum;
    QDateTime startTime;
    QDateTime endTime;
    qint64 classDuration = -1;
    QString roomId;
    QString channelInfo;
    // The room entry asks for the lesson to be recorded on this machine once joined.
    bool isRecordLocalApplication = false;
    int mode = 0;
    bool miniBoardOpen = false;
    bool teacherEntry = false;
    int classStatus = 0;
    // How long the class can still run before its clock ends it (its planned
    // end and grace period; negative once past them), in seconds as the class
    // clock counts them from the services' own times; none while no clock
    // ends the class. Kept by the class window; the lobby bounds a kept end
    // of the class by it.
    std::optional<qint64> classSecondsLeft;
    QString roomDir;

    bool isTeacher() const { return role == TeacherRole; }
    bool isLiveClass() const { return mode == LiveClass; }

    // The page sends 0 or 1; anything else is stored as 2.
    static int genderFromPage(int pageGender);
    // A room id with "-" is a mock class, any other a live class.
    static SessionMode modeForRoomId(const QString &roomId);

    // What logout leaves: texts emptied, teacher role and live mode; the record stays.
    void clearForLogout();
};

// Process-wide holder of the current session record.
class SessionInfo
{
public:
    static SessionInfo *instance();

    SessionInfo();
    ~SessionInfo();
    SessionInfo(const SessionInfo &) = delete;
    SessionInfo &operator=(const SessionInfo &) = delete;

    SessionData *data() const { return m_data; }
    // Takes the record as the current one and derives its room folder.
    void setRoomData(SessionData *record);

    bool hasRoom() const { return m_hasRoom; }
    QString roomSettingsPath() const { return m_roomSettingsPath; }
    QString pictureId() const { return m_pictureId; }
    void setPictureId(const QString &id) { m_pictureId = id; }

    // A room or user id made safe as one folder name: separators and the
    // characters Windows refuses become "_", and ".." cannot climb out.
    static QString safeFolderName(const QString &id);

private:
    SessionData *m_data = nullptr; // the current record
    // Every record handed in, freed with the holder: a record that was
    // current before is not freed early, its giver may still hold it.
    std::vector<std::unique_ptr<SessionData>> m_records;
    bool m_hasRoom = false;
    QString m_roomSettingsPath;
    QString m_pictureId;
};
