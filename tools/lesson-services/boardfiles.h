#pragma once

#include "storednames.h"

#include <QByteArray>
#include <QString>

class BoardPages;

// The files of one board below the boards folder. "<room>/<type>-<file>.json",
// the snapshot, holds the whole board as of its last fold, as the board's get
// answers it (the only file runs before journals wrote). "<...>.journal"
// beside it holds the changes since, one line each (BoardChange), after a
// first line {"follows":"<MD5 of the snapshot>"}.
//
// A fold that runs beside the changes (BoardFold) writes the next snapshot as
// "<...>.json.next" and the journal that follows it, with the changes that
// came meanwhile, as "<...>.journal.next"; it is switched in by renaming the
// next snapshot over the snapshot, then the next journal over the journal.
// So whatever moment a run ends at, the journal that names the snapshot on
// disk holds every change since it: "<...>.journal" when it does, else
// "<...>.journal.next". A journal that names another snapshot was folded into
// this one already, and the rest of a fold never switched in is left over.
//
// A line that does not read as a change (a power cut may leave one in a tail
// that was never synced) ends what is read: it and everything after it are
// set aside beside the board, in "<...>.journal.unread-<8 hex digits of their
// MD5>", and the lines before it are kept.
class BoardFiles
{
public:
    // What a board's files hold once read.
    struct OnDisk
    {
        QByteArray snapshotMd5; // in hex; of no bytes when there is no snapshot
        qint64 snapshotBytes = 0;
        qint64 journalBytes = 0; // 0: no journal
    };

    BoardFiles(const QString &boardsFolder, const QString &name); // name: "<room>/<type>-<file>"

    const QString &snapshotPath() const { return m_snapshotPath; }
    const QString &journalPath() const { return m_journalPath; }
    QString nextSnapshotPath() const { return m_snapshotPath + QStringLiteral(".next"); }
    QString nextJournalPath() const { return m_journalPath + QStringLiteral(".next"); }
    QString folder() const;

    // Reads the board and puts its files in order for changes to follow: what
    // an earlier fold left over is removed or, when it was switched in half
    // way, the next journal becomes the journal; a last journal line cut
    // short by an end mid-write is cut off, and lines that do not read are set
    // aside. pages may be null. False with a reason when a file cannot be
    // read or does not read as a board; nothing is changed then.
    bool read(BoardPages *pages, OnDisk *onDisk, QString *error) const;
    // Reads the snapshot and the first journalBytes of the journal, as they
    // were written and answered; false with a reason when they do not read.
    bool readAnswered(qint64 journalBytes, BoardPages *pages, QString *error) const;
    // Folds the journal into the snapshot there and then: reads the board as
    // read does, writes it whole as the snapshot, then removes the journal.
    bool fold(QString *error) const;
    // Writes the snapshot a fold makes beside the board, synced by sync; false
    // with a reason, and nothing left, when it cannot.
    bool writeNextSnapshot(const QByteArray &bytes, QString *error, const FileSync &sync = syncFileData) const;
    // Creates an empty journal that follows the snapshot of this MD5, on disk
    // with its folder; its open descriptor, or -1 with a reason.
    int createJournal(const QByteArray &snapshotMd5, QString *error) const;
    // Renames the next snapshot over the snapshot, and the next journal over
    // the journal; false with errno set.
    bool renameNextSnapshot() const;
    bool renameNextJournal() const;
    // Removes what a fold that is not switched in wrote beside the board.
    void removeNext() const;

    static QByteArray md5Hex(const QByteArray &bytes);
    // The journal's first line, with its '\n'.
    static QByteArray headerOf(const QByteArray &snapshotMd5);

private:
    struct Journal;
    bool readSnapshot(BoardPages *pages, QByteArray *bytes, QString *error) const;
    // Which journal follows the snapshot, read; false with a reason when one cannot be read.
    bool findJournal(const QByteArray &snapshotMd5, Journal *journal, QString *error) const;
    // Puts the files in order as findJournal found them.
    bool tidy(const Journal &journal, QString *error) const;
    // Keeps the journal's bytes from a line that does not read on in a file of their own.
    bool setAside(const QByteArray &rest, int line, QString *error) const;

    QString m_boardsFolder;
    QString m_snapshotPath;
    QString m_journalPath;
};
