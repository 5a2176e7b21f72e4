/*
 * Decides from the services' status replies, the clock's ticks and the peer's commands whether the
 * lesson runs, is overdue or is over, and has the host window show it. A status reply sets the
 * elapsed and total seconds and starts or ends the clock; each tick then moves the elapsed time on
 * towards the end notice, the grace period and the forced end. Teacher and student share the code
 * but part at isTeacher(): the teacher reports the start and sends the state, the student asks for
 * it. Whatever must still reach the peer has to be sent before leaveChannels(), after which send()
 * drops everything.
 */
#include "classlifecycle.h"

#include "classclock.h"
#include "classroomhost.h"
#include "http/servicesclock.h"
#include "http/tavrohttpproxy.h"
#include "irequestcoursestate.h"
#include "log/tavrolog.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "util/screenscale.h"
#include "videoenginebase.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTime>
#include <QTimer>

#include <limits>
#include <utility>

namespace {

QString openOrClose(bool open)
{
    return open ? QStringLiteral("open") : QStringLiteral("close");
}

// Narrows a 64-bit sum of seconds without wrapping: a start date far from the planned one gives
// the nearest int limit.
int clampedToInt(qint64 value)
{
    return int(qBound<qint64>(std::numeric_limits<int>::min(), value, std::numeric_limits<int>::max()));
}

} // namespace

ClassLifecycle::ClassLifecycle(Collaborators collaborators, Timings timings, QObject *parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators))
    , m_timings(timings)
    , m_endWatch(new QTimer(this))
    , m_endWatchPause(timings.endWatchFirstMs, timings.endWatchLongestMs)
{
    // Single shot, because askForTheEnd() arms the next, longer pause itself.
    m_endWatch->setSingleShot(true);
    connect(m_endWatch, &QTimer::timeout, this, &ClassLifecycle::askForTheEnd);
    if (TavroHttpProxy *proxy = m_collaborators.proxy) {
        connect(proxy, &TavroHttpProxy::classStatus, this, &ClassLifecycle::onClassLiveStatus);
        // The role is read here once, so the session must already hold it. A student's window also
        // sends this request, but does not listen for the answer.
        if (isTeacher())
            connect(proxy, &TavroHttpProxy::realtyClassTimeResult, this, &ClassLifecycle::onRealtyClassTimeResult);
    }
}

ClassLifecycle::~ClassLifecycle()
{
    // The clock is a child and is deleted in QObject's destructor, when this class's members are
    // already gone; no tick may reach them.
    if (m_clock)
        disconnect(m_clock, nullptr, this, nullptr);
}

SessionData *ClassLifecycle::session() const
{
    // Spares the callers a null check. The record is shared and static, so what is written to it
    // without a session stays there.
    static SessionData none;
    SessionData *data = m_collaborators.session ? m_collaborators.session->data() : nullptr;
    return data ? data : &none;
}

bool ClassLifecycle::isTeacher() const
{
    return session()->isTeacher();
}

bool ClassLifecycle::isClockRunning() const
{
    return m_clock && m_clock->isRunning();
}

void ClassLifecycle::send(int moduleCode, int actionCode, const QString &payload)
{
    if (m_channelsLeft)
        return;
    if (m_collaborators.send)
        m_collaborators.send(moduleCode, actionCode, payload);
}

void ClassLifecycle::requestClassLiveStatus()
{
    TLOG_KEY(QStringLiteral("Access"));
    if (m_collaborators.proxy)
        m_collaborators.proxy->requestClassStatus(session()->roomId, -1, -1);
}

void ClassLifecycle::onClassLiveStatus(const QString &roomId, const QDateTime &start, const QDateTime &end, int status,
                                       int duration)
{
    Q_UNUSED(end)
    SessionData *data = session();
    // A reply about another room must not touch this class's clock or status.
    if (roomId != data->roomId)
        return;
    // Both values at -1 mark a failed read. The clock and the durations stay as they were, and the
    // popup offers the retry.
    if (status == -1 && duration == -1) {
        TLOG_ERROR(QStringLiteral("class live status could not be read, room: %1").arg(roomId));
        showStatusFailure();
        return;
    }
    dismissStatusFailure();
    // A class not yet started is reported by the teacher. A successful report asks for the status
    // again, so this method runs a second time with the new status.
    if (status == 0 && isTeacher())
        reportClassStart();
    if (!isTeacher() && m_collaborators.proxy)
        m_collaborators.proxy->requestRealtyClassTime(1, SessionData::StudentRole);

    m_classStartTime = start;
    m_curDuration = duration;
    // Seconds from the real start to the planned end: an offset of 300 between the two starts and
    // a planned 3600 give 3900.
    m_totalDuration = clampedToInt(ServicesClock::secondsBetween(start, data->startTime) + data->classDuration);
    noteTimeLeft();
    TLOG_KEY(
        QStringLiteral("ClassLiveStatus response successed, status: %1, start: %4, duration: %2, totalDuration: %3")
            .arg(status)
            .arg(duration)
            .arg(m_totalDuration)
            .arg(start.toString(QStringLiteral("hh:mm:ss"))));
    // A student told now that the class it ran is over may never hear the
    // teacher's command (sent while its links were down): it is told here.
    const bool endedWhileHere = status == 2 && data->classStatus == 1 && !isTeacher();
    // A teacher's window that never saw the class run has nothing of it to show.
    const bool endedBeforeEntry = status == 2 && data->classStatus != 1 && !m_notOverRead && isTeacher();
    // Both flags above look at the status before this reply, so it may be overwritten only after
    // them; endWatchWanted() further down needs the new one.
    if (!endedBeforeEntry)
        m_collaborators.host->initPushCardWidget();
    data->classStatus = status;
    // The exchange lets this block run for the first reply other than 2 and for no later one; a
    // reply of 2 leaves m_notOverRead untouched. A document sync held back by
    // syncRemoteStatusOnceKnown() goes out here.
    if (status != 2 && !std::exchange(m_notOverRead, true)) {
        if (std::exchange(m_remoteSyncOwed, false))
            syncRemoteStatus();
        if (isTeacher())
            showClassroomOnceReady();
    }

    if (status == 1) {
        // Harmless on a repeated status 1: the clock is made once, and the reply has already
        // corrected the elapsed seconds.
        startClock();
        // Nobody says the teacher is here: this very reply was the first ask.
        if (endWatchWanted() && !m_endWatch->isActive())
            watchForTheEnd(false);
    } else if (status == 2) {
        onClassTimeout();
        if (endedWhileHere)
            ClassStop();
        // Must come before the text is set, since clockText() takes its ending from m_classOver.
        // The text uses the reply's duration, because onClassTimeout() has added a second to
        // m_curDuration.
        endClock();
        m_collaborators.host->setClassTimeText(clockText(duration));
        if (endedBeforeEntry)
            refuseTheEndedClass();
    }
}

void ClassLifecycle::refuseTheEndedClass()
{
    TLOG_KEY(QStringLiteral("the class of room %1 was over before this window entered it: it leaves the class")
                 .arg(session()->roomId));
    // The sync that waited for a running class is given up, and the channels are left before the
    // notice opens, so nothing is sent while it is shown.
    m_remoteSyncOwed = false;
    leaveChannels();
    showLeavingNotice(QStringLiteral("下课"), QStringLiteral("本节课程已结束，无法再进入课堂"));
}

// The close button is hidden and there is no cancel action, so the popup's one action is onQuit().
// The popup is returned for callers that must know whether it is still shown.
QObject *ClassLifecycle::showLeavingNotice(const QString &title, const QString &text)
{
    ClassroomHost::Popup popup;
    popup.title = title;
    popup.text = text;
    popup.okText = QStringLiteral("确定");
    popup.closeButtonHidden = true;
    popup.coversClassroom = true;
    return m_collaborators.host->showPopup(
        popup, [this] { onQuit(); }, nullptr);
}

void ClassLifecycle::showStatusFailure()
{
    // One question at a time: a second failure keeps the one shown.
    if (m_statusFailure)
        return;
    ClassroomHost::Popup popup;
    popup.title = QStringLiteral("失败");
    popup.text = QStringLiteral("网络开小差，获取课程状态失败！");
    popup.okText = QStringLiteral("再试一次");
    popup.cancelText = QStringLiteral("直接退出");
    popup.closeButtonHidden = true;
    popup.coversClassroom = true;
    // The QPointer turns null when the popup is destroyed, which lets a later failure show a new
    // one.
    m_statusFailure = m_collaborators.host->showPopup(
        popup, [this] { requestClassLiveStatus(); }, [this] { onQuit(); });
}

void ClassLifecycle::dismissStatusFailure()
{
    if (!m_statusFailure)
        return;
    TLOG_INFO(QStringLiteral("class live status read again: its failure popup goes"));
    m_statusFailure->deleteLater();
    // Cleared at once, as deleteLater() frees the popup only back in the event loop; a failure
    // before that must be able to open its own.
    m_statusFailure = nullptr;
}

// Bounds the retries. Calls 1 to 3 send the report, and the fourth shows the notice and logs 3
// refusals. The count is not reset, so it also ends a round in which reports succeed but the
// status keeps coming back as 0.
void ClassLifecycle::reportClassStart()
{
    ++m_startReportCount;
    if (m_startReportCount <= 3) {
        if (m_collaborators.proxy)
            m_collaborators.proxy->requestRealtyClassTime(1, SessionData::TeacherRole);
        return;
    }
    TLOG_ERROR(QStringLiteral("class start report refused %1 times").arg(m_startReportCount - 1));
    showLeavingNotice(QStringLiteral("失败"), QStringLiteral("该课程无法进行，请稍后重试或联系教务查询！"));
}

void ClassLifecycle::onRealtyClassTimeResult(bool succeeded, int type)
{
    // The class-over report of the lobby shares this answer; only the start
    // report's is ours.
    if (type != 1)
        return;
    // A refusal reports again without a pause; the count in reportClassStart() is what ends this.
    if (!succeeded) {
        reportClassStart();
        return;
    }
    requestClassLiveStatus();
    send(48, 16);
}

// Does nothing once a clock exists or the class is over, so a late status 1 cannot bring an ended
// class back to life. m_clock is not cleared after a stop, which is why hasClock() stays true.
void ClassLifecycle::startClock()
{
    if (m_clock || m_classOver)
        return;
    m_clock = new ClassClock(m_timings.tickIntervalMs, this);
    connect(m_clock, &ClassClock::sigTick, this, &ClassLifecycle::onClassTimeout);
    m_clock->start();
}

void ClassLifecycle::stopClock()
{
    if (m_clock)
        m_clock->stop();
}

// Final, unlike stopClock(): m_classOver is not reset anywhere, and it keeps startClock() and the
// watch for the end from starting again. Calling it twice does no harm, which the several ways to
// the end rely on.
void ClassLifecycle::endClock()
{
    m_classOver = true;
    m_endWatch->stop();
    stopClock();
}

// Formats the seconds as a time of day, so 3725 gives 01:02:05 and the count starts again from
// zero after 24 hours.
QString ClassLifecycle::clockText(int seconds) const
{
    return QTime(0, 0, 0).addSecs(seconds).toString(QStringLiteral("hh:mm:ss"))
        + (m_classOver ? QStringLiteral(" 已下课") : QStringLiteral(" 上课中"));
}

void ClassLifecycle::noteTimeLeft()
{
    SessionData *data = session();
    // With a total of 3600 and 600 elapsed, 3600 + 1800 - 600 = 4800 seconds are left. The sum is
    // 64-bit because the total may already sit at the int limit. Without a planned duration there
    // is no end to count to, and the value is reset.
    if (data->classDuration > 0)
        data->classSecondsLeft = qint64(m_totalDuration) + kGraceSeconds - m_curDuration;
    else
        data->classSecondsLeft.reset();
}

// One second of class: run by each tick, and once more when a reply says that the class is over.
// With a total of 3600, second 3600 shows the notice, 3601 emits 1799 remaining, and 5400 leaves 0
// and forces the end. Without a planned duration just the displayed time moves on.
void ClassLifecycle::onClassTimeout()
{
    if (m_curDuration < std::numeric_limits<int>::max())
        ++m_curDuration;
    noteTimeLeft();
    if (session()->classDuration > 0) {
        if (m_curDuration == m_totalDuration) {
            TLOG_KEY(QStringLiteral("time to complete class, total duration: %1").arg(m_totalDuration));
            m_collaborators.host->adjustToolBarPos(false, true);
            m_collaborators.host->showNotice(isTeacher()
                                                 ? QStringLiteral("已到下课时间\n该教室将为您延续30min后解散")
                                                 : QStringLiteral("已到下课时间\n该教室在老师确认下课或者30min后解散"),
                                             m_timings.endNoticeMs);
        } else if (m_curDuration > m_totalDuration) {
            const qint64 remaining = qint64(m_totalDuration) + kGraceSeconds - m_curDuration;
            if (remaining > 0) {
                m_remainSec = int(remaining);
                emit sigRemainSec(m_remainSec);
            } else {
                TLOG_KEY(QStringLiteral("forcibly complete class, total duration: %1").arg(m_curDuration));
                // Stops the clock before the popup opens; ticks already queued are dropped with
                // it, so they cannot force the end again.
                endClock();
                showForcedEndPopup();
            }
        }
    }
    // Set last, so that a forced end in this same tick already shows as over.
    m_collaborators.host->setClassTimeText(clockText(m_curDuration));
}

void ClassLifecycle::showForcedEndPopup()
{
    const QString span = QStringLiteral("<span style=\" font-family:%1; font-size:%2px; color:%3;\">%4</span>");
    const QString font = QStringLiteral("Microsoft YaHei");
    const QString size = QString::number(dpiScaledWidth(13));
    const auto part = [&](const QString &colour, const QString &text) {
        return span.arg(font, size, colour, text);
    };
    const QString dark = QStringLiteral("#FF222222");
    ClassroomHost::Popup popup;
    popup.kind = ClassroomHost::Popup::Image;
    popup.title = QStringLiteral("退出");
    popup.okText = QStringLiteral("直接退出");
    popup.closeButtonHidden = true;
    popup.imagePath = QStringLiteral(":/images/timeout.png");
    // The popup's text names the same ten seconds; the two must be changed together.
    popup.countdownSeconds = 10;
    popup.text
        = QStringLiteral("<html><head/><body><p align=\"center\">%1</p><p align=\"center\">%2%3%4</p></body></html>")
              .arg(part(dark,
                        isTeacher() ? QStringLiteral("学生接下来还有其他课程哦~")
                                    : QStringLiteral("老师接下来还有其他课程哦~")),
                   part(dark, QStringLiteral("该教室将在")), part(QStringLiteral("#FF4645FF"), QStringLiteral("10s")),
                   part(dark, QStringLiteral("后自动解散，请退出教室")));
    // The teacher's button ends the class for both sides, while the student's goes to ClassStop(),
    // which shows the class-over notice before the window is left.
    if (isTeacher())
        m_collaborators.host->showPopup(
            popup, [this] { teacherEndsClass(); }, nullptr);
    else
        m_collaborators.host->showPopup(
            popup, [this] { ClassStop(); }, nullptr);
}

void ClassLifecycle::teacherEndsClass()
{
    // Emitted first, because onClassOver() finishes by closing the window.
    emit sigClassOver();
    onClassOver(true);
}

void ClassLifecycle::ClassStart()
{
    TLOG_KEY(QStringLiteral("Access ClassStart"));
    // The command itself starts nothing: the student reads the status anew, and that reply starts
    // the clock with the services' duration.
    if (!isTeacher())
        requestClassLiveStatus();
}

// The student's end of class, reached from the peer's command, a status reply, the course-state
// answer and the forced-end popup. The teacher's window ignores it, as it ends through
// onClassOver().
void ClassLifecycle::ClassStop()
{
    TLOG_KEY(QStringLiteral("Access ClassStop"));
    if (isTeacher())
        return;
    // The teacher's command and the services' status may both tell of the
    // one end: it is told once.
    if (m_classStopPopup)
        return;
    // The clock under the class-over popup no longer says the class runs.
    const bool clockShown = m_clock != nullptr;
    // Ends the clock before the text is made, so that the title says over. Without a clock no
    // running time was counted here, and the text is left alone.
    endClock();
    if (clockShown)
        m_collaborators.host->setClassTimeText(clockText(m_curDuration));
    const QString text = session()->isLiveClass() ? QStringLiteral("本节课程已结束，你可以在网页上收看课程回放")
                                                  : QStringLiteral("课程已结束，请退出教室");
    m_classStopPopup = showLeavingNotice(QStringLiteral("下课"), text);
    TLOG_KEY(QStringLiteral("the class is over: %1").arg(text));
    removeRoomFolder(session()->userId, session()->roomId);
}

void ClassLifecycle::SwtichMiniBoard(QString command)
{
    TLOG_KEY(QStringLiteral("command:%1").arg(command));
    // Any word other than "open" closes the board.
    session()->miniBoardOpen = command == QLatin1String("open");
    m_collaborators.host->applyMiniBoardOpen(session()->miniBoardOpen);
}

void ClassLifecycle::RequestMiniBoardStatus()
{
    TLOG_KEY(QStringLiteral("Access RequestMiniBoardStatus"));
    send(48, 32, openOrClose(session()->miniBoardOpen));
}

void ClassLifecycle::SwtichOperation(QString command)
{
    TLOG_KEY(QStringLiteral("command:%1").arg(command));
    // Here just "close" locks, and any other word unlocks.
    session()->operationLocked = command == QLatin1String("close");
    m_collaborators.host->applyOperationLock(session()->operationLocked);
}

void ClassLifecycle::RequestOperationStatus()
{
    TLOG_KEY(QStringLiteral("Access RequestOperationStatus"));
    // The flag says locked while the command says open, hence the negation.
    send(48, 34, openOrClose(!session()->operationLocked));
}

bool ClassLifecycle::removeRoomFolder(const QString &userId, const QString &roomId)
{
    // The helper makes the room id one folder name inside the user's folder
    // ("..", "." and separators cannot climb out) and names none for an
    // empty id; the check below keeps it that way.
    const QString folder = QDir::cleanPath(userRoomDir(appDataDir(), userId, roomId));
    // Both paths are cleaned, so they can be compared as text. The slash added in the check
    // matters: without it, a folder under User/70 would pass as inside User/7.
    const QString userFolder
        = QDir::cleanPath(QStringLiteral("%1/User/%2").arg(appDataDir(), SessionInfo::safeFolderName(userId)));
    if (roomId.isEmpty() || !folder.startsWith(userFolder + QLatin1Char('/'))) {
        TLOG_WARN(QStringLiteral("no room folder to remove for room id \"%1\"").arg(roomId));
        return false;
    }
    // A folder that was not there also returns false, so false does not always mean that files
    // were left behind.
    if (!QFileInfo(folder).isDir()) {
        TLOG_INFO(QStringLiteral("room folder %1 of room id \"%2\" does not exist").arg(folder, roomId));
        return false;
    }
    const bool removed = QDir(folder).removeRecursively();
    if (removed)
        TLOG_INFO(QStringLiteral("room folder %1 removed").arg(folder));
    else
        TLOG_WARN(QStringLiteral("room folder %1 could not be removed completely").arg(folder));
    return removed;
}

void ClassLifecycle::onButtonCloseClicked()
{
    TLOG_ACTION(QStringLiteral("Click Close Button from MainWindow"));
    ClassroomHost::Popup popup;
    popup.title = QStringLiteral("退出");
    // The teacher's second button also leaves, through onClassOver(false): no class-over command
    // is sent and the room folder stays, so the class can go on. The student's first button just
    // quits, and the second does nothing.
    if (isTeacher()) {
        popup.text = QStringLiteral("点击确认下课，则解散教室并上传课程回放");
        popup.okText = QStringLiteral("确认下课");
        popup.cancelText = QStringLiteral("暂时退出");
        m_collaborators.host->showPopup(
            popup, [this] { teacherEndsClass(); }, [this] { onClassOver(false); });
    } else {
        popup.text = QStringLiteral("您即将离开教室，老师确认下课前可重新进入");
        popup.okText = QStringLiteral("暂时离开");
        popup.cancelText = QStringLiteral("留在教室");
        m_collaborators.host->showPopup(
            popup, [this] { onQuit(); }, [] {});
    }
}

// The order matters: the command goes out while the channel is still joined, and onQuit() comes
// last because it leaves the channel and closes the window. The wait blocks the GUI thread, so it
// has to stay short. With bOver false the peer is told nothing and the room folder is kept.
void ClassLifecycle::onClassOver(bool bOver)
{
    TLOG_ACTION(QStringLiteral("class Over"));
    stopClock();
    if (bOver)
        send(48, 17);
    // The class-over command leaves on its own thread; give it its moment
    // before the channel is left.
    if (m_timings.classOverWaitMs > 0)
        QThread::msleep(ulong(m_timings.classOverWaitMs));
    if (bOver)
        removeRoomFolder(session()->userId, session()->roomId);
    emit sigUploadRecord(bOver);
    if (m_collaborators.stopRealtimeReport)
        m_collaborators.stopRealtimeReport();
    onQuit();
}

void ClassLifecycle::onQuit()
{
    TLOG_KEY(QStringLiteral("Access MainWindow::onQuit"));
    // Does nothing when a refused class has already left its channels.
    leaveChannels();
    session()->miniBoardOpen = false;
    m_collaborators.host->closeWindow();
}

void ClassLifecycle::leaveChannels()
{
    // The flag is set even without an engine, so send() falls silent in either case. Later calls
    // return here, and the engine leaves and logs out once.
    if (std::exchange(m_channelsLeft, true))
        return;
    if (VideoEngineBase *engine = m_collaborators.engine) {
        // The window and its video widgets are taken from the engine before it leaves, as they go
        // when the window closes.
        engine->setOwnerWindow(nullptr);
        engine->setVideoWidgets(nullptr, nullptr);
        engine->leaveRoom();
        engine->logout();
    }
}

void ClassLifecycle::showExitPopup(const QString &text, bool reload)
{
    TLOG_KEY(QStringLiteral("exit popup: %1").arg(text));
    ClassroomHost::Popup popup;
    popup.text = text;
    popup.okText = QStringLiteral("确定");
    // A reload leaves no way round the button, whose action emits sigReload() and runs the whole
    // leaving sequence; otherwise the button just quits.
    popup.closeButtonHidden = reload;
    if (reload) {
        m_collaborators.host->showPopup(
            popup,
            [this] {
                // Before the window closes: the lobby lets go of a closing
                // window's signals, and the reload would be lost.
                emit sigReload();
                onClassOver(false);
            },
            nullptr);
    } else {
        m_collaborators.host->showPopup(
            popup, [this] { onQuit(); }, nullptr);
    }
}

void ClassLifecycle::showLoadingPopup(const QString &text, bool show)
{
    m_collaborators.host->showLoadingPopup(text, show);
}

void ClassLifecycle::onReadyStep()
{
    // Capped, because each signalling login counts a step and classroomReady() compares with
    // exactly 2.
    m_readySteps = qMin(m_readySteps + 1, 2);
    showClassroomOnceReady();
}

void ClassLifecycle::showPreparingCover()
{
    showLoadingPopup(QStringLiteral("正在为您准备课程内容，请稍候"), true);
}

bool ClassLifecycle::classroomReady() const
{
    // A teacher's window whose class was over before it entered shows
    // nothing of the class: it is refused under the cover.
    return m_readySteps == 2 && (!isTeacher() || m_notOverRead);
}

void ClassLifecycle::showClassroomOnceReady()
{
    // Lost meanwhile: the cover says so until the connection is back.
    if (!m_connectionLost && classroomReady())
        showLoadingPopup(QString(), false);
}

void ClassLifecycle::onSignallingLogin()
{
    // Counted before the status is asked for. With this as the timer's context below, the delayed
    // sync is dropped if the object is destroyed first.
    onReadyStep();
    requestClassLiveStatus();
    send(80, 3);
    send(48, 35);
    syncRemoteStatusOnceKnown();
    QTimer::singleShot(m_timings.restoreSyncDelayMs, this, &ClassLifecycle::syncMiniboardOpenStatus);
    if (m_collaborators.startRealtimeReport)
        m_collaborators.startRealtimeReport();
}

void ClassLifecycle::slotCourseState(bool bSuccess, const QString &courID, int state)
{
    TLOG_KEY(QStringLiteral("success:%1 courID:%2 state:%3").arg(bSuccess).arg(courID).arg(state));
    // A failed query or any other state changes nothing; a running watch asks again after its
    // pause.
    if (bSuccess && state == 2)
        ClassStop();
}

void ClassLifecycle::slotNetworkDown()
{
    TLOG_WARN(QStringLiteral("the connection to the class is lost; reconnecting"));
    // Set before anything else, since endWatchWanted() and showClassroomOnceReady() both hold back
    // while it is true.
    m_connectionLost = true;
    // Back in the channel, the teacher is known there only once the channel
    // says so again.
    m_peerHere = false;
    // What the peer sends meanwhile does not reach this side.
    m_collaborators.host->linkLostOnBoards();
    m_endWatch->stop();
    m_collaborators.host->showConnectionLost(true);
    showLoadingPopup(QStringLiteral("与服务器连接中断，正在尝试重新连接教室，请稍候..."), true);
}

void ClassLifecycle::slotNetworkRestore()
{
    TLOG_KEY(QStringLiteral("Access"));
    // Must be cleared before endWatchWanted() is asked below, which is false for a lost
    // connection.
    m_connectionLost = false;
    // A status that could not be read while the class was away is asked
    // for again now, without waiting for a click on the popup's retry.
    if (m_statusFailure)
        requestClassLiveStatus();
    m_collaborators.host->reSyncBoards();
    send(96, 1);
    send(80, 3);
    syncOperationLockStatus();
    // slotNetworkDown() forgot the teacher's presence, so a student whose class was running asks
    // at once and keeps asking until the teacher is seen. A student in any other state asks a
    // single time.
    if (endWatchWanted())
        watchForTheEnd(true);
    else if (!isTeacher())
        askCourseState();
    syncRemoteStatusOnceKnown();
    QTimer::singleShot(m_timings.restoreSyncDelayMs, this, [this] {
        syncMiniboardOpenStatus();
        // Lost again meanwhile: the window keeps saying so.
        if (m_connectionLost)
            return;
        // Back before the classroom was ready (a teacher's before a status
        // said the class is not over): its cover stays until it is.
        if (classroomReady())
            showLoadingPopup(QString(), false);
        else
            showPreparingCover();
        m_collaborators.host->showConnectionLost(false);
    });
}

void ClassLifecycle::askCourseState()
{
    // The query is kept for later asks, and its answer comes to slotCourseState(). If the factory
    // is absent or gives null, nothing is asked now and the next call tries again.
    if (!m_courseStateQuery && m_collaborators.makeCourseStateQuery) {
        m_courseStateQuery = m_collaborators.makeCourseStateQuery(this);
        if (m_courseStateQuery)
            connect(m_courseStateQuery, &IRequestCourseState::sigCourseState, this, &ClassLifecycle::slotCourseState);
    }
    if (m_courseStateQuery)
        m_courseStateQuery->request(session()->roomId);
}

bool ClassLifecycle::isWatchingForTheEnd() const
{
    return m_endWatch->isActive();
}

bool ClassLifecycle::endWatchWanted() const
{
    return !isTeacher() && !m_classOver && !m_peerHere && !m_connectionLost && session()->classStatus == 1;
}

// The pause is set back on each new watch, so an earlier long wait does not slow this one. Both
// branches end with the timer armed as long as the watch is still wanted.
void ClassLifecycle::watchForTheEnd(bool askNow)
{
    m_endWatchPause.startOverAfterAttempt();
    if (askNow)
        askForTheEnd();
    else
        m_endWatch->start(m_endWatchPause.next());
}

void ClassLifecycle::askForTheEnd()
{
    // Checked again on each timeout, as the class may have ended or the teacher returned since the
    // timer was armed. Returning without arming it is what ends the chain.
    if (!endWatchWanted())
        return;
    TLOG_KEY(QStringLiteral("the class runs without the teacher in it: asking whether it is over"));
    askCourseState();
    m_endWatch->start(m_endWatchPause.next());
}

void ClassLifecycle::onPeerPresence(bool here)
{
    if (here)
        m_collaborators.host->peerBackOnBoards();
    else
        m_collaborators.host->settlePeerOnBoards();
    // The boards are told on both sides; what follows matters to the student alone, who waits for
    // the teacher's class-over command.
    if (isTeacher())
        return;
    if (here != m_peerHere)
        TLOG_INFO(here ? QStringLiteral("the teacher is in the class's channel")
                       : QStringLiteral("the teacher left the class's channel"));
    m_peerHere = here;
    if (here)
        m_endWatch->stop();
    else if (endWatchWanted() && !m_endWatch->isActive())
        watchForTheEnd(true);
}

// The teacher's state is the one that counts: the teacher sends it, the student sends a request
// without payload.
void ClassLifecycle::syncMiniboardOpenStatus()
{
    TLOG_KEY(QStringLiteral("Access syncMiniboardOpenStatus"));
    if (isTeacher())
        send(48, 32, openOrClose(session()->miniBoardOpen));
    else
        send(48, 33);
}

void ClassLifecycle::syncOperationLockStatus()
{
    TLOG_KEY(QStringLiteral("Access syncOperationLockStatus"));
    if (isTeacher())
        send(48, 34, openOrClose(!session()->operationLocked));
    else
        send(48, 35);
}

// The teacher's debt is paid by the first reply that says the class is not over, and cancelled
// when the window is refused.
void ClassLifecycle::syncRemoteStatusOnceKnown()
{
    // The student only asks the teacher for the teacher's.
    if (!isTeacher() || m_notOverRead)
        syncRemoteStatus();
    else
        m_remoteSyncOwed = true;
}

void ClassLifecycle::syncRemoteStatus()
{
    TLOG_KEY(QStringLiteral("Access syncRemoteStatus"));
    m_collaborators.host->syncRemoteDocument(isTeacher());
}
