/*
 * Reports the end of a class to the services and repeats the report until it is taken or refused
 * for good, while m_kept keeps the end for a later run. Ends enter m_pending through request() and
 * takeUp(), send() marks them as awaiting an answer, and onResult() removes them or starts a
 * pause. A failure sets m_held, which stops sendWaiting(); after the pause onPauseOver() sends a
 * single report to try the services. The first report taken or refused for good lifts the hold in
 * servicesTookOne(), and the waiting ends follow.
 */
#include "classoverreport.h"

#include "http/tavrohttpproxy.h"
#include "log/tavrolog.h"
#include "session/sessioninfo.h"

#include <algorithm>

namespace {
// The type of a real-class-time report that ends the class.
constexpr int kClassOverType = 2;
} // namespace

ClassOverReport::ClassOverReport(TavroHttpProxy *proxy, int firstPauseMs, int longestPauseMs, QObject *parent,
                                 KeptClassEnds::Clock nowMs)
    : QObject(parent)
    , m_proxy(proxy)
    , m_kept(std::move(nowMs))
    , m_pause(firstPauseMs, longestPauseMs)
{
    m_pause.startOverAfterAttempt(); // the first report goes at once
    m_pauseTimer.setSingleShot(true);
    connect(&m_pauseTimer, &QTimer::timeout, this, &ClassOverReport::onPauseOver);
    // The proxy's signal also brings results of reports that were not made here, so onResult() has
    // to sort them by type and room.
    connect(m_proxy, &TavroHttpProxy::realtyClassTimeResult, this, &ClassOverReport::onResult);
}

ClassOverReport::~ClassOverReport()
{
    if (m_pending.empty())
        return;
    // What is on the disk once the writes so far are done, not what was asked.
    m_kept.flush();
    for (const auto &entry : m_pending) {
        const Pending &pending = entry.second;
        TLOG_ERROR(QStringLiteral("the end of the class of room %1 was not taken by the services while the client ran "
                                  "(%2 reports)%3")
                       .arg(pending.end.roomId)
                       .arg(pending.tries)
                       .arg(m_kept.isOnDisk(pending.end)
                                ? QStringLiteral("; kept for the next login of %1").arg(pending.end.userId)
                                : QStringLiteral("; it could not be kept on disk and is lost")));
    }
}

ClassOverReport::PendingMap::const_iterator ClassOverReport::find(const QString &roomId) const
{
    return std::find_if(m_pending.cbegin(), m_pending.cend(),
                        [&roomId](const PendingMap::value_type &entry) { return entry.second.end.roomId == roomId; });
}

int ClassOverReport::underWayCount() const
{
    return int(std::count_if(m_pending.cbegin(), m_pending.cend(),
                             [](const PendingMap::value_type &entry) { return entry.second.answerAwaited; }));
}

int ClassOverReport::pendingNotOnDiskCount() const
{
    return int(std::count_if(m_pending.cbegin(), m_pending.cend(), [this](const PendingMap::value_type &entry) {
        return !m_kept.isOnDisk(entry.second.end);
    }));
}

int ClassOverReport::tries(const QString &roomId) const
{
    const auto found = find(roomId);
    return found == m_pending.cend() ? 0 : found->second.tries;
}

QString ClassOverReport::noticeText() const
{
    if (m_pending.empty())
        return QString();
    // One failed entry is enough to change the text. The mark stays on an entry until it leaves
    // the map, so the text does not switch back while that entry is being sent again.
    const bool failed = std::any_of(m_pending.cbegin(), m_pending.cend(),
                                    [](const PendingMap::value_type &entry) { return entry.second.failed; });
    return failed ? QStringLiteral("下课请求尚未送达服务器，正在重试...")
                  : QStringLiteral("正在下课，等待服务器确认...");
}

void ClassOverReport::request(const QString &roomId, const QString &userId, std::optional<qint64> classSecondsLeft)
{
    if (roomId.isEmpty()) {
        TLOG_ERROR(QStringLiteral("class over asked for without a room: nothing to report"));
        return;
    }
    if (isPending(roomId)) {
        TLOG_INFO(QStringLiteral("the end of the class of room %1 is on its way already").arg(roomId));
        return;
    }
    // The end is passed to keep() by pointer and copied into the map only afterwards, so the
    // pending copy includes anything keep() writes into it. The time left is turned from seconds
    // into milliseconds, 90 becoming 90000; without a value the field keeps its default.
    KeptClassEnds::End end;
    end.userId = userId;
    end.roomId = roomId;
    if (classSecondsLeft)
        end.classLeftMs = *classSecondsLeft * 1000;
    std::vector<KeptClassEnds::End> dropped;
    m_kept.keep(&end, &dropped);
    add(end);
    drop(dropped);
    // Asked for by the person now, not a report asked again: it goes even
    // while the others wait for their pause.
    if (underWayCount() < kMostUnderWay)
        send(m_pending.rbegin()->second);
    emit sigPendingChanged();
}

void ClassOverReport::takeUp(const QString &userId)
{
    const std::vector<KeptClassEnds::End> ends = m_kept.takeUp(userId);
    if (ends.empty())
        return;
    TLOG_KEY(QStringLiteral("%1 class ends asked for by %2 in an earlier run are reported again")
                 .arg(ends.size())
                 .arg(userId));
    for (const KeptClassEnds::End &end : ends) {
        // The room decides. With no pending entry the end is added; if the entry is this very end,
        // with the same key and account, nothing happens; if it is another end for the same room,
        // the kept one is removed, so that the room is reported once.
        const auto same = find(end.roomId);
        if (same == m_pending.cend()) {
            add(end);
        } else if (same->second.end.key != end.key || same->second.end.userId != end.userId) {
            // Asked for again in this run before the login: kept twice.
            TLOG_INFO(QStringLiteral("the end of the class of room %1 is on its way already").arg(end.roomId));
            m_kept.remove(end);
        }
    }
    sendWaiting();
    emit sigPendingChanged();
}

void ClassOverReport::add(const KeptClassEnds::End &end)
{
    // The rising number is the map's key, so walking the map goes from the end added first to the
    // newest, and rbegin() in request() is the one just added.
    Pending pending;
    pending.end = end;
    m_pending.emplace(m_nextOrder++, pending);
}

void ClassOverReport::drop(const std::vector<KeptClassEnds::End> &dropped)
{
    // Key and account are compared together, since a match on the key alone does not identify an
    // end here. An end that is not pending is passed over.
    for (const KeptClassEnds::End &end : dropped) {
        const auto found = std::find_if(m_pending.cbegin(), m_pending.cend(), [&end](const PendingMap::value_type &e) {
            return e.second.end.key == end.key && e.second.end.userId == end.userId;
        });
        if (found != m_pending.cend())
            m_pending.erase(found);
    }
}

void ClassOverReport::setAsideTooOld()
{
    bool gone = false;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        // An end whose answer is still awaited stays, however old, because onResult() must find
        // its entry when the answer comes.
        if (!it->second.answerAwaited && m_kept.setAsideIfTooOld(it->second.end)) {
            it = m_pending.erase(it);
            gone = true;
        } else {
            ++it;
        }
    }
    if (gone)
        emit sigPendingChanged();
}

void ClassOverReport::sendWaiting()
{
    // Comes before the check of the hold, so ends that are too old leave even while nothing may be
    // sent.
    setAsideTooOld();
    if (m_held)
        return;
    // Counted once and then carried along in the loop. With one report under way, at most
    // kMostUnderWay - 1 more are sent, the oldest entries first.
    int underWay = underWayCount();
    for (auto it = m_pending.begin(); it != m_pending.end() && underWay < kMostUnderWay; ++it) {
        if (it->second.answerAwaited)
            continue;
        send(it->second);
        ++underWay;
    }
}

void ClassOverReport::send(Pending &pending)
{
    // The entry is brought up to date before the proxy is called, so a result delivered during the
    // call would already find it awaiting an answer.
    ++pending.tries;
    pending.answerAwaited = true;
    // A running count of sends, not a time: of entries with 4, 7 and 5, the one with 4 was sent
    // longest ago and is the next choice of onPauseOver().
    pending.lastSent = ++m_sends;
    TLOG_KEY(QStringLiteral("request class over failed, retry times: %1").arg(pending.tries));
    // Not the session's account: an end kept from an earlier run goes at a
    // login, before any room entry names one.
    m_proxy->requestRealtyClassTime(kClassOverType, SessionData::TeacherRole, pending.end.roomId, pending.end.userId);
}

void ClassOverReport::onPauseOver()
{
    setAsideTooOld();
    // The end reported longest ago: one the services keep refusing for now
    // does not hold the others back.
    Pending *next = nullptr;
    for (auto &entry : m_pending) {
        if (!entry.second.answerAwaited && (!next || entry.second.lastSent < next->lastSent))
            next = &entry.second;
    }
    // Just one report goes out and m_held stays set. If it fails, onResult() starts the next
    // pause; if it is answered for good, the others are released.
    if (next)
        send(*next);
}

void ClassOverReport::servicesTookOne()
{
    // The hold has to be lifted before sendWaiting(), which would otherwise return without
    // sending. Stopping the timer keeps the old pause from sending one more report later.
    m_pauseTimer.stop();
    m_held = false;
    m_pause.startOverAfterAttempt();
    sendWaiting();
}

void ClassOverReport::onResult(bool succeeded, int type, const QString &roomId, bool refused)
{
    if (type != kClassOverType) {
        // The class window's own report, taken: the services are back.
        if (succeeded && m_held) {
            TLOG_INFO(QStringLiteral("the services took a report of the class's time: the ends waiting go now"));
            servicesTookOne();
        }
        return;
    }
    // Only an entry that awaits an answer counts, so a result for a room with no report under way
    // changes nothing.
    const auto found = std::find_if(m_pending.begin(), m_pending.end(), [&roomId](const PendingMap::value_type &e) {
        return e.second.end.roomId == roomId && e.second.answerAwaited;
    });
    if (found == m_pending.end())
        return;
    Pending &pending = found->second;
    pending.answerAwaited = false;
    if (succeeded || refused) {
        // A copy, because the erase below destroys the entry that pending refers to, and the
        // number of tries is still needed for the log.
        const Pending done = pending;
        m_kept.remove(done.end);
        m_pending.erase(found);
        if (succeeded) {
            TLOG_KEY(QStringLiteral("request class over succeed."));
            emit sigTaken(roomId);
        } else {
            TLOG_ERROR(QStringLiteral("request class over of room %1 refused by the service for good after %2 "
                                      "reports; not asked again")
                           .arg(roomId)
                           .arg(done.tries));
            emit sigRefused(roomId);
        }
        emit sigPendingChanged();
        // A lasting refusal is an answer too: the services are there.
        servicesTookOne();
        return;
    }
    // Listeners are told only of an entry's first failure, since later ones do not change what
    // noticeText() returns.
    const bool firstFailure = !pending.failed;
    pending.failed = true;
    // A running timer means that this round has its pause already. If three reports fail together,
    // m_pause.next() is called once, so the pause moves on by one step and not by three.
    if (m_pauseTimer.isActive()) {
        // Another report of the same round failed first: one pause for all.
        TLOG_WARN(QStringLiteral("request class over of room %1 not taken (report %2); asked again after the pause")
                      .arg(roomId)
                      .arg(pending.tries));
    } else {
        m_held = true;
        const int pauseMs = m_pause.next();
        TLOG_WARN(QStringLiteral("request class over of room %1 not taken (report %2); asked again in %3 ms")
                      .arg(roomId)
                      .arg(pending.tries)
                      .arg(pauseMs));
        m_pauseTimer.start(pauseMs);
    }
    if (firstFailure)
        emit sigPendingChanged();
}
