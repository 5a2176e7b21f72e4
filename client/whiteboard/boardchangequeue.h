#pragma once

#include "growingpause.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <list>

class WritingStore;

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
// after a pause that grows while the store keeps failing; a change is never
// sent while an earlier one naming one of its shapes waits, so a delete never
// overtakes the add of the same shape. A refusal of the request itself (a
// bad parameter, a refused sign, an address that names nothing) is final:
// the change is logged and dropped. The queue is bounded: past either limit
// the oldest changes not under way are dropped, each logged. What still
// waits when its board goes may be sent on without it (outliveBoard). GUI
// thread only.
class BoardChangeQueue : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        int firstPauseMs = 1000;
        int longestPauseMs = 30000;
        // Requests under way at once while the store takes them; one while
        // it fails, until one is taken again.
        int underWay = 6;
        int maxChanges = 5000;
        qint64 maxBytes = 32 * 1024 * 1024; // of the records waiting
        // How long the oldest change may wait before sigWaitingLong(true).
        int waitingLongMs = 10000;
    };

    // The store is not owned and outlives the queue (but see outliveBoard).
    BoardChangeQueue(WritingStore *store, const Limits &limits, QObject *parent = nullptr);
    ~BoardChangeQueue() override;

    void add(const QString &roomId, const QString &type, const QString &fileId, const QString &pageNum,
             const QString &id, const QByteArray &content);
    void remove(const QString &roomId, const QString &type, const QString &fileId, const QString &pageNum,
                const QStringList &ids);

    int waitingCount() const { return int(m_changes.size()); }

    // A fetch of the stored copy starts: from now until fetchEnded, changes
    // the store takes are kept too, since its answer may predate them.
    void fetchStarted();
    void fetchEnded();
    // What the changes waiting, and those kept for the fetches, say about a file.
    WaitingShapes waitingShapes(const QString &fileId) const;

    // The board goes while changes wait: the queue leaves it for the
    // application, taking ownStore (the board's own client to the store, or
    // null) along, sends what waits on the same pace while the application
    // runs, and deletes itself once nothing waits. It signals nobody any more.
    void outliveBoard(QObject *ownStore);

    // A refusal that sending again can never turn into a success.
    static bool isFinalRefusal(int errCode);

signals:
    // The oldest change has waited longer than waitingLongMs, or no longer does.
    void sigWaitingLong(bool waitingLong);
    // Changes that will never be stored: refused for good, or past the limits.
    void sigDropped(int count);

private:
    struct Change
    {
        quint64 seq = 0;
        bool isAdd = true;
        QString roomId;
        QString type;
        QString fileId;
        QString pageNum;
        QStringList ids; // one for an add
        QByteArray content;
        qint64 queuedAtMs = 0;
        bool underWay = false;
    };

    void enqueue(bool isAdd, const QString &roomId, const QString &type, const QString &fileId, const QString &pageNum,
                 const QStringList &ids, const QByteArray &content);
    void send(Change &change);
    void onAnswer(quint64 seq, bool isSuccess, int errCode, const QString &errString);
    void pump();
    void keepWithinLimits();
    void drop(std::list<Change>::iterator change, const QString &why);
    void updateWaitingLong();

    WritingStore *const m_store;
    const Limits m_limits;
    std::list<Change> m_changes; // in the order they were made
    std::list<Change> m_takenDuringFetch;
    int m_fetches = 0;
    qint64 m_bytes = 0;
    quint64 m_nextSeq = 1;
    bool m_failing = false; // since the last refusal or silence, until a change is taken
    bool m_waitingLong = false;
    bool m_outlivesBoard = false;
    GrowingPause m_pause;
    QTimer m_resendTimer;
    QTimer m_waitingTimer;
    QElapsedTimer m_clock;
};
