#pragma once

#include "boardfiles.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// Folds a board's journal into a new snapshot while its changes go on into
// the journal, so that none of them waits for the whole board's rewrite. The
// fold's thread writes the next snapshot, of the journal as it was when the
// fold began, and the next journal that follows it, into which it carries the
// changes answered meanwhile (BoardFiles names both). The writer then
// switches them in between two of its writes: the last changes answered go
// into the next journal with the ones that wait, and once that is synced the
// next snapshot is renamed over the snapshot, the folder synced, and the next
// journal renamed over the journal.
class BoardFold
{
public:
    // What the writer and the fold's thread share while it runs.
    struct Progress
    {
        explicit Progress(qint64 journalBytes)
            : answeredBytes(journalBytes)
        { }
        std::atomic<qint64> answeredBytes; // the journal's bytes answered so far
        std::atomic<bool> abandoned {false}; // the writer let the board go: the fold ends early
    };
    // A fold written beside the board, ready to be switched in, or why it is not.
    struct Prepared
    {
        QString board;
        std::shared_ptr<Progress> progress;
        QString error;
        qint64 carriedBytes = 0; // the journal's bytes whose changes the next journal holds
        QByteArray snapshotMd5;
        qint64 snapshotBytes = 0;
    };
    // The board's journal once switched in, or why it was not.
    struct Switched
    {
        bool done = false; // false: the board's files are as they were, and the lines are nowhere
        int fd = -1; // the next journal, now the board's, open
        qint64 bytes = 0; // what it holds, the lines included
        QString error; // why the fold was not switched in, or why the lines are not safe
        bool folderUnsynced = false; // the snapshot's rename may not be on disk: the lines are not safe
        QString notRenamed; // why the board's journal still has the next journal's name; empty when it does not
    };
    using Sync = FileSync;

    // Carried over at the switch at most, give or take the changes that come
    // while the fold's thread carries the rest.
    static constexpr qint64 kSwitchBytes = 64 * 1024;

    // On the fold's thread: the next snapshot, of the snapshot and the
    // journal's first journalBytes, and the next journal after it, each
    // synced by sync.
    static Prepared prepare(const BoardFiles &files, qint64 journalBytes, std::shared_ptr<Progress> progress,
                            const Sync &sync = syncFileData);
    // On the writer's thread: the journal's answered bytes past those carried
    // and then the lines go into the next journal, and both files are
    // switched in. journalFd reads the journal; sync makes a file's data or a
    // folder's entries durable.
    static Switched switchIn(const BoardFiles &files, const Prepared &prepared, int journalFd, qint64 journalBytes,
                             const QByteArray &lines, const Sync &sync);
};
