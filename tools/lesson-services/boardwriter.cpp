#include "boardwriter.h"

#include "boardfiles.h"
#include "servicelog.h"

#include <QHash>

#include <algorithm>

#include <cerrno>
#include <cstring>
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
            const auto woken = [this] {
                return !m_queue.empty() || m_stopping;
            };
            // Changes stop for a while: the snapshots take them in, so that a
            // snapshot shows its board again soon after each burst.
            if (!hasUnfoldedChanges()) {
                m_wake.wait(lock, woken);
            } else if (!m_wake.wait_for(lock, kFoldWhenIdle, woken)) {
                lock.unlock();
                foldUnfoldedChanges();
                continue;
            }
            if (m_queue.empty())
                break;
            batch.swap(m_queue);
        }
        writeBatch(std::move(batch));
    }
    foldAll();
}

bool BoardWriter::hasUnfoldedChanges() const
{
    return std::any_of(m_journals.begin(), m_journals.end(),
                       [](const auto &journal) { return journal.second.foldsWhenIdle(); });
}

void BoardWriter::foldUnfoldedChanges()
{
    for (auto &[board, journal] : m_journals) {
        if (journal.foldsWhenIdle())
            fold(board, &journal);
    }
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
        if (Journal *journal = journalOf(board, &error))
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
    // Once the changes are answered: a fold need not hold them up.
    for (const QString &board : boards) {
        const auto journal = m_journals.find(board);
        if (journal != m_journals.end())
            foldIfLarge(board, &journal->second);
    }
}

BoardWriter::Journal *BoardWriter::journalOf(const QString &board, QString *error)
{
    const auto known = m_journals.find(board);
    if (known != m_journals.end()) {
        *error = known->second.failure;
        return error->isEmpty() ? &known->second : nullptr;
    }
    Journal journal;
    if (!open(board, &journal, error))
        return nullptr;
    return &m_journals.emplace(board, journal).first->second;
}

bool BoardWriter::open(const QString &board, Journal *journal, QString *error)
{
    const BoardFiles files(m_folder, board);
    QByteArray snapshot;
    if (!files.load(nullptr, &snapshot, error))
        return false;
    journal->fd = files.createJournal(snapshot, error);
    if (journal->fd < 0)
        return false;
    journal->bytes = ::lseek(journal->fd, 0, SEEK_END);
    journal->snapshotBytes = snapshot.size();
    return true;
}

QString BoardWriter::appendTo(const QString &board, Journal *journal, const QByteArray &bytes)
{
    qint64 written = 0;
    errno = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(journal->fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            break;
        written += step;
    }
    if (written == bytes.size() && m_sync(journal->fd)) {
        journal->bytes += written;
        journal->holdsChanges = true;
        return {};
    }
    const QString reason = errno ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("not synced");
    const QString error = QStringLiteral("cannot write the journal of %1: %2").arg(board, reason);
    // A later change must not follow half of this one.
    if (::ftruncate(journal->fd, journal->bytes) != 0 || ::fdatasync(journal->fd) != 0)
        journal->failure = error
            + QStringLiteral("; it could not be cut back either, so the board takes no more "
                             "changes until the services start again");
    return error;
}

void BoardWriter::foldIfLarge(const QString &board, Journal *journal)
{
    if (journal->bytes > std::max(kFoldFloorBytes, 2 * journal->snapshotBytes))
        fold(board, journal);
}

void BoardWriter::fold(const QString &board, Journal *journal)
{
    if (!journal->failure.isEmpty())
        return;
    ::close(journal->fd);
    QString error;
    *journal = Journal();
    if (!open(board, journal, &error)) {
        journal->fd = -1;
        journal->failure = QStringLiteral("its journal could not be folded: ") + error;
        qCWarning(lcServices).noquote() << "board" << board << journal->failure;
    }
}

void BoardWriter::foldAll()
{
    for (auto &[board, journal] : m_journals) {
        if (journal.fd < 0)
            continue;
        ::close(journal.fd);
        QByteArray snapshot;
        QString error;
        if (!BoardFiles(m_folder, board).load(nullptr, &snapshot, &error))
            qCWarning(lcServices).noquote() << "board" << board << "kept its journal:" << error;
    }
}
