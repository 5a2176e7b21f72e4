#include "boardchangejournal.h"

#include "session/recordjournal.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>

QString BoardChangeJournal::fileName(const QString &roomId, const QString &type)
{
    const QByteArray digest
        = QCryptographicHash::hash((roomId + QLatin1Char('\n') + type).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("board-%1.journal").arg(QString::fromLatin1(digest.toHex().left(16)));
}

bool BoardChangeJournal::isJournalFile(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^board-[0-9a-f]{16}\\.journal$"));
    return pattern.match(fileName).hasMatch();
}

BoardChangeJournal::BoardChangeJournal(const QString &path)
    : m_path(path)
{
    if (!QFileInfo::exists(path))
        return;
    m_journal = std::make_unique<RecordJournal>(path);
    m_nextSeq = m_journal->nextKey();
    const QString ownName = QFileInfo(path).fileName();
    for (const auto &[seq, record] : m_journal->takeKept()) {
        BoardStoreChange change;
        QString why;
        if (!BoardStoreChange::fromRecord(record, seq, change, why))
            m_journal->setAside(seq, record, why);
        else if (fileName(change.roomId, change.type) != ownName)
            m_journal->setAside(seq, record, QStringLiteral("a change of another board"));
        else
            m_kept.push_back(std::move(change));
    }
}

BoardChangeJournal::~BoardChangeJournal() = default;

std::vector<BoardStoreChange> BoardChangeJournal::takeKept()
{
    std::vector<BoardStoreChange> kept;
    kept.swap(m_kept);
    return kept;
}

RecordJournal &BoardChangeJournal::journal()
{
    if (!m_journal)
        m_journal = std::make_unique<RecordJournal>(m_path);
    return *m_journal;
}

void BoardChangeJournal::keep(const BoardStoreChange &change)
{
    journal().put(change.seq, change.toRecord());
}

void BoardChangeJournal::forget(quint64 seq)
{
    if (m_journal)
        m_journal->remove(seq);
}

void BoardChangeJournal::setAside(const BoardStoreChange &change, const QString &why)
{
    journal().setAside(change.seq, change.toRecord(), why);
}

bool BoardChangeJournal::flush()
{
    return !m_journal || m_journal->flush();
}

int BoardChangeJournal::notOnDiskCount() const
{
    return m_journal ? m_journal->notOnDiskCount() : 0;
}
