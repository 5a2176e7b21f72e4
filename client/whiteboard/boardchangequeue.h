#pragma once

#include "boardstorechange.h"
#include "growingpause.h"
#include "writingstore.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <list>
#include <memory>

class BoardChangeJournal;
class QTimer;

// What a board's changes still waiting (or taken while a fetch was under
// way) say about one file: the fetched copy of every shape they name is
// stale.
struct WaitingShapes
{
    // The shapes that end up on the board, their latest records in the order
    // of their latest changes.
    QList<QPair<QString, QByteArray>> records;
    // Every id a change names, added or deleted.
    QSet<QString> ids;
};

// A board's changes to its stored copy (shapes added or replaced, shapes
// deleted), kept in order until the store takes each. A change the store
// refuses for now or does not answer stays in its place and is sent again
// after a pause that grows while the store keeps failing (never shorter than
// the answer's Retry-After); a change is never sent while an earlier one
// naming one of its shapes waits, so a delete never overtakes the add of the
// same shape. A refusal of the request itself (a bad parameter, a refused
// sign, an HTTP 4xx but 408 and 429) is final: the change is logged and
// dropped. One change refused the same way for long does not hold the others
// back for good: once a later one is taken in its place and it is still
// refused so, it is set aside. Nor is one refused the same way for good
// where nothing shows whether it or the store is at fault (alone in its
// queue, say): refused so in several starts of the client over a long time,
// it is set aside too.
// The queue is bounded: past either limit the oldest changes not under way
// are dropped, each logged. With a journal, every change is kept on disk from
// when it is made until it is taken, dropped or set aside. The boards that
// use the queue come and go (BoardChangeQueues keeps it). GUI thread only.
class BoardChangeQueue : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        int firstPauseMs = 1000;
        // Short enough that what waits goes within seconds of the store
        // taking changes again.
        int longestPauseMs = 8000;
        // Requests under way at once while the store takes them; one while
        // it fails, until one is taken again.
        int underWay = 6;
        int maxChanges = 5000;
        qint64 maxBytes = 32 * 1024 * 1024; // of the records waiting
        // How long the oldest change may wait before sigWaitingLong(true).
        int waitingLongMs = 10000;
        // The longest wait an answer's Retry-After is honoured for.
        int longestRetryAfterMs = 600000;
        // How long a change refused the same way may hold the later ones
        // back: then a later one is tried in its place, and if that is taken
        // while the refused one is still refused so, that one is set aside.
        int setAsideAfterMs = 600000;
        // A change the store refuses the same way in this many starts of
        // the client, the first of them at least this long ago, is set aside.
        int setAsideAfterStarts = 3;
        qint64 setAsideAfterRefusedMs = 24 * 60 * 60 * 1000;
        // How long a note that the peer is still to be told of changes taken
        // is kept: by then the peer has long since fetched the board anew.
        qint64 peerToTellForMs = 24 * 60 * 60 * 1000;
        // The time (ms since the epoch) that refusals over several starts
        // and notes to tell the peer are timed by.
        std::function<qint64()> wallClockMs = &QDateTime::currentMSecsSinceEpoch;
    };

    // The store is not owned and outlives the queue.
    BoardChangeQueue(WritingStore *store, const Limits &limits, QObject *parent = nullptr);
    ~BoardChangeQueue() override;

    // Keeps every change in the journal from now on, and sends on what it
    // kept from before, first. Called before any change is made.
    void keepIn(std::unique_ptr<BoardChangeJournal> journal);

    void add(const QString &roomId, const QString &type, const QString &fileId, const QString &pageNum,
             const QString &id, const QByteArray &content);
    void remove(const QString &roomId, const QString &type, const QString &fileId, const QString &pageNum,
                const QStringList &ids);

    int waitingCount() const { return int(m_changes.size()); }

    // The boards that use the queue now; a board's fetches end when it goes.
    void join(const QObject *board);
    void leave(const QObject *board);
    bool hasBoards() const { return !m_boards.isEmpty(); }

    // The fetch of the stored copy by a board that uses the queue starts:
    // from now until fetchEnded (or the board leaves), changes the store
    // takes are kept too, since its answer may predate them.
    void fetchStarted(const QObject *board);
    void fetchEnded(const QObject *board);
    // What the changes waiting, and those kept for the fetches, say about a file.
    WaitingShapes waitingShapes(const QString &fileId) const;

    // A refusal that sending again can never turn into a success.
    static bool isFinalRefusal(const WritingStore::WriteAnswer &answer);

signals:
    // The oldest change has waited longer than waitingLongMs, or no longer does.
    void sigWaitingLong(bool waitingLong);
    // Changes that will never be stored: refused for good, set aside, or past the limits.
    void sigDropped(int count);
    void sigWaitingCountChanged(int count);
    // The store took a change of the file that no board using the queue now
    // made (an earlier run kept it, or its board has gone): the peer may
    // never have had it live.
    void sigTakenUnseenByPeer(const QString &fileId);

private:
    struct Change : BoardStoreChange
    {
        qint64 queuedAtMs = 0;
        bool underWay = false;
        // Since when the store has refused it the way it did last, timed
        // while it is the oldest; -1 until it is refused.
        qint64 refusedSinceMs = -1;
        int refusedStatus = 0;
        int refusedCode = 0;
        // Whether this start is counted in its refusals yet.
        bool refusedThisStart = false;
        bool unseenByPeer = false;
    };
    using Iterator = std::list<Change>::iterator;

    void enqueue(bool isAdd, const QString &roomId, const QString &type, const QString &fileId, const QString &pageNum,
                 const QStringList &ids, const QByteArray &content);
    void send(Change &change);
    void onAnswer(quint64 seq, const WritingStore::WriteAnswer &answer);
    void onTaken(Iterator change);
    void onRefused(Change &change, const WritingStore::WriteAnswer &answer);
    // Notes the refusal in the change's refusals over the client's starts
    // (kept with it); true when they are then past the limits.
    bool noteRefusalOverStarts(Change &change, const WritingStore::WriteAnswer &answer);
    // An answer that says the store did not judge the change: none came, or
    // the store, or one in front of it, is away or busy.
    static bool isStoreAway(const WritingStore::WriteAnswer &answer);
    void pump();
    // While the store fails: the oldest change, or a later one in its place
    // when the oldest has been refused the same way for long.
    void sendOne();
    bool isRefusedForLong(const Change &change) const;
    static bool isRefusedAsBefore(const Change &change, const WritingStore::WriteAnswer &answer);
    void keepWithinLimits();
    // What the log says of a change: its kind, file, page and shapes.
    static QString describe(const Change &change);
    // Whether a board that uses the queue has a fetch under way.
    bool isFetching() const;
    // Logged unless told not to: past the limits, one line tells of many.
    void drop(Iterator change, const QString &why, bool logged = true);
    void setAside(Iterator change, const QString &why);
    void erase(Iterator change);
    void updateWaitingLong();

    WritingStore *const m_store;
    const Limits m_limits;
    std::unique_ptr<BoardChangeJournal> m_journal;
    std::list<Change> m_changes; // in the order they were made
    std::list<Change> m_takenDuringFetch;
    QHash<const QObject *, int> m_boards; // with the fetches each has under way
    qint64 m_bytes = 0;
    quint64 m_nextSeq = 1;
    bool m_failing = false; // since the last refusal or silence, until a change is taken
    bool m_waitingLong = false;
    // A change sent in the place of one refused for long (the suspect), and
    // that one; once the store takes the probe, the suspect is on trial: set
    // aside if its next answer refuses it as before.
    quint64 m_probeSeq = 0;
    quint64 m_suspectSeq = 0;
    quint64 m_onTrialSeq = 0;
    GrowingPause m_pause;
    QTimer *m_resendTimer; // a child
    QTimer *m_waitingTimer; // a child
    QElapsedTimer m_clock;
};
