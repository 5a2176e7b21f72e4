#pragma once

#include <QJsonDocument>
#include <QString>
#include <QVector>

// A reply to a playback-list request, read once: either the recorded
// lessons it lists or what is wrong with it, with the text the user sees and
// the line the log gets.
struct PlaybackList
{
    enum Status {
        Listed, // record_list is an array (possibly empty)
        RequestFailed, // the request failed or the reply is not a JSON object
        NoRecordList,
        Empty, // record_list is null
        BadRecordList, // record_list is neither null nor an array
    };

    struct Entry
    {
        QString id;
        QString title;
        QString recordFlv;
        QString startRecord;
        QString endRecord;
        QString durationTime;
    };

    Status status = RequestFailed;
    QVector<Entry> entries; // when Listed; elements that are not objects are skipped

    static PlaybackList read(bool isSuccess, const QJsonDocument &response);

    // The popup text and the log line for a status other than Listed; empty
    // for Listed.
    QString popupText() const;
    QString logText(int errCode, const QString &errString, const QJsonDocument &response) const;
};
