#pragma once

#include "boardchange.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

// Appends board changes to their boards' journals on a thread of its own, so
// that the thread that relays signalling and media never waits on the disk.
// The changes that queue up while one sync runs go to disk together: one
// write and one sync per journal. A change is done only once it is synced.
//
// A fold rewrites the whole board, so a journal is folded into its snapshot
// only once it has grown past twice the snapshot (and past a floor), which
// pays for the rewrite, and only while no change waits; every journal is
// folded at the end. A fold that fails (a full disk) leaves the journal as it
// is: changes go on into it, and the fold is tried again once the journal has
// grown as much again. At most kMaxOpenJournals journals are open at once;
// the least recently used one is closed and opened again for its next change.
class BoardWriter
{
public:
    // An empty error: the change is on disk.
    using Done = std::function<void(const QString &error)>;
    // Makes what was written to a journal durable; false when it failed.
    using Sync = std::function<bool(int fd)>;
    static bool syncData(int fd);

    // finishedWaiting is called on the writer's thread when changes have
    // finished; the owner then takes them with takeFinished on its own.
    BoardWriter(const QString &boardsFolder, Sync sync, std::function<void()> finishedWaiting);
    // Writes what is queued, folds every journal, and ends the thread.
    ~BoardWriter();

    // board: "<room>/<type>-<file>".
    void append(const QString &board, const BoardChange &change, Done done);
    // The finished changes with their errors, in the order they were appended.
    std::vector<std::pair<Done, QString>> takeFinished();

    static constexpr qint64 kFoldFloorBytes = 256 * 1024;
    static constexpr int kMaxOpenJournals = 16;

private:
    struct Queued
    {
        QString board;
        BoardChange change;
        Done done;
    };
    struct Journal
    {
        int fd = -1; // -1 while closed
        qint64 bytes = 0; // what it holds on disk, header included
        qint64 snapshotBytes = 0;
        qint64 foldAtBytes = 0; // folded once it holds more
        bool needsCut = false; // a failed write left bytes past `bytes` that are still to be cut off
        quint64 lastUsed = 0;

        // How much it grows before a fold pays for rewriting the snapshot.
        qint64 foldStep() const { return std::max(kFoldFloorBytes, 2 * snapshotBytes); }
    };

    void run();
    void writeBatch(std::vector<Queued> batch);
    // The board's journal, open; on the board's first change of the run its
    // files are folded and a journal made to follow them. Null with a reason.
    Journal *openJournal(const QString &board, QString *error);
    // Makes the board's journal, following the snapshot of these bytes, and opens it.
    bool create(const QString &board, const QByteArray &snapshot, Journal *journal, QString *error);
    // Closes the least recently used journal when as many as may be are open.
    void makeRoomForOneMore();
    void close(Journal *journal);
    // Writes and syncs the bytes; on failure cuts the journal back to what it held.
    QString appendTo(const QString &board, Journal *journal, const QByteArray &bytes);
    static bool cutBack(Journal *journal);
    void foldNextDue();
    // Folds the journal into the snapshot and starts a fresh journal.
    void fold(const QString &board);
    // Folds every journal, leaving none.
    void foldAll();

    QString m_folder;
    Sync m_sync;
    std::function<void()> m_finishedWaiting;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Queued> m_queue; // under m_mutex
    std::vector<std::pair<Done, QString>> m_finished; // under m_mutex
    bool m_stopping = false; // under m_mutex
    // The writer's thread only, from here on.
    std::map<QString, Journal> m_journals; // every journal on disk, by board
    std::set<QString> m_foldsDue; // boards whose journals have grown enough to be folded
    int m_openJournals = 0;
    quint64 m_uses = 0;
    std::thread m_thread; // last: it starts once the rest is made
};
