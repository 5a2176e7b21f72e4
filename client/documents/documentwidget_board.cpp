// The whiteboard over the document: the drawing panel and its synchroniser,
// tools, lock, the scroll position and mapping rectangle shared with the
// peer and the pen tablet, and the close, recover and rotate controls.

#include "documentwidget.h"

#include "boardparts.h"
#include "log/tavrolog.h"
#include "mainboardsync.h"
#include "olmodocumentoperate.h"
#include "olmodocumentstatuswidget.h"
#include "pagefitting.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "session/settings.h"
#include "tavrodocmanager.h"
#include "tippopup.h"
#include "ui_documentwidget.h"
#include "util/commonutils.h"
#include "util/fileutils.h"
#include "util/screenscale.h"
#include "warningpopup.h"
#include "widgets/popupinforwidget.h"

#include <QEvent>
#include <QLabel>
#include <QOpenGLWidget>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>

#include <nyDraw/drawpanel.h>

namespace {

// These numbers are cast to DrawingPenStatus without a check, here and in the tables below, so
// they must match the values the drawing library uses.
constexpr int kPenStatus = 290;
constexpr int kTextStatus = 306;

struct CursorEntry
{
    // Tools that share one cursor picture; registerCursors registers the picture once for each of
    // them.
    std::initializer_list<int> statuses;
    const char *image;
    // The hot spot is in pixels of the unscaled picture and is scaled together with it.
    int hotX;
    int hotY;
};

const CursorEntry kCursors[] = {
    {{kPenStatus, 273, 320, 336, 304, 274, 308, 307, 309, 310}, ":/images/penCursor.png", 0, 20},
    {{PenStatusDeleteUnderPointer, PenStatusAreaEraser, PenStatusEraser}, ":/images/eraserCursor.png", 13, 15},
    {{PenStatusSelect}, ":/images/handCursor.png", 10, 11},
    {{kTextStatus}, ":/images/textCursor.png", 2, 2},
};

// The row order matters: choice 0 selects status 304 and choice 7 selects 273. A shape added here
// also needs its status in kCursors, or registerCursors sets no cursor for it.
struct GraphEntry
{
    int status;
    const char *log;
};

// Indexed by the tool bar's shape choice.
const GraphEntry kGraphs[] = {
    {304, "Choose Rectangle Shape from MainWindow"},   {320, "Choose Ellipse Shape from MainWindow"},
    {336, "Choose Triangle Shape from MainWindow"},    {309, "Choose Parallelogram Shape from MainWindow"},
    {307, "Choose Rhombus Shape from MainWindow"},     {308, "Choose RegularHexagon Shape from MainWindow"},
    {310, "Choose Coordinate Shape from MainWindow"},  {273, "Choose Line Shape from MainWindow"},
    {274, "Choose Dotted Line Shape from MainWindow"},
};

// The tool bar's own button numbers. onButtonClicked ignores numbers that are not listed here.
enum ToolButton { GrabButton = 1, CharButton = 4, EraserButton = 6, ClearButton = 7 };

} // namespace

// Builds the board in a fixed order: the panel first, then the synchroniser that works on it, then
// the viewport, and the first page last. onGetImagePage uses both the panel and the synchroniser,
// so neither may be missing once a page arrives.
void DocumentWidget::initDrawPanel()
{
    m_drawPanel = new DrawPanel(m_ui->scrollAreaWidgetContents);
    if (m_services.boardParts)
        m_drawPanel->setShapeController(m_services.boardParts->createShapeController(this));
    if (const SessionData *data = session())
        m_drawPanel->setCurrentUserId(data->userId);
    m_drawPanel->setSaveFolder(shapesDir());
    m_drawPanel->setIsAutoSave(isRecordingRoom());
    registerCursors();
    m_drawPanel->installEventFilter(this);
    // The panel is as tall as the page and the outer scroll area moves it, so it needs no scroll
    // bars of its own.
    m_drawPanel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_drawPanel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    connect(m_ui->scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &DocumentWidget::onScrollValueChanged);
    // The view listens to its own signal, so whichever method emits a new rectangle also updates
    // what mappingRect() returns.
    connect(this, &DocumentWidget::sigDrawingSizeChanged, this, [this](const QRect &rect) { m_mappingRect = rect; });

    m_synchronizer.reset(m_services.boardParts->createMainBoardSync(m_drawPanel, nullptr));
    if (!isRecordingRoom())
        connect(m_synchronizer.get(), &MainBoardSync::sigSynced, this, &DocumentWidget::sigSynced);

    afterDelay(m_services.timings.boardStartDelayMs, [this] {
        if (isRecordingRoom())
            m_synchronizer->loadLocal();
        const SessionData *data = session();
        // A student whose operations are locked is passed over, so the delayed step does not give
        // back a tool that onLocked took away. The status is read only when the delay ends, so
        // another tool chosen meanwhile stays chosen.
        const bool lockedStudent = data && !data->isTeacher() && data->operationLocked;
        // Applies the pen's cursor anew.
        if (!lockedStudent && m_drawPanel->penStatus() == kPenStatus)
            setPenStatus(kPenStatus);
    });
    m_services.boardParts->applyFontSetting(m_drawPanel);
    installViewport();
    m_drawPanel->setBackgroundBrush(QColor(46, 48, 56));
    // Must come after installViewport: setViewport replaces the viewport widget, and a filter on
    // the old one would be lost with it.
    m_drawPanel->viewport()->installEventFilter(this);
    showDocActivePage();
}

void DocumentWidget::registerCursors()
{
    for (const CursorEntry &entry : kCursors) {
        const QString path = QString::fromLatin1(entry.image);
        QPixmap pixmap(path);
        // If the picture can't be loaded, the path and the unscaled hot spot are handed over
        // instead. Otherwise picture and hot spot are scaled alike, so the active point stays on
        // the same spot of the drawing.
        if (!pixmap.isNull())
            pixmap = pixmap.scaled(scaledQSize(pixmap.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        for (int status : entry.statuses) {
            if (pixmap.isNull())
                m_drawPanel->setPenCursor(DrawingPenStatus(status), path, entry.hotX, entry.hotY);
            else
                m_drawPanel->setPenCursor(DrawingPenStatus(status), pixmap, scaledWidth(entry.hotX),
                                          scaledHeight(entry.hotY));
        }
    }
}

// Chooses how the board is rendered from the user's viewRender setting: 3 keeps the panel's own
// viewport, 1 takes OpenGL with multisampling, 2 takes OpenGL without it. Any other value,
// including the 0 that toInt gives for text that is no number, lets isMacAllowed() decide about
// multisampling.
void DocumentWidget::installViewport()
{
    const int render
        = readSetting(userSettingsFile(), QStringLiteral("RenderInfo"), QStringLiteral("viewRender")).toInt();
    if (render == 3)
        return;
    auto *viewport = new QOpenGLWidget(this);
    const bool multisample = render == 1 || (render != 2 && isMacAllowed());
    if (multisample) {
        QSurfaceFormat format = viewport->format();
        format.setDepthBufferSize(0);
        format.setStencilBufferSize(0);
        format.setSamples(4);
        // The format has to be set before the widget gets its OpenGL context; a later change has
        // no effect.
        viewport->setFormat(format);
    }
    // The panel takes ownership of the viewport and deletes the one it had.
    m_drawPanel->setViewport(viewport);
}

void DocumentWidget::setPenStatus(int status)
{
    m_drawPanel->setPenStatus(DrawingPenStatus(status));
}

void DocumentWidget::onPenColorChanged(const QColor &color)
{
    m_drawPanel->setPenColor(color);
    // Text is always opaque while the pen keeps the colour's alpha: with an alpha of 80 the pen
    // draws at 80 and text at 255.
    m_drawPanel->setTextColor(QColor(color.red(), color.green(), color.blue(), 255));
}

// Choosing a width also selects the pen, whatever tool was active before.
void DocumentWidget::onPenWidthChanged(int width)
{
    setPenStatus(kPenStatus);
    m_drawPanel->setPenWidth(width);
}

void DocumentWidget::onTextWidthChanged(double ratio)
{
    setPenStatus(kTextStatus);
    // The ratio is applied to the base each time, not to the last result, so repeated choices
    // don't add up: a base of 1.5 and a ratio of 2 give 3.0 however often it is chosen.
    const double base = m_services.boardParts ? m_services.boardParts->fontPixelRatio() : 1.0;
    m_drawPanel->setFontPixelRatio(base * ratio);
}

void DocumentWidget::onGraphTypeChanged(int type)
{
    // An index outside the table leaves the current tool as it is.
    if (type < 0 || type >= int(std::size(kGraphs)))
        return;
    TLOG_ACTION(QString::fromLatin1(kGraphs[type].log));
    setPenStatus(kGraphs[type].status);
}

void DocumentWidget::onButtonClicked(int type)
{
    switch (type) {
    case GrabButton:
        TLOG_ACTION(QStringLiteral("Click Grab Button from MainWindow"));
        setPenStatus(PenStatusSelect);
        break;
    case CharButton:
        TLOG_ACTION(QStringLiteral("Click Text Button from MainWindow"));
        setPenStatus(kTextStatus);
        break;
    case EraserButton:
        TLOG_ACTION(QStringLiteral("Click Eraser Button from MainWindow"));
        setPenStatus(PenStatusEraser);
        break;
    case ClearButton:
        TLOG_ACTION(QStringLiteral("Click Clear Button from MainWindow"));
        confirmClear();
        break;
    default:
        break;
    }
}

// Returns at once; the shapes go only when the user confirms. Without a popup nothing is cleared.
void DocumentWidget::confirmClear()
{
    WarningPopup *popup = popUp(QStringLiteral("是否确认清除笔记?"), QStringLiteral("取消"), popupHost());
    if (!popup)
        return;
    connect(popup, &WarningPopup::sigOkClicked, this, [this] {
        TLOG_ACTION(QStringLiteral("clear shapes"));
        m_drawPanel->clearShapes();
    });
}

// Locking puts the tool down and disables the page controls. Unlocking enables the controls again
// but selects no tool.
void DocumentWidget::onLocked(bool isLocked)
{
    if (isLocked)
        setPenStatus(PenStatusNone);
    m_pageBar->setPrevEnabled(!isLocked);
    m_pageBar->setNextEnabled(!isLocked);
    m_pageBar->setEditEnabled(!isLocked);
    // A disabled bar refuses the user's input but still obeys setValue, so scrollView goes on
    // working while locked.
    m_ui->scrollArea->verticalScrollBar()->setEnabled(!isLocked);
}

void DocumentWidget::setRecirdRoomStatus(bool isTrue)
{
    m_drawPanel->setEnabled(isTrue);
    m_drawPanel->hide();
    m_drawPanel->show();
}

void DocumentWidget::onContentEnter()
{
    m_synchronizer->removePointer();
}

void DocumentWidget::onSyncFromRemote()
{
    if (m_synchronizer && m_model)
        m_model->requestRemoteStatus(m_synchronizer->isSynced());
}

void DocumentWidget::reSync()
{
    m_synchronizer->reSync();
}

void DocumentWidget::onPeerGone()
{
    m_synchronizer->peerGone();
}

void DocumentWidget::onLinkLost()
{
    m_synchronizer->linkLost();
}

void DocumentWidget::onPeerBack()
{
    m_synchronizer->peerBack();
}

// The document is closed without the option to restore it, so the recover button goes too. The
// panel is emptied before its save folder, and a folder that can't be cleared is only logged.
void DocumentWidget::onClear()
{
    if (m_drawPanel->isVisible())
        closeActiveDoc(false);
    m_recoverButton->hide();
    if (isTeacher())
        emit sigRecoverButtonHide(true);
    m_drawPanel->clearAllShapes();
    if (!clearDir(shapesDir()))
        TLOG_ERROR(QStringLiteral("failure del shapes temp path."));
}

void DocumentWidget::onScrollValueChanged(int value)
{
    const QRect panel = m_drawPanel->geometry();
    emitMappingRect(panel);
    // The part of the page now in view: with a panel 800 wide, a scroll value of 300 and a frame
    // 450 high, it starts at y 300 and measures 800 by 450.
    m_mappingRect = QRect(panel.left(), value, panel.width(), m_ui->scrollArea->height());
    emit sigDrawingSizeChanged(m_mappingRect);
    // A ratio is sent instead of pixels because the peer's page may have another height.
    if (m_model)
        m_model->sendScrollRatio(PageFitting::scrollRatio(value, m_ui->scrollArea->verticalScrollBar()->maximum()));
    m_drawPanel->viewport()->update();
}

void DocumentWidget::scrollView(double ratio)
{
    if (isTeacher())
        return;
    QScrollBar *bar = m_ui->scrollArea->verticalScrollBar();
    if (!bar) {
        TLOG_ERROR(QStringLiteral("verticalScrollBar is nullptr"));
        return;
    }
    const int value = PageFitting::scrollValue(ratio, bar->maximum());
    // A negative result means there is no position to apply, and the bar stays where it is.
    if (value >= 0)
        bar->setValue(value);
}

void DocumentWidget::answerScrollRatio()
{
    const QScrollBar *bar = m_ui->scrollArea->verticalScrollBar();
    if (m_model)
        m_model->sendScrollRatio(PageFitting::scrollRatio(bar->value(), bar->maximum()));
}

void DocumentWidget::sendLaserPosition(const QPoint &pos)
{
    if (!m_synchronizer || !isTeacher() || isRecordingRoom())
        return;
    const QRect area = m_ui->scrollArea->geometry();
    const int x = pos.x() - area.left();
    // Adding the scroll value turns a view position into a page position: with the frame at (100,
    // 20) and a scroll of 300, the point (150, 70) becomes (50, 350).
    const int y = pos.y() + m_ui->scrollArea->verticalScrollBar()->value() - area.top();
    m_synchronizer->sendPointerPosition(QPointF(x, y));
}

void DocumentWidget::setDriveStatus(bool connected)
{
    m_tabletConnected = connected;
    showTabletHint();
}

void DocumentWidget::showTabletHint()
{
    // Called both when the tablet's state changes and when a page is shown, so the hint appears
    // whichever comes last. Clearing the flag keeps it from appearing again for the same request.
    if (!m_tabletHintPending || !m_tabletConnected)
        return;
    m_tabletHintPending = false;
    auto *hint = new PopupInforWidget(this, PopupText, true, true);
    hint->setText(m_isVertical ? QStringLiteral("请将手写板纵向使用") : QStringLiteral("请将手写板横向使用"));
    hint->showFor(m_services.timings.tabletHintMs);
}

void DocumentWidget::showRecoverTip()
{
    removeRecoverTip();
    if (!m_services.boardParts)
        return;
    m_recoverTip = m_services.boardParts->createTipPopup(QStringLiteral("恢复课件"), this);
    if (!m_recoverTip)
        return;
    m_recoverTip->setArrowDirection(2);
    QWidget *tip = m_recoverTip->widget();
    tip->adjustSize();
    const QRect button = m_recoverButton->geometry();
    // Left of the button with a gap of 5, centred on its height. A button at (700, 100) that is 40
    // high and a tip of 90 by 30 give (605, 105), so adjustSize has to run first.
    tip->move(button.x() - tip->width() - 5, button.top() + button.height() / 2 - tip->height() / 2);
    tip->show();
}

void DocumentWidget::removeRecoverTip()
{
    if (!m_recoverTip)
        return;
    QWidget *tip = m_recoverTip->widget();
    // Cleared before close(), which can deliver events at once: a Leave event reaching eventFilter
    // calls this method again, and the null pointer ends that inner call.
    m_recoverTip = nullptr;
    tip->close();
    tip->deleteLater();
}

bool DocumentWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (m_drawPanel && watched == m_drawPanel->viewport() && event->type() == QEvent::Wheel) {
        // The page scrolls, not the board.
        event->ignore();
        // Returning true keeps the wheel from the board, and the ignored event travels on to the
        // parent widgets, where the outer scroll area takes it.
        return true;
    }
    if (watched == m_recoverButton && event->type() == QEvent::Enter)
        showRecoverTip();
    else if (event->type() == QEvent::Leave)
        removeRecoverTip();
    return QWidget::eventFilter(watched, event);
}

void DocumentWidget::onCloseDocClicked()
{
    TLOG_ACTION(QStringLiteral("click closeDocBtn"));
    fadeOutStatus();
    closeActiveDoc(true);

    m_recoverFlyLabel->show();
    m_recoverFlyLabel->raise();
    auto *group = new QParallelAnimationGroup(this);
    auto *move = new QPropertyAnimation(m_recoverFlyLabel, "pos", group);
    move->setDuration(m_services.timings.recoverFlyMs);
    move->setEasingCurve(QEasingCurve::OutCubic);
    move->setStartValue(mapToParent(m_operateBar->pos()));
    move->setEndValue(m_recoverButton->pos());
    auto *size = new QPropertyAnimation(m_recoverFlyLabel, "size", group);
    size->setDuration(m_services.timings.recoverFlyMs);
    size->setEasingCurve(QEasingCurve::OutCubic);
    size->setStartValue(m_recoverFlyLabel->size());
    size->setEndValue(m_recoverButton->size());
    group->addAnimation(move);
    group->addAnimation(size);
    // The button appears only when the flight ends. syncRemote reads a visible recover button as a
    // closed document, so its visibility is state as well as display.
    connect(group, &QAbstractAnimation::finished, this, [this] {
        m_recoverFlyLabel->hide();
        m_recoverButton->show();
        m_recoverButton->raise();
    });
    // Frees the group together with both animations, which are its children.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void DocumentWidget::onRecoverClicked()
{
    if (isPictureShown()) {
        popUp(QStringLiteral("请先关闭图片再恢复课件"), QString(), this);
        return;
    }
    TLOG_ACTION(QStringLiteral("click recoverDocBtn"));
    // The document is restored here first; then the peer gets the restore command before the
    // active document's details, the same order as in syncRemote.
    restorDoc(QString());
    if (m_model) {
        m_model->sendRestorDocCommands();
        m_model->sendActiveDocInfo();
    }
}

void DocumentWidget::onRotateClicked()
{
    TLOG_ACTION(QStringLiteral("click Rotate doc."));
    // Sent before rotateDoc runs, while m_isVertical still holds the old orientation.
    if (m_model)
        m_model->sendRotate(!m_isVertical);
    rotateDoc(!m_isVertical);
    emit sigVerticalChanged(m_isVertical);
}
