/*
 * Keeps one board's unsent changes in a record file and sorts what an earlier run left there. The
 * constructor reads each record, checks its account and board, and either holds it for takeKept or
 * sets it aside with a reason. Afterwards keep, forget and setAside pass single changes to the
 * same RecordJournal by their seq. File names come from digests of the ids, and the constructor
 * recomputes them to tell whether a record belongs in its file.
 */
#include "boardchangejournal.h"

#include "log/tavrolog.h"
#include "session/recordjournal.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

QString digest(const QString &text)
{
    // 16 hex digits are 64 bits of the hash. The patterns in isJournalFileOf expect this length in
    // lower case, and another length would no longer match files already written.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

QString boardDigest(const QString &roomId, const QString &type)
{
    // The line break keeps the two parts apart: without it, room "ab" with type "c" would share a
    // digest with room "a" and type "bc".
    return digest(roomId + QLatin1Char('\n') + type);
}

// The name the client gave a board's file before files named their account.
QString firstFileName(const QString &roomId, const QString &type)
{
    return QStringLiteral("board-%1.journal").arg(boardDigest(roomId, type));
}

} // namespace

QString BoardChangeJournal::fileName(const QString &userId, const QString &roomId, const QString &type)
{
    return QStringLiteral("board-%1-%2.journal").arg(boardDigest(roomId, type), digest(userId));
}

bool BoardChangeJournal::isJournalFileOf(const QString &fileName, const QString &userId)
{
    static const QRegularExpression first(QStringLiteral("^board-[0-9a-f]{16}\\.journal$"));
    static const QRegularExpression named(QStringLiteral("^board-[0-9a-f]{16}-([0-9a-f]{16})\\.journal$"));
    const QRegularExpressionMatch match = named.match(fileName);
    // A name with two digests is decided by the second alone. A name with one says nothing of its
    // account and passes for any user, so ask only about files in the account's own folder.
    return match.hasMatch() ? match.captured(1) == digest(userId) : first.match(fileName).hasMatch();
}

BoardChangeJournal::BoardChangeJournal(const QString &path, const QString &userId)
    : m_path(path)
    , m_userId(userId)
{
    // Without a file nothing is created here and nextSeq stays 1; journal() makes the file when it
    // is first needed.
    if (!QFileInfo::exists(path))
        return;
    m_journal = std::make_unique<RecordJournal>(path);
    m_nextSeq = m_journal->nextKey();
    const QString ownName = QFileInfo(path).fileName();
    int unnamed = 0;
    // However many there are, set aside at once.
    std::vector<RecordJournal::Aside> asides;
    for (const auto &[seq, record] : m_journal->takeKept()) {
        BoardStoreChange change;
        QString changeUserId;
        QString why;
        if (!BoardStoreChange::fromRecord(record, seq, change, changeUserId, why)) {
            asides.push_back({seq, record, why});
            continue;
        }
        // Kept before records named their account: in the account's own
        // folder, so the account's, as the client then sent it.
        if (changeUserId.isEmpty()) {
            changeUserId = userId;
            ++unnamed;
        }
        if (changeUserId != userId)
            asides.push_back({seq, record, QStringLiteral("a change of another account")});
        else if (ownName != fileName(userId, change.roomId, change.type)
                 && ownName != firstFileName(change.roomId, change.type))
            asides.push_back({seq, record, QStringLiteral("a change of another board")});
        else
            m_kept.push_back(std::move(change));
    }
    m_journal->setAside(asides);
    if (unnamed > 0)
        TLOG_KEY(QStringLiteral("%1 board changes kept before changes named their account are taken as the "
                                "account's whose folder keeps them: %2")
                     .arg(unnamed)
                     .arg(path));
}

// Defined here because the unique_ptr needs the full RecordJournal type to delete it, and the
// header only declares it.
BoardChangeJournal::~BoardChangeJournal() = default;

std::vector<BoardStoreChange> BoardChangeJournal::takeKept()
{
    std::vector<BoardStoreChange> kept;
    // Leaves the member empty, so a second call hands over nothing and no change is sent twice.
    kept.swap(m_kept);
    return kept;
}

// Only keep and setAside come through here. The other methods use m_journal directly, so that
// asking or forgetting does not create a journal.
RecordJournal &BoardChangeJournal::journal()
{
    if (!m_journal)
        m_journal = std::make_unique<RecordJournal>(m_path);
    return *m_journal;
}

void BoardChangeJournal::keep(const BoardStoreChange &change)
{
    // The record names the account, which the constructor checks at the next start.
    journal().put(change.seq, change.toRecord(m_userId));
}

void BoardChangeJournal::forget(quint64 seq)
{
    if (m_journal)
        m_journal->remove(seq);
}

void BoardChangeJournal::setAside(const BoardStoreChange &change, const QString &why)
{
    journal().setAside(change.seq, change.toRecord(m_userId), why);
}

bool BoardChangeJournal::flush()
{
    // With no journal nothing was kept, so there is nothing to wait for and the answer is true.
    return !m_journal || m_journal->flush();
}

int BoardChangeJournal::notOnDiskCount() const
{
    return m_journal ? m_journal->notOnDiskCount() : 0;
}
