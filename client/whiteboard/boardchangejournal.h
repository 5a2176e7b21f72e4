#pragma once

#include "boardstorechange.h"

#include <QString>

#include <memory>
#include <vector>

class RecordJournal;

// One board's changes that the board service has not taken yet, kept in a
// file of their own in the account's waiting folder, so that a client that
// is closed, killed or loses its power sends them at its next start. The
// file is made with the first change kept and goes once it keeps none. A
// kept record that cannot be read, or that belongs to another board or
// another account, is set aside beside the file with a log line. One object
// per file; GUI thread.
class BoardChangeJournal
{
public:
    // The name of the file of an account's board's changes: digests, so that
    // no text a server gave chooses where a file lands, and two accounts
    // whose ids make one folder name keep files of their own in it.
    static QString fileName(const QString &userId, const QString &roomId, const QString &type);
    // Whether the file keeps the account's changes: its own, or one written
    // before files and records named their account.
    static bool isJournalFileOf(const QString &fileName, const QString &userId);

    // Reads what the file at path keeps of the account's, when there is one.
    BoardChangeJournal(const QString &path, const QString &userId);
    ~BoardChangeJournal();
    BoardChangeJournal(const BoardChangeJournal &) = delete;
    BoardChangeJournal &operator=(const BoardChangeJournal &) = delete;

    QString path() const { return m_path; }
    // What the file kept, oldest first, until it is handed over.
    const std::vector<BoardStoreChange> &kept() const { return m_kept; }
    std::vector<BoardStoreChange> takeKept();
    // Where new changes' seq may start so that they never meet a kept one.
    quint64 nextSeq() const { return m_nextSeq; }

    // Keeps the change under its seq, replacing what that seq kept.
    void keep(const BoardStoreChange &change);
    void forget(quint64 seq);
    // A change that will not be sent again: copied to the set-aside file.
    void setAside(const BoardStoreChange &change, const QString &why);
    // Waits until what was kept and forgotten so far is on the disk; false
    // when it is not (logged).
    bool flush();
    // Of the changes it keeps, those a start after the client ended would
    // not find: every one, when the file cannot be kept.
    int notOnDiskCount() const;

private:
    RecordJournal &journal();

    const QString m_path;
    const QString m_userId;
    std::unique_ptr<RecordJournal> m_journal; // made with the first change kept when no file was there
    std::vector<BoardStoreChange> m_kept;
    quint64 m_nextSeq = 1;
};
