#include "boardchangequeue.h"

#include "boardchangejournal.h"
#include "log/logexcerpt.h"
#include "log/tavrolog.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// The board service's envelope codes for a request it will never take.
constexpr int kBadParameter = 11104;
constexpr int kSignRefused = 11114;

} // namespace

BoardChangeQueue::BoardChangeQueue(WritingStore *store, const Limits &limits, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_limits(limits)
    , m_pause(limits.firstPauseMs, limits.longestPauseMs)
    , m_resendTimer(new QTimer(this))
    , m_waitingTimer(new QTimer(this))
{
    // Each change's first sending is at once.
    m_pause.startOverAfterAttempt();
    m_clock.start();
    m_resendTimer->setObjectName(QStringLiteral("resendTimer"));
    m_resendTimer->setSingleShot(true);
    // Never sooner than a Retry-After says: a coarse timer may fire early.
    m_resendTimer->setTimerType(Qt::PreciseTimer);
    m_waitingTimer->setSingleShot(true);
    connect(m_resendTimer, &QTimer::timeout, this, &BoardChangeQueue::pump);
    connect(m_waitingTimer, &QTimer::timeout, this, &BoardChangeQueue::updateWaitingLong);
}

BoardChangeQueue::~BoardChangeQueue()
{
    if (m_changes.empty())
        return;
    if (m_journal && m_journal->flush())
        TLOG_WARN(QStringLiteral("%1 board changes not taken yet are kept for the next start in %2")
                      .arg(m_changes.size())
                      .arg(m_journal->path()));
    else
        TLOG_ERROR(QStringLiteral("%1 board changes never reached the service").arg(m_changes.size()));
}

void BoardChangeQueue::keepIn(std::unique_ptr<BoardChangeJournal> journal)
{
    m_journal = std::move(journal);
    m_nextSeq = qMax(m_nextSeq, m_journal->nextSeq());
    const std::vector<BoardStoreChange> kept = m_journal->takeKept();
    if (kept.empty())
        return;
    TLOG_KEY(QStringLiteral("%1 board changes kept from before are sent on").arg(kept.size()));
    for (const BoardStoreChange &change : kept) {
        Change waiting;
        static_cast<BoardStoreChange &>(waiting) = change;
        waiting.queuedAtMs = m_clock.elapsed();
        waiting.unseenByPeer = true;
        m_bytes += waiting.content.size();
        m_changes.push_back(std::move(waiting));
    }
    keepWithinLimits();
    emit sigWaitingCountChanged(waitingCount());
    updateWaitingLong();
    pump();
}

void BoardChangeQueue::join(const QObject *board)
{
    m_boards.insert(board, m_boards.value(board));
}

void BoardChangeQueue::leave(const QObject *board)
{
    // Its fetches will never end.
    m_boards.remove(board);
    if (!isFetching())
        m_takenDuringFetch.clear();
    // Their live commands may have gone with the board's class window.
    if (m_boards.isEmpty()) {
        for (Change &change : m_changes)
            change.unseenByPeer = true;
    }
}

bool BoardChangeQueue::isFinalRefusal(const WritingStore::WriteAnswer &answer)
{
    // An HTTP status that blames the request, but for "too slow" (408) and
    // "too many" (429), which the same request may well pass later.
    const int status = answer.httpStatus;
    if ((status >= 400 && status < 500 && status != 408 && status != 429) || status == 501)
        return true;
    switch (answer.errCode) {
    case kBadParameter:
    case kSignRefused:
    // The statuses above as the network names them, for a store that gives
    // no status, and a request the api refuses to send at all.
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::OperationNotImplementedError:
        return true;
    default:
        // Not saved (102), no answer, a refused or lost connection, a server
        // error, a code we do not know: the same request may well be taken
        // later.
        return false;
    }
}

void BoardChangeQueue::add(const QString &roomId, const QString &type, const QString &fileId, const QString &pageNum,
                           const QString &id, const QByteArray &content)
{
    // A newer record of a shape whose add waits unsent takes that add's
    // place: the store ends the same, with one request fewer.
    for (auto change = m_changes.rbegin(); change != m_changes.rend(); ++change) {
        if (!change->ids.contains(id))
            continue;
        if (change->isAdd && !change->underWay && change->roomId == roomId && change->type == type
            && change->fileId == fileId && change->pageNum == pageNum) {
            m_bytes += content.size() - change->content.size();
            change->content = content;
            if (m_journal)
                m_journal->keep(*change);
            keepWithinLimits();
            return;
        }
        break;
    }
    enqueue(true, roomId, type, fileId, pageNum, QStringList {id}, content);
}

void BoardChangeQueue::remove(const QString &roomId, const QString &type, const QString &fileId, const QString &pageNum,
                              const QStringList &ids)
{
    enqueue(false, roomId, type, fileId, pageNum, ids, QByteArray());
}

void BoardChangeQueue::enqueue(bool isAdd, const QString &roomId, const QString &type, const QString &fileId,
                               const QString &pageNum, const QStringList &ids, const QByteArray &content)
{
    Change change;
    change.isAdd = isAdd;
    change.roomId = roomId;
    change.type = type;
    change.fileId = fileId;
    change.pageNum = pageNum;
    change.ids = ids;
    change.content = content;
    change.seq = m_nextSeq++;
    change.queuedAtMs = m_clock.elapsed();
    m_bytes += change.content.size();
    if (m_journal)
        m_journal->keep(change);
    m_changes.push_back(std::move(change));
    keepWithinLimits();
    emit sigWaitingCountChanged(waitingCount());
    updateWaitingLong();
    pump();
}

void BoardChangeQueue::keepWithinLimits()
{
    // A journal an earlier run kept may hold any number: past the first few,
    // the drops are told in one line.
    constexpr int kDropsLoggedEach = 10;
    int dropped = 0;
    while (int(m_changes.size()) > m_limits.maxChanges || m_bytes > m_limits.maxBytes) {
        const auto oldest
            = std::find_if(m_changes.begin(), m_changes.end(), [](const Change &change) { return !change.underWay; });
        if (oldest == m_changes.end())
            break;
        drop(oldest, QStringLiteral("%1 changes of %2 bytes wait").arg(m_changes.size()).arg(m_bytes),
             dropped < kDropsLoggedEach);
        ++dropped;
    }
    if (dropped > kDropsLoggedEach)
        TLOG_ERROR(
            QStringLiteral("%1 more of the oldest board changes dropped: more than %2 changes or %3 bytes waited")
                .arg(dropped - kDropsLoggedEach)
                .arg(m_limits.maxChanges)
                .arg(m_limits.maxBytes));
    if (dropped > 0)
        emit sigDropped(dropped);
}

QString BoardChangeQueue::describe(const Change &change)
{
    return QStringLiteral("%1 fileId=%2, pageNum=%3, shapeIds=%4")
        .arg(change.isAdd ? QStringLiteral("add") : QStringLiteral("del"), change.fileId, change.pageNum,
             logList(change.ids));
}

bool BoardChangeQueue::isFetching() const
{
    return std::any_of(m_boards.cbegin(), m_boards.cend(), [](int fetches) { return fetches > 0; });
}

void BoardChangeQueue::drop(Iterator change, const QString &why, bool logged)
{
    if (logged)
        TLOG_ERROR(QStringLiteral("board change dropped (%1): %2").arg(why, describe(*change)));
    if (m_journal)
        m_journal->forget(change->seq);
    erase(change);
}

void BoardChangeQueue::setAside(Iterator change, const QString &why)
{
    TLOG_ERROR(QStringLiteral("board change set aside (%1): %2").arg(why, describe(*change)));
    if (m_journal)
        m_journal->setAside(*change, why);
    erase(change);
}

void BoardChangeQueue::erase(Iterator change)
{
    m_bytes -= change->content.size();
    m_changes.erase(change);
}

void BoardChangeQueue::pump()
{
    if (m_resendTimer->isActive())
        return;
    if (m_failing) {
        sendOne();
        return;
    }
    int underWay
        = int(std::count_if(m_changes.begin(), m_changes.end(), [](const Change &change) { return change.underWay; }));
    QSet<QString> named; // by the changes before
    for (Change &change : m_changes) {
        if (underWay >= qMax(1, m_limits.underWay))
            break;
        const bool waitsForAnEarlier = std::any_of(change.ids.begin(), change.ids.end(),
                                                   [&named](const QString &id) { return named.contains(id); });
        for (const QString &id : qAsConst(change.ids))
            named.insert(id);
        if (change.underWay || waitsForAnEarlier)
            continue;
        send(change);
        ++underWay;
    }
}

void BoardChangeQueue::sendOne()
{
    // One change at a time tells whether the store is back.
    if (m_changes.empty()
        || std::any_of(m_changes.begin(), m_changes.end(), [](const Change &change) { return change.underWay; }))
        return;
    Change &oldest = m_changes.front();
    if (isRefusedForLong(oldest)) {
        // The first later change that does not wait for the oldest goes in
        // its place: if the store takes it, the oldest is what it refuses.
        QSet<QString> named(oldest.ids.begin(), oldest.ids.end());
        for (auto later = std::next(m_changes.begin()); later != m_changes.end(); ++later) {
            const bool waitsForAnEarlier = std::any_of(later->ids.begin(), later->ids.end(),
                                                       [&named](const QString &id) { return named.contains(id); });
            if (!waitsForAnEarlier) {
                m_suspectSeq = oldest.seq;
                m_probeSeq = later->seq;
                send(*later);
                return;
            }
            for (const QString &id : qAsConst(later->ids))
                named.insert(id);
        }
    }
    send(oldest);
}

bool BoardChangeQueue::isRefusedForLong(const Change &change) const
{
    return change.refusedSinceMs >= 0 && m_clock.elapsed() - change.refusedSinceMs >= m_limits.setAsideAfterMs;
}

void BoardChangeQueue::send(Change &change)
{
    change.underWay = true;
    QPointer<BoardChangeQueue> self(this);
    const quint64 seq = change.seq;
    // Taken on a later turn of the event loop: a store may answer before the
    // call returns, while the queue is being walked.
    auto done = [self, seq](const WritingStore::WriteAnswer &answer) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, seq, answer] {
                if (self)
                    self->onAnswer(seq, answer);
            },
            Qt::QueuedConnection);
    };
    if (change.isAdd)
        m_store->addWriting(change.roomId, change.type, change.fileId, change.pageNum, change.ids.first(),
                            change.content, done);
    else
        m_store->deleteWritings(change.roomId, change.type, change.fileId, change.pageNum,
                                change.ids.join(QLatin1Char(',')), done);
}

void BoardChangeQueue::onAnswer(quint64 seq, const WritingStore::WriteAnswer &answer)
{
    const auto change
        = std::find_if(m_changes.begin(), m_changes.end(), [seq](const Change &waiting) { return waiting.seq == seq; });
    if (change == m_changes.end())
        return;
    const int waitedBefore = waitingCount();
    change->underWay = false;
    if (answer.isSuccess) {
        onTaken(change);
    } else if (isFinalRefusal(answer)) {
        // The store answers: whatever waits may go at the usual pace again.
        m_failing = false;
        m_pause.startOverAfterAttempt();
        drop(change,
             QStringLiteral("refused for good, errCode=%1, errStr=%2, HTTP status=%3")
                 .arg(answer.errCode)
                 .arg(answer.errString)
                 .arg(answer.httpStatus));
        emit sigDropped(1);
    } else if (change == m_changes.begin() && seq == m_onTrialSeq && isRefusedAsBefore(*change, answer)) {
        // The store took a later change in its place and still refuses this
        // one the same way: this one is what it refuses.
        m_onTrialSeq = 0;
        setAside(change,
                 QStringLiteral("refused for %1 ms (errCode=%2, HTTP status=%3) while later ones are taken")
                     .arg(m_clock.elapsed() - change->refusedSinceMs)
                     .arg(answer.errCode)
                     .arg(answer.httpStatus));
        emit sigDropped(1);
    } else if (noteRefusalOverStarts(*change, answer)) {
        const BoardStoreChange::Refusals &refusals = change->refusals;
        setAside(change,
                 QStringLiteral("refused in %1 starts since %2 (errCode=%3, HTTP status=%4)")
                     .arg(refusals.starts)
                     .arg(QDateTime::fromMSecsSinceEpoch(refusals.sinceMs).toString(Qt::ISODate))
                     .arg(answer.errCode)
                     .arg(answer.httpStatus));
        emit sigDropped(1);
    } else {
        onRefused(*change, answer);
    }
    if (seq == m_probeSeq)
        m_probeSeq = m_suspectSeq = 0;
    if (waitingCount() != waitedBefore)
        emit sigWaitingCountChanged(waitingCount());
    updateWaitingLong();
    pump();
}

void BoardChangeQueue::onTaken(Iterator change)
{
    m_failing = false;
    m_pause.startOverAfterAttempt();
    // Taken in the place of the oldest: the store takes changes again, and
    // the oldest is tried once more on trial.
    if (change->seq == m_probeSeq)
        m_onTrialSeq = m_suspectSeq;
    else if (change->seq == m_onTrialSeq)
        m_onTrialSeq = 0;
    if (isFetching())
        m_takenDuringFetch.push_back(*change);
    if (m_journal)
        m_journal->forget(change->seq);
    const bool unseenByPeer = change->unseenByPeer;
    const QString fileId = change->fileId;
    erase(change);
    if (unseenByPeer)
        emit sigTakenUnseenByPeer(fileId);
}

bool BoardChangeQueue::isRefusedAsBefore(const Change &change, const WritingStore::WriteAnswer &answer)
{
    return change.refusedSinceMs >= 0 && change.refusedStatus == answer.httpStatus
        && change.refusedCode == answer.errCode;
}

bool BoardChangeQueue::isStoreAway(const WritingStore::WriteAnswer &answer)
{
    switch (answer.httpStatus) {
    case 0: // no answer
    case 408:
    case 429:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return false;
    }
}

bool BoardChangeQueue::noteRefusalOverStarts(Change &change, const WritingStore::WriteAnswer &answer)
{
    // A network or a store away for days costs no change.
    if (isStoreAway(answer))
        return false;
    BoardStoreChange::Refusals &refusals = change.refusals;
    const qint64 nowMs = m_limits.wallClockMs();
    if (!refusals.isSameWay(answer.httpStatus, answer.errCode)) {
        refusals = {nowMs, answer.httpStatus, answer.errCode, 0};
        change.refusedThisStart = false;
    }
    // A clock set back starts the time over: else it could hold the change for good.
    if (refusals.sinceMs > nowMs)
        refusals.sinceMs = nowMs;
    if (!change.refusedThisStart) {
        change.refusedThisStart = true;
        ++refusals.starts;
        if (m_journal)
            m_journal->keep(change);
    }
    return refusals.starts >= m_limits.setAsideAfterStarts
        && nowMs - refusals.sinceMs >= m_limits.setAsideAfterRefusedMs;
}

void BoardChangeQueue::onRefused(Change &change, const WritingStore::WriteAnswer &answer)
{
    const qint64 nowMs = m_clock.elapsed();
    if (change.seq == m_onTrialSeq)
        m_onTrialSeq = 0;
    // Only the oldest change holds the others back, so only its refusals
    // are timed.
    Change &oldest = m_changes.front();
    if (&change == &oldest) {
        if (!isRefusedAsBefore(oldest, answer))
            oldest.refusedSinceMs = nowMs;
        oldest.refusedStatus = answer.httpStatus;
        oldest.refusedCode = answer.errCode;
    } else if (change.seq == m_probeSeq && oldest.seq == m_suspectSeq) {
        // Tried in the oldest's place and refused too: the store refuses
        // more than the oldest, which keeps its place for another while.
        oldest.refusedSinceMs = nowMs;
    }
    m_failing = true;
    if (!m_resendTimer->isActive()) {
        const qint64 retryAfterMs = qMin(answer.retryAfterMs, qint64(m_limits.longestRetryAfterMs));
        m_resendTimer->start(int(qMax(qint64(m_pause.next()), retryAfterMs)));
    }
    TLOG_WARN(QStringLiteral(
                  "board change not kept (errCode=%1, errStr=%2, HTTP status=%3): %4 changes wait, sent again in %5 ms")
                  .arg(answer.errCode)
                  .arg(answer.errString)
                  .arg(answer.httpStatus)
                  .arg(m_changes.size())
                  .arg(m_resendTimer->remainingTime()));
}

void BoardChangeQueue::updateWaitingLong()
{
    bool waitingLong = false;
    if (m_changes.empty()) {
        m_waitingTimer->stop();
    } else {
        // The first change is the oldest: a newer record taking an add's place keeps its time.
        const qint64 waitedMs = m_clock.elapsed() - m_changes.front().queuedAtMs;
        waitingLong = waitedMs >= m_limits.waitingLongMs;
        if (!waitingLong)
            m_waitingTimer->start(int(m_limits.waitingLongMs - waitedMs));
    }
    if (waitingLong == m_waitingLong)
        return;
    m_waitingLong = waitingLong;
    if (waitingLong)
        TLOG_ERROR(QStringLiteral("board changes not kept for %1 ms: %2 wait")
                       .arg(m_limits.waitingLongMs)
                       .arg(m_changes.size()));
    else
        TLOG_KEY(QStringLiteral("the board changes that waited are kept"));
    emit sigWaitingLong(waitingLong);
}

void BoardChangeQueue::fetchStarted(const QObject *board)
{
    const auto fetches = m_boards.find(board);
    if (fetches != m_boards.end())
        ++fetches.value();
}

void BoardChangeQueue::fetchEnded(const QObject *board)
{
    const auto fetches = m_boards.find(board);
    if (fetches != m_boards.end() && fetches.value() > 0)
        --fetches.value();
    if (!isFetching())
        m_takenDuringFetch.clear();
}

WaitingShapes BoardChangeQueue::waitingShapes(const QString &fileId) const
{
    std::vector<const Change *> changes;
    for (const std::list<Change> *list : {&m_takenDuringFetch, &m_changes}) {
        for (const Change &change : *list) {
            if (change.fileId == fileId)
                changes.push_back(&change);
        }
    }
    std::sort(changes.begin(), changes.end(), [](const Change *a, const Change *b) { return a->seq < b->seq; });
    WaitingShapes waiting;
    QHash<QString, const Change *> latest; // the add that stands, by id
    for (const Change *change : changes) {
        for (const QString &id : change->ids) {
            waiting.ids.insert(id);
            if (change->isAdd)
                latest.insert(id, change);
            else
                latest.remove(id);
        }
    }
    for (const Change *change : changes) {
        if (change->isAdd && latest.value(change->ids.first()) == change)
            waiting.records << qMakePair(change->ids.first(), change->content);
    }
    return waiting;
}
