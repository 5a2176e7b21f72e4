/*
 * Runs the lobby's main window: a frameless shell around a web view, with a floating header and an
 * object the pages call. The constructor wires these together and starts the web package check;
 * the bridge's signal then leads to load(), and the load result to show(), which sizes and places
 * the window for the login page or the course list. m_loggedIn chooses between the two and changes
 * on login, logout and reload. The load result is heard only until the first success, so whatever
 * loads the start page afresh must call connectLoadResult() first. Closing passes through one
 * question, whichever way it is asked for.
 */
#include "olmowebenginewidget.h"

#include "agoracontroller.h"
#include "backgroundupdatepage.h"
#include "leavequestion.h"
#include "lessonrecorder.h"
#include "log/tavrolog.h"
#include "notificationcenter.h"
#include "olmoremaindwidget.h"
#include "olmowebengineheaderwidget.h"
#include "session/apppaths.h"
#include "session/settings.h"
#include "util/screenscale.h"
#include "util/windowcorner.h"
#include "webengineretrywidget.h"
#include "webpackageupdate.h"
#include "webview.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The pages that may reach the bridge: the two web-package folders, and the
// provider's origin when the settings name one.
BridgeScope bridgeScope()
{
    // Read once, when the window is built: a changed bridgeOrigin setting takes effect with the
    // next window.
    BridgeScope scope;
    scope.addFolder(WebPackageUpdate::userPackageDir());
    scope.addFolder(WebPackageUpdate::installedPackageDir());
    const QString origin = userSettingText(QStringLiteral("WebShell"), QStringLiteral("bridgeOrigin"), QString());
    if (!origin.isEmpty())
        scope.addOrigin(QUrl(origin));
    return scope;
}

} // namespace

OlmoWebEngineWidget::OlmoWebEngineWidget(const QString &title, QWidget *parent, Collaborators collaborators)
    : QWidget(parent)
    , m_collaborators(std::move(collaborators))
{
    // Without a quit function from the caller, closing ends the application, so closeWindow() can
    // call it unchecked.
    if (!m_collaborators.quit)
        m_collaborators.quit = [] {
            QCoreApplication::quit();
        };
    setObjectName(QStringLiteral("OlmoWebEngineWidget"));
    resize(781, 513);
    m_layout = new QVBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("verticalLayout"));
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);

    if (m_collaborators.recorder)
        connect(m_collaborators.recorder, &LessonRecorder::signal_startRecordFailed, this,
                &OlmoWebEngineWidget::onRecordFailed);

    setWindowTitle(title);
    m_view = m_collaborators.createView(this);

    // The header is a child but is not added to the layout, so it lies over the view instead of
    // taking space from it; eventFilter() gives it its place.
    m_header = new OlmoWebEngineHeaderWidget(this);
    connect(m_header, &OlmoWebEngineHeaderWidget::sigEnterCommit, this, &OlmoWebEngineWidget::slotEnter);
    connect(m_header, &OlmoWebEngineHeaderWidget::sigCloseClicked, this, &OlmoWebEngineWidget::on_btnClose_clicked);
    connect(m_header, &OlmoWebEngineHeaderWidget::sigMinClicked, this, &QWidget::showMinimized);
    m_header->installEventFilter(this);
    m_header->hide();
    // The window filters its own events too, to learn of its resizes.
    installEventFilter(this);
    m_layout->addWidget(m_view);

    m_remaind = new OlmoRemaindWidget(this);
    m_remaind->hide();
    connect(m_remaind, &OlmoRemaindWidget::sigUploadAgain, this, &OlmoWebEngineWidget::slotUploadAgain);

    m_bridge = new OlmoWebEngineBridge(this, m_collaborators.bridge);
    connect(m_bridge, &OlmoWebEngineBridge::sigCommiteFile, m_remaind, &OlmoRemaindWidget::slotAddTipsWidget);
    connect(m_bridge, &OlmoWebEngineBridge::sigShowSpeed, m_remaind, &OlmoRemaindWidget::slotPercent);
    connect(m_bridge, &OlmoWebEngineBridge::sigTaskState, m_remaind, &OlmoRemaindWidget::slotTaskState);

    m_view->setBridgeScope(bridgeScope());
    m_view->setBridge(QLatin1String(kBridgeName), m_bridge);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);

    connect(m_bridge, &OlmoWebEngineBridge::sigShowSpeed, this, &OlmoWebEngineWidget::slotShowSpeed);
    connect(m_bridge, &OlmoWebEngineBridge::sigRetryCommite, this, &OlmoWebEngineWidget::slotRetryCommite);
    connect(m_bridge, &OlmoWebEngineBridge::sigCommiteStop, this, &OlmoWebEngineWidget::slotCommiteStop);
    // The signal's flag is ignored: either value loads the start page, and load() itself finds out
    // which package to use.
    connect(m_bridge, &OlmoWebEngineBridge::sigLoadFromLocal, this, [this](bool) { load(); });
    connectLoadResult();
    connect(m_view, &WebView::fullScreenRequested, this, &OlmoWebEngineWidget::slotFullScreenRequrst);
    connect(m_view, &WebView::loadStarted, this, [] { qDebug() << "web load started .........................."; });
    connect(m_view, &WebView::loadProgress, this,
            [](int percent) { TLOG_ACTION(QStringLiteral("OlmoWebEngineWidget load progress: %1").arg(percent)); });

    // The first page loads once the web package has been checked.
    m_bridge->checkoutWebUpdatePackage();

    connect(m_bridge, &OlmoWebEngineBridge::sigLogin, this, &OlmoWebEngineWidget::onLogin);
    connect(m_bridge, &OlmoWebEngineBridge::sigLogout, this, &OlmoWebEngineWidget::onLogout);
    connect(m_bridge, &OlmoWebEngineBridge::sigMaskLayer, m_header, &OlmoWebEngineHeaderWidget::setButtonsLocked);

    setFocusPolicy(Qt::StrongFocus);
    // Comes after the upload signals are connected, so one emitted during this call already finds
    // its receivers.
    m_bridge->initUploadTasks();
}

OlmoWebEngineWidget::~OlmoWebEngineWidget()
{
    AgoraController::releaseInstance();
    // The view is still alive here, since child widgets are deleted only after this body, in the
    // base class destructor.
    m_view->clearCache();
}

void OlmoWebEngineWidget::connectLoadResult()
{
    // Unique: a logout before the first good load must not hear each result twice.
    connect(m_view, &WebView::loadFinished, this, &OlmoWebEngineWidget::slotLoadFinished, Qt::UniqueConnection);
}

// A package in the user's folder wins over the installed one as soon as its index.html exists as a
// file. The installed path is returned without a check, so a missing page there shows up as a
// failed load.
QString OlmoWebEngineWidget::startPageUrl()
{
    const QString cached = WebPackageUpdate::userPackageDir() + QStringLiteral("/index.html");
    if (QFileInfo(cached).isFile()) {
        TLOG_INFO(QStringLiteral("WebEngine Load from catch path index.html"));
        return QUrl::fromLocalFile(cached).toString();
    }
    TLOG_INFO(QStringLiteral("WebEngine Load from application path index.html"));
    return QUrl::fromLocalFile(WebPackageUpdate::installedPackageDir() + QStringLiteral("/index.html")).toString();
}

void OlmoWebEngineWidget::load()
{
    TLOG_ACTION(QStringLiteral("OlmoWebEngineWidget loading"));
    // Worked out on each load, so a retry or a logout picks up a user package that has appeared
    // since.
    const QString url = startPageUrl();
    TLOG_INFO(QStringLiteral("WebEngine Loading... Url: %1").arg(url));
    m_view->load(url);
}

void OlmoWebEngineWidget::reload()
{
    TLOG_ACTION(QStringLiteral("OlmoWebEngineWidget reload"));
    // Cleared before loading, so that slotLoadFinished() shows the window as the login page.
    m_loggedIn = false;
    connectLoadResult();
    load();
}

// A failure keeps the connection, so the result of the retry arrives here as well. A success drops
// it; otherwise a later page load would run show() again and resize and move the window under the
// user.
void OlmoWebEngineWidget::slotLoadFinished(bool ok)
{
    TLOG_ACTION(QStringLiteral("OlmoWebEngineWidget load finished"));
    if (ok) {
        TLOG_INFO(QStringLiteral("WebEngine Load result: successed."));
        // Navigation inside the pages no longer reaches here until a reload
        // or a logout loads the start page again.
        disconnect(m_view, &WebView::loadFinished, this, &OlmoWebEngineWidget::slotLoadFinished);
        show(!m_loggedIn);
    } else {
        TLOG_ERROR(QStringLiteral("WebEngine Load result: failed."));
        // The retry page is made at the first failure and reused, so it is resized each time to
        // the window's present size.
        if (!m_retry) {
            m_retry = new WebEngineRetryWidget(this);
            connect(m_retry, &WebEngineRetryWidget::signalRetryLoad, this, &OlmoWebEngineWidget::load);
        }
        m_retry->resize(size());
        m_retry->show();
        m_retry->raise();
    }
    // Announced after a failed load as well as a good one. With this window as the timer's
    // context, the call is dropped if the window is destroyed during the delay.
    QTimer::singleShot(m_collaborators.loadFinishedDelayMs, this, [this] {
        emit sigLoadFinished(this);
        emit NotificationCenter::instance()->signal_startPageLoadFinished(this);
    });
}

// Switches the window between its two looks. It can run again on a visible window, as at login, so
// the frameless flag and the update page are set up only once, while header, size and position are
// redone.
void OlmoWebEngineWidget::show(bool isLogin)
{
    TLOG_KEY(QStringLiteral("show webWidget, current page: %1")
                 .arg(isLogin ? QStringLiteral("Login") : QStringLiteral("CourseList")));
    // Changing the flags hides a shown window: only the first time.
    if (!windowFlags().testFlag(Qt::FramelessWindowHint))
        setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    m_header->setLoginState(isLogin);
    m_header->show();
    m_header->raise();
    // The page gets a condition that holds while the bridge's own update page is not visible, so
    // the two can be kept from showing together.
    if (!m_updatePage) {
        OlmoWebEngineBridge *bridge = m_bridge;
        m_updatePage = BackgroundUpdatePage::attach(this, m_collaborators.updateEnvironment,
                                                    [bridge] { return !bridge->isUpdatePageVisible(); });
    }
    m_header->setLoginMargins(isLogin);
    // With a corner set, the lobby and the dialogs laid over it keep to that
    // corner's half of the screen, shrunk to fit it where they must.
    const QString corner = configuredWindowCorner();
    if (!isKnownWindowCorner(corner))
        TLOG_WARN(QStringLiteral("\"Window\"/\"corner\" is %1, not top-left, top-right, bottom-left or bottom-right; "
                                 "the window is centred")
                      .arg(corner));
    // The login page asks for 682 by 382 and the course list for 1140 by 700, both scaled to the
    // screen before the corner is applied.
    const QRect place
        = windowCornerPlace(isLogin ? scaledQSize(QSize(682, 382)) : scaledQSize(QSize(1140, 700)), corner);
    // A change of size raises the resize event on which eventFilter() stretches the header across
    // the window.
    setFixedSize(place.size());
    move(place.topLeft());
    if (!isVisible())
        showNormal();
}

void OlmoWebEngineWidget::onLogin()
{
    m_loggedIn = true;
    // Must come before the failure is shown: show() hides the upload indicator through
    // setLoginState(), so in the other order the failure picture would vanish.
    show(false);
    if (m_uploadFailed)
        showUploadFailure();
}

// The window keeps its course-list size until the start page has loaded; slotLoadFinished() then
// shows it as the login page.
void OlmoWebEngineWidget::onLogout()
{
    m_loggedIn = false;
    m_header->setCommitVisible(false);
    connectLoadResult();
    load();
    // The page that raised the mask is being replaced and may never lower it, which would leave
    // the close button disabled.
    m_header->setButtonsLocked(false);
}

bool OlmoWebEngineWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header)
        headerEvent(event);
    else if (watched == this && event->type() == QEvent::Resize)
        m_header->setGeometry(0, 0, width(), scaledHeight(30));
    return QWidget::eventFilter(watched, event);
}

void OlmoWebEngineWidget::headerEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // The header sits at the window's top left corner and there is no frame, so a position in
        // the header is also the offset from the window's corner.
        m_pressPos = static_cast<QMouseEvent *>(event)->pos();
        m_dragging = true;
        break;
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        break;
    case QEvent::MouseMove:
        if (!m_dragging)
            break;
        // Keeps the grabbed point under the pointer: pressed at (100, 10) and now at (500, 310) on
        // the screen, the window moves to (400, 300).
        move(static_cast<QMouseEvent *>(event)->globalPos() - m_pressPos);
        // Scaled sizes follow the screen the window is now on.
        if (QScreen *screen = QGuiApplication::screenAt(geometry().center()))
            loadScreenMetrics(QGuiApplication::screens().indexOf(screen));
        break;
    default:
        break;
    }
}

// Empty on purpose of effect: the base class would repaint the whole window on each change of
// focus.
void OlmoWebEngineWidget::focusInEvent(QFocusEvent *) { }

void OlmoWebEngineWidget::focusOutEvent(QFocusEvent *) { }

void OlmoWebEngineWidget::paintEvent(QPaintEvent *) { }

// Uploads in progress count only while logged in, but the bridge's waiting() is passed on in both
// cases. An empty question means there is nothing to warn about, and the window closes at once.
void OlmoWebEngineWidget::on_btnClose_clicked()
{
    TLOG_ACTION(QStringLiteral("WebEngineWidget close button clicked"));
    const QString question = LeaveQuestion::closeText(m_loggedIn && m_bridge->isUploading(), m_bridge->waiting());
    if (!question.isEmpty()) {
        TLOG_KEY(QStringLiteral("the user is asked before the client closes: %1").arg(question));
        LeaveQuestion::ask(this, QStringLiteral("quitWarning"), QStringLiteral("退出"), question,
                           [this] { closeWindow(); });
        return;
    }
    closeWindow();
}

// close() called from the program is not spontaneous, so closeEvent() accepts it and the question
// is not asked again.
void OlmoWebEngineWidget::closeWindow()
{
    close();
    m_collaborators.quit();
}

void OlmoWebEngineWidget::closeEvent(QCloseEvent *event)
{
    TLOG_INFO(QStringLiteral("Access"));
    // A close from the window system (a task bar, a window manager) is the
    // close button's; only the program's own close goes through.
    if (event->spontaneous()) {
        // Refused for now: the queued call runs the close button's path, which either asks the
        // user or closes the window by closeWindow().
        event->ignore();
        // After this close has ended: a close from inside it would do nothing.
        QMetaObject::invokeMethod(this, &OlmoWebEngineWidget::on_btnClose_clicked, Qt::QueuedConnection);
        return;
    }
    event->accept();
}

void OlmoWebEngineWidget::showEvent(QShowEvent *event)
{
    setAttribute(Qt::WA_Mapped);
    QWidget::showEvent(event);
}

void OlmoWebEngineWidget::slotMsgRe(const QString &msg)
{
    if (msg == QLatin1String("showMax")) {
        // While the class window is shown the lobby stays where it is, so a later launch cannot
        // cover the lesson.
        if (m_bridge->isClassWindowShown()) {
            TLOG_INFO(QStringLiteral("show max failed"));
            return;
        }
        TLOG_INFO(QStringLiteral("show max"));
        raise();
        activateWindow();
        // Despite the message's name, the window returns to its normal state and fixed size; it is
        // not maximised.
        showNormal();
    } else if (msg == QLatin1String("ugee")) {
        TLOG_INFO(QStringLiteral("pen debug console asked for by a later launch"));
        m_bridge->showPenDebugConsole();
    }
}

void OlmoWebEngineWidget::slotFullScreenRequrst(bool on)
{
    if (on) {
        m_view->showFullScreen();
        // The header floats over the view and would otherwise cover the top of the full-screen
        // content.
        m_header->hide();
    } else {
        m_view->showNormal();
        m_header->show();
    }
}
