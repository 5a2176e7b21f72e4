/*
 * Keeps an ordered list of notes for each user and mirrors it in a journal when there is a folder
 * for it. The calls note, fileIds and told all go through account, which loads the user's file the
 * first time and returns the same object afterwards. The list, the set of noted files and the
 * journal describe the same notes, so each change must reach all three. Where the journal is null,
 * only the two in memory change.
 */
#include "peertotellnotes.h"

#include "log/tavrolog.h"
#include "session/recordjournal.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Written first in each record. fromRecord refuses any other number, so a change to the record's
// layout needs a new one.
constexpr quint8 kNoteVersion = 1;
// Pinned so that records written by a client built with one Qt version read the same in another.
constexpr QDataStream::Version kNoteStreamVersion = QDataStream::Qt_5_15;

} // namespace

// Must compare the same three fields that qHash mixes, or the set of noted files would miss
// duplicates.
bool PeerToTellNotes::BoardFile::operator==(const BoardFile &other) const
{
    return roomId == other.roomId && type == other.type && fileId == other.fileId;
}

bool PeerToTellNotes::Note::isOf(const QString &room, const QString &writingType) const
{
    return file.roomId == room && file.type == writingType;
}

PeerToTellNotes::PeerToTellNotes(WaitingDir waitingDir, std::function<qint64()> wallClockMs, qint64 keepForMs)
    : m_waitingDir(std::move(waitingDir))
    , m_wallClockMs(std::move(wallClockMs))
    , m_keepForMs(keepForMs)
{ }

PeerToTellNotes::~PeerToTellNotes() = default;

QString PeerToTellNotes::fileName(const QString &userId)
{
    // The first 16 hex digits stand for 8 bytes of the digest. The same user id gives the same
    // name each time, which is how the next start finds the file.
    const QByteArray digest = QCryptographicHash::hash(userId.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("peer-to-tell-%1.journal").arg(QString::fromLatin1(digest.toHex().left(16)));
}

// The reference stays valid while other accounts are added, because std::map does not move its
// elements. An account without a folder is remembered too, so the folder is asked for once per
// user.
PeerToTellNotes::Account &PeerToTellNotes::account(const QString &userId)
{
    const auto found = m_accounts.find(userId);
    if (found != m_accounts.end())
        return found->second;
    Account &account = m_accounts[userId];
    const QString folder = m_waitingDir && !userId.isEmpty() ? m_waitingDir(userId) : QString();
    if (!folder.isEmpty()) {
        account.path = QDir(folder).filePath(fileName(userId));
        // Without a file the journal stays null until note has something to write.
        if (QFileInfo::exists(account.path))
            readKept(account, userId);
    }
    return account;
}

void PeerToTellNotes::readKept(Account &account, const QString &userId)
{
    account.journal = std::make_unique<RecordJournal>(account.path);
    account.nextKey = account.journal->nextKey();
    const qint64 nowMs = m_wallClockMs();
    // However many there are, set aside and forgotten at once.
    std::vector<RecordJournal::Aside> asides;
    std::vector<quint64> forgotten;
    for (const auto &[key, record] : account.journal->takeKept()) {
        Note note;
        if (!fromRecord(record, userId, note)) {
            asides.push_back({key, record, QStringLiteral("not a note to tell the peer of this account")});
            continue;
        }
        note.key = key;
        // The first record of a file wins and a later duplicate goes. A note exactly as old as the
        // limit stays: with a limit of 1000, one taken at 5000 is kept at 6000 and forgotten at
        // 6001.
        if (account.files.contains(note.file) || nowMs - note.takenAtMs > m_keepForMs) {
            forgotten.push_back(key);
        } else {
            account.files.insert(note.file);
            account.notes.push_back(note);
        }
    }
    if (!forgotten.empty())
        TLOG_INFO(QStringLiteral("%1 notes to tell the peer of board changes are too old or told twice: forgotten")
                      .arg(forgotten.size()));
    account.journal->setAside(asides);
    account.journal->remove(forgotten);
    keepWithinBound(account);
}

void PeerToTellNotes::keepWithinBound(Account &account)
{
    if (int(account.notes.size()) <= kMaxNotes)
        return;
    // The notes run from oldest to newest, so with 1003 of them this points at index 3 and the
    // first three are dropped.
    const auto firstKept = account.notes.end() - kMaxNotes;
    std::vector<quint64> forgotten;
    // Keys and files are gathered before the erase below, which destroys these notes. Taking a
    // file out of the set lets it be noted again.
    for (auto note = account.notes.begin(); note != firstKept; ++note) {
        forgotten.push_back(note->key);
        account.files.remove(note->file);
    }
    account.notes.erase(account.notes.begin(), firstKept);
    // One line however many: a planted file may hold any number.
    TLOG_WARN(QStringLiteral("%1 notes to tell the peer of board changes past the newest %2: forgotten")
                  .arg(forgotten.size())
                  .arg(kMaxNotes));
    if (account.journal)
        account.journal->remove(forgotten);
}

void PeerToTellNotes::note(const QString &userId, const QString &roomId, const QString &type, const QString &fileId)
{
    Account &notes = account(userId);
    Note note;
    note.file = {roomId, type, fileId};
    // A file already noted keeps its first key and time, and nothing is written.
    if (notes.files.contains(note.file))
        return;
    note.key = notes.nextKey++;
    note.takenAtMs = m_wallClockMs();
    if (!notes.path.isEmpty()) {
        if (!notes.journal)
            notes.journal = std::make_unique<RecordJournal>(notes.path);
        notes.journal->put(note.key, toRecord(userId, note));
    }
    notes.files.insert(note.file);
    notes.notes.push_back(note);
    // Comes last, as the note just added may be number 1001 and push out the oldest.
    keepWithinBound(notes);
}

QStringList PeerToTellNotes::fileIds(const QString &userId, const QString &roomId, const QString &type)
{
    QStringList fileIds;
    for (const Note &note : account(userId).notes) {
        if (note.isOf(roomId, type))
            fileIds << note.file.fileId;
    }
    // Sorted by the text of the ids, not by the time they were noted.
    fileIds.sort();
    return fileIds;
}

void PeerToTellNotes::told(const QString &userId, const QString &roomId, const QString &type,
                           const QStringList &fileIds)
{
    Account &notes = account(userId);
    const QSet<QString> toldFileIds(fileIds.begin(), fileIds.end());
    // The partition must be stable: the remaining notes have to stay oldest first, because
    // keepWithinBound drops from the front. Ids that were never noted match nothing and are
    // ignored.
    const auto firstTold = std::stable_partition(notes.notes.begin(), notes.notes.end(), [&](const Note &note) {
        return !note.isOf(roomId, type) || !toldFileIds.contains(note.file.fileId);
    });
    std::vector<quint64> toldKeys;
    for (auto note = firstTold; note != notes.notes.end(); ++note) {
        toldKeys.push_back(note->key);
        notes.files.remove(note->file);
    }
    notes.notes.erase(firstTold, notes.notes.end());
    if (notes.journal)
        notes.journal->remove(toldKeys);
}

// The order of the fields must match the reads in fromRecord. The user id is included so that a
// record found in another account's file is refused.
QByteArray PeerToTellNotes::toRecord(const QString &userId, const Note &note)
{
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    out.setVersion(kNoteStreamVersion);
    out << kNoteVersion << userId << note.file.roomId << note.file.type << note.file.fileId << note.takenAtMs;
    return record;
}

bool PeerToTellNotes::fromRecord(const QByteArray &record, const QString &userId, Note &note)
{
    QDataStream in(record);
    in.setVersion(kNoteStreamVersion);
    quint8 version = 0;
    QString readUserId;
    BoardFile &file = note.file;
    in >> version >> readUserId >> file.roomId >> file.type >> file.fileId >> note.takenAtMs;
    // The status catches a record that is too short, atEnd one with bytes left over. On false the
    // note may be partly filled and must be thrown away.
    return in.status() == QDataStream::Ok && in.atEnd() && version == kNoteVersion && readUserId == userId
        && !file.roomId.isEmpty() && !file.fileId.isEmpty() && !file.type.isEmpty() && note.takenAtMs > 0;
}
