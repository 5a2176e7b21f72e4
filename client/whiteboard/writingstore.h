#pragma once

#include "boardhistory.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Where a board's shapes are kept between lessons: the board service. Each
// call is one request; its outcome is logged by the store and changes nothing
// on the board. type is the writing type as decimal text.
class WritingStore
{
public:
    virtual ~WritingStore() = default;

    // One shape's normalised record, stored under its id (replacing an older one).
    virtual void addWriting(const QString &roomId, const QString &type, const QString &fileId, const QString &pageNum,
                            const QString &id, const QByteArray &content)
        = 0;
    // ids joined by ",".
    virtual void deleteWritings(const QString &roomId, const QString &type, const QString &fileId,
                                const QString &pageNum, const QString &ids)
        = 0;

    // Every page of a file: done is called once, on the GUI thread, with the
    // service's answer.
    using FetchDone
        = std::function<void(bool isSuccess, int errCode, const QString &errString, const BoardHistory &history)>;
    virtual void getAllWritings(const QString &roomId, const QString &type, const QString &fileId, FetchDone done) = 0;
};
