#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// What the services know from the start: the people, the lesson, the
// documents and the picture. Times are seconds relative to the moment the
// services start, so a lesson is always about to begin.
struct FixtureUser
{
    QString userId;
    QString loginName;
    QString nickName;
    QString schoolId;
    int role = 0; // 1 teacher, 2 student
    int gender = 0;
    quint32 rtcUid = 0;
};

struct FixtureRoom
{
    QString roomId;
    QString classCode;
    QString lessonNum;
    QString className;
    QString teacher; // user ids
    QString student;
    qint64 startOffsetSeconds = 0;
    qint64 durationSeconds = 0;
};

struct FixtureDocument
{
    enum Conversion { Ready, Converting, Failed };

    QString fileId;
    QString owner;
    QString fileName;
    qint64 fileSize = 0;
    int pages = 0;
    Conversion conversion = Ready;
    int pollsToConvert = 0; // status polls a converting document needs
    qint64 createdOffsetSeconds = 0;
};

struct FixturePicture
{
    QString name;
    int width = 0;
    int height = 0;
};

struct FixtureRecording
{
    QString id;
    QString classCode;
    QString lessonNum;
    QString list; // "course" or "pre"
    QString title;
    QString file; // below the served "/files/"
    qint64 startOffsetSeconds = 0;
    qint64 durationSeconds = 0;
};

struct Fixture
{
    QString rtcAppId;
    QList<FixtureUser> users;
    QList<FixtureRoom> rooms;
    QList<FixtureDocument> documents;
    FixturePicture picture;
    QList<FixtureRecording> recordings;

    // Reads the JSON form of fixture.json; false with a reason when a member
    // is missing or of the wrong type, or an id is not a plain name.
    static bool read(const QByteArray &json, Fixture *fixture, QString *error);
    // The fixture compiled into the library.
    static const Fixture &builtIn();

    const FixtureUser *user(const QString &userId) const;
    const FixtureRoom *room(const QString &roomId) const;
};
