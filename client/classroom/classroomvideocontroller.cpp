/*
 * Ties the RTC engine's signals to the two camera windows, the class lifecycle and the classroom
 * host, and keeps the camera layout in step with the peer. A local size change becomes
 * comma-separated text sent as command (80, 2); text received through VideoSize is parsed and
 * applied to the opposite camera. The camera windows have to be created by initCameraView before
 * initVideoController hands them to the engine and starts it. From then on the engine's signals
 * show, hide and raise them. The session data is shared with other classes and read anew at each
 * use, so role and lock state are current.
 */
#include "classroomvideocontroller.h"

#include "classlifecycle.h"
#include "classroomhost.h"
#include "log/tavrolog.h"
#include "session/sessioninfo.h"
#include "videoenginebase.h"
#include "videomovablewidget.h"

#include <QTimer>

namespace {

// Puts the kind first and the values after it in the given order: kind 1 with {1, 0, 0, 320, 240}
// gives "1,1,0,0,320,240". applyVideoSize reads the fields by position, so a change of order here
// has to be made there too.
QString geometryText(int kind, const QList<int> &values)
{
    QStringList parts {QString::number(kind)};
    for (int value : values)
        parts << QString::number(value);
    return parts.join(QLatin1Char(','));
}

} // namespace

// Only stores what it is given. No window is created and no signal connected until the two init
// methods are called.
ClassroomVideoController::ClassroomVideoController(Collaborators collaborators, Timings timings, QObject *parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators))
    , m_timings(timings)
{ }

ClassroomVideoController::~ClassroomVideoController() = default;

// Null before initCameraView and again once the content widget has deleted the camera, so callers
// have to check it.
VideoMovableWidget *ClassroomVideoController::localCamera() const
{
    return m_localCamera;
}

VideoMovableWidget *ClassroomVideoController::remoteCamera() const
{
    return m_remoteCamera;
}

SessionData *ClassroomVideoController::session() const
{
    static SessionData none;
    SessionData *data = m_collaborators.session ? m_collaborators.session->data() : nullptr;
    return data ? data : &none;
}

bool ClassroomVideoController::isTeacher() const
{
    return session()->isTeacher();
}

// Without a send function the command is dropped silently.
void ClassroomVideoController::send(int moduleCode, int actionCode, const QString &payload)
{
    if (m_collaborators.send)
        m_collaborators.send(moduleCode, actionCode, payload);
}

VideoMovableWidget *ClassroomVideoController::createCamera(QWidget *parent, bool own)
{
    const QRect screen
        = m_collaborators.screenRect.isEmpty() ? VideoMovableWidget::firstScreenRect() : m_collaborators.screenRect;
    auto *camera = new VideoMovableWidget(parent, screen);
    const bool teacher = isTeacher();
    // For the teacher the second option differs between the cameras: false on the own one, true on
    // the student's. For a student the first three are false on both, and only the last tells the
    // own camera from the peer's.
    camera->setOptions(teacher, teacher && !own, teacher, own);
    return camera;
}

// May be called again: a camera that still exists is kept with its connections, and one deleted
// with its parent is made anew. The placing and the hiding at the end run on every call.
void ClassroomVideoController::initCameraView(QWidget *contentWidget)
{
    TLOG_KEY(QStringLiteral("Access"));
    if (!m_localCamera) {
        m_localCamera = createCamera(contentWidget, true);
        m_localCamera->setObjectName(QStringLiteral("localCamera"));
        // The switch keeps the bare engine pointer, so the engine has to outlive this camera
        // window. Without an engine no switch is set.
        if (VideoEngineBase *engine = m_collaborators.engine)
            m_localCamera->setCameraSwitch([engine](bool on) { engine->enableVideo(on); });
        connect(m_localCamera, &VideoMovableWidget::sigSizeChange, this,
                &ClassroomVideoController::slotVideoLocalSizeChanged);
    }
    if (!m_remoteCamera) {
        m_remoteCamera = createCamera(contentWidget, false);
        m_remoteCamera->setObjectName(QStringLiteral("remoteCamera"));
        connect(m_remoteCamera, &VideoMovableWidget::sigLockStudent, this, &ClassroomVideoController::onLockStudent);
        connect(m_remoteCamera, &VideoMovableWidget::sigSizeChange, this,
                &ClassroomVideoController::slotVideoRemoteSizeChanged);
    }
    // The own camera is on top for the teacher, the teacher's for the student.
    VideoMovableWidget *first = isTeacher() ? m_localCamera.data() : m_remoteCamera.data();
    VideoMovableWidget *second = isTeacher() ? m_remoteCamera.data() : m_localCamera.data();
    first->move(0, 0);
    // Stacked without a gap: if the first camera is 240 high, the second starts at (0, 240).
    second->move(0, first->height());
    // The peer's camera stays hidden until the engine reports its picture, which runs
    // slotPlayRemoteVideo.
    m_remoteCamera->hide();
}

void ClassroomVideoController::slotVideoLocalSizeChanged(int bShow, int positionX, int positionY, int width, int height,
                                                         int screenWidth, int screenHeight, int parentWidth,
                                                         int parentHeight)
{
    // Kind 1 marks the sender's own camera, kind 2 in the slot below the sender's view of the
    // peer.
    const QString text = geometryText(
        1, {bShow, positionX, positionY, width, height, screenWidth, screenHeight, parentWidth, parentHeight});
    TLOG_DEBUG(QStringLiteral("local camera geometry: %1").arg(text));
    send(80, 2, text);
}

void ClassroomVideoController::slotVideoRemoteSizeChanged(int bShow, int positionX, int positionY, int width,
                                                          int height, int screenWidth, int screenHeight,
                                                          int parentWidth, int parentHeight)
{
    TLOG_KEY(QStringLiteral("Access"));
    send(80, 2,
         geometryText(
             2, {bShow, positionX, positionY, width, height, screenWidth, screenHeight, parentWidth, parentHeight}));
}

void ClassroomVideoController::VideoSize(const QString &command)
{
    TLOG_KEY(QStringLiteral("command:%1").arg(command));
    applyVideoSize(command, m_localCamera, m_remoteCamera);
}

// Static and free of member state, so it can run on any text and with null cameras. For example
// "1,1,0,0,320,240,1920,1080,1280,720" shows the remote camera and passes it position (0, 0), size
// 320 by 240 and screen 1920 by 1080.
void ClassroomVideoController::applyVideoSize(const QString &command, VideoMovableWidget *local,
                                              VideoMovableWidget *remote)
{
    // Empty fields are kept so that later ones don't shift to a wrong index; toInt turns an empty
    // or unreadable field into 0.
    const QStringList parts = command.split(QLatin1Char(','), Qt::KeepEmptyParts);
    // geometryText sends ten fields, but only the first eight are read here; the parent's size at
    // the end is not used.
    if (parts.size() < 9)
        return;
    // The sender's own camera is our view of the peer, and the other way round.
    VideoMovableWidget *target = parts.at(0).toInt() == 1 ? remote : local;
    if (!target)
        return;
    target->setVideoShown(parts.at(1).toInt() == 1);
    target->syncGeometry(parts.at(2).toInt(), parts.at(3).toInt(), parts.at(4).toInt(), parts.at(5).toInt(),
                         parts.at(6).toInt(), parts.at(7).toInt());
}

void ClassroomVideoController::onLockStudent(bool bLock)
{
    TLOG_ACTION(QStringLiteral("Teacher Change Student Lock Status, locked: %1").arg(session()->operationLocked));
    session()->operationLocked = bLock;
    // The payload speaks of the student's operation, not of the lock: locking sends "close",
    // unlocking "open".
    send(48, 34, bLock ? QStringLiteral("close") : QStringLiteral("open"));
}

void ClassroomVideoController::NeedSyncVideo()
{
    TLOG_KEY(QStringLiteral("Access NeedSyncVideo"));
    if (m_localCamera)
        m_localCamera->reportGeometry();
    if (m_remoteCamera)
        m_remoteCamera->reportGeometry();
}

void ClassroomVideoController::MirrorOn()
{
    TLOG_KEY(QStringLiteral("Access MirrorOn"));
    if (m_collaborators.engine)
        m_collaborators.engine->setRemoteMirror(true);
}

void ClassroomVideoController::MirrorOff()
{
    TLOG_KEY(QStringLiteral("Access MirrorOff"));
    if (m_collaborators.engine)
        m_collaborators.engine->setRemoteMirror(false);
}

// Call it once: a second call would connect every signal again, and each handler would then run
// twice. If the engine, lifecycle or host is absent, nothing is connected or started.
void ClassroomVideoController::initVideoController()
{
    TLOG_KEY(QStringLiteral("Access"));
    VideoEngineBase *engine = m_collaborators.engine;
    ClassLifecycle *lifecycle = m_collaborators.lifecycle;
    ClassroomHost *host = m_collaborators.host;
    if (!engine || !lifecycle || !host)
        return;
    // The inner lambda takes no arguments, so signals with different parameter lists can all share
    // this helper. With this controller as context, the connections end when it is destroyed.
    const auto exitOn = [this, lifecycle, engine](auto signal, const QString &text, bool reload) {
        connect(engine, signal, this, [lifecycle, text, reload] {
            TLOG_KEY(QStringLiteral("Access"));
            lifecycle->showExitPopup(text, reload);
        });
    };
    exitOn(&VideoEngineBase::sigStartRtmpFailed, QStringLiteral("录制视频失败，请点击“确定”退出房间"), false);
    exitOn(&VideoEngineBase::signalSessionOff, QStringLiteral("您已在其他设备登录，请点击“确定”退出房间"), true);
    exitOn(&VideoEngineBase::sigSessionFailed, QStringLiteral("信令服务访问失败，请点击“确定”退出房间"), false);
    exitOn(&VideoEngineBase::sigLoginResult, QStringLiteral("加入房间失败，请点击“确定”退出房间"), false);
    exitOn(&VideoEngineBase::sigVideoStreamResult, QStringLiteral("建立视频连接失败，请点击“确定”退出房间"), false);
    connect(engine, &VideoEngineBase::sigStartAllResult, this, [](bool isSuccess, const QString &errMsg) {
        if (!isSuccess)
            TLOG_ERROR(QStringLiteral("sigStartAllResult: %1").arg(errMsg));
    });
    connect(engine, &VideoEngineBase::signalLoginSuccess, this, &ClassroomVideoController::onLoginSuccess);
    connect(engine, &VideoEngineBase::signalUserIn, this, &ClassroomVideoController::onUserIn);
    connect(engine, &VideoEngineBase::sigOnDisconnected, lifecycle, &ClassLifecycle::slotNetworkDown);
    connect(engine, &VideoEngineBase::sigOnReconnected, lifecycle, &ClassLifecycle::slotNetworkRestore);
    connect(engine, &VideoEngineBase::sigPeerPresence, lifecycle, &ClassLifecycle::onPeerPresence);
    connect(engine, &VideoEngineBase::sigNetworkQuality, this, [host](int quality) { host->onNetworkStatus(quality); });
    connect(engine, &VideoEngineBase::sigNetworkState, this,
            [host](int tx, int rx, int loss, int delay) { host->slotNetworkState(tx, rx, loss, delay); });
    connect(engine, &VideoEngineBase::signalUserOut, this, &ClassroomVideoController::slotLogOut);
    connect(engine, &VideoEngineBase::sigShowLocalCarema, this, &ClassroomVideoController::slotPlayLocalVideo);
    connect(engine, &VideoEngineBase::sigShowRemoteCarema, this, &ClassroomVideoController::slotPlayRemoteVideo);
    connect(engine, &VideoEngineBase::sigJoinRoomFailed, this, &ClassroomVideoController::slotJoinRoomFailed);

    engine->setCaremaPixel(640, 480);
    // These pointers are null if initCameraView has not run. The picture size, widgets and owner
    // window are all set before startAll, and the signals are connected by then, so an early
    // result is not missed.
    engine->setVideoWidgets(m_localCamera, m_remoteCamera);
    engine->setOwnerWindow(host->window());
    engine->startAll();
    lifecycle->showPreparingCover();
}

void ClassroomVideoController::onLoginSuccess()
{
    // The lifecycle needs no null check here, as this slot is connected only after
    // initVideoController has found it present.
    TLOG_KEY(QStringLiteral("agora Login Success signal."));
    m_collaborators.lifecycle->onSignallingLogin();
}

void ClassroomVideoController::onUserIn()
{
    TLOG_KEY(QStringLiteral("agora User in signal."));
    // Whether a picture is shared is checked when the timer fires, not when the peer enters, so
    // one shared or closed during the delay is taken into account. Destroying the controller
    // cancels the call.
    QTimer::singleShot(m_timings.peerPictureDelayMs, this, [this] {
        if (m_collaborators.session && !m_collaborators.session->pictureId().isEmpty())
            send(32, 32, m_collaborators.host->sharedPictureUrl());
    });
    // Goes out at once, ahead of the delayed picture: action 0 when the engine mirrors, 1 when it
    // does not, with an empty payload.
    send(80, m_collaborators.engine->isMirror() ? 0 : 1);
    if (m_remoteCamera)
        m_remoteCamera->raise();
}

// The window is only hidden, not deleted, so it keeps its place and slotPlayRemoteVideo can show
// it again when the peer returns.
void ClassroomVideoController::slotLogOut()
{
    TLOG_KEY(QStringLiteral("Access"));
    if (m_remoteCamera)
        m_remoteCamera->hide();
}

void ClassroomVideoController::slotPlayLocalVideo()
{
    // isHidden looks at the widget's own state, not its parents', so a camera already shown inside
    // a hidden parent is left alone. A newly created one counts as hidden and is shown.
    if (m_localCamera && m_localCamera->isHidden())
        m_localCamera->show();
}

void ClassroomVideoController::slotPlayRemoteVideo()
{
    if (m_remoteCamera && m_remoteCamera->isHidden()) {
        TLOG_KEY(QStringLiteral("Access"));
        m_remoteCamera->show();
    }
}

void ClassroomVideoController::slotJoinRoomFailed(const QString &err)
{
    TLOG_KEY(QStringLiteral("Access"));
    // Both texts go into one arg call, so a "%1" inside the engine's error text is not replaced by
    // mistake.
    m_collaborators.lifecycle->showExitPopup(
        QStringLiteral("%1:%2").arg(QStringLiteral("教室加载失败，请退出重试"), err), false);
}
