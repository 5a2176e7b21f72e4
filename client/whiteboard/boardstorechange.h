#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One change of a board's stored copy: a shape added or replaced with its
// record, or shapes deleted, in the order the board made it (seq).
struct BoardStoreChange
{
    // How the store has refused the change so far, over the client's starts:
    // the same way (HTTP status and code) since sinceMs (ms since the epoch),
    // in `starts` of them; starts is 0 until it is refused.
    struct Refusals
    {
        qint64 sinceMs = 0;
        int httpStatus = 0;
        int errCode = 0;
        int starts = 0;

        bool isSameWay(int status, int code) const { return starts > 0 && httpStatus == status && errCode == code; }
    };

    quint64 seq = 0;
    bool isAdd = true;
    QString roomId;
    QString type; // the writing type as decimal text
    QString fileId;
    QString pageNum;
    QStringList ids; // one for an add
    QByteArray content; // an add's record
    Refusals refusals;

    // The bytes a journal keeps of it, naming the account whose change it
    // is: all but seq, which is the journal's key.
    QByteArray toRecord(const QString &userId) const;
    // Reads what toRecord wrote, and what the client kept before records
    // named their account (userId then empty); false, saying why, for bytes
    // that are no change a board could have made.
    static bool fromRecord(const QByteArray &record, quint64 seq, BoardStoreChange &change, QString &userId,
                           QString &why);
};
