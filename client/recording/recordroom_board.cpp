// The recording room's boards and tools: the presenter, the toolbar, the
// document library, the mini board, the pen tablets, the toolbar's place and
// the hover tips.
#include "recordroom.h"

#include "classroomparts.h"
#include "lessonwindowparts.h"
#include "log/tavrolog.h"
#include "olmorecordwelcomewidget.h"
#include "recordingflow.h"
#include "stretchwidget.h"
#include "tippopup.h"
#include "util/screenscale.h"
#include "widgets/imagelabel.h"
#include "widgets/popupinforwidget.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>

// Connects the presenter, the toolbar, the mini board and the pen tablet, and keeps the toolbar
// and hover tips in place. Toolbar signals go straight to the presenter, while the room itself
// handles the library and mini board buttons. The pen writes to either the mini board or the
// presenter; when that changes, the room switches the input and emits sigDrawingSizeChanged so the
// tablet maps to the new area. The session's miniBoardOpen flag records which is open. The parts
// are optional, and eventFilter drives resizing and tips.
void RecordRoom::initDocumentView()
{
    m_presenter = m_collaborators.parts ? m_collaborators.parts->createDocumentView(this) : nullptr;
    if (!m_presenter) {
        TLOG_ERROR(QStringLiteral("no document presenter in this build"));
        return;
    }
    DocumentViewPart *presenter = m_presenter;
    connect(presenter, &DocumentViewPart::sigDrawingSizeChanged, this, &RecordRoom::sigDrawingSizeChanged);
    connect(presenter, &DocumentViewPart::sigVerticalChanged, this, [this](bool vertical) {
        if (m_penManager)
            m_penManager->onVerticalChanged(vertical);
    });
    QMdiSubWindow *sub = m_docWidgets->addSubWindow(presenter->widget(), Qt::FramelessWindowHint);
    // The toolbar has to exist by now; one created later would never reach the presenter.
    if (m_toolBar) {
        connect(m_toolBar, &ToolBarPart::sigButtonClicked, presenter, &DocumentViewPart::onButtonClicked);
        connect(m_toolBar, &ToolBarPart::sigPenColorChanged, presenter, &DocumentViewPart::onPenColorChanged);
        connect(m_toolBar, &ToolBarPart::sigPenWidthChanged, presenter, &DocumentViewPart::onPenWidthChanged);
        connect(m_toolBar, &ToolBarPart::sigTextWidthChanged, presenter, &DocumentViewPart::onTextWidthChanged);
        connect(m_toolBar, &ToolBarPart::sigGraphTypeChanged, presenter, &DocumentViewPart::onGraphTypeChanged);
    }
    sub->showMaximized();
    connect(presenter, &DocumentViewPart::sigSynced, this, [this] {
        // The overlay is made at the first sync and reused. It is fitted at once because otherwise
        // only a window resize would place it.
        if (!m_infoOverlay) {
            m_infoOverlay = new PopupInforWidget(this, PopupSpinnerBesideText, false, false);
            m_infoOverlay->setObjectName(QStringLiteral("infoOverlay"));
            fitInfoOverlay();
        }
        m_infoOverlay->fadeOut(false);
    });
    // Lets eventFilter see this widget's resizes, where it reports the new drawing size and shows
    // the widget again.
    presenter->widget()->installEventFilter(this);
    // Shown again at its first resize; nothing is drawn before recording starts.
    presenter->widget()->hide();
    presenter->setRecirdRoomStatus(false);
}

// Covers everything below the title bar: a 979 by 658 window with a 36 pixel bar gives an overlay
// at y 36, 622 high. The overlay must exist; both callers check.
void RecordRoom::fitInfoOverlay()
{
    m_infoOverlay->setGeometry(0, titleBarHeight(), width(), height() - titleBarHeight());
}

void RecordRoom::initToolBar()
{
    if (!m_toolBar)
        return;
    // The presenter was connected to this signal earlier, in initDocumentView, so its slot runs
    // before the room's.
    connect(m_toolBar, &ToolBarPart::sigButtonClicked, this, &RecordRoom::onToolBarButton);
    // Done after the presenter is connected, so that tool or colour signals sent by these calls
    // reach it.
    m_toolBar->initButtons(true);
    m_toolBar->selectPenTool();
    m_toolBar->applyPenColor();
}

void RecordRoom::onToolBarButton(int button)
{
    switch (button) {
    case ToolBarPart::Folder:
        TLOG_ACTION(QStringLiteral("Click Folder Button from MainWindow"));
        // Built at the first click and reused. If the factory gives none, the click does nothing
        // further.
        if (!m_documentManager && m_collaborators.parts)
            m_documentManager = m_collaborators.parts->createDocumentLibrary(this);
        if (m_documentManager)
            LessonWindowParts::showCentred(m_documentManager->widget(), this);
        break;
    case ToolBarPart::MiniBoard:
        TLOG_ACTION(QStringLiteral("Click MiniBoard Button from MainWindow"));
        // The flag is flipped first and SwtichMiniBoard then stores the same value, so the button
        // toggles while direct callers can name the state they want.
        session()->miniBoardOpen = !session()->miniBoardOpen;
        SwtichMiniBoard(session()->miniBoardOpen ? QStringLiteral("open") : QStringLiteral("close"));
        break;
    default:
        // The presenter acts on the others too.
        LessonWindowParts::applyDrawingTool(m_toolBar, button);
        break;
    }
}

// Called by the constructor's timer and by opening the board, whichever comes first; the check for
// m_board makes the later call harmless.
void RecordRoom::initMiniBoard()
{
    TLOG_INFO(QStringLiteral("Access"));
    if (m_board || !m_collaborators.parts)
        return;
    m_board = m_collaborators.parts->createMiniBoard(this);
    if (!m_board) {
        TLOG_INFO(QStringLiteral("no mini board in this build"));
        return;
    }
    MiniBoardPart *board = m_board;
    // Shown when opened.
    board->widget()->setVisible(session()->miniBoardOpen);
    connect(board, &MiniBoardPart::sigClose, this, &RecordRoom::onCloseMiniBoard);
    if (m_presenter)
        connect(board, &MiniBoardPart::sigContentEnter, m_presenter, &DocumentViewPart::onContentEnter);
    // Needs the welcome widget to exist already; connect refuses a null sender and the board would
    // not be cleared with the documents.
    connect(m_welcomeWidget, &OlmoRecordWelcomeWidget::sigClearDocumentsAndShapes, board, &MiniBoardPart::onClear);
    LessonWindowParts::prepareMiniBoard(board, session()->userId, this, titleBarHeight());
}

// Only the exact word "open" opens the board; any other command closes it. The flag is stored
// before initMiniBoard, which reads it to decide whether a new board starts visible.
void RecordRoom::SwtichMiniBoard(const QString &command)
{
    TLOG_INFO(QStringLiteral("command:%1").arg(command));
    const bool open = command == QLatin1String("open");
    session()->miniBoardOpen = open;
    if (open)
        initMiniBoard();
    if (m_board) {
        if (open)
            m_board->start();
        m_board->widget()->setVisible(open);
        // With a tablet present, its input and its mapped area have to change together, or strokes
        // would be scaled for the wrong surface.
        if (m_penManager) {
            routePenInput(open);
            const QSize size = open ? m_board->panelSize() : (m_presenter ? m_presenter->documentAreaSize() : QSize());
            emit sigDrawingSizeChanged(QRect(QPoint(0, 0), size));
        }
    }
    // Raised last so that the board just shown does not cover the recording controls.
    if (m_recordButton)
        m_recordButton->raise();
    if (m_controlStrip)
        m_controlStrip->raise();
}

// Callers make sure m_penManager is set. A missing mini board falls back to the presenter, and
// without a presenter the tablet gets no input at all.
void RecordRoom::routePenInput(bool toMiniBoard)
{
    if (toMiniBoard && m_board)
        m_penManager->setHandWrtingDevice(m_board->penInput());
    else
        m_penManager->setHandWrtingDevice(m_presenter ? m_presenter->penInput() : nullptr);
}

// Answers the board's own close signal. Clearing the flag makes the next toolbar click open the
// board instead of closing it again. Without a presenter the rectangle sent is 0,0,0,0.
void RecordRoom::onCloseMiniBoard()
{
    TLOG_INFO(QStringLiteral("Access"));
    session()->miniBoardOpen = false;
    if (!m_penManager)
        return;
    routePenInput(false);
    const QRect rect = m_presenter ? m_presenter->mappingRect() : QRect();
    TLOG_KEY(QStringLiteral("emit HandWritting mapping rect, rect: %1,%2,%3,%4")
                 .arg(rect.left())
                 .arg(rect.top())
                 .arg(rect.width())
                 .arg(rect.height()));
    emit sigDrawingSizeChanged(rect);
}

// Null detaches the room and the flow from the manager. Unique connections keep a repeated call
// with the same manager from doubling the signals.
void RecordRoom::setExDrawingManager(PenTabletPart *manager)
{
    TLOG_INFO(QStringLiteral("Access"));
    m_penManager = manager;
    if (m_flow)
        m_flow->setPenManager(manager);
    if (!manager)
        return;
    connect(manager, &PenTabletPart::sigDriveStatus, this, &RecordRoom::onDriveStatus, Qt::UniqueConnection);
    connect(this, &RecordRoom::sigDrawingSizeChanged, manager, &PenTabletPart::onMappingAreaChanged,
            Qt::UniqueConnection);
    if (m_presenter) {
        manager->setHandWrtingDevice(m_presenter->penInput());
        manager->onVerticalChanged(session()->miniBoardOpen || m_presenter->isVertical());
        // Sent after the connection above, so the manager receives the current area right away.
        emit sigDrawingSizeChanged(QRect(QPoint(0, 0), m_presenter->panelSize()));
    }
    // Fetches the present state, as a tablet plugged in earlier may not signal again.
    onDriveStatus(manager->driveState());
}

void RecordRoom::adjustToolBarPos(bool isCentered, bool isAnimated)
{
    if (!m_toolBar || !m_recordButton)
        return;
    // A visible record button keeps the toolbar from being centred; moving it off centre is still
    // allowed.
    if (isCentered && m_recordButton->isVisible())
        return;
    const QRect rect = LessonWindowParts::placeToolBar(this, m_toolBar->widget(), titleBarHeight(), isCentered,
                                                       isAnimated, kToolBarAnimationMs);
    // The button and the presenter follow the rectangle just computed, so all three stay in step.
    m_recordButton->setGeometry(LessonWindowParts::buttonUnderToolBar(this, rect));
    if (m_presenter)
        m_presenter->setToolBarRect(rect);
}

bool RecordRoom::isRecoverButtonVisible() const
{
    return m_presenter && m_presenter->isRecoverButtonVisible();
}

// A tip that is already open is left as it is.
void RecordRoom::showHoverTip(QWidget *target)
{
    if (!m_tipPopup || m_tipPopup->widget()->isVisible())
        return;
    QWidget *tip = m_tipPopup->widget();
    m_tipPopup->setText(target == m_lblHandwriting ? m_penStateText : m_networkStateText);
    m_tipPopup->setArrowPosition(0);
    // The tip is centred 5 pixels under the icon. A 24 by 24 icon at 100,6 has its lower middle at
    // 112,30, so a tip 80 wide goes to 72,35.
    const QPoint bottom = target->mapTo(this, QPoint(target->width() / 2, target->height()));
    tip->move(bottom.x() - tip->width() / 2, bottom.y() + 5);
    tip->show();
    tip->raise();
}

bool RecordRoom::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && event->type() == QEvent::Resize) {
        if (m_infoOverlay)
            fitInfoOverlay();
        if (m_toolBar)
            m_toolBar->widget()->resize(dpiScaledSize(48, 385));
        // Centred unless the recover button is showing, and without animation so that it keeps up
        // with the resize.
        adjustToolBarPos(!isRecoverButtonVisible(), false);
        if (m_presenter)
            connect(m_presenter, &DocumentViewPart::sigRecoverButtonHide, this, &RecordRoom::onRecoverButtonHide,
                    Qt::UniqueConnection);
    } else if (m_presenter && watched == m_presenter->widget() && event->type() == QEvent::Resize) {
        emit sigDrawingSizeChanged(QRect(QPoint(0, 0), m_presenter->panelSize()));
        m_presenter->widget()->show();
    }
    if (event->type() == QEvent::MouseMove) {
        auto *move = static_cast<QMouseEvent *>(event);
        // Asked of the window rather than of the window system, which not
        // every platform can answer.
        QWidget *under = childAt(mapFromGlobal(move->globalPos()));
        // childAt returns the innermost child, so this matches only where no child of the board
        // lies under the pointer. The position goes to the presenter as a laser point and the
        // event stops here.
        if (m_board && under && under == m_board->widget()) {
            if (m_presenter)
                m_presenter->sendLaserPosition(move->pos());
            return true;
        }
        if (under && (under == m_lblHandwriting || under == m_lblSignal))
            showHoverTip(under);
    } else if (event->type() == QEvent::Leave && m_tipPopup) {
        // Leaving any watched object closes the tip, whichever icon opened it.
        m_tipPopup->widget()->hide();
    }
    return QMainWindow::eventFilter(watched, event);
}

// A hidden recover button means the toolbar can go back to the centre, this time animated.
void RecordRoom::onRecoverButtonHide(bool hidden)
{
    adjustToolBarPos(hidden, true);
}
