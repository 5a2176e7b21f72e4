#pragma once

// What a board takes from a fetch reply body: read by the board's own reader,
// and by the api's Qt path it replaced (Qt's JSON reader, the api's envelope
// rule, the walk over Qt's document), which stays the reference.
#include "boardhistory.h"
#include "boardwritinglist.h"
#include "http/nyhttpapi.h"
#include "http/tavrohttp.h"

#include <QJsonDocument>
#include <QStringList>

struct FetchReading
{
    bool isSuccess = false;
    int errCode = 0;
    QString errString;
    QStringList records;

    bool operator==(const FetchReading &other) const
    {
        return isSuccess == other.isSuccess && errCode == other.errCode && errString == other.errString
            && records == other.records;
    }
};

inline FetchReading readWithBoardHistory(const QByteArray &body)
{
    FetchReading reading;
    const BoardHistory history
        = BoardHistory::fromReplyBody(body, reading.isSuccess, reading.errCode, reading.errString);
    history.forEachRecord([&reading](const QString &record) {
        reading.records << record;
        return true;
    });
    return reading;
}

inline FetchReading readWithQt(const QByteArray &body)
{
    FetchReading reading;
    QJsonParseError error;
    QJsonDocument response = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        reading.errCode = nyHttpApi::ErrNotJson;
        reading.errString = nyHttpApi::notJsonErrorString();
        return reading;
    }
    reading.isSuccess = true;
    TavroHttp::unwrapEnvelope(reading.isSuccess, reading.errCode, reading.errString, response);
    if (reading.isSuccess)
        BoardWritingList::forEachRecord(response, [&reading](const QString &record) {
            reading.records << record;
            return true;
        });
    return reading;
}
