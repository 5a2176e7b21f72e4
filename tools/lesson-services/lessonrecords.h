#pragma once

#include "tokenstore.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>

// What the back end knows of one room's class.
struct ClassRecord
{
    int status = 0; // 0 not started, 1 running, 2 over
    qint64 realStartMs = 0;
    qint64 realEndMs = 0;
    bool teacherCheckedIn = false;
    bool studentCheckedIn = false;
};

// What a lesson server keeps in its database, so that a restart continues the
// lesson: the time the schedule counts from, each room's class, the uids it
// gave users and accounts (a client keeps its own across a reconnection) and
// the tokens given while they are valid (by their hash only, so that the file
// holds nothing a client could log in with). One JSON file, replaced whole
// (saveWholeFile) and readable by its owner only.
class LessonRecords
{
public:
    struct Records
    {
        qint64 startMs = 0; // 0: none kept yet
        QMap<QString, ClassRecord> classes;
        QHash<QString, quint32> rtcUids; // by user id
        QHash<QString, quint32> signallingUids; // by account
        QHash<QByteArray, TokenStore::Token> tokens; // by hash
    };

    explicit LessonRecords(const QString &path);

    QString path() const { return m_path; }
    // No file: empty records. A file that does not read as records is left as
    // it is and gives false with the reason.
    bool read(Records *records, QString *error) const;
    // Tokens expired by nowMs are left out. False with the reason when the
    // file cannot be written whole (a full disk): it stays as it was.
    bool write(const Records &records, qint64 nowMs, QString *error) const;

private:
    QString m_path;
};
