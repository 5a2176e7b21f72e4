// The recording room's side of its recording flow: the controls, the welcome
// page, the clock and the popups the flow asks for.
#include "agoradevicemanager.h"
#include "classroomparts.h"
#include "log/tavrolog.h"
#include "olmorecordwelcomewidget.h"
#include "popuprecordwidget.h"
#include "popupwarningwidget.h"
#include "recordingflow.h"
#include "recordroom.h"
#include "recordtitlebarleft.h"
#include "stretchwidget.h"
#include "util/commonutils.h"
#include "util/screenscale.h"
#include "widgets/imagelabel.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>

namespace {

const char *const kPausePicture = ":/images/record/btn_recorder_pause_2x.png";
const char *const kContinuePicture = ":/images/record/btn_recorder_continue_2x.png";
// The selector carries the object name wgtCircle, so setDot has to apply these sheets to the
// widget of that name; on another one they would match nothing.
const char *const kRecordingDot
    = "QWidget#wgtCircle{border-radius:2px;background:rgba(111,251,20,1);border-width:0px;}";
const char *const kPausedDot = "QWidget#wgtCircle{border-radius:2px;background:rgba(251,20,34,1);border-width:0px;}";

// An image label at half its picture's size, as the strip's buttons are.
ImageLabel *stripButton(QWidget *parent, const char *name, const QString &picture)
{
    // The picture is loaded a second time just to read its size, which is halved before the DPI
    // scaling: 48 by 48 pixels give 24 by 24 at scale 1. The fixed size keeps the strip's layout
    // from stretching the button.
    auto *button = new ImageLabel(parent);
    button->setObjectName(QLatin1String(name));
    button->setImage(picture);
    button->setFixedSize(dpiScaledQSize(QPixmap(picture).size() / 2));
    return button;
}

} // namespace

void RecordRoom::initRecordControls()
{
    // The button comes first because the strip takes it as its anchor and watches its events.
    // Hovering the button is what opens the strip later.
    m_recordButton = new QPushButton(this);
    m_recordButton->setObjectName(QStringLiteral("recordButton"));
    m_recordButton->setStyleSheet(QStringLiteral("QPushButton{border-image:url(\":/images/btn_record.png\");}"));
    m_controlStrip = new StretchWidget(m_recordButton, this);
    m_controlStrip->setObjectName(QStringLiteral("controlStrip"));
    auto *line = new QLabel(m_controlStrip);
    line->setPixmap(QPixmap(QStringLiteral(":/images/record/spacer_line_2x.png")));
    m_stopButton
        = stripButton(m_controlStrip, "stopButton", QStringLiteral(":/images/record/btn_recorder_done_2x.png"));
    m_pauseContinueButton = stripButton(m_controlStrip, "pauseContinueButton", QLatin1String(kPausePicture));
    // Widgets line up in the order they are added: pause, 3 pixels, line, 3 pixels, stop. A
    // spacing of 0 adds no gap.
    m_controlStrip->addWidget(m_pauseContinueButton, 0, 3);
    m_controlStrip->addWidget(line, 0, 3);
    m_controlStrip->addWidget(m_stopButton);
    m_controlStrip->setPlacement(StretchWidget::LeftOfAnchor);
    // The strip's layout starts as a column, because its first direction comes from the default
    // placement. This call makes it a row and refits it, while the placement set above is used at
    // the next positioning.
    m_controlStrip->setDirection(QBoxLayout::LeftToRight);
    m_recordButton->hide();

    // A welcome page that exists already is kept; it still gets its name and connections below.
    if (!m_welcomeWidget)
        m_welcomeWidget = new OlmoRecordWelcomeWidget(this);
    m_welcomeWidget->setObjectName(QStringLiteral("welcomeWidget"));
    // The presenter hears the welcome page's clear before the flow first shows it.
    if (m_presenter)
        connect(m_welcomeWidget, &OlmoRecordWelcomeWidget::sigClearDocumentsAndShapes, m_presenter,
                &DocumentViewPart::onClear);
    // The members are read at this point, so the collaborators and the pen manager have to be set
    // before this method runs.
    RecordingFlow::Parts parts;
    parts.view = this;
    parts.recorder = m_collaborators.recorder;
    parts.store = m_collaborators.store;
    parts.session = m_collaborators.session;
    parts.penManager = m_penManager;
    m_flow = new RecordingFlow(parts, this);
    connect(m_stopButton, &ImageLabel::clicked, m_flow, &RecordingFlow::onStopRecord);
    // The strip's button holds no state and asks the flow at the moment of the click. While
    // recording it sends false, a request to pause; while paused it sends true, a request to go
    // on. The title bar sends the same values from its own flag, which setRecordingControls keeps
    // in step.
    connect(m_pauseContinueButton, &ImageLabel::clicked, m_flow,
            [this] { m_flow->onContinueRecord(!m_flow->isRecording()); });
    connect(m_welcomeWidget, &OlmoRecordWelcomeWidget::sigStart, m_flow, &RecordingFlow::onStartRecord);
    connect(m_welcomeWidget, &OlmoRecordWelcomeWidget::sigContinue, m_flow,
            &RecordingFlow::onContinueRecordFromWelcomeWidget);
    // This click drives the flying picture; the flow itself is addressed through sigStart and
    // sigContinue.
    connect(m_welcomeWidget, &OlmoRecordWelcomeWidget::sigClicked, this, &RecordRoom::onDisplayAnimation);
    connect(m_leftTitleBar, &RecordTitleBarLeft::sigContinue, m_flow, &RecordingFlow::onContinueRecord);
    connect(m_leftTitleBar, &RecordTitleBarLeft::sigStop, m_flow, &RecordingFlow::onStopRecord);
}

// Flies a copy of the start picture from the welcome page's start button to the record button,
// changing place and size together. The label is made once and reused, while the animations are
// made anew for each flight from the positions valid at that moment.
void RecordRoom::onDisplayAnimation()
{
    TLOG_INFO(QStringLiteral("Access"));
    const QString picture = QStringLiteral(":/images/record/btn_start_record_hover_2x.png");
    const QSize pictureSize = QPixmap(picture).size();
    if (!m_flyLabel) {
        m_flyLabel = new QLabel(this);
        m_flyLabel->setObjectName(QStringLiteral("flyLabel"));
        m_flyLabel->setPixmap(QPixmap(picture));
        m_flyLabel->setScaledContents(true);
        m_flyLabel->hide();
    }
    // The size is set on each flight, since the last one left the label at the record button's
    // size. It has to come before the size animation reads it as its start value.
    m_flyLabel->resize(scaledQSize(pictureSize / 2));
    m_flyLabel->show();
    m_flyLabel->raise();
    // This runs before the record button's position is read below, so a move it causes is part of
    // the flight's end value.
    adjustToolBarPos(false, true);
    // The label is a child of the room, so the start point is mapped from the welcome page into
    // the room's coordinates. mapTo needs the room to be an ancestor of the welcome page.
    const QPoint from = m_welcomeWidget->mapTo(this, m_welcomeWidget->startButtonPos());
    auto *group = new QParallelAnimationGroup(this);
    auto *pos = new QPropertyAnimation(m_flyLabel, "pos", group);
    pos->setDuration(kFlyAnimationMs);
    pos->setStartValue(from);
    // At 30% of the time the label is 300 pixels right and 25 up from its start: from (400, 300)
    // it passes (700, 275), then heads for the button. The size grows by 50 each way at the same
    // moment and then shrinks.
    pos->setKeyValueAt(0.3, from + QPoint(300, -25));
    pos->setEndValue(m_recordButton->pos());
    auto *size = new QPropertyAnimation(m_flyLabel, "size", group);
    size->setDuration(kFlyAnimationMs);
    size->setStartValue(m_flyLabel->size());
    size->setKeyValueAt(0.3, m_flyLabel->size() + QSize(50, 50));
    size->setEndValue(m_recordButton->size());
    group->addAnimation(pos);
    group->addAnimation(size);
    // The real button takes over when the label has landed, so the two aren't seen on top of each
    // other during the flight.
    connect(group, &QAbstractAnimation::finished, this, [this] {
        m_flyLabel->hide();
        m_recordButton->show();
    });
    // The group frees itself and both animations when it stops; the label belongs to the room and
    // stays for the next flight.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

bool RecordRoom::isRoomVisible() const
{
    // Qt counts a minimised window, or one covered by others, as visible too.
    return isVisible();
}

RecordRoomView::CaptureTarget RecordRoom::captureTarget() const
{
    CaptureTarget target;
    // indexOf gives -1 for a screen that isn't in the list, and qMax turns that into 0, the first
    // screen. Everything here is read anew on each call, so the target follows a moved window or a
    // changed device.
    target.desktopID = qMax(0, QGuiApplication::screens().indexOf(screen()));
    target.region = QRect(m_docWidgets->mapToGlobal(QPoint(0, 0)), m_docWidgets->size());
    AgoraDeviceManager *devices = m_collaborators.devices ? m_collaborators.devices : AgoraDeviceManager::instance();
    target.micId = devices->GetCurrentAudioInputID();
    target.speakerId = devices->GetCurrentAudioOutputID();
    return target;
}

bool RecordRoom::isCountingDown() const
{
    // Before the welcome page exists there is no countdown, so the answer is false. The page
    // methods below have no such check and need initRecordControls to have run.
    return m_welcomeWidget && m_welcomeWidget->isCountingDown();
}

void RecordRoom::showStartPage(bool showContinue)
{
    m_welcomeWidget->showStartPage(showContinue);
}

void RecordRoom::showPausePage(bool show)
{
    m_welcomeWidget->showPausePage(show);
}

void RecordRoom::hideWelcome()
{
    m_welcomeWidget->hide();
}

void RecordRoom::setRecordButtonsVisible(bool visible)
{
    // The strip needs no call of its own: it hides when its anchor, the record button, hides, and
    // opens again when the mouse enters the button.
    m_leftTitleBar->setRecordButtonsVisible(visible);
    m_recordButton->setVisible(visible);
}

void RecordRoom::setRecordingControls(bool recording)
{
    // The title bar is told what it offers, the strip's picture what is going on, hence the
    // negation. Both have to change together, because the title bar sends its stored flag on a
    // click.
    m_leftTitleBar->setContinueState(!recording);
    m_pauseContinueButton->setImage(QLatin1String(recording ? kPausePicture : kContinuePicture));
}

void RecordRoom::setDrawingEnabled(bool enabled)
{
    // Without a presenter the request is dropped and not kept for later.
    if (m_presenter)
        m_presenter->setRecirdRoomStatus(enabled);
}

void RecordRoom::refreshButtons()
{
    if (m_toolBar)
        m_toolBar->refreshButtons();
}

bool RecordRoom::hasClockText() const
{
    // The label's text is the only record of whether the clock runs: showClock fills it and
    // clearClock empties it.
    return !m_lblClassStatusTime->text().isEmpty();
}

void RecordRoom::setDot(bool recording)
{
    m_wgtCircle->setStyleSheet(QLatin1String(recording ? kRecordingDot : kPausedDot));
    m_wgtCircle->show();
}

void RecordRoom::showClock(const QString &time, bool recording)
{
    m_lblClassStatusTime->setText(time);
    showRecordState(recording);
}

void RecordRoom::showRecordState(bool recording)
{
    // The time label is left alone, so a pause changes the state and the dot while the last time
    // stays readable.
    m_lblClassStatusState->setText(recording ? QStringLiteral("录制中...") : QStringLiteral("录制暂停"));
    setDot(recording);
}

void RecordRoom::clearClock()
{
    m_lblClassStatusTime->clear();
    m_lblClassStatusState->clear();
    m_wgtCircle->hide();
}

void RecordRoom::showMergeQuestion()
{
    // The popup is made and connected once and then reused. Connecting on each call would deliver
    // one answer to the flow several times.
    if (!m_mergeConfirmPopup) {
        m_mergeConfirmPopup = new PopupWarningWidget(QStringLiteral("视频拼接"),
                                                     QStringLiteral("视频保存将进行拼接操作，拼接过程中，请勿关闭教室"),
                                                     QStringLiteral("确定"), this);
        m_mergeConfirmPopup->setObjectName(QStringLiteral("mergeQuestion"));
        connect(m_mergeConfirmPopup, &PopupWarningWidget::sigOkClicked, m_flow, &RecordingFlow::onSaveConfirmed);
        connect(m_mergeConfirmPopup, &PopupWarningWidget::sigClosed, m_flow, &RecordingFlow::onMergeQuestionClosed);
    }
    m_mergeConfirmPopup->show();
    m_mergeConfirmPopup->raise();
}

QString RecordRoom::askSaveFile(const QString &proposedFile)
{
    // A chooser given by the collaborators replaces the dialog entirely. The dialog blocks until
    // it is closed, so the flow gets the path as a plain return value.
    if (m_collaborators.chooseSaveFile)
        return m_collaborators.chooseSaveFile(proposedFile);
    return QFileDialog::getSaveFileName(this, QStringLiteral("保存文件"), proposedFile,
                                        QStringLiteral("支持的文档(*.mp4);;MP4(*.mp4)"));
}

void RecordRoom::showSaving()
{
    // One popup serves saving, success and failure, each call replacing its title, text and
    // picture. The flow's link connection is made once, with the popup.
    if (!m_resultPopup) {
        m_resultPopup = new PopupRecordWidget(this);
        m_resultPopup->setObjectName(QStringLiteral("resultPopup"));
        connect(m_resultPopup, &PopupRecordWidget::sigClickLink, m_flow, &RecordingFlow::onResultClicked);
    }
    m_resultPopup->setTitle(QStringLiteral("保存视频"));
    m_resultPopup->setContent(QStringLiteral("正在保存中，请勿退出哦～"), QString(), PopupRecordWidget::ProgressPage);
    m_resultPopup->setImage(QStringLiteral(":/images/recordLoading.gif"), QSize(100, 100));
    m_resultPopup->show();
    m_resultPopup->raise();
}

void RecordRoom::showResult(bool success)
{
    // A result can come without a saving page before it. showSaving then makes and connects the
    // popup, and its content is replaced at once below.
    if (!m_resultPopup)
        showSaving();
    m_resultPopup->setTitle(QStringLiteral("保存视频"));
    m_resultPopup->setImage(success ? QStringLiteral(":/images/recordSuccess.png")
                                    : QStringLiteral(":/images/recordFail.png"),
                            QSize(scaledWidth(78), scaledHeight(70)));
    if (success)
        m_resultPopup->setContent(QStringLiteral("视频保存成功!"), QStringLiteral("我知道了"),
                                  PopupRecordWidget::SuccessPage);
    else
        m_resultPopup->setContent(QStringLiteral("视频保存失败!"), QStringLiteral("查看视频片段"),
                                  PopupRecordWidget::FailurePage);
    m_resultPopup->show();
    m_resultPopup->raise();
}

void RecordRoom::fadeOutResult()
{
    if (m_resultPopup)
        m_resultPopup->fadeOut(false);
}

void RecordRoom::showCloseQuestion()
{
    // Unlike the merge question, this popup is new on each call, with its own connections.
    auto *popup = new PopupWarningWidget(QStringLiteral("退出"), QStringLiteral("已录制的视频，是否保存"),
                                         QStringLiteral("保存"), QStringLiteral("不保存"), this);
    popup->setObjectName(QStringLiteral("closeQuestion"));
    connect(popup, &PopupWarningWidget::sigOkClicked, m_flow, &RecordingFlow::onStopRecord);
    connect(popup, &PopupWarningWidget::sigCancelClicked, m_flow, &RecordingFlow::classOver);
    connect(popup, &PopupWarningWidget::sigClosed, m_flow, &RecordingFlow::onCloseQuestionClosed);
    popup->show();
    popup->raise();
}

void RecordRoom::showErrorAndClose(const QString &tips)
{
    auto *popup = new PopupWarningWidget(QString(), tips, QStringLiteral("确定"), this);
    popup->setObjectName(QStringLiteral("errorNotice"));
    connect(popup, &PopupWarningWidget::sigOkClicked, m_flow, &RecordingFlow::onErrorConfirmed);
    popup->show();
    popup->raise();
}

void RecordRoom::showRecorderFailure()
{
    auto *popup = new PopupWarningWidget(QStringLiteral("录制异常"),
                                         QStringLiteral("很抱歉，录制功能异常，您的课程将不会被录制！"),
                                         QStringLiteral("确定"), this);
    popup->setObjectName(QStringLiteral("recorderFailure"));
    popup->setColorStyle(PopupWarningWidget::OrangeStyle);
    // With the close button gone, OK is the answer left to the user, and the cleanup hangs on it.
    popup->hideCloseButton();
    connect(popup, &PopupWarningWidget::sigOkClicked, this, [this, popup] {
        // Blocking the signals keeps a second click from confirming twice before the popup is
        // gone. The deletion is deferred because the popup is still inside its own signal;
        // deleting it directly would destroy the sender under its running code.
        popup->blockSignals(true);
        popup->deleteLater();
        m_flow->onRecorderFailureConfirmed();
    });
    popup->show();
    popup->raise();
}

void RecordRoom::openFolder(const QString &path)
{
    openUrlExternally(path);
}

void RecordRoom::closeWindow()
{
    // close() sends a close event, which the window's handler can still refuse.
    close();
}
