#pragma once

#include "boardchangequeue.h"
#include "peertotellnotes.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class WritingStore;

// The board change queues of a client, one per board: an account's board of
// one writing type in one room. A board takes its queue when it opens and
// lets it go when it closes; the queue stays while its changes wait, sending
// them on, so that a board opened again takes them up (and lays them over
// its first fetch), and goes once nothing waits and no board uses it. With a
// waiting folder, each queue keeps its changes in a journal there, and the
// changes an account's last run left are sent on once it logs in again
// (takeUpAccount). GUI thread only.
class BoardChangeQueues : public QObject
{
    Q_OBJECT
public:
    // An account's folder of changes kept for the next start; an empty text
    // keeps them in memory only.
    using WaitingDir = std::function<QString(const QString &userId)>;

    // store: where every queue sends its changes (not owned; it outlives the
    // queues), or null for a board service client of each queue's own, which
    // sends for the queue's account.
    // waitingDir: empty keeps every queue's changes in memory only.
    BoardChangeQueues(WritingStore *store, const BoardChangeQueue::Limits &limits, WaitingDir waitingDir,
                      QObject *parent = nullptr);
    ~BoardChangeQueues() override;

    // The application's: board service clients, the user's data folder; it
    // goes with the application.
    static BoardChangeQueues *processWide();

    // The board's queue, made (with what its journal kept) when there is
    // none; the board uses it until it lets it go.
    BoardChangeQueue *use(const QString &userId, const QString &roomId, int writingType, const QObject *board);
    void letGo(BoardChangeQueue *queue, const QObject *board);

    // Changes not taken yet, of every board.
    int waitingCount() const;
    // Those of them whose board has closed: no board tells of them.
    int waitingWithoutBoardCount() const;
    // Those of them that the next start would not find if the client ended
    // now: kept in memory only, or not written to the disk.
    int waitingNotOnDiskCount() const;
    // Queues kept: those boards use and those whose changes wait.
    int queueCount() const { return int(m_entries.size()); }
    // Sends on what the account's last run kept and no queue holds yet.
    void takeUpAccount(const QString &userId);
    // The files of the queue's board whose changes the store took while the
    // peer may never have had them live (kept by an earlier run, or left by a
    // closed board), kept on disk until a board that told its peer of them
    // lets them go: a client killed before then tells the peer again.
    QStringList peerToTellFileIds(const BoardChangeQueue *queue);
    void peerTold(const BoardChangeQueue *queue, const QStringList &fileIds);

signals:
    void sigWaitingCountChanged(int count);
    void sigWaitingWithoutBoardChanged(int count);
    // Changes whose board has closed that will never be stored.
    void sigDroppedWithoutBoard(int count);

private:
    struct Entry
    {
        QString userId;
        QString roomId;
        QString type;
        std::unique_ptr<BoardChangeQueue> queue;
        const BoardChangeJournal *journal = nullptr; // the queue's, kept for its life; none: in memory only
    };

    std::vector<Entry>::iterator findEntry(const QString &userId, const QString &roomId, const QString &type);

    BoardChangeQueue *makeQueue(const QString &userId, const QString &roomId, const QString &type,
                                std::unique_ptr<BoardChangeJournal> journal);
    QString journalPath(const QString &userId, const QString &roomId, const QString &type) const;
    // The queue's entry; end() once the queue is gone.
    std::vector<Entry>::iterator entryOf(const BoardChangeQueue *queue);
    // The account's folder of kept changes; empty for none.
    QString waitingFolder(const QString &userId) const;
    // Deletes the queue once nothing waits and no board uses it; a queue
    // already gone is no longer found.
    void retireIfDone(const BoardChangeQueue *queue);
    // Signals the counts that changed.
    void recount();

    WritingStore *const m_store;
    const BoardChangeQueue::Limits m_limits;
    const WaitingDir m_waitingDir;
    std::vector<Entry> m_entries;
    PeerToTellNotes m_peerToTell;
    int m_waitingCount = 0;
    int m_waitingWithoutBoardCount = 0;
};
