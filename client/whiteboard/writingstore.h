#pragma once

#include "boardhistory.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Where a board's shapes are kept between lessons: the board service. Each
// call is one request, sent once; the store logs its outcome and tells the
// caller, who decides whether to send it again. type is the writing type as
// decimal text.
class WritingStore
{
public:
    virtual ~WritingStore() = default;

    // The service's answer to a change: errCode is the envelope's code when
    // the service refused it, else the network's or the api's
    // (nyHttpApi::ErrTimeout for no answer in time).
    struct WriteAnswer
    {
        bool isSuccess = false;
        int errCode = 0;
        QString errString;
        // The HTTP status of an answer that came; 0 for none.
        int httpStatus = 0;
        // How long the answer asks the client to wait before asking again
        // (its Retry-After); -1 when it names no time.
        qint64 retryAfterMs = -1;
    };
    // Called once, on the GUI thread.
    using WriteDone = std::function<void(const WriteAnswer &answer)>;

    // One shape's normalised record, stored under its id (replacing an older one).
    virtual void addWriting(const QString &roomId, const QString &type, const QString &fileId, const QString &pageNum,
                            const QString &id, const QByteArray &content, WriteDone done)
        = 0;
    // ids joined by ","; an id the service does not hold is no error.
    virtual void deleteWritings(const QString &roomId, const QString &type, const QString &fileId,
                                const QString &pageNum, const QString &ids, WriteDone done)
        = 0;

    // Every page of a file: done is called once, on the GUI thread, with the
    // service's answer.
    using FetchDone
        = std::function<void(bool isSuccess, int errCode, const QString &errString, const BoardHistory &history)>;
    virtual void getAllWritings(const QString &roomId, const QString &type, const QString &fileId, FetchDone done) = 0;
};
