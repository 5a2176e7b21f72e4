#pragma once

#include "boardchange.h"
#include "boardfiles.h"
#include "boardfold.h"
#include "jobqueue.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <variant>
#include <vector>

// Appends board changes to their boards' journals on a thread of its own, so
// that the thread that relays signalling and media never waits on the disk.
// The changes that queue up while one sync runs go to disk together: one
// write and one sync per journal. A change is done only once it is synced.
//
// A journal is folded into its snapshot once it has grown past twice the
// snapshot (and past a floor), which pays for rewriting the whole board. The
// fold runs on a thread of its own beside the changes, which go on into the
// journal meanwhile, and is switched in between two writes (BoardFold): no
// change waits for a board's rewrite. Every journal is folded at the end. A
// fold that fails (a full disk) leaves the journal as it is: changes go on
// into it, and the fold is tried again once the journal has grown as much
// again. At most kMaxOpenJournals journals are open at once; the least
// recently used one is closed and opened again for its next change.
class BoardWriter
{
public:
    // An empty error: the change is on disk.
    using Done = std::function<void(const QString &error)>;
    // Makes durable what a change's answer rests on: what was written to a
    // journal, a journal cut back after a change that failed, and at a fold's
    // switch the folder's entries; false when it failed.
    using Sync = BoardFold::Sync;
    static bool syncData(int fd);

    // foldSync makes durable what a fold's thread writes beside a board.
    // finishedWaiting is called on the writer's thread when changes have
    // finished; the owner then takes them with takeFinished on its own.
    BoardWriter(const QString &boardsFolder, Sync sync, Sync foldSync, std::function<void()> finishedWaiting);
    // Writes what is queued, folds every journal, and ends the threads.
    ~BoardWriter();

    // Hands over a board read at the start, as its files are now: its journal
    // is folded once that pays, and its first change follows it.
    void takeOver(const QString &board, const BoardFiles::OnDisk &onDisk);
    // board: "<room>/<type>-<file>".
    void append(const QString &board, const BoardChange &change, Done done);
    // The finished changes with their errors, in the order they were appended.
    std::vector<std::pair<Done, QString>> takeFinished();

    static constexpr qint64 kFoldFloorBytes = 256 * 1024;
    static constexpr int kMaxOpenJournals = 16;

private:
    struct Change
    {
        QString board;
        BoardChange change;
        Done done;
    };
    struct Found
    {
        QString board;
        BoardFiles::OnDisk onDisk;
    };
    using Job = std::variant<Change, Found>;
    struct Fold
    {
        QString board;
        qint64 journalBytes = 0;
        std::shared_ptr<BoardFold::Progress> progress;
    };
    struct Board
    {
        int fd = -1; // its journal's, while open
        qint64 bytes = 0; // what its journal holds on disk, header included; 0 while it has none
        QByteArray snapshotMd5; // what a journal it starts follows
        qint64 snapshotBytes = 0;
        qint64 foldAtBytes = 0; // folded once its journal holds more
        bool needsCut = false; // a failed write left bytes past `bytes` that are still to be cut off
        bool needsFolderSync = false; // a switched fold's snapshot may not be listed on disk yet
        bool keepOpen = false; // its journal has a name no later open would find: kept open, not folded again
        quint64 lastUsed = 0;
        std::shared_ptr<BoardFold::Progress> fold; // while a fold of it runs

        static Board of(const BoardFiles::OnDisk &onDisk);
        // How much it grows before a fold pays for rewriting the snapshot.
        qint64 foldStep() const { return std::max(kFoldFloorBytes, 2 * snapshotBytes); }
    };
    using Ready = std::map<QString, BoardFold::Prepared>;

    void write(std::vector<Job> &jobs);
    // The folds prepared beside their boards since the last write, by board.
    Ready takePrepared();
    // The board's journal, open (made on its first change); null with a reason.
    Board *openJournal(const QString &board, QString *error);
    // Closes the least recently used journal when as many as may be are open;
    // never the one of `keep` (the board being switched, whose journal the
    // switch reads).
    void makeRoomForOneMore(const Board *keep = nullptr);
    void close(Board *board);
    // Lets go of what the writer knows of a board: its next change reads its files again.
    void forget(std::map<QString, Board>::iterator board);
    // Writes and syncs the bytes to the board's journal; on failure cuts the
    // journal back to what it held. Their error.
    QString appendTo(const QString &name, const QByteArray &bytes);
    // Cuts the journal back to what its board holds, synced as a change is.
    bool cutBack(Board *board) const;
    // Switches the prepared fold in with the lines; their error. A fold that
    // cannot be switched in leaves the journal, and the lines go on into it.
    QString switchIn(const QString &name, const BoardFold::Prepared &prepared, const QByteArray &lines);
    void startFoldWhenDue(const QString &name, Board *board);
    void notFolded(const QString &name, Board *board, const QString &error);
    void runFolds(std::vector<Fold> &folds);
    // Folds every journal, leaving none, once the threads have ended.
    void foldAll();

    QString m_folder;
    Sync m_sync;
    Sync m_foldSync;
    // The writer's thread only, from here on.
    std::map<QString, Board> m_boards; // every board met, by name
    std::set<QString> m_folding; // boards with a fold whose end the writer has not taken yet
    int m_openJournals = 0;
    quint64 m_uses = 0;
    // Last, the fold's thread before the writer's, which hands it work: they
    // start once the rest is made.
    JobQueue<Fold, BoardFold::Prepared> m_folds;
    JobQueue<Job, std::pair<Done, QString>> m_jobs;
};
