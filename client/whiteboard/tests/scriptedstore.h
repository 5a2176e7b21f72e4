#pragma once

#include "boardchangequeue.h"
#include "writingstore.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QStringList>

#include <functional>
#include <list>
#include <utility>

// A store that takes or refuses each request as the test says, keeping what
// it took as a board by shape id does. Its calls read "add <id>" and
// "del <ids>".
class ScriptedStore : public WritingStore
{
public:
    ScriptedStore();

    void addWriting(const QString &roomId, const QString &type, const QString &fileId, const QString &pageNum,
                    const QString &id, const QByteArray &content, WriteDone done) override;
    void deleteWritings(const QString &roomId, const QString &type, const QString &fileId, const QString &pageNum,
                        const QString &ids, WriteDone done) override;
    void getAllWritings(const QString &, const QString &, const QString &, FetchDone) override { }

    // Answers the newest request held, as a service that got to it first would.
    void answerNewest(bool isSuccess);

    int callCount(const QString &call) const { return int(calls.count(call)); }

    QStringList calls;
    QList<qint64> callMs;
    QElapsedTimer clock;
    // While refusalsLeft is not 0, requests are refused with refuseCode (-1: all).
    int refuseCode = 0;
    int refusalsLeft = -1;
    // Every request naming this shape is answered so.
    QString refusedId;
    WritingStore::WriteAnswer refusal;
    // Called with each request as it comes, before it is answered.
    std::function<void(const QString &call)> beforeAnswer;
    bool hold = false;
    std::list<std::pair<std::function<void()>, WriteDone>> held;
    QMap<QString, QByteArray> stored;

private:
    void attempt(const QString &call, std::function<void()> apply, WriteDone done);
};

// The pace of the queues under test: pauses from 100 ms to 400 ms.
BoardChangeQueue::Limits fastQueueLimits();

// For a test that sends through the board service client in place of a
// scripted store: the settings name the local server at baseUrl as the
// service, with a key to sign with.
void useBoardServiceAt(const QString &baseUrl);
// Where that server takes a board's adds.
QString boardAddPath();
