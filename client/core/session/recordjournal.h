#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class FolderLock;

// Records of what a person did that must outlive the program until each is
// taken (a class end asked for, board changes not yet stored): kept in one
// file, so that a client that is closed, killed or loses its power finds them
// at its next start. Each put or remove is appended to the file as one
// checksummed entry; the appends reach the disk on a writer thread, with one
// disk sync for every batch that queued up meanwhile, so the caller never
// waits on the disk. The file is rewritten with only what it keeps once most
// of it is dead, and removed once it keeps nothing. An entry that cannot be
// read (a write cut off by a crash, a damaged file) is set aside beside the
// file with a log line, with everything after it; what came before is kept.
// What is read at open and copied aside is bounded: a file larger than any
// journal the client writes (in bytes or in records), or damage too large for
// the set-aside file, is moved aside (".damaged", in place of the one
// before), never copied, and cut to the set-aside file's bound. Its files
// are opened where they are: a link in the place of one (which the client
// never makes) is never followed, so a file the client never wrote is never
// written or cut; one in the journal's place is moved aside untouched.
// The journals of one folder are written by one run of the client at a
// time: a run that finds the folder held by another keeps its records in
// memory only (logged), and leaves the other's records to the other.
// One object per file in a process; not thread-safe (one thread calls it).
class RecordJournal
{
public:
    // No journal this client writes comes near it: its owners bound what
    // they keep, and a file is rewritten once it holds about twice that.
    static constexpr qint64 kMaxFileBytes = 128 * 1024 * 1024;
    // Nor this many records (a board's queue keeps a few thousand changes):
    // a file that holds more is read no further and moved aside as one
    // larger than any, so that a start's memory and time stay bounded by
    // its size whatever it holds.
    static constexpr int kMaxRecords = 100 * 1000;
    // Past it the set-aside file starts anew; the one before is kept once.
    static constexpr qint64 kMaxAsideBytes = 4 * 1024 * 1024;

    // Opens the file, making its folder (the user's alone) when missing, and
    // reads what it keeps. A file or folder that cannot be made or read, or a
    // folder another run of the client holds, is logged and the journal keeps
    // its records in memory only (isOnDisk false).
    explicit RecordJournal(const QString &path);
    RecordJournal(const RecordJournal &) = delete;
    RecordJournal &operator=(const RecordJournal &) = delete;
    // Waits until every put and remove so far is on the disk.
    ~RecordJournal();

    QString path() const;
    bool isOnDisk() const;
    // Whether what was last put under the key would be found by the next
    // start if the program ended now: false when the journal is not on
    // disk, or the write of it failed (it is written again with the next
    // change or flush). A put the writer has not tried yet counts as on disk.
    bool isOnDisk(quint64 key) const;
    // The records it keeps that are not on disk, in the same sense: every
    // record put when the journal is not on disk.
    int notOnDiskCount() const;
    // What the file kept when it was opened, by key; handed over once.
    std::map<quint64, QByteArray> takeKept();
    // One past the highest key the file kept when opened (1 for none): where
    // new keys may start so that they never meet a kept one.
    quint64 nextKey() const;

    // Keeps the bytes under the key, replacing what the key kept.
    void put(quint64 key, const QByteArray &bytes);
    void remove(quint64 key);
    // A record its owner cannot use: written to the set-aside file beside
    // the journal for a person to look at, logged with why, and removed from
    // the journal. What is set aside at once reaches that file in one write,
    // which keeps the first kMaxAsideBytes / 2 of it and the count and size
    // of the rest.
    void setAside(quint64 key, const QByteArray &bytes, const QString &why);
    struct Aside
    {
        quint64 key = 0;
        QByteArray bytes;
        QString why;
    };
    // Many records at once, however many: one write of the set-aside file,
    // one disk sync and one log line with their count.
    void setAside(const std::vector<Aside> &records);
    // Many removes at once: one append and one disk sync.
    void remove(const std::vector<quint64> &keys);
    // Waits until every put and remove so far is on the disk; false when
    // the disk did not take them (logged; tried again with the next change
    // and at every flush).
    bool flush();

private:
    struct Shared;
    struct Op;
    void submit(char kind, quint64 key, const QByteArray &bytes, const QString &why);
    // Under one lock, so that the writer takes them in one batch.
    void submitAll(std::vector<Op> ops);

    std::shared_ptr<Shared> m_shared;
    // Held from before the file is read until after its last write.
    std::unique_ptr<FolderLock> m_folderLock;
};
