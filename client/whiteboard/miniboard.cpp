/*
 * Builds the board's widgets, connects them and tears them down, and decides what a teacher's or a
 * student's board does at start, resynchronisation, clearing and closing. The constructor builds
 * the form, then the panel with its toolbar and synchroniser, and last the command sender and the
 * rect handler attached to the subject. Toolbar signals set the pen on the panel, while strokes go
 * through the synchroniser and view requests through the command sender. start() belongs after
 * construction: it sets the page and begins the fetch, and the later requests to the teacher go
 * out only once that content is there.
 */
#include "miniboard.h"

#include "commandobserver.h"
#include "commandsender.h"
#include "commandsubject.h"
#include "handlerdrawpanelminirect.h"
#include "log/tavrolog.h"
#include "mainwindowtoolbarwidget.h"
#include "popupwarningwidget.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "session/settings.h"
#include "shapecontroller.h"
#include "util/commonutils.h"
#include "util/fileutils.h"
#include "util/screenscale.h"
#include "writingsynchronizer.h"

#include <nyDraw/drawpanel.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QSurfaceFormat>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const QColor kBoardBackground(74, 75, 83);
// Unscaled; buildForm() passes it through dpiScaledHeight(), so read the real height from the
// title bar.
const int kTitleHeight = 37;
const QSize kToolBarSize(48, 208);
// "viewRender": 3 keeps the panel's own viewport; 1 asks for a multisampled
// OpenGL one, 2 for a plain OpenGL one.
const int kViewRenderMultisampled = 1;
const int kViewRenderPlain = 2;
const int kViewRenderOwn = 3;
} // namespace

// Only the sync part is filled in here; startDelayMs keeps its default of 1000.
MiniBoardContext MiniBoardContext::processWide()
{
    MiniBoardContext context;
    context.sync = WritingSyncContext::processWide();
    return context;
}

miniBoard::miniBoard(QWidget *parent)
    : miniBoard(parent, MiniBoardContext::processWide())
{ }

// buildForm() has to run before buildBoard(), which puts the panel into m_scrollContents and the
// toolbar into m_content. The subject may be null: the sender then gets a null adapter and the
// handler is attached to nothing.
miniBoard::miniBoard(QWidget *parent, const MiniBoardContext &context)
    : BoxShadowWidget(parent)
    , m_context(context)
{
    buildForm();
    buildBoard();
    CommandSubject *subject = m_context.sync.subject;
    m_commandSender = std::make_unique<CommandSender>(m_context.sync.session, subject ? subject->adapter() : nullptr);
    m_rectHandler = std::make_unique<HandlerDrawPanelMiniRect>(this);
    if (subject)
        subject->attach(m_rectHandler.get());
}

miniBoard::~miniBoard()
{
    // The handler is detached while it still exists, otherwise the subject would keep a pointer to
    // a deleted object.
    if (m_context.sync.subject)
        m_context.sync.subject->detach(m_rectHandler.get());
    m_rectHandler.reset();
    m_commandSender.reset();
    // The synchroniser's fetch jobs work on the panel, which goes with the
    // content area when the base class deletes the children: stop them first.
    m_synchronizer.reset();
}

// Creates the plain widgets and layouts only; it needs neither the session nor the panel. The
// sizes given here are starting values, which resizeEvent() replaces with ones worked out from the
// board.
void miniBoard::buildForm()
{
    setObjectName(QStringLiteral("miniBoard"));
    resize(871, 650);
    setWindowTitle(QString());

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("content"));
    m_content->setGeometry(110, 70, 634, 528);
    m_content->setAttribute(Qt::WA_StyledBackground);
    m_content->setStyleSheet(QStringLiteral("#content{background-color:rgb(74,75,83);border-radius:2px;}"));
    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setSpacing(0);
    contentLayout->setContentsMargins(0, 0, 0, 0);

    m_titleBar = new QWidget(m_content);
    m_titleBar->setObjectName(QStringLiteral("wgtTitle"));
    // A fixed height also sets the maximum height, and resizeEvent() and placeToolBar() read
    // maximumHeight() as the title's height. With a merely preferred height they would get Qt's
    // huge default maximum.
    m_titleBar->setFixedHeight(dpiScaledHeight(kTitleHeight));
    auto *titleLayout = new QHBoxLayout(m_titleBar);
    titleLayout->setContentsMargins(30, 0, 15, 3);
    // This expanding spacer and the one after the label share the free width, which keeps the
    // title near the middle.
    titleLayout->addItem(new QSpacerItem(218, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_titleLabel = new QLabel(QStringLiteral("小黑板"), m_titleBar);
    m_titleLabel->setObjectName(QStringLiteral("label"));
    titleLayout->addWidget(m_titleLabel);
    titleLayout->addItem(new QSpacerItem(217, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_btnMax = new QPushButton(m_titleBar);
    m_btnMax->setObjectName(QStringLiteral("btnMax"));
    titleLayout->addWidget(m_btnMax);
    titleLayout->addItem(new QSpacerItem(15, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_btnClose = new QPushButton(m_titleBar);
    m_btnClose->setObjectName(QStringLiteral("btnClose"));
    titleLayout->addWidget(m_btnClose);
    contentLayout->addWidget(m_titleBar);

    m_line = new QLabel(m_content);
    m_line->setObjectName(QStringLiteral("label_2"));
    // Fixed for the same reason as the title bar: resizeEvent() subtracts this line's
    // maximumHeight() from the drawing surface.
    m_line->setFixedHeight(1);
    m_line->setStyleSheet(QStringLiteral("background-color:rgba(56,56,63,1);"));
    contentLayout->addWidget(m_line);

    auto *scrollLayout = new QVBoxLayout;
    scrollLayout->setSpacing(0);
    scrollLayout->setContentsMargins(5, style()->pixelMetric(QStyle::PM_LayoutTopMargin), 5, 5);
    m_scrollArea = new QScrollArea(m_content);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setStyleSheet(QStringLiteral("#scrollArea,#scrollAreaWidgetContents{background:transparent;}"));
    // With the fill off, the content area's background shows through the scroll area.
    m_scrollArea->viewport()->setAutoFillBackground(false);
    const QString barStyle = QStringLiteral(
        "QScrollBar{background:transparent;width:8px;height:8px;}"
        "QScrollBar::handle{background:rgba(250,250,250,0.25);border-radius:4px;min-width:20px;min-height:20px;}"
        "QScrollBar::add-line,QScrollBar::sub-line{width:0px;height:0px;border:none;background:none;}"
        "QScrollBar::add-page,QScrollBar::sub-page{background:none;}");
    m_scrollArea->horizontalScrollBar()->setStyleSheet(barStyle);
    m_scrollArea->verticalScrollBar()->setStyleSheet(barStyle);
    // Lets the scroll area stretch its contents, but not below their minimum size. resizeEvent()
    // gives the contents a fixed size, so a smaller view gets scroll bars instead of a squeezed
    // surface.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollContents = new QWidget;
    m_scrollContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    m_scrollContents->setGeometry(0, 0, 622, 482);
    // The contents widget is made without a parent; setWidget() hands its ownership to the scroll
    // area.
    m_scrollArea->setWidget(m_scrollContents);
    scrollLayout->addWidget(m_scrollArea);
    contentLayout->addLayout(scrollLayout);

    connect(m_btnClose, &QPushButton::clicked, this, &miniBoard::on_btnClose_clicked);
    connect(m_btnMax, &QPushButton::clicked, this, &miniBoard::on_btnMax_clicked);
}

// Fills the form with the working parts. The order matters: the panel comes before the shape
// controller and the synchroniser that use it, and the toolbar's signals are connected before its
// first settings are applied.
void miniBoard::buildBoard()
{
    setAttribute(Qt::WA_Hover);
    m_content->setMouseTracking(true);
    // The filters send these widgets' events to eventFilter(), which holds the title drag and the
    // edge resize. Mouse tracking makes the content area report moves with no button down, which
    // hoverEdge() needs.
    m_content->installEventFilter(this);
    m_titleBar->installEventFilter(this);
    m_scrollContents->installEventFilter(this);
    m_scrollArea->setAlignment(Qt::AlignHCenter);

    m_drawPanel = new DrawPanel(m_scrollContents);

    m_titleLabel->setStyleSheet(
        QStringLiteral("QLabel{font-size:%1px;color:rgba(250,250,250,1);line-height:20px;font-weight:400;"
                       "font-family: \"%2\";}")
            .arg(dpiScaledWidth(14))
            .arg(QStringLiteral("Microsoft YaHei")));
    m_btnClose->setStyleSheet(QStringLiteral("QPushButton{border-image:url(:/images/mini_close.png);}"));
    m_btnMax->setIcon(QIcon(QStringLiteral(":/images/bar_max.png")));
    m_btnMax->setIconSize(dpiScaledQSize(QSize(18, 18)));
    m_btnMax->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;}"));
    for (QPushButton *button : {m_btnMax, m_btnClose}) {
        button->setFixedSize(dpiScaledQSize(QSize(20, 20)));
        // The role is read once, at this point, so the session has to know it before the board is
        // made. Without session data isTeacher() is false and both buttons stay hidden.
        button->setVisible(isTeacher());
    }

    m_toolBar = new MainWindowToolBarWidget(m_content);
    if (m_context.sync.session)
        m_toolBar->setSessionData(m_context.sync.session->data());
    // The board's permissions guard the local user's changes and judge the
    // peer's; they go with the panel.
    m_shapeController = new ShapeController(m_context.sync.session, m_drawPanel);
    m_shapeController->attachTo(m_drawPanel);
    // Picking a width also puts the panel back to drawing, so it ends the eraser. The cast carries
    // over only the number, so the two enums must keep matching values.
    connect(m_toolBar, &MainWindowToolBarWidget::sigPenWidthChanged, this, [this](int width) {
        m_drawPanel->setPenStatus(static_cast<DrawingPenStatus>(ShapeTypeBezier));
        m_drawPanel->setPenWidth(width);
    });
    connect(m_toolBar, &MainWindowToolBarWidget::sigPenColorChanged, m_drawPanel, &DrawPanel::setPenColor);
    connect(m_toolBar, &MainWindowToolBarWidget::sigButtonClicked, this, &miniBoard::onToolBarButtonClicked);
    // These calls come after the connections above, so that the width and colour signals they
    // cause reach the panel.
    m_toolBar->initMiniButtons();
    m_toolBar->selectPenTool();
    m_toolBar->applyPenColor();
    m_toolBar->resize(dpiScaledQSize(kToolBarSize));

    // m_context is const, so a copy is taken to name this board's shape controller as the judge of
    // the peer's changes.
    WritingSyncContext syncContext = m_context.sync;
    syncContext.peerPermission = m_shapeController;
    m_synchronizer
        = std::make_unique<WritingSynchronizer>(m_drawPanel, WritingSynchronizer::MiniPanel, nullptr, syncContext);

    // Connected once the synchroniser exists, because on a teacher's board the handlers ask it
    // whether the content has been fetched before they send a ratio.
    connect(m_scrollArea->horizontalScrollBar(), &QScrollBar::valueChanged, this, &miniBoard::on_hScrollBarChange);
    connect(m_scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &miniBoard::on_vScrollBarChange);

    chooseViewport();
    m_drawPanel->setBackgroundBrush(kBoardBackground);
    // Must follow chooseViewport(): setViewport() replaces the viewport, and a filter on the
    // earlier one would be lost with it.
    m_drawPanel->viewport()->installEventFilter(this);

    // Single shot, and starting it again restarts the wait, so repeated calls of start() leave one
    // pending request at most.
    m_startTimer = new QTimer(this);
    m_startTimer->setSingleShot(true);
    connect(m_startTimer, &QTimer::timeout, this, &miniBoard::onStartTimer);
}

// Picks the panel's viewport from the user's settings. 3 leaves the panel alone, 1 and 2 decide
// between multisampled and plain OpenGL, and with any other value isMacAllowed() decides. Text
// that is no number reads as 0 and so takes that last way.
void miniBoard::chooseViewport()
{
    const int viewRender
        = readSetting(userSettingsFile(), QStringLiteral("RenderInfo"), QStringLiteral("viewRender")).toInt();
    if (viewRender == kViewRenderOwn)
        return;
    auto *viewport = new QOpenGLWidget;
    if (viewRender == kViewRenderMultisampled || (viewRender != kViewRenderPlain && isMacAllowed())) {
        QSurfaceFormat format;
        // The depth and stencil buffers are asked for with size 0, and four samples per pixel
        // smooth the edges. The format has to be set before the widget creates its OpenGL context,
        // so before it is shown.
        format.setDepthBufferSize(0);
        format.setStencilBufferSize(0);
        format.setSamples(4);
        viewport->setFormat(format);
    }
    m_drawPanel->setViewport(viewport);
}

void miniBoard::setCurrentUserId(const QString &userId)
{
    if (m_drawPanel)
        m_drawPanel->setCurrentUserId(userId);
}

// Whether the path names an image is found out by loading it: a null pixmap means it does not, and
// the unscaled text and hot spot are passed on.
void miniBoard::setPenCursor(DrawingPenStatus status, const QString &imagePath, int hotX, int hotY)
{
    if (!m_drawPanel)
        return;
    QPixmap image(imagePath);
    if (image.isNull()) {
        m_drawPanel->setPenCursor(status, imagePath, hotX, hotY);
        return;
    }
    QPixmap scaled = image.scaled(scaledQSize(image.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The hot spot is scaled with the picture, otherwise strokes would start beside the point the
    // picture shows.
    m_drawPanel->setPenCursor(status, scaled, scaledWidth(hotX), scaledHeight(hotY));
}

// The same folder that onClear() empties.
void miniBoard::initSaveFolder()
{
    m_drawPanel->setSaveFolder(miniShapesDir());
}

// The page is set before the fetch. In a recording room no fetch is begun here; the timer still
// runs, and its handler checks for itself whether to ask.
void miniBoard::start()
{
    m_startTimer->start(m_context.startDelayMs);
    m_synchronizer->setPage();
    if (!isRecordingRoom())
        m_synchronizer->sync();
}

// Asks for the teacher's current view, which her board answers with the content rect and both
// scroll ratios. A student's board whose content is not fetched when the timer fires sends
// nothing, and the timer does not repeat until the next start().
void miniBoard::onStartTimer()
{
    if (isTeacher() || !isBoardFetched())
        return;
    m_commandSender->send(ModuleDrawPanelMini, RequestView, QString());
    TLOG_INFO(QStringLiteral("Synchronize rect in mini board from teacher's machine."));
}

void miniBoard::reSync()
{
    // The request below is sent only if the synchroniser reports the board as fetched right after
    // this call.
    m_synchronizer->reSync();
    // As the main board at a restore: the teacher's list tells what it
    // erased while this side could not hear it, which no answer of the store can.
    askAllShapesFromTeacher();
}

bool miniBoard::isBoardFetched() const
{
    return m_synchronizer->isSynced();
}

// Goes through the toolbar rather than to the panel, so that the signals connected in buildBoard()
// carry the current width and colour.
void miniBoard::applyToolSettings()
{
    if (!m_toolBar)
        return;
    m_toolBar->selectPenTool();
    m_toolBar->applyPenColor();
}

void miniBoard::refreshToolBar()
{
    if (m_toolBar)
        m_toolBar->refreshButtons();
}

// The pen and the palette go back through the toolbar, which knows the chosen width and colour;
// the eraser sets the panel's status directly. Clear only opens a question. Other button types are
// ignored.
void miniBoard::onToolBarButtonClicked(ToolBarButtonType type)
{
    switch (type) {
    case ToolBarPen:
        TLOG_ACTION(QStringLiteral("Click Pen Button from miniBoard"));
        m_toolBar->selectPenTool();
        break;
    case ToolBarEraser:
        TLOG_ACTION(QStringLiteral("Click Eraser Button from miniBoard"));
        m_drawPanel->setPenStatus(PenStatusEraser);
        break;
    case ToolBarClear:
        TLOG_ACTION(QStringLiteral("Click Clear Button from miniBoard"));
        askToClear();
        break;
    case ToolBarPallete:
        TLOG_ACTION(QStringLiteral("Click Pallete Button from miniBoard"));
        m_toolBar->applyPenColor();
        break;
    default:
        break;
    }
}

// Does not block: the method returns with the question on screen, and the shapes are cleared when
// OK is clicked. The question deletes itself on closing. Unlike onClear(), this leaves the mini
// board folder as it is.
void miniBoard::askToClear()
{
    QWidget *over = parentWidget() ? parentWidget() : this;
    auto *question = new PopupWarningWidget(QStringLiteral("提示"), QStringLiteral("是否确认清除笔记?"),
                                            QStringLiteral("确认"), QStringLiteral("取消"), over);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setColorStyle(PopupWarningWidget::OrangeStyle);
    // With the board as the connection's context, Qt drops the connection when the board is
    // destroyed, so the lambda cannot run on a deleted board.
    connect(question, &PopupWarningWidget::sigOkClicked, this, [this] {
        TLOG_ACTION(QStringLiteral("clear shapes"));
        m_drawPanel->clearShapes();
    });
    question->show();
    question->raise();
}

// The shapes are cleared first; if the folder cannot be emptied this is only logged and the board
// stays cleared.
void miniBoard::onClear()
{
    m_drawPanel->clearShapes();
    if (!clearDir(miniShapesDir()))
        TLOG_ERROR(QStringLiteral("failure del shapes temp path."));
}

// Only hides the board. The object, its shapes and its synchroniser live on until it is opened
// again.
void miniBoard::on_btnClose_clicked()
{
    hide();
    emit sigClose();
}

// Silent on a teacher's board, which is the one that holds the list, and before the stored content
// is fetched.
void miniBoard::askAllShapesFromTeacher()
{
    if (isTeacher() || !isBoardFetched())
        return;
    m_commandSender->send(ModuleDrawHistoryMini, 1, QString());
    TLOG_INFO(QStringLiteral("Ask all shapeIds in mini board from teacher's machine."));
}

void miniBoard::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setBrush(Qt::transparent);
    painter.setPen(Qt::transparent);
    painter.drawRect(rect());
    // The painter must end before the base class paints, since a widget can have only one active
    // painter at a time.
    painter.end();
    BoxShadowWidget::paintEvent(event);
}

void miniBoard::showEvent(QShowEvent *event)
{
    BoxShadowWidget::showEvent(event);
    // The viewport is a widget of its own, so it is asked to repaint separately when the board
    // appears.
    m_drawPanel->viewport()->update();
}

// A missing session or missing data counts as not being the teacher, so such a board acts as a
// student's.
bool miniBoard::isTeacher() const
{
    const SessionData *data = m_context.sync.session ? m_context.sync.session->data() : nullptr;
    return data && data->isTeacher();
}

// Without session data the answer is no, and start() then fetches as in an ordinary class.
bool miniBoard::isRecordingRoom() const
{
    const SessionData *data = m_context.sync.session ? m_context.sync.session->data() : nullptr;
    return data && data->mode == RecordingRoom;
}
