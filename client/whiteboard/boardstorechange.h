#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One change of a board's stored copy: a shape added or replaced with its
// record, or shapes deleted, in the order the board made it (seq).
struct BoardStoreChange
{
    quint64 seq = 0;
    bool isAdd = true;
    QString roomId;
    QString type; // the writing type as decimal text
    QString fileId;
    QString pageNum;
    QStringList ids; // one for an add
    QByteArray content; // an add's record

    // The bytes a journal keeps of it: all but seq, which is the journal's key.
    QByteArray toRecord() const;
    // Reads what toRecord wrote; false, saying why, for bytes that are no
    // change a board could have made.
    static bool fromRecord(const QByteArray &record, quint64 seq, BoardStoreChange &change, QString &why);
};
