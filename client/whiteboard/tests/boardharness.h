#pragma once

// Two sides of one lesson in one process, as the whiteboard tests need them:
// a teacher and a student, each with a session, a command adapter on a fake
// signalling bus, the command subject over it, a document model, a store
// that writes down its calls, and boards (a real drawing panel with its
// synchroniser). What one side's boards send crosses the bus as wire text and
// is applied on the other side by the handlers its synchronisers attached.

#include "boardchangequeues.h"
#include "boardcounters.h"
#include "commandsubject.h"
#include "session/sessioninfo.h"
#include "signallingpeers.h"
#include "tavrodocmanager.h"
#include "writingstore.h"
#include "writingsynccontext.h"
#include "writingsynchronizer.h"

#include <QByteArrayList>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointF>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <list>
#include <memory>

class DrawPanel;

// Writes down every request: "add <fileId> <pageNum> <id>", "del <fileId>
// <pageNum> <ids>" or "get <fileId>", followed by the stamp when one is set.
// Fetches wait for the test to answer them; adds and deletes are answered at
// once, taken unless refusal names the code they are refused with, or with
// holdWrites wait for the test too; those whose ids refuses holds are
// refused at once as not saved, which the client sends again.
class RecordingWritingStore : public WritingStore
{
public:
    void addWriting(const QString &roomId, const QString &type, const QString &fileId, const QString &pageNum,
                    const QString &id, const QByteArray &content, WriteDone done) override;
    void deleteWritings(const QString &roomId, const QString &type, const QString &fileId, const QString &pageNum,
                        const QString &ids, WriteDone done) override;
    void getAllWritings(const QString &roomId, const QString &type, const QString &fileId, FetchDone done) override;

    // Answers the oldest fetch not answered yet; false when none waits.
    bool answerFetch(bool isSuccess, const QJsonDocument &data = QJsonDocument());
    int waitingFetches() const { return int(fetches.size()); }
    // Answers the oldest write held; false when none waits.
    bool answerWrite(bool isSuccess, int errCode = 102);

    QStringList calls;
    QByteArrayList contents; // of the adds, in order
    std::function<QString()> stamp;
    std::list<FetchDone> fetches;
    int refusal = 0;
    bool holdWrites = false;
    std::function<bool(const QString &ids)> refuses;
    std::list<WriteDone> writes;

private:
    void answerOrHold(const QString &ids, WriteDone done);
};

// A drawing panel in a shown window, sized 1000 by 500 with that as its page
// rectangle, and its synchroniser.
struct Board
{
    std::unique_ptr<QWidget> host;
    DrawPanel *panel = nullptr;
    std::unique_ptr<WritingSynchronizer> sync;
    bool exposed = false;

    // Mouse input on the panel's viewport, in its pixels.
    void stroke(const QList<QPointF> &points);
    void hover(QPointF at);
    // Strokes of the lines tool, one downwards from each x; the new shapes' ids.
    QStringList drawStrokes(const QList<qreal> &xs);
    // A stroke of a registered pen device.
    void penStroke(const QList<QPointF> &points);
    // The shown page's shape records, by id.
    QByteArray record(const QString &shapeId);
    // The shown page's shapes, their records parsed, by id; with
    // WithoutPointIndexes their points' numbers are left out (a stored shape
    // read back numbers its points its own way).
    enum RecordForm { AsRecorded, WithoutPointIndexes };
    QMap<QString, QJsonObject> shapes(RecordForm form = AsRecorded);
};

QJsonObject withoutPointIndexes(QJsonObject record);
// Shape ids in order, to compare sets of them.
QStringList sorted(QStringList ids);
// What the store holds of a side's board: the latest record of each shape
// added (and not refused) and not deleted since, in the order first added.
QList<QPair<QString, QByteArray>> heldBy(const RecordingWritingStore &store);
// The ids of those shapes, sorted.
QStringList heldIds(const RecordingWritingStore &store);
// A fetch answer holding the records on page "0", in order.
QJsonDocument fetchAnswer(const QList<QPair<QString, QByteArray>> &records);

class BoardSide
{
public:
    BoardSide(Peer &peer, const QString &userId, int role, BoardCounters *counters);

    Board &addBoard(int writingType);
    // The context a board of this side is made with.
    WritingSyncContext context();
    // Commands this side received, "module,action:payload", markers left out.
    QStringList received() const;
    void clearReceived();

    Peer &peer;
    SessionInfo session;
    SessionData *data = nullptr; // the session's record
    std::unique_ptr<CommandSubject> subject;
    std::unique_ptr<TavroDocManager> documents;
    RecordingWritingStore store;
    PeerPermission *peerPermission = nullptr;
    BoardCounters *const counters;
    int eraseBatchMs = 100;
    int fetchRetryMs = 1000;
    int fetchAgainPaceMs = 3000;
    // The pace and bounds of the side's change queues, the folder that keeps
    // their changes (none: memory only), and where they send (the board
    // service of the settings in place of the recording store); as they are
    // when the side's queues are first asked for.
    BoardChangeQueue::Limits changeLimits;
    BoardChangeQueues::WaitingDir waitingDir;
    bool useBoardService = false;
    std::unique_ptr<BoardChangeQueues> changeQueues;
    BoardSaveNote::Timing saveNote;
    std::list<Board> boards;
};

class BoardHarness
{
public:
    // Both sides logged in and joined; check isJoined().
    BoardHarness();
    ~BoardHarness();

    bool isJoined() const { return m_joined; }
    BoardSide &teacher() { return *m_teacher; }
    BoardSide &student() { return *m_student; }
    // The count every board of the process shares.
    BoardCounters &counters() { return m_counters; }

    // Waits until what each side sent so far has reached the other.
    bool settle();
    // Waits until what the side sent so far has left it and reached whoever
    // is in the channel now (the other side may not be).
    bool flushed(BoardSide &side);

private:
    SignallingPeers m_peers;
    BoardCounters m_counters;
    std::unique_ptr<BoardSide> m_teacher;
    std::unique_ptr<BoardSide> m_student;
    bool m_joined = false;
    int m_markers = 0;
};
