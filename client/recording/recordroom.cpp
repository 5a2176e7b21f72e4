// The recording room's construction, form, title bar, camera and settings,
// and its end.
#include "recordroom.h"

#include "agoracontroller.h"
#include "avsettingwidget.h"
#include "classroomparts.h"
#include "classroomresources.h"
#include "headimage.h"
#include "http/tavrohttp.h"
#include "lessonwindowparts.h"
#include "log/tavrolog.h"
#include "networkgrade.h"
#include "recordingflow.h"
#include "recordingresources.h"
#include "recordtitlebarleft.h"
#include "tippopup.h"
#include "util/screenscale.h"
#include "videomovablewidget.h"
#include "widgets/imagelabel.h"
#include "widgets/scrollbarstyle.h"

#include <QCloseEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Builds the recording room's window, ties the camera preview to it and takes both down again. The
// constructor lays out a bare form and then sizes, styles and connects it in steps, several of
// which use widgets or parts made by an earlier one. Parts come from the collaborators' factory
// and can be missing, so they are tested before use. The engine may be the process-wide one:
// initVideoController binds it to this window and releaseEngine unbinds it at most once, the
// destructor being the last to ask. The lesson record is read through session(), which never gives
// null.
const char *const kHideCameraIcon = ":/images/record/bar_record_hideIcon_2x.png";
const char *const kShowCameraIcon = ":/images/record/bar_record_showIcon_2x.png";

// The label belongs to parent. The 24 pixel cap holds only until initTitleBar sets a fixed size
// scaled for the screen.
ImageLabel *titleIcon(QWidget *parent, const char *name)
{
    auto *label = new ImageLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setMaximumSize(24, 24);
    label->setStyleSheet(QStringLiteral("width:20px;\t\nheight:20px;"));
    return label;
}

// Takes up spare width: one at each end centres a row's content, a single one pushes it to the
// other end. The layout it is added to owns it.
QSpacerItem *expandingSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// The spacer right after widget in row; null when none follows it.
QSpacerItem *spacerAfter(QBoxLayout *row, QWidget *widget)
{
    // indexOf gives -1 for a widget that is not in the row, which makes index 0 and the result
    // null. In the right-hand row the pen icon is item 3, after the expanding spacer, the camera
    // icon and its gap, so index is 4, the gap behind the pen icon. A neighbour that is not a
    // spacer gives null from spacerItem().
    const int index = row->indexOf(widget) + 1;
    return index > 0 && index < row->count() ? row->itemAt(index)->spacerItem() : nullptr;
}

} // namespace

// The order of the steps matters. initBasicEnv creates the toolbar that initDocumentView connects
// to the presenter; initCameraView puts the camera inside the presenter's content widget;
// initVideoController hands that camera widget to the engine. The room filters its own events,
// which is how eventFilter sees the window being resized.
RecordRoom::RecordRoom(const Collaborators &collaborators, QWidget *parent)
    : QMainWindow(parent)
    , m_collaborators(collaborators)
    , m_penStateText(LessonWindowParts::penTabletLook(false).text)
    , m_networkStateText(QStringLiteral("网络状态: 断开"))
    , m_engine(collaborators.engine ? collaborators.engine : AgoraController::instance())
{
    ensureClassroomResources();
    ensureRecordingResources();
    buildForm();
    applyScrollBarStyle(this);
    initBasicEnv();
    initTitleBar();
    initDocumentView();
    initToolBar();
    initCameraView();
    initVideoController();
    installEventFilter(this);
    initRecordControls();
    // Opening the mini board before the delay is over creates it at once, and this call then finds
    // it and returns. With the room as context, the timer does nothing if the room is gone by
    // then.
    QTimer::singleShot(m_collaborators.miniBoardDelayMs, this, &RecordRoom::initMiniBoard);
    // Must follow initTitleBar, which sets the width of the same spacer and would open the gap
    // again.
    hideNetworkIcon();
    m_leftTitleBar->hide();
}

RecordRoom::~RecordRoom()
{
    TLOG_INFO(QStringLiteral("Access"));
    // The flow is a child, but left to ~QObject it would be deleted only after the room's own
    // members were gone. Deleting it first lets it end while the room is still whole.
    delete m_flow;
    m_flow = nullptr;
    // A room that ends without classOver (a failure notice, or deleted as it
    // is) must not leave the engine painting into it.
    releaseEngine();
    // The manager belongs to the lobby and can outlive the room. It has to let go of the pen input
    // before the presenter that may provide it is deleted below, and the connections are cut in
    // both directions.
    if (m_penManager) {
        m_penManager->setHandWrtingDevice(nullptr);
        disconnect(m_penManager, nullptr, this, nullptr);
        disconnect(this, nullptr, m_penManager, nullptr);
    }
    LessonWindowParts::silence({m_documentManager.data(), m_presenter.data(), m_board.data(), m_toolBar.data()}, this);
    if (m_documentManager)
        delete m_documentManager->widget();
    if (m_presenter)
        delete m_presenter->widget();
}

// Falls back to the room's own m_noSession while there is no lesson record, so callers need no
// null check. The choice is made anew on each call: a value written to m_noSession, such as
// miniBoardOpen, is not carried over once a real record appears.
SessionData *RecordRoom::session()
{
    SessionInfo *info = m_collaborators.session ? m_collaborators.session : SessionInfo::instance();
    return info->data() ? info->data() : &m_noSession;
}

AVSettingWidget *RecordRoom::settingsDialog() const
{
    return m_settingsDialog;
}

VideoMovableWidget *RecordRoom::cameraWidget() const
{
    return m_cameraWidget;
}

int RecordRoom::titleBarHeight() const
{
    return m_titleBar->height();
}

// Creates the widgets in unscaled sizes and without images; initTitleBar replaces the sizes and
// fills the title bar.
void RecordRoom::buildForm()
{
    resize(979, 658);
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    central->setStyleSheet(QStringLiteral("background:rgba(46,48,56,1);"));
    auto *column = new QVBoxLayout(central);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    m_titleBar = new QWidget(central);
    m_titleBar->setObjectName(QStringLiteral("wgtTitleBar"));
    m_titleBar->setAttribute(Qt::WA_StyledBackground);
    m_titleBar->setStyleSheet(QStringLiteral("height:36px;\nbackground-color: rgb(56, 56, 63);"));
    auto *bar = new QHBoxLayout(m_titleBar);
    bar->setObjectName(QStringLiteral("horizontalLayout_4"));
    bar->setSpacing(0);
    bar->setContentsMargins(0, 0, 0, 0);

    auto *left = new QHBoxLayout;
    // initTitleBar and hideNetworkIcon find this row and the right-hand one by object name. A
    // renamed row would make findChild return null, which spacerAfter does not accept.
    left->setObjectName(QStringLiteral("horizontalLayout"));
    m_leftTitleBar = new RecordTitleBarLeft(m_titleBar);
    m_leftTitleBar->setObjectName(QStringLiteral("leftTitleBar"));
    left->addWidget(m_leftTitleBar);
    left->addItem(expandingSpacer());

    auto *middle = new QHBoxLayout;
    middle->setObjectName(QStringLiteral("horizontalLayout_3"));
    m_lblRoomName = new QLabel(m_titleBar);
    m_lblRoomName->setObjectName(QStringLiteral("lblRoomName"));
    m_lblClassStatusTime = new QLabel(m_titleBar);
    m_lblClassStatusTime->setObjectName(QStringLiteral("lblClassStatusTime"));
    m_wgtCircle = new QWidget(m_titleBar);
    m_wgtCircle->setObjectName(QStringLiteral("wgtCircle"));
    // Half of 4 is the 2px border radius below, which makes the square a round dot; change the two
    // together.
    m_wgtCircle->setFixedSize(4, 4);
    m_wgtCircle->setAttribute(Qt::WA_StyledBackground);
    m_wgtCircle->setStyleSheet(QStringLiteral(
        "QWidget#wgtCircle\n{\n\tborder-radius:2px;\n\tbackground:rgba(251,20,34,1);\n\tborder-width:0px;\n}"));
    m_lblClassStatusState = new QLabel(m_titleBar);
    m_lblClassStatusState->setObjectName(QStringLiteral("lblClassStatusState"));
    middle->addItem(expandingSpacer());
    for (QWidget *widget : {static_cast<QWidget *>(m_lblRoomName), static_cast<QWidget *>(m_lblClassStatusTime),
                            m_wgtCircle, static_cast<QWidget *>(m_lblClassStatusState)})
        middle->addWidget(widget);
    middle->addItem(expandingSpacer());

    auto *right = new QHBoxLayout;
    right->setObjectName(QStringLiteral("horizontalLayout_2"));
    right->addItem(expandingSpacer());
    m_btnShowHide = titleIcon(m_titleBar, "btnShowHide");
    m_lblHandwriting = titleIcon(m_titleBar, "lblHandwriting");
    m_lblSignal = titleIcon(m_titleBar, "lblSignal");
    m_btnSet = titleIcon(m_titleBar, "btnSet");
    m_btnClose = titleIcon(m_titleBar, "btnClose");
    for (ImageLabel *icon : {m_btnShowHide, m_lblHandwriting, m_lblSignal, m_btnSet, m_btnClose}) {
        right->addWidget(icon);
        right->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Minimum));
    }
    // Equal stretch gives each group a third of the bar, so the room name and clock stay in the
    // middle however much the side groups hold, as long as each fits its third. Adding the rows
    // here also makes them reachable for findChild.
    bar->addLayout(left, 1);
    bar->addLayout(middle, 1);
    bar->addLayout(right, 1);

    m_docWidgets = new QMdiArea(central);
    m_docWidgets->setObjectName(QStringLiteral("DocWidgets"));
    m_docWidgets->setStyleSheet(QStringLiteral("margin-top:1px;"));
    m_docWidgets->setBackground(QBrush(QColor(46, 48, 56)));
    column->addWidget(m_titleBar);
    column->addWidget(m_docWidgets);
    setCentralWidget(central);
}

void RecordRoom::initBasicEnv()
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Orbi"));
    // Created this early because initDocumentView connects the toolbar's signals to the presenter.
    // Without a factory m_toolBar stays null and the room runs without a toolbar.
    if (m_collaborators.parts)
        m_toolBar = m_collaborators.parts->createToolBar(this);
    TavroLog::instance()->setUploadLevel(0);
}

// Turns the bare form into the scaled title bar: sizes and gaps first, then texts, images, clicks
// and the hover tip.
void RecordRoom::initTitleBar()
{
    m_titleBar->setFixedHeight(dpiScaledHeight(36));
    for (ImageLabel *icon : {m_lblHandwriting, m_lblSignal, m_btnSet, m_btnClose, m_btnShowHide})
        icon->setFixedSize(dpiScaledSize(24, 24));
    auto *left = m_titleBar->findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout"));
    // The spacer was made expanding; a Minimum policy turns it into a gap of at least the scaled
    // 210 pixels after the left part.
    if (QSpacerItem *spacer = spacerAfter(left, m_leftTitleBar))
        spacer->changeSize(dpiScaledWidth(210), 20, QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto *right = m_titleBar->findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout_2"));
    for (ImageLabel *icon : {m_btnShowHide, m_lblHandwriting, m_lblSignal, m_btnSet, m_btnClose}) {
        if (QSpacerItem *spacer = spacerAfter(right, icon))
            spacer->changeSize(dpiScaledWidth(20), 20, QSizePolicy::Minimum, QSizePolicy::Minimum);
    }

    const QString fontSize = QString::number(dpiScaledWidth(14));
    m_lblRoomName->setStyleSheet(
        QStringLiteral("font-size:%1px;font-weight:400;margin-right:5px;color:rgba(250,250,250,1);line-height:20px;")
            .arg(fontSize));
    m_lblClassStatusTime->setStyleSheet(QStringLiteral("margin-left:15px;margin-right:15px;font-size:%1px;"
                                                       "font-weight:400;color:rgba(250,250,250,1);line-height:20px;")
                                            .arg(fontSize));
    m_lblClassStatusState->setStyleSheet(
        QStringLiteral("margin-left:5px;font-size:%1px;font-weight:400;color:rgba(250,250,250,1);line-height:20px;")
            .arg(fontSize));
    // The family is set on the font while the size comes from the style sheets above. The texts
    // start empty, as does the hidden red dot, until a recording has something to show.
    for (QLabel *label : {m_lblClassStatusTime, m_lblClassStatusState}) {
        QFont font = label->font();
        font.setFamily(QStringLiteral("Microsoft YaHei"));
        label->setFont(font);
        label->clear();
    }
    m_wgtCircle->hide();
    m_lblRoomName->hide();

    m_btnSet->setImage(QStringLiteral(":/images/bar_setting.png"));
    m_btnClose->setImage(QStringLiteral(":/images/bar_close.png"));
    m_btnShowHide->setImage(QLatin1String(kHideCameraIcon));
    m_lblSignal->setImage(QStringLiteral(":/images/bar_signal_2.png"));
    m_handwritingImage = LessonWindowParts::penTabletLook(false).image;
    m_lblHandwriting->setImage(m_handwritingImage);
    for (ImageLabel *icon : {m_btnShowHide, m_lblSignal, m_lblHandwriting}) {
        // Without tracking, Qt sends mouse moves only while a button is pressed, and eventFilter
        // would never see the plain hover that opens a tip.
        icon->setMouseTracking(true);
        icon->installEventFilter(this);
    }
    connect(m_btnShowHide, &ImageLabel::clicked, this, &RecordRoom::onShowLocalVideoWidget);
    connect(m_btnSet, &ImageLabel::clicked, this, &RecordRoom::onButtonSetClicked);
    // m_flow is still null when this connection is made, so it is looked up at each click instead
    // of being captured.
    connect(m_btnClose, &ImageLabel::clicked, this, [this] {
        if (m_flow)
            m_flow->onButtonCloseClicked();
    });

    if (m_collaborators.parts)
        m_tipPopup = m_collaborators.parts->createTipPopup(this);
    if (m_tipPopup)
        m_tipPopup->widget()->hide();
    auto *shadow = new QGraphicsDropShadowEffect(m_titleBar);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 127));
    shadow->setBlurRadius(1);
    m_titleBar->setGraphicsEffect(shadow);
    requestHeadImage();
}

// Asks for the user's picture without waiting. Until a good reply arrives, and after a failed one,
// headImage() returns a null pixmap.
void RecordRoom::requestHeadImage()
{
    m_headImageRequest = new TavroHttp(this);
    SessionData *record = session();
    // The user name is the record's first text field, which no one writes.
    nyReply *reply = m_headImageRequest->get(HeadImage::queryUrl(QString(), record->role, record->gender), -1, 0);
    // The room is the context object, so a reply that finishes after the room is gone does not run
    // the lambda.
    connect(reply, &nyReply::finished, this,
            [this, reply](bool isSuccess, int errCode, const QString &errString, const QJsonDocument &data) {
                // Comes before the error check so that the reply is released on both paths.
                reply->deleteLater();
                if (!isSuccess) {
                    TLOG_ERROR(QStringLiteral("Error, errCode=%1, errStr=%2").arg(errCode).arg(errString));
                    return;
                }
                m_headImage = HeadImage::readReply(data);
            });
}

// The network icon and its spacer take no room here: nothing grades the
// network of a room that talks to no peer.
void RecordRoom::hideNetworkIcon()
{
    m_lblSignal->hide();
    auto *right = m_titleBar->findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout_2"));
    if (QSpacerItem *spacer = spacerAfter(right, m_lblHandwriting)) {
        // The gap between the pen and network icons is the one collapsed; the gap after the
        // network icon stays and now separates the pen icon from the settings button. A spacer
        // already in a layout needs invalidate() for its new size to count.
        spacer->changeSize(0, 0);
        right->invalidate();
    }
}

// State 0 means no tablet is connected and every other value means one is. The text is kept for
// showHoverTip, which reads it when a tip opens, so a tip already on screen keeps its old words.
void RecordRoom::onDriveStatus(int state)
{
    TLOG_INFO(QStringLiteral("Access, state: %1").arg(state));
    const bool connected = state != 0;
    const LessonWindowParts::PenTabletLook look = LessonWindowParts::penTabletLook(connected);
    m_handwritingImage = look.image;
    m_penStateText = look.text;
    m_lblHandwriting->setImage(m_handwritingImage);
    if (m_presenter)
        m_presenter->setDriveStatus(connected);
}

// Updates the icon's image and the text but does not bring back the icon that hideNetworkIcon hid.
void RecordRoom::onNetworkStatus(int delayMilliseconds)
{
    const NetworkGrade grade = NetworkGrade::forDelay(delayMilliseconds);
    m_lblSignal->setImage(grade.image);
    m_networkStateText = grade.text;
}

void RecordRoom::initCameraView()
{
    if (m_cameraWidget)
        return;
    // Inside the presenter's content when there is one, otherwise in the empty document area, so
    // this has to run after initDocumentView.
    QWidget *parent = m_presenter ? m_presenter->contentWidget() : m_docWidgets->viewport();
    m_cameraWidget = new VideoMovableWidget(parent);
    m_cameraWidget->setObjectName(QStringLiteral("cameraWidget"));
    m_cameraWidget->setOptions(true, false, true, true);
    // The switch holds a guarded pointer of its own, which turns null if the engine is destroyed
    // before the camera widget.
    QPointer<VideoEngineBase> engine = m_engine;
    m_cameraWidget->setCameraSwitch([engine](bool on) {
        if (engine)
            engine->enableVideo(on);
    });
    m_cameraWidget->move(0, 0);
}

// Binds the engine to this window; releaseEngine undoes the owner, the widgets and the preview.
// Without an engine the room still opens, only without a preview.
void RecordRoom::initVideoController()
{
    if (!m_engine)
        return;
    // Connected before startPreview so that a signal sent while the preview starts is not lost.
    connect(m_engine, &VideoEngineBase::sigShowLocalCarema, this, &RecordRoom::slotPlayLocalVideo);
    m_engine->setCaremaPixel(1280, 960);
    m_engine->setVideoWidgets(m_cameraWidget, nullptr);
    m_engine->setOwnerWindow(this);
    m_engine->startPreview();
}

// The engine's signal may show the camera only while the user has not hidden it; m_cameraShown
// holds that choice.
void RecordRoom::slotPlayLocalVideo()
{
    if (m_cameraShown && m_cameraWidget && !m_cameraWidget->isVisible())
        m_cameraWidget->show();
}

// Flips the user's choice and brings the widget, the engine and the button into line with it. The
// button shows what the next click will do: the hide icon while the camera is shown.
void RecordRoom::onShowLocalVideoWidget()
{
    TLOG_INFO(QStringLiteral("Access"));
    m_cameraShown = !m_cameraShown;
    if (m_cameraWidget)
        m_cameraWidget->setVisible(m_cameraShown);
    // Hiding always turns the video off. Showing turns it on only if the camera widget reports its
    // video as shown, so bringing the widget back does not by itself start a camera that was
    // switched off.
    if (m_engine) {
        if (!m_cameraShown)
            m_engine->enableVideo(false);
        else if (m_cameraWidget && m_cameraWidget->isVideoShown())
            m_engine->enableVideo(true);
    }
    m_btnShowHide->setImage(QLatin1String(m_cameraShown ? kHideCameraIcon : kShowCameraIcon));
}

// Runs its body once. The engine can be the process's own, so a second pass from the destructor
// could take the widgets and preview away from a window that has bound it since.
void RecordRoom::releaseEngine()
{
    if (m_engineReleased)
        return;
    // Set before the null check, so isEngineReleased() is true after the call even when there is
    // no engine.
    m_engineReleased = true;
    if (!m_engine)
        return;
    // Cut first, so that nothing the engine emits while stopping reaches this room.
    disconnect(m_engine, nullptr, this, nullptr);
    m_engine->setOwnerWindow(nullptr);
    m_engine->setVideoWidgets(nullptr, nullptr);
    m_engine->stopPreview();
}

// Ignored during the countdown. The dialog is created at the first click and reused after that;
// the guarded pointer leads to a new one if it has been destroyed.
void RecordRoom::onButtonSetClicked()
{
    TLOG_ACTION(QStringLiteral("Click Set Button from MainWindow"));
    if (isCountingDown())
        return;
    if (!m_settingsDialog) {
        m_settingsDialog = new AVSettingWidget(true, this, true, m_engine, m_collaborators.devices);
        m_settingsDialog->setObjectName(QStringLiteral("roomSettings"));
        const auto closed = [] {
            TLOG_ACTION(QStringLiteral("Access"));
        };
        connect(m_settingsDialog, &AVSettingWidget::sigOkClicked, this, closed);
        connect(m_settingsDialog, &AVSettingWidget::sigClose, this, closed);
    }
    // Repeated at each opening: the dialog is set up afresh and takes the window's present size,
    // which may have changed since the last time.
    m_settingsDialog->init();
    m_settingsDialog->resize(size());
    m_settingsDialog->show();
}

void RecordRoom::showEvent(QShowEvent *event)
{
    setAttribute(Qt::WA_Mapped);
    QMainWindow::showEvent(event);
}

// A spontaneous event comes from the window system, for example a keyboard shortcut or the
// taskbar. It is refused and passed to the flow, which decides what happens; without a flow the
// window just stays open. A close() from the program's own code is not spontaneous, so it emits
// sigClose and goes through.
void RecordRoom::closeEvent(QCloseEvent *event)
{
    if (event->spontaneous()) {
        event->ignore();
        if (m_flow)
            m_flow->onSpontaneousClose();
        return;
    }
    emit sigClose();
    QMainWindow::closeEvent(event);
}
