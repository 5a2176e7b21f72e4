#include "recordingflow.h"

#include "classroomparts.h"
#include "log/tavrolog.h"
#include "recordroomview.h"
#include "session/sessioninfo.h"
#include "videorecordedmanager.h"
#include "zorviobscontroller.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTime>
#include <QTimer>

namespace {

constexpr qint64 secondsPerDay = 24 * 60 * 60;

// The room whose recorder failure notice is open: one notice for the whole
// process, and it goes with its room however that room ends.
QPointer<RecordingFlow> &roomWithFailureNotice()
{
    static QPointer<RecordingFlow> room;
    return room;
}

} // namespace

RecordingFlow::RecordingFlow(const Parts &parts, QObject *parent)
    : QObject(parent)
    , m_view(parts.view)
    , m_recorder(parts.recorder ? parts.recorder : ZorviOBSController::instance())
    , m_store(parts.store ? parts.store : VideoRecordedManager::instance())
    , m_session(parts.session ? parts.session : SessionInfo::instance())
    , m_penManager(parts.penManager)
{
    connect(m_recorder, &LessonRecorder::signal_startRecordFailed, this, &RecordingFlow::onRecorderFailed);
    m_view->setRecordButtonsVisible(false);
    m_recordedSeconds = m_store->readRecordTime();
    m_view->showStartPage(false);
}

RecordingFlow::~RecordingFlow() = default;

bool RecordingFlow::isClockRunning() const
{
    return m_clockTimer && m_clockTimer->isActive();
}

void RecordingFlow::setPenManager(PenTabletPart *manager)
{
    m_penManager = manager;
}

void RecordingFlow::onStartRecord(bool restart)
{
    TLOG_INFO(QStringLiteral("onStartRecord, restart: %1").arg(restart));
    initRecorderConfig();
    if (!m_store->prepareRecordFolder(!restart)) {
        TLOG_ERROR(QStringLiteral("录制失败"));
        m_view->showErrorAndClose(QStringLiteral("录屏失败，请退出教室，重新进入试试。"));
        return;
    }
    if (restart)
        m_recordedSeconds = 0;
    if (!m_clockTimer) {
        m_clockTimer = new QTimer(this);
        m_clockTimer->setTimerType(Qt::PreciseTimer);
        m_clockTimer->setInterval(kClockIntervalMs);
        connect(m_clockTimer, &QTimer::timeout, this, &RecordingFlow::onClockTick);
    }
    startRecord();
}

void RecordingFlow::initRecorderConfig()
{
    const RecordRoomView::CaptureTarget target = m_view->captureTarget();
    m_recorder->config(QStringLiteral("test"), m_store->tempPath(), target.desktopID, target.region.x(),
                       target.region.y(), target.region.width(), target.region.height(), kOutputWidth, kOutputHeight,
                       kFps, target.micId, target.speakerId);
}

void RecordingFlow::startRecord()
{
    TLOG_KEY(QStringLiteral("startRecord"));
    if (m_penManager)
        m_penManager->setMouseMode(false);
    if (!m_recorder->startRecord()) {
        TLOG_ERROR(QStringLiteral("录制失败"));
        m_view->showErrorAndClose(QStringLiteral("开启录制失败，请退出教室，重新进入试试。"));
        return;
    }
    m_view->setRecordButtonsVisible(true);
    m_view->setRecordingControls(true);
    m_view->setDrawingEnabled(true);
    m_isRecording = true;
    m_hasRecorded = true;
    setOperationLocked(false);
    startRecordTime();
}

void RecordingFlow::stopRecord()
{
    TLOG_KEY(QStringLiteral("stopRecord"));
    if (m_penManager)
        m_penManager->setMouseMode(false);
    m_recorder->stopRecord();
    m_view->setRecordingControls(false);
    m_view->setDrawingEnabled(false);
    m_isRecording = false;
    setOperationLocked(true);
    stopRecordTime();
}

void RecordingFlow::setOperationLocked(bool locked)
{
    if (SessionData *data = m_session->data())
        data->operationLocked = locked;
    m_view->refreshButtons();
}

void RecordingFlow::startRecordTime()
{
    TLOG_KEY(QStringLiteral("startRecordTime"));
    if (m_view->hasClockText())
        m_view->showRecordState(true);
    if (m_clockTimer)
        m_clockTimer->start();
}

void RecordingFlow::stopRecordTime()
{
    TLOG_KEY(QStringLiteral("stopRecordTime"));
    if (m_view->hasClockText())
        m_view->showRecordState(false);
    if (m_clockTimer)
        m_clockTimer->stop();
}

void RecordingFlow::onClockTick()
{
    ++m_recordedSeconds;
    // A time of day: from 24 hours on the clock starts again at 00:00:00.
    const QTime time = QTime(0, 0).addSecs(int(m_recordedSeconds % secondsPerDay));
    m_view->showClock(time.toString(QStringLiteral("hh:mm:ss")), true);
}

void RecordingFlow::onContinueRecord(bool isContinue)
{
    TLOG_KEY(QStringLiteral("onContinueRecord, isContinue: %1").arg(isContinue));
    if (!isContinue && m_isRecording)
        stopRecord();
    m_view->showPausePage(!isContinue);
}

void RecordingFlow::onContinueRecordFromWelcomeWidget()
{
    TLOG_INFO(QStringLiteral("onContinueRecordFromWelcomeWidget"));
    startRecord();
}

void RecordingFlow::onStopRecord()
{
    if (m_view->isCountingDown())
        return;
    TLOG_KEY(QStringLiteral("onStopRecord"));
    stopRecord();
    m_view->setRecordButtonsVisible(false);
    m_view->adjustToolBarPos(!m_view->isRecoverButtonVisible(), true);
    m_view->showMergeQuestion();
}

void RecordingFlow::onSaveConfirmed()
{
    TLOG_ACTION(QStringLiteral("save the recorded video"));
    const QString proposed
        = QStringLiteral("%1/%2_%3")
              .arg(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), QStringLiteral("Orbi"),
                   QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")));
    QString file = m_view->askSaveFile(proposed);
    if (file.isEmpty()) {
        backToPaused();
        return;
    }
    if (QFileInfo(file).suffix().toLower() != QLatin1String("mp4"))
        file += QStringLiteral(".mp4");
    m_view->hideWelcome();
    m_view->showSaving();
    connect(m_store, &VideoRecordedManager::sigStopVideoMerage, this, &RecordingFlow::onVideoMerageFinished,
            Qt::UniqueConnection);
    m_store->stopVideoRecorde(file);
}

void RecordingFlow::onMergeQuestionClosed()
{
    m_closeRequested = false;
    backToPaused();
}

void RecordingFlow::backToPaused()
{
    m_view->setRecordButtonsVisible(true);
    m_view->adjustToolBarPos(false, true);
    m_view->showPausePage(true);
}

void RecordingFlow::onVideoMerageFinished(bool result, VideoRecorded::errorstatus error)
{
    TLOG_ACTION(QStringLiteral("video merge finished, result: %1, error: %2").arg(result).arg(error));
    disconnect(m_store, &VideoRecordedManager::sigStopVideoMerage, this, &RecordingFlow::onVideoMerageFinished);
    if (result) {
        m_recordedSeconds = 0;
        m_view->clearClock();
        m_hasRecorded = false;
    }
    m_view->showResult(result);
}

void RecordingFlow::onResultClicked(bool success)
{
    TLOG_ACTION(QStringLiteral("result clicked: %1").arg(success));
    if (!success) {
        classOver();
        m_view->openFolder(m_store->tempPath());
        return;
    }
    if (m_closeRequested) {
        classOver();
        return;
    }
    m_view->fadeOutResult();
    m_view->showStartPage(false);
    setOperationLocked(false);
    m_view->adjustToolBarPos(true, true);
}

void RecordingFlow::onButtonCloseClicked()
{
    TLOG_ACTION(QStringLiteral("Click Close Button from RecordRoom"));
    if (m_view->isCountingDown())
        return;
    if (!m_isRecording && !m_hasRecorded) {
        classOver();
        return;
    }
    m_closeRequested = true;
    onContinueRecord(false);
    m_view->showCloseQuestion();
}

void RecordingFlow::onSpontaneousClose()
{
    onButtonCloseClicked();
}

void RecordingFlow::onCloseQuestionClosed()
{
    m_closeRequested = false;
}

void RecordingFlow::classOver()
{
    TLOG_ACTION(QStringLiteral("class Over"));
    stopRecord();
    if (m_clockTimer)
        m_clockTimer->stop();
    m_store->writeRecordTime(m_recordedSeconds);
    m_view->releaseEngine();
    if (SessionData *data = m_session->data())
        data->miniBoardOpen = false;
    closeWindow();
}

void RecordingFlow::onRecorderFailed(int errorCode)
{
    TLOG_KEY(QStringLiteral("recorder failed, errorCode: %1").arg(errorCode));
    if (!m_view->isRoomVisible() || roomWithFailureNotice())
        return;
    roomWithFailureNotice() = this;
    m_view->showRecorderFailure();
}

void RecordingFlow::onRecorderFailureConfirmed()
{
    closeWithoutClassOver();
}

void RecordingFlow::closeWindow()
{
    // The notice is a child of the window: it closes with it.
    if (roomWithFailureNotice() == this)
        roomWithFailureNotice() = nullptr;
    m_view->closeWindow();
}

void RecordingFlow::onErrorConfirmed()
{
    closeWithoutClassOver();
}

// The room goes without saving its time; the engine is let go all the same.
void RecordingFlow::closeWithoutClassOver()
{
    m_view->releaseEngine();
    closeWindow();
}
