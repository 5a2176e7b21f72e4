#include "boardwriter.h"

#include "boardfiles.h"
#include "servicelog.h"
#include "storednames.h"

#include <QFile>
#include <QHash>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

bool BoardWriter::syncData(int fd)
{
    return ::fdatasync(fd) == 0;
}

BoardWriter::BoardWriter(const QString &boardsFolder, Sync sync, std::function<void()> finishedWaiting)
    : m_folder(boardsFolder)
    , m_sync(std::move(sync))
    , m_finishedWaiting(std::move(finishedWaiting))
    , m_thread([this] { run(); })
{ }

BoardWriter::~BoardWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void BoardWriter::append(const QString &board, const BoardChange &change, Done done)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back({board, change, std::move(done)});
    }
    m_wake.notify_one();
}

std::vector<std::pair<BoardWriter::Done, QString>> BoardWriter::takeFinished()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_finished, {});
}

void BoardWriter::run()
{
    pthread_setname_np(pthread_self(), "board-writer");
    for (;;) {
        std::vector<Queued> batch;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // A fold takes as long as the whole board's rewrite: it runs only
            // while no change waits, so that it never holds one up.
            if (m_foldsDue.empty())
                m_wake.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
            if (m_queue.empty() && m_stopping)
                break;
            batch.swap(m_queue);
        }
        if (batch.empty())
            foldNextDue();
        else
            writeBatch(std::move(batch));
    }
    foldAll();
}

void BoardWriter::writeBatch(std::vector<Queued> batch)
{
    std::vector<QString> boards; // in the order they first come
    QHash<QString, QByteArray> lines;
    for (const Queued &queued : batch) {
        if (!lines.contains(queued.board))
            boards.push_back(queued.board);
        lines[queued.board] += queued.change.toLine();
    }
    QHash<QString, QString> errors;
    for (const QString &board : boards) {
        QString error;
        if (Journal *journal = openJournal(board, &error))
            error = appendTo(board, journal, lines.value(board));
        if (!error.isEmpty())
            qCWarning(lcServices).noquote() << "board" << board << "not saved:" << error;
        errors.insert(board, error);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Queued &queued : batch)
            m_finished.emplace_back(std::move(queued.done), errors.value(queued.board));
    }
    m_finishedWaiting();
}

BoardWriter::Journal *BoardWriter::openJournal(const QString &board, QString *error)
{
    const auto known = m_journals.find(board);
    if (known != m_journals.end()) {
        Journal &journal = known->second;
        journal.lastUsed = ++m_uses;
        if (journal.fd >= 0)
            return &journal;
        makeRoomForOneMore();
        const QString path = BoardFiles(m_folder, board).journalPath();
        journal.fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (journal.fd >= 0) {
            ++m_openJournals;
            return &journal;
        }
        *error = QStringLiteral("cannot open %1: %2").arg(path, systemError());
        // The next change starts afresh from whatever the board's files hold.
        m_journals.erase(known);
        return nullptr;
    }
    // Folded at start already, unless something else left a journal since.
    QByteArray snapshot;
    if (!BoardFiles(m_folder, board).load(nullptr, &snapshot, error))
        return nullptr;
    Journal journal;
    if (!create(board, snapshot, &journal, error))
        return nullptr;
    journal.lastUsed = ++m_uses;
    return &m_journals.emplace(board, journal).first->second;
}

bool BoardWriter::create(const QString &board, const QByteArray &snapshot, Journal *journal, QString *error)
{
    makeRoomForOneMore();
    journal->fd = BoardFiles(m_folder, board).createJournal(snapshot, error);
    if (journal->fd < 0)
        return false;
    ++m_openJournals;
    journal->bytes = ::lseek(journal->fd, 0, SEEK_END);
    journal->snapshotBytes = snapshot.size();
    journal->foldAtBytes = journal->foldStep();
    journal->needsCut = false;
    return true;
}

void BoardWriter::makeRoomForOneMore()
{
    if (m_openJournals < kMaxOpenJournals)
        return;
    Journal *idlest = nullptr;
    for (auto &[board, journal] : m_journals) {
        // One with a failed write at its end stays open until it is cut off.
        if (journal.fd >= 0 && !journal.needsCut && (!idlest || journal.lastUsed < idlest->lastUsed))
            idlest = &journal;
    }
    if (idlest)
        close(idlest);
}

void BoardWriter::close(Journal *journal)
{
    if (journal->fd < 0)
        return;
    ::close(journal->fd);
    journal->fd = -1;
    --m_openJournals;
}

QString BoardWriter::appendTo(const QString &board, Journal *journal, const QByteArray &bytes)
{
    if (journal->needsCut && !cutBack(journal))
        return QStringLiteral("the journal of %1 still ends in a change that failed, which cannot be cut off: %2")
            .arg(board, systemError());
    errno = 0;
    if (writeAll(journal->fd, bytes) && m_sync(journal->fd)) {
        journal->bytes += bytes.size();
        if (journal->bytes > journal->foldAtBytes)
            m_foldsDue.insert(board);
        return {};
    }
    const QString reason = errno ? systemError() : QStringLiteral("not synced");
    // A later change must not follow half of this one.
    journal->needsCut = !cutBack(journal);
    return QStringLiteral("cannot write the journal of %1: %2").arg(board, reason);
}

bool BoardWriter::cutBack(Journal *journal)
{
    if (::ftruncate(journal->fd, journal->bytes) != 0 || ::fdatasync(journal->fd) != 0)
        return false;
    journal->needsCut = false;
    return true;
}

void BoardWriter::foldNextDue()
{
    const QString board = *m_foldsDue.begin();
    m_foldsDue.erase(m_foldsDue.begin());
    fold(board);
}

void BoardWriter::fold(const QString &board)
{
    const auto found = m_journals.find(board);
    if (found == m_journals.end())
        return;
    Journal &journal = found->second;
    QString error;
    QByteArray snapshot;
    bool journalStands = true;
    // What failed must not be folded in with what was answered.
    if ((!journal.needsCut || cutBack(&journal))
        && BoardFiles(m_folder, board).fold(&snapshot, &error, &journalStands)) {
        close(&journal);
        if (create(board, snapshot, &journal, &error))
            return;
        m_journals.erase(found);
        qCWarning(lcServices).noquote() << "board" << board << "folded, but no journal follows it:" << error
                                        << "- its next change makes one";
        return;
    }
    if (!journalStands) {
        close(&journal);
        m_journals.erase(found);
        qCWarning(lcServices).noquote() << "board" << board << "not folded:" << error
                                        << "- its snapshot holds its journal's changes, and its next change "
                                           "starts a new journal";
        return;
    }
    if (error.isEmpty())
        error = QStringLiteral("a change that failed cannot be cut off its journal: ") + systemError();
    journal.foldAtBytes = journal.bytes + journal.foldStep();
    qCWarning(lcServices).noquote() << "board" << board << "not folded:" << error
                                    << "- its changes go on into its journal, and the fold is tried again once "
                                       "that has grown as much again";
}

void BoardWriter::foldAll()
{
    for (auto &[board, journal] : m_journals) {
        QString error;
        if (journal.needsCut && !cutBack(&journal))
            error = QStringLiteral("it ends in a change that failed, which cannot be cut off: ") + systemError();
        close(&journal);
        QByteArray snapshot;
        bool journalStands = true;
        if (error.isEmpty())
            BoardFiles(m_folder, board).fold(&snapshot, &error, &journalStands);
        if (!error.isEmpty())
            qCWarning(lcServices).noquote() << "board" << board << "kept its journal:" << error;
    }
    m_journals.clear();
}
