#include "peertotellnotes.h"

#include "log/tavrolog.h"
#include "session/recordjournal.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr quint8 kNoteVersion = 1;
constexpr QDataStream::Version kNoteStreamVersion = QDataStream::Qt_5_15;

} // namespace

bool PeerToTellNotes::Note::isOf(const QString &room, const QString &writingType) const
{
    return roomId == room && type == writingType;
}

bool PeerToTellNotes::Account::holds(const Note &other) const
{
    return std::any_of(notes.begin(), notes.end(), [&other](const Note &note) {
        return note.isOf(other.roomId, other.type) && note.fileId == other.fileId;
    });
}

PeerToTellNotes::PeerToTellNotes(WaitingDir waitingDir, std::function<qint64()> wallClockMs, qint64 keepForMs)
    : m_waitingDir(std::move(waitingDir))
    , m_wallClockMs(std::move(wallClockMs))
    , m_keepForMs(keepForMs)
{ }

PeerToTellNotes::~PeerToTellNotes() = default;

QString PeerToTellNotes::fileName(const QString &userId)
{
    const QByteArray digest = QCryptographicHash::hash(userId.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("peer-to-tell-%1.journal").arg(QString::fromLatin1(digest.toHex().left(16)));
}

PeerToTellNotes::Account &PeerToTellNotes::account(const QString &userId)
{
    const auto found = m_accounts.find(userId);
    if (found != m_accounts.end())
        return found->second;
    Account &account = m_accounts[userId];
    const QString folder = m_waitingDir && !userId.isEmpty() ? m_waitingDir(userId) : QString();
    if (!folder.isEmpty()) {
        account.path = QDir(folder).filePath(fileName(userId));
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
        if (account.holds(note) || nowMs - note.takenAtMs > m_keepForMs)
            forgotten.push_back(key);
        else
            account.notes.push_back(note);
    }
    if (!forgotten.empty())
        TLOG_INFO(QStringLiteral("%1 notes to tell the peer of board changes are too old or told twice: forgotten")
                      .arg(forgotten.size()));
    account.journal->setAside(asides);
    account.journal->remove(forgotten);
}

void PeerToTellNotes::note(const QString &userId, const QString &roomId, const QString &type, const QString &fileId)
{
    Account &notes = account(userId);
    Note note;
    note.roomId = roomId;
    note.type = type;
    note.fileId = fileId;
    if (notes.holds(note))
        return;
    note.key = notes.nextKey++;
    note.takenAtMs = m_wallClockMs();
    if (!notes.path.isEmpty()) {
        if (!notes.journal)
            notes.journal = std::make_unique<RecordJournal>(notes.path);
        notes.journal->put(note.key, toRecord(userId, note));
    }
    notes.notes.push_back(note);
}

QStringList PeerToTellNotes::fileIds(const QString &userId, const QString &roomId, const QString &type)
{
    QStringList fileIds;
    for (const Note &note : account(userId).notes) {
        if (note.isOf(roomId, type))
            fileIds << note.fileId;
    }
    fileIds.sort();
    return fileIds;
}

void PeerToTellNotes::told(const QString &userId, const QString &roomId, const QString &type,
                           const QStringList &fileIds)
{
    Account &notes = account(userId);
    const auto firstTold = std::remove_if(notes.notes.begin(), notes.notes.end(), [&](const Note &note) {
        return note.isOf(roomId, type) && fileIds.contains(note.fileId);
    });
    for (auto note = firstTold; note != notes.notes.end(); ++note) {
        if (notes.journal)
            notes.journal->remove(note->key);
    }
    notes.notes.erase(firstTold, notes.notes.end());
}

QByteArray PeerToTellNotes::toRecord(const QString &userId, const Note &note)
{
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    out.setVersion(kNoteStreamVersion);
    out << kNoteVersion << userId << note.roomId << note.type << note.fileId << note.takenAtMs;
    return record;
}

bool PeerToTellNotes::fromRecord(const QByteArray &record, const QString &userId, Note &note)
{
    QDataStream in(record);
    in.setVersion(kNoteStreamVersion);
    quint8 version = 0;
    QString readUserId;
    in >> version >> readUserId >> note.roomId >> note.type >> note.fileId >> note.takenAtMs;
    return in.status() == QDataStream::Ok && in.atEnd() && version == kNoteVersion && readUserId == userId
        && !note.roomId.isEmpty() && !note.fileId.isEmpty() && !note.type.isEmpty() && note.takenAtMs > 0;
}
