#pragma once

#include <QByteArray>
#include <QString>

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
};
