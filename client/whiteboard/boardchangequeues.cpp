/*
 * Keeps one change queue for each user, room and writing type, and keeps it while a board uses it
 * or changes still wait in it. A board gets its queue with use and gives it back with letGo;
 * changes kept on disk by an earlier run come back through takeUpAccount, with no board needed.
 * Both ways build the queue in makeQueue, and retireIfDone deletes it once it has neither boards
 * nor waiting changes. The totals over the queues are worked out anew by recount and signalled
 * when they differ from the last ones.
 */
#include "boardchangequeues.h"

#include "boardchangejournal.h"
#include "boardserviceclient.h"
#include "log/tavrolog.h"
#include "session/apppaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

#include <algorithm>

// m_peerToTell is built from the member m_waitingDir, since the parameter of nearly the same name
// has been moved from by then. This relies on m_waitingDir being declared before m_peerToTell, as
// members are initialised in the order of their declaration.
BoardChangeQueues::BoardChangeQueues(WritingStore *store, const BoardChangeQueue::Limits &limits, WaitingDir waitingDir,
                                     QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_limits(limits)
    , m_waitingDir(std::move(waitingDir))
    , m_peerToTell(m_waitingDir, limits.wallClockMs, limits.peerToTellForMs)
{ }

BoardChangeQueues::~BoardChangeQueues() = default;

BoardChangeQueues *BoardChangeQueues::processWide()
{
    // The application object owns the instance, and the QPointer turns null when that deletes it,
    // so no dangling pointer is returned. With the null store passed here, makeQueue gives each
    // queue a client of its own for its user.
    static QPointer<BoardChangeQueues> queues;
    if (!queues)
        queues
            = new BoardChangeQueues(nullptr, BoardChangeQueue::Limits(), &userWaitingDir, QCoreApplication::instance());
    return queues;
}

// The queue returned stays owned by its entry. Each use is to be matched by a letGo with the same
// board, after which the pointer may be dangling.
BoardChangeQueue *BoardChangeQueues::use(const QString &userId, const QString &roomId, int writingType,
                                         const QObject *board)
{
    const QString type = QString::number(writingType);
    const auto entry = findEntry(userId, roomId, type);
    BoardChangeQueue *queue = nullptr;
    if (entry != m_entries.end()) {
        queue = entry->queue.get();
        if (queue->waitingCount() > 0)
            TLOG_KEY(QStringLiteral("the board takes up %1 changes that still wait").arg(queue->waitingCount()));
    } else {
        // The path is empty when there is no user or no folder; the queue then works without a
        // journal and its changes live in memory only.
        const QString path = journalPath(userId, roomId, type);
        queue = makeQueue(userId, roomId, type,
                          path.isEmpty() ? nullptr : std::make_unique<BoardChangeJournal>(path, userId));
    }
    // Joined before control returns to the event loop: a retirement check queued while the journal
    // was taken up would otherwise delete a queue that has nothing waiting.
    queue->join(board);
    recount();
    return queue;
}

void BoardChangeQueues::letGo(BoardChangeQueue *queue, const QObject *board)
{
    // Leaving comes first, since retireIfDone keeps a queue that still has boards.
    queue->leave(board);
    if (queue->waitingCount() > 0 && !queue->hasBoards())
        TLOG_WARN(QStringLiteral("%1 board changes are sent on after their board closed").arg(queue->waitingCount()));
    retireIfDone(queue);
    recount();
}

int BoardChangeQueues::waitingCount() const
{
    int waiting = 0;
    for (const Entry &entry : m_entries)
        waiting += entry.queue->waitingCount();
    return waiting;
}

int BoardChangeQueues::waitingWithoutBoardCount() const
{
    int waiting = 0;
    for (const Entry &entry : m_entries) {
        if (!entry.queue->hasBoards())
            waiting += entry.queue->waitingCount();
    }
    return waiting;
}

int BoardChangeQueues::waitingNotOnDiskCount() const
{
    int notOnDisk = 0;
    // Without a journal every waiting change counts: a queue with 3 waiting and no journal, and
    // one whose journal reports 1 not on disk, give 4.
    for (const Entry &entry : m_entries)
        notOnDisk += entry.journal ? entry.journal->notOnDiskCount() : entry.queue->waitingCount();
    return notOnDisk;
}

void BoardChangeQueues::takeUpAccount(const QString &userId)
{
    const QString folder = waitingFolder(userId);
    if (folder.isEmpty())
        return;
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (!BoardChangeJournal::isJournalFileOf(name, userId))
            continue;
        // A queue alive for the board holds its file, and what it kept.
        const QString path = QDir(folder).filePath(name);
        // Checked before the file is opened, so that no two journals work on the same file.
        const bool isHeld = std::any_of(m_entries.begin(), m_entries.end(), [&path](const Entry &entry) {
            return entry.journal && entry.journal->path() == path;
        });
        if (isHeld)
            continue;
        auto journal = std::make_unique<BoardChangeJournal>(path, userId);
        if (journal->kept().empty())
            continue;
        const BoardStoreChange &first = journal->kept().front();
        // Copied out, because the journal they are read from is moved into the queue below.
        const QString roomId = first.roomId;
        const QString type = first.type;
        // Only a file kept before files named their account can meet a board
        // whose queue is open: it waits for a login with no such queue.
        if (findEntry(userId, roomId, type) != m_entries.end()) {
            TLOG_WARN(QStringLiteral("%1 board changes kept in %2 wait while their board's queue is open")
                          .arg(journal->kept().size())
                          .arg(path));
            continue;
        }
        // The new queue has no board, so it stays only if changes still wait once it has taken up
        // its journal.
        retireIfDone(makeQueue(userId, roomId, type, std::move(journal)));
    }
    recount();
}

QStringList BoardChangeQueues::peerToTellFileIds(const BoardChangeQueue *queue)
{
    const auto entry = entryOf(queue);
    return entry == m_entries.end() ? QStringList() : m_peerToTell.fileIds(entry->userId, entry->roomId, entry->type);
}

void BoardChangeQueues::peerTold(const BoardChangeQueue *queue, const QStringList &fileIds)
{
    const auto entry = entryOf(queue);
    if (entry != m_entries.end())
        m_peerToTell.told(entry->userId, entry->roomId, entry->type, fileIds);
}

BoardChangeQueue *BoardChangeQueues::makeQueue(const QString &userId, const QString &roomId, const QString &type,
                                               std::unique_ptr<BoardChangeJournal> journal)
{
    WritingStore *store = m_store;
    BoardServiceClient *ownClient = nullptr;
    if (!store) {
        ownClient = new BoardServiceClient(userId);
        store = ownClient;
    }
    // The entry keeps a plain pointer to the journal, taken before the journal is moved into the
    // queue, which then owns it. The queue lives on the heap, so its address holds when the vector
    // grows, while iterators into the vector do not; the slots below therefore look the entry up
    // anew.
    m_entries.push_back({userId, roomId, type, std::make_unique<BoardChangeQueue>(store, m_limits), journal.get()});
    BoardChangeQueue *queue = m_entries.back().queue.get();
    // As a child, the client is deleted by the queue's QObject base, after the queue's own members
    // are gone, so the store outlives their use of it.
    if (ownClient)
        ownClient->setParent(queue);
    connect(queue, &BoardChangeQueue::sigWaitingCountChanged, this, &BoardChangeQueues::recount);
    connect(queue, &BoardChangeQueue::sigDropped, this, [this, queue](int count) {
        if (!queue->hasBoards())
            emit sigDroppedWithoutBoard(count);
    });
    // Noted whether a board is open or not: one that is tells its peer at
    // once, but the client may die before the peer hears of it.
    connect(queue, &BoardChangeQueue::sigTakenUnseenByPeer, this, [this, queue](const QString &fileId) {
        const auto entry = entryOf(queue);
        if (entry != m_entries.end())
            m_peerToTell.note(entry->userId, entry->roomId, entry->type, fileId);
    });
    // Later: the queue may be answering a change when it signals.
    connect(
        queue, &BoardChangeQueue::sigWaitingCountChanged, this, [this, queue] { retireIfDone(queue); },
        Qt::QueuedConnection);
    // Handed over after the connections are made, so that what the queue signals while taking up
    // the kept changes is heard.
    if (journal)
        queue->keepIn(std::move(journal));
    return queue;
}

std::vector<BoardChangeQueues::Entry>::iterator BoardChangeQueues::findEntry(const QString &userId,
                                                                             const QString &roomId, const QString &type)
{
    return std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &existing) {
        return existing.userId == userId && existing.roomId == roomId && existing.type == type;
    });
}

QString BoardChangeQueues::waitingFolder(const QString &userId) const
{
    return m_waitingDir && !userId.isEmpty() ? m_waitingDir(userId) : QString();
}

QString BoardChangeQueues::journalPath(const QString &userId, const QString &roomId, const QString &type) const
{
    // An empty folder must not reach QDir, which would take it as the current directory.
    const QString folder = waitingFolder(userId);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(BoardChangeJournal::fileName(userId, roomId, type));
}

std::vector<BoardChangeQueues::Entry>::iterator BoardChangeQueues::entryOf(const BoardChangeQueue *queue)
{
    return std::find_if(m_entries.begin(), m_entries.end(),
                        [queue](const Entry &existing) { return existing.queue.get() == queue; });
}

// Does nothing for a queue that has no entry any more, as can happen when a queued check runs
// late: the pointer is compared, not followed, until an entry matches.
void BoardChangeQueues::retireIfDone(const BoardChangeQueue *queue)
{
    const auto entry = entryOf(queue);
    if (entry == m_entries.end() || entry->queue->hasBoards() || entry->queue->waitingCount() > 0)
        return;
    // Deletes the queue with its journal and any client of its own, so callers must not use the
    // pointer afterwards.
    m_entries.erase(entry);
}

void BoardChangeQueues::recount()
{
    const int waiting = waitingCount();
    if (waiting != m_waitingCount) {
        // Stored before the signal, so that a slot that leads back here does not signal the same
        // total again.
        m_waitingCount = waiting;
        emit sigWaitingCountChanged(waiting);
    }
    // Counted apart from the total, as it can change alone: when the last board leaves a queue
    // with 4 waiting, the total stays while this one rises by 4.
    const int withoutBoard = waitingWithoutBoardCount();
    if (withoutBoard != m_waitingWithoutBoardCount) {
        m_waitingWithoutBoardCount = withoutBoard;
        emit sigWaitingWithoutBoardChanged(withoutBoard);
    }
}
