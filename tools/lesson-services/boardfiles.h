#pragma once

#include <QByteArray>
#include <QString>

class BoardPages;

// The files of one board below the boards folder. "<room>/<type>-<file>.json",
// the snapshot, holds the whole board as of its last fold, as the board's get
// answers it (the only file runs before journals wrote). "<...>.journal"
// beside it holds the changes since, one line each (BoardChange), after a
// first line {"follows":"<MD5 of the snapshot>"}: a journal that names
// another snapshot was folded into it already by a fold that ended before
// it could remove the journal, and is passed over. A line that does not read
// as a change (a power cut may leave one in a tail that was never synced)
// ends what is read: it and everything after it are set aside beside the
// board, in "<...>.journal.unread-<8 hex digits of their MD5>", and the lines
// before it are kept.
class BoardFiles
{
public:
    BoardFiles(const QString &boardsFolder, const QString &name); // name: "<room>/<type>-<file>"

    const QString &snapshotPath() const { return m_snapshotPath; }
    const QString &journalPath() const { return m_journalPath; }

    // Reads the board, and when it has a journal folds it: writes the board
    // whole as the snapshot and then removes the journal. A last journal line
    // cut short by an end mid-write is left out. pages may be null when only
    // the snapshot's bytes (as they are on disk afterwards) are wanted. False
    // with a reason when a file cannot be read or written or does not read as
    // a board; nothing is changed then.
    bool load(BoardPages *pages, QByteArray *snapshotBytes, QString *error) const;
    // Folds the journal into the snapshot as load does. When it fails,
    // *journalStands tells whether the journal still follows the snapshot on
    // disk (the snapshot was not replaced), so that changes may go on into it.
    bool fold(QByteArray *snapshotBytes, QString *error, bool *journalStands) const;
    // Creates an empty journal that follows the snapshot of these bytes, on
    // disk with its folder; its open descriptor, or -1 with a reason.
    int createJournal(const QByteArray &snapshotBytes, QString *error) const;

private:
    bool loadFolding(BoardPages *pages, QByteArray *snapshotBytes, QString *error, bool *snapshotReplaced) const;
    bool readSnapshot(BoardPages *pages, QByteArray *bytes, QString *error) const;
    bool readJournal(const QByteArray &snapshotBytes, BoardPages *pages, QString *error) const;
    // Keeps the journal's bytes from a line that does not read on in a file of their own.
    bool setAside(const QByteArray &rest, int line, QString *error) const;

    QString m_boardsFolder;
    QString m_snapshotPath;
    QString m_journalPath;
};
