#pragma once

#include "boardchange.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Appends board changes to their boards' journals on a thread of its own, so
// that the thread that relays signalling and media never waits on the disk.
// The changes that queue up while one sync runs go to disk together: one
// write and one sync per journal. A change is done only once it is synced.
// A journal is folded into its snapshot here when it grows past twice the
// snapshot, when changes stop for a second, and at the end, so that the
// snapshot alone shows its board soon after each burst and after a stop.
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

    // A journal is folded once it is past this and past twice its snapshot.
    static constexpr qint64 kFoldFloorBytes = 256 * 1024;
    static constexpr std::chrono::milliseconds kFoldWhenIdle {1000};

private:
    struct Queued
    {
        QString board;
        BoardChange change;
        Done done;
    };
    struct Journal
    {
        int fd = -1;
        qint64 bytes = 0; // on disk, header included
        qint64 snapshotBytes = 0;
        bool holdsChanges = false; // ones its snapshot lacks
        QString failure; // why no more changes go in, once one is set

        // A failed journal is folded only when the services stop.
        bool foldsWhenIdle() const { return holdsChanges && failure.isEmpty(); }
    };

    void run();
    void writeBatch(std::vector<Queued> batch);
    // The board's journal, made on its first change; null with a reason.
    Journal *journalOf(const QString &board, QString *error);
    // Opens a fresh journal after folding whatever the board's files hold.
    bool open(const QString &board, Journal *journal, QString *error);
    // Writes and syncs the bytes; on failure cuts the journal back to what it held.
    QString appendTo(const QString &board, Journal *journal, const QByteArray &bytes);
    void foldIfLarge(const QString &board, Journal *journal);
    bool hasUnfoldedChanges() const;
    void foldUnfoldedChanges();
    // Folds the journal into the snapshot and opens a fresh one.
    void fold(const QString &board, Journal *journal);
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
    std::map<QString, Journal> m_journals; // the writer's thread only
    std::thread m_thread; // last: it starts once the rest is made
};
