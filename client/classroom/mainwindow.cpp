/*
 * Builds, wires and tears down the lesson window. The constructor creates the form, the class
 * lifecycle and the video controller, then attaches observers so that the peer's commands reach
 * the window, which hands them to those two. Outgoing commands leave through sendCommand and the
 * command sender. The session, command subject and status proxy fall back to the process's own
 * when the collaborators leave them null. The destructor cuts off incoming commands before it
 * deletes what they act on.
 */
#include "mainwindow.h"

#include "classroomhost.h"
#include "classroomparts.h"
#include "classroomresources.h"
#include "commandsender.h"
#include "commandsubject.h"
#include "handlerclass.h"
#include "handlervideo.h"
#include "http/tavrohttpproxy.h"
#include "lessonrecorder.h"
#include "lessonwindowparts.h"
#include "log/tavrolog.h"
#include "session/sessioninfo.h"
#include "warningpopup.h"
#include "widgets/scrollbarstyle.h"

#include <QCloseEvent>
#include <QTextEdit>
#include <QTimer>

namespace {

// One recorder-failure popup in the whole process at a time.
bool g_recorderFailureShown = false;

} // namespace

MainWindow::MainWindow(const Collaborators &collaborators, QWidget *parent)
    : QMainWindow(parent)
    , m_collaborators(collaborators)
    , m_penStatusText(QStringLiteral("手写笔状态: 未连接"))
    , m_pushCardStatusText(QStringLiteral("打卡状态: 未打卡"))
{
    ensureClassroomResources();
    m_ui.setupUi(this);
    // Binds on_btnCopy_clicked by name to a child called btnCopy, so the form must exist first,
    // and renaming either side drops the connection with no compile error.
    QMetaObject::connectSlotsByName(this);
    if (m_collaborators.recorder)
        connect(m_collaborators.recorder, &LessonRecorder::signal_startRecordFailed, this,
                &MainWindow::onRecorderFailure);
    applyScrollBarStyle(this);
    // Must run before initCameraView and initVideoController, which use m_video without a null
    // check, and before the observers are attached, since their commands end in m_lifecycle or
    // m_video.
    initBasicEnv();
    initTitleBar();
    initDocumentView();
    initToolBar();
    initCameraView();
    initVideoController();
    initCommandObserver();
    installEventFilter(this);
    initCountdownButton();
    // The window is the timer's context, so nothing fires once it is gone. If an open command has
    // made the board earlier, initMiniBoard just returns.
    QTimer::singleShot(m_collaborators.miniBoardDelayMs, this, &MainWindow::initMiniBoard);
    if (session()->isTeacher() && m_collaborators.parts) {
        ClassroomParts *parts = m_collaborators.parts;
        QTimer::singleShot(m_collaborators.restoreDelayMs, this, [parts] { parts->restoreLastDocument(); });
    }
}

MainWindow::~MainWindow()
{
    TLOG_KEY(QStringLiteral("Access"));
    CommandSubject *subject = m_collaborators.subject ? m_collaborators.subject : CommandSubject::instance();
    // The subject was given these raw pointers, so each is detached before it is deleted;
    // otherwise a later command could reach a dead observer.
    for (CommandObserver *observer : qAsConst(m_observers)) {
        subject->detach(observer);
        delete observer;
    }
    m_observers.clear();
    // With the sender gone, sendCommand does nothing, so whatever the lifecycle or the video
    // controller still sends while being deleted is dropped.
    m_commandSender.reset();
    // The clock stops on its own thread; nothing of the lifecycle may reach
    // the window any more.
    delete m_video;
    m_video = nullptr;
    // Deleted after the video controller, which was given a pointer to it. Both also got a raw
    // pointer to m_host, so they are deleted here rather than left to Qt's child cleanup, which
    // runs only after the members are destroyed.
    delete m_lifecycle;
    m_lifecycle = nullptr;
    if (m_drawingManager) {
        // The tablet manager is not owned and may live on, so it must let go of the board's input
        // and of the signals in both directions.
        m_drawingManager->setHandWrtingDevice(nullptr);
        disconnect(m_drawingManager, nullptr, this, nullptr);
        disconnect(this, nullptr, m_drawingManager, nullptr);
    }
    m_drawingManager = nullptr;
    LessonWindowParts::silence({m_documentManager.data(), m_documentView.data()}, this);
    if (m_documentManager)
        delete m_documentManager->widget();
    if (m_documentView)
        delete m_documentView->widget();
    delete m_penDebugConsole;
}

SessionData *MainWindow::session() const
{
    return (m_collaborators.session ? m_collaborators.session : SessionInfo::instance())->data();
}

void MainWindow::initBasicEnv()
{
    TLOG_KEY(QStringLiteral("Access"));
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::Window;
    // The teacher's window may be covered by others; the student's stays on top. The flags are set
    // during construction because setWindowFlags hides a window that is already visible.
    if (!session()->isTeacher())
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    setWindowTitle(QStringLiteral("Orbi"));
    CommandSubject *subject = m_collaborators.subject ? m_collaborators.subject : CommandSubject::instance();
    m_commandSender = std::make_unique<CommandSender>(
        m_collaborators.session ? m_collaborators.session : SessionInfo::instance(), subject->adapter());
    if (m_collaborators.parts)
        m_toolBar = m_collaborators.parts->createToolBar(this);
    // The class lifecycle hears the status replies and, for the teacher, the
    // start report's result.
    SessionInfo *info = m_collaborators.session ? m_collaborators.session : SessionInfo::instance();
    m_host = makeMainWindowHost(this);
    ClassLifecycle::Collaborators lifecycle;
    lifecycle.session = info;
    lifecycle.proxy = m_collaborators.statusProxy ? m_collaborators.statusProxy : TavroHttpProxy::instance();
    lifecycle.engine = m_collaborators.engine;
    lifecycle.host = m_host.get();
    const auto send = [this](int module, int action, const QString &payload) {
        sendCommand(module, action, payload);
    };
    lifecycle.send = send;
    lifecycle.startRealtimeReport = m_collaborators.startRealtimeReport;
    lifecycle.stopRealtimeReport = m_collaborators.stopRealtimeReport;
    lifecycle.makeCourseStateQuery = m_collaborators.makeCourseStateQuery;
    m_lifecycle = new ClassLifecycle(std::move(lifecycle), m_collaborators.lifecycleTimings, this);
    connect(m_lifecycle, &ClassLifecycle::sigRemainSec, this, &MainWindow::sigRemainSec);
    connect(m_lifecycle, &ClassLifecycle::sigClassOver, this, &MainWindow::sigClassOver);
    connect(m_lifecycle, &ClassLifecycle::sigUploadRecord, this, &MainWindow::sigUploadRecord);
    connect(m_lifecycle, &ClassLifecycle::sigReload, this, &MainWindow::sigReload);
    ClassroomVideoController::Collaborators video;
    video.session = info;
    video.engine = m_collaborators.engine;
    video.host = m_host.get();
    video.lifecycle = m_lifecycle;
    video.send = send;
    video.screenRect = m_collaborators.screenRect;
    m_video = new ClassroomVideoController(std::move(video), m_collaborators.videoTimings, this);
}

void MainWindow::initCommandObserver()
{
    TLOG_KEY(QStringLiteral("Access"));
    CommandSubject *subject = m_collaborators.subject ? m_collaborators.subject : CommandSubject::instance();
    m_observers << new HandlerClass(this) << new HandlerVideo(this);
    for (CommandObserver *observer : qAsConst(m_observers))
        subject->attach(observer);
}

void MainWindow::sendCommand(int module, int action, const QString &payload)
{
    if (m_commandSender)
        m_commandSender->send(module, action, payload);
}

bool MainWindow::isRecorderFailureShown()
{
    return g_recorderFailureShown;
}

void MainWindow::onRecorderFailure(int errorCode)
{
    TLOG_ERROR(QStringLiteral("record failed, error: %1").arg(errorCode));
    if (!isVisible() || g_recorderFailureShown || !m_collaborators.parts)
        return;
    WarningPopup *popup = m_collaborators.parts->createWarningPopup(
        QStringLiteral("录制异常"), QStringLiteral("很抱歉，录制功能异常，您可以正常上课，但您的课程将不会被录制！"),
        QStringLiteral("确定"), QString(), this);
    if (!popup)
        return;
    // Set only once a popup exists, so a failed creation doesn't block later warnings. OK clears
    // it at once, with signals blocked so that a second click has no effect before the deferred
    // delete.
    g_recorderFailureShown = true;
    popup->setColorStyle(0);
    popup->hideCloseButton();
    connect(popup, &WarningPopup::sigOkClicked, this, [popup] {
        popup->blockSignals(true);
        popup->deleteLater();
        g_recorderFailureShown = false;
    });
    // A window that goes first takes the popup with it.
    connect(popup, &QObject::destroyed, [] { g_recorderFailureShown = false; });
    popup->show();
    popup->raise();
}

// Returns null without a factory or a popup. Otherwise the popup deletes itself on either answer,
// so the returned pointer is good only until then. The delete is deferred, so a caller's own
// handlers for the same click still find a live popup.
WarningPopup *MainWindow::showWarning(const QString &title, const QString &tips, const QString &okText)
{
    if (!m_collaborators.parts)
        return nullptr;
    WarningPopup *popup = m_collaborators.parts->createWarningPopup(title, tips, okText, QString(), this);
    if (!popup)
        return nullptr;
    popup->setColorStyle(0);
    connect(popup, &WarningPopup::sigOkClicked, popup, &QObject::deleteLater);
    connect(popup, &WarningPopup::sigCancelClicked, popup, &QObject::deleteLater);
    popup->show();
    popup->raise();
    return popup;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    TLOG_KEY(QStringLiteral("Access"));
    // A spontaneous event comes from the window system, such as Alt+F4. It is refused and treated
    // like the close button, which leaves the decision to the lifecycle. A close() from code
    // passes through and emits sigClose.
    if (event->spontaneous()) {
        event->ignore();
        onButtonCloseClicked();
        return;
    }
    emit sigClose();
    QMainWindow::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent *event)
{
    setAttribute(Qt::WA_Mapped);
    QMainWindow::showEvent(event);
}

void MainWindow::showPenDebugConsole()
{
    // Built on first use and kept: closing the console only hides it, so its text survives and the
    // pointer stays valid.
    if (!m_penDebugConsole) {
        m_penDebugConsole = new QTextEdit();
        m_penDebugConsole->setReadOnly(true);
        m_penDebugConsole->setTextColor(QColor(125, 0, 0));
        m_penDebugConsole->setWindowFlags(m_penDebugConsole->windowFlags() | Qt::WindowStaysOnTopHint);
        m_penDebugConsole->resize(300, 800);
    }
    m_penDebugConsole->show();
}
