#pragma once

// Two sides of one lesson in one process, as the whiteboard tests need them:
// a teacher and a student, each with a session, a command adapter on a fake
// signalling bus, the command subject over it, a document model, a store
// that writes down its calls, and boards (a real drawing panel with its
// synchroniser). What one side's boards send crosses the bus as wire text and
// is applied on the other side by the handlers its synchronisers attached.

#include "boardcounters.h"
#include "commandsubject.h"
#include "session/sessioninfo.h"
#include "signallingpeers.h"
#include "tavrodocmanager.h"
#include "writingstore.h"
#include "writingsynccontext.h"
#include "writingsynchronizer.h"

#include <QByteArrayList>
#include <QPointF>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <list>
#include <memory>

class DrawPanel;

// Writes down every request: "add <fileId> <pageNum> <id>" or
// "del <fileId> <pageNum> <ids>", followed by the stamp when one is set.
class RecordingWritingStore : public WritingStore
{
public:
    void addWriting(const QString &roomId, const QString &type, const QString &fileId, const QString &pageNum,
                    const QString &id, const QByteArray &content) override;
    void deleteWritings(const QString &roomId, const QString &type, const QString &fileId, const QString &pageNum,
                        const QString &ids) override;

    QStringList calls;
    QByteArrayList contents; // of the adds, in order
    std::function<QString()> stamp;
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
    // A stroke of a registered pen device.
    void penStroke(const QList<QPointF> &points);
    // The shown page's shape records, by id.
    QByteArray record(const QString &shapeId);
};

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

private:
    SignallingPeers m_peers;
    BoardCounters m_counters;
    std::unique_ptr<BoardSide> m_teacher;
    std::unique_ptr<BoardSide> m_student;
    bool m_joined = false;
    int m_markers = 0;
};
