/*
 * Builds the drawing toolbar and joins its buttons to their popups. The constructor creates the
 * buttons, then initButtons or initMiniButtons creates the popups, gives the shown buttons their
 * types and passes them to setUpBar, which colours and connects them. A choice travels by the
 * popup's own signal: a lambda sends it on as the bar's signal, and the select methods emit that
 * same popup signal to announce a stored value again. m_popups, keyed by button, is how the
 * methods find a popup.
 */
#include "mainwindowtoolbarwidget.h"

#include "popupcolor.h"
#include "popuppenwidth.h"
#include "popuppenwidthhighlighter.h"
#include "popuppenwidthhighlightermini.h"
#include "popupqrcode.h"
#include "session/sessioninfo.h"
#include "util/screenscale.h"

#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

// The two looks of the bar: the full one over the board, the mini board's.
struct MainWindowToolBarWidget::Colors
{
    QColor panel; // the panels' background and the popups' box
    QColor active; // a hovered or selected button, and the popups' background
};

// buildForm() has to come before the sizes and shadows, since it creates the panels and the swatch
// they are set on.
MainWindowToolBarWidget::MainWindowToolBarWidget(QWidget *parent)
    : BoxShadowWidget(parent)
{
    // Registered by name so that these types can travel in queued signals.
    qRegisterMetaType<ToolBarButtonType>("ToolBarButtonType");
    qRegisterMetaType<GraphType>("GraphType");
    buildForm();
    // Without hover events event() would get no HoverMove, and without tablet tracking a stylus
    // held above the surface would send no moves: popups would then not follow the pointer.
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_TabletTracking);
    setShadowColor(QColor(0, 0, 0, 127));
    setShadowWidths(0, 2, 4);
    m_wgtOperator->setFixedWidth(dpiScaledWidth(40));
    m_wgtPallete->setFixedWidth(dpiScaledWidth(40));
    m_wgtBox->setFixedSize(dpiScaledQSize(QSize(32, 32)));
    m_lblSelectedColor->setFixedSize(dpiScaledQSize(QSize(18, 18)));
    addShadowWidget(m_wgtOperator);
    addShadowWidget(m_wgtPallete);
}

// The object names are more than labels: setUpBar() selects the two panels by them in its style
// sheet.
void MainWindowToolBarWidget::buildForm()
{
    setObjectName(QStringLiteral("MainWindowToolBarWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(64, 642);
    setAutoFillBackground(false);
    auto *column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout_3"));
    column->setSpacing(10);
    column->setContentsMargins(4, 4, 4, 4);
    // This expanding spacer and its twin at the end share the spare height, which keeps the panels
    // centred vertically.
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_wgtOperator = new QWidget(this);
    m_wgtOperator->setObjectName(QStringLiteral("wgtOperator"));
    m_wgtOperator->setAttribute(Qt::WA_StyledBackground);
    auto *operators = new QVBoxLayout(m_wgtOperator);
    operators->setObjectName(QStringLiteral("verticalLayout"));
    operators->setSpacing(5);
    operators->setContentsMargins(4, 4, 4, 4);
    // The panel owns the button. The order of these calls is the order on screen, from top to
    // bottom; the lists made in initButtons() do not change it.
    auto addButton = [](QWidget *panel, QVBoxLayout *layout, const char *name) {
        auto *button = new ToolBarButtonWidget(panel);
        button->setObjectName(QLatin1String(name));
        layout->addWidget(button);
        return button;
    };
    m_btnFolder = addButton(m_wgtOperator, operators, "btnFolder");
    m_btnPen = addButton(m_wgtOperator, operators, "btnPen");
    m_btnEraser = addButton(m_wgtOperator, operators, "btnEraser");
    m_btnGraph = addButton(m_wgtOperator, operators, "btnGraph");
    m_btnChar = addButton(m_wgtOperator, operators, "btnChar");
    m_btnMiniBoard = addButton(m_wgtOperator, operators, "btnMiniBoard");
    m_btnClear = addButton(m_wgtOperator, operators, "btnClear");
    m_btnCamera = addButton(m_wgtOperator, operators, "btnCamera");
    m_btnGrab = addButton(m_wgtOperator, operators, "btnGrab");
    column->addWidget(m_wgtOperator);

    m_wgtPallete = new QWidget(this);
    m_wgtPallete->setObjectName(QStringLiteral("wgtPallete"));
    m_wgtPallete->setAttribute(Qt::WA_StyledBackground);
    auto *pallete = new QVBoxLayout(m_wgtPallete);
    pallete->setObjectName(QStringLiteral("verticalLayout_2"));
    pallete->setSpacing(0);
    pallete->setContentsMargins(4, 4, 4, 4);
    m_btnPallete = addButton(m_wgtPallete, pallete, "btnPallete");
    m_wgtBox = new QWidget(m_wgtPallete);
    m_wgtBox->setObjectName(QStringLiteral("wgtBox"));
    // Alpha 0 lets the panel's colour show around the swatch.
    m_wgtBox->setStyleSheet(QStringLiteral("background-color: rgba(255, 255, 255, 0);"));
    auto *box = new QVBoxLayout(m_wgtBox);
    box->setContentsMargins(0, 0, 0, 0);
    m_lblSelectedColor = new QLabel(m_wgtBox);
    m_lblSelectedColor->setObjectName(QStringLiteral("lblSelectedColor"));
    m_lblSelectedColor->setAlignment(Qt::AlignCenter);
    box->addWidget(m_lblSelectedColor, 0, Qt::AlignCenter);
    pallete->addWidget(m_wgtBox);
    column->addWidget(m_wgtPallete);
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void MainWindowToolBarWidget::initButtons(bool isTeacher)
{
    const Colors colors {QColor(74, 75, 83), QColor(50, 51, 56)};
    m_btnFolder->setVisible(isTeacher);
    m_btnMiniBoard->setVisible(isTeacher);
    // The popups overlay the board beside the bar, so they belong to its window.
    QWidget *owner = parentWidget() ? parentWidget() : this;
    // Only a bar that is not a teacher's gets the QR popup, so for a teacher the lookup for the
    // camera button finds nothing.
    if (!isTeacher) {
        auto *qr = new PopupQRCode(owner);
        qr->setPinned(true);
        connect(qr, &PopupQRCode::sigShow, this, &MainWindowToolBarWidget::sigQRCodeShow);
        addPopup(m_btnCamera, qr, colors);
    }
    auto *colour = new PopupColor(owner);
    auto *pen = new PopupPenWidthHighlighter(owner, 5, 20);
    auto *graph = new PopupGraph(owner);
    auto *text = new PopupPenWidth(owner, 2, 1.3, 1.0, 0.7);
    wireColorPopup(colour);
    wirePenPopup(pen);
    wireGraphPopup(graph);
    wireTextPopup(text);
    addPopup(m_btnGraph, graph, colors);
    addPopup(m_btnPallete, colour, colors);
    addPopup(m_btnPen, pen, colors);
    addPopup(m_btnChar, text, colors);

    // The type given here is what popupFor() compares and what a click reports, so neither is of
    // use before this.
    m_btnGrab->setButton(ToolBarGrab, QStringLiteral("grab"), QStringLiteral("移动"));
    m_btnFolder->setButton(ToolBarFolder, QStringLiteral("folder"), QStringLiteral("打开文件"));
    m_btnPen->setButton(ToolBarPen, QStringLiteral("pen"), QStringLiteral("铅笔"));
    m_btnChar->setButton(ToolBarChar, QStringLiteral("char"), QStringLiteral("文字"));
    m_btnGraph->setButton(ToolBarGraph, QStringLiteral("graph"), QStringLiteral("图形"));
    m_btnEraser->setButton(ToolBarEraser, QStringLiteral("eraser"), QStringLiteral("清除"));
    m_btnClear->setButton(ToolBarClear, QStringLiteral("clear"), QStringLiteral("一键清空"));
    m_btnMiniBoard->setButton(ToolBarMiniBoard, QStringLiteral("miniBoard"), QStringLiteral("小黑板"));
    m_btnPallete->setButton(ToolBarPallete, QStringLiteral("pallete"), QStringLiteral("调色板"));
    m_btnCamera->setButton(ToolBarCamera, QStringLiteral("camera"), QStringLiteral("扫码"));

    // Only buttons in this list are coloured, connected, hovered and greyed. A button left out
    // must also be hidden, as the camera is here and the folder and mini board are above.
    QList<ToolBarButtonWidget *> shown;
    if (isTeacher) {
        m_btnCamera->hide();
        shown = {m_btnGrab,   m_btnFolder, m_btnGraph,     m_btnPen,    m_btnChar,
                 m_btnEraser, m_btnClear,  m_btnMiniBoard, m_btnPallete};
    } else {
        shown = {m_btnGrab, m_btnGraph, m_btnPen, m_btnChar, m_btnEraser, m_btnClear, m_btnPallete, m_btnCamera};
    }
    // Tools exclude one another; the other buttons are actions. The list must be filled before
    // setUpBar(), whose setCurrentTool(m_btnPen) ignores a button that is not in it.
    m_toolButtons = {m_btnGraph, m_btnPen, m_btnGrab, m_btnEraser, m_btnChar};
    setUpBar(colors, shown);
}

void MainWindowToolBarWidget::initMiniButtons()
{
    const Colors colors {QColor(91, 92, 101), QColor(73, 74, 82)};
    for (QWidget *hidden : {m_btnFolder, m_btnGraph, m_btnChar, m_btnMiniBoard, m_btnGrab, m_btnCamera})
        hidden->hide();
    // The mini board's popups overlay the board's own parent.
    QWidget *owner = parentWidget() && parentWidget()->parentWidget() ? parentWidget()->parentWidget() : this;
    // The mini popup is handled as a PopupPenWidthHighlighter, so wirePenPopup() and penPopup()
    // serve both bars.
    auto *pen = new PopupPenWidthHighlighterMini(owner, 5, 20);
    auto *colour = new PopupColor(owner);
    wirePenPopup(pen);
    wireColorPopup(colour);
    addPopup(m_btnPallete, colour, colors);
    addPopup(m_btnPen, pen, colors);

    m_btnPen->setButton(ToolBarPen, QStringLiteral("pen"), QStringLiteral("铅笔"));
    m_btnEraser->setButton(ToolBarEraser, QStringLiteral("eraser"), QStringLiteral("清除"));
    m_btnClear->setButton(ToolBarClear, QStringLiteral("clear"), QStringLiteral("一键清空"));
    m_btnPallete->setButton(ToolBarPallete, QStringLiteral("pallete"), QStringLiteral("调色板"));
    m_toolButtons = {m_btnPen, m_btnEraser};
    setUpBar(colors, {m_btnPen, m_btnEraser, m_btnClear, m_btnPallete});
}

// Running this twice for the same buttons would connect them twice, and one click would then be
// reported twice.
void MainWindowToolBarWidget::setUpBar(const Colors &colors, const QList<ToolBarButtonWidget *> &buttons)
{
    // Each arg() fills the lowest marker left: the full bar's first panel gets
    // "QWidget#wgtOperator{background-color: rgb(74,75,83);...". Selecting by name keeps the
    // colour off the panel's children.
    const QString panel = QStringLiteral("QWidget#%1{background-color: rgb(%2,%3,%4);border-radius:2px;}");
    for (QWidget *widget : {m_wgtOperator, m_wgtPallete})
        widget->setStyleSheet(
            panel.arg(widget->objectName()).arg(colors.panel.red()).arg(colors.panel.green()).arg(colors.panel.blue()));
    m_buttons = buttons;
    for (ToolBarButtonWidget *button : qAsConst(m_buttons)) {
        button->setColors(QColor(0, 0, 0, 0), colors.active);
        connect(button, &ToolBarButtonWidget::sigClicked, this, &MainWindowToolBarWidget::onButtonClick);
    }
    // This only marks the pen. No width or colour goes out until a popup's signal is emitted, for
    // instance by selectPenTool() and applyPenColor().
    setCurrentTool(m_btnPen);
}

// The popup starts hidden; the pointer code shows it. A second popup for the same button would
// replace the first in the map.
void MainWindowToolBarWidget::addPopup(ToolBarButtonWidget *button, PopupInterface *popup, const Colors &colors)
{
    popup->setBoxColor(colors.panel);
    popup->setBackgroundColor(colors.active);
    popup->hide();
    m_popups.insert(button, popup);
}

PopupInterface *MainWindowToolBarWidget::popupFor(ToolBarButtonType type) const
{
    for (auto it = m_popups.cbegin(); it != m_popups.cend(); ++it) {
        if (it.key()->type() == type)
            return it.value();
    }
    return nullptr;
}

// A missing entry gives null, and the cast passes null through, so callers need only test the
// result.
PopupColor *MainWindowToolBarWidget::colorPopup() const
{
    return qobject_cast<PopupColor *>(m_popups.value(m_btnPallete));
}

PopupPenWidthHighlighter *MainWindowToolBarWidget::penPopup() const
{
    return qobject_cast<PopupPenWidthHighlighter *>(m_popups.value(m_btnPen));
}

void MainWindowToolBarWidget::wireColorPopup(PopupColor *popup)
{
    connect(popup, &PopupColor::sigPenColorChanged, this, [this](QColor color) {
        // Looked up at each change, not captured: the colour popup is wired before the pen popup
        // is in the map.
        const PopupPenWidthHighlighter *pen = penPopup();
        // The highlighter's colour is about half transparent, 127 of 255. For the plain pen the
        // alpha stays as it came.
        if (pen && pen->isHighlighter())
            color.setAlpha(127);
        emit sigPenColorChanged(color);
        // name() leaves out the alpha, so the swatch shows the full colour even for the
        // highlighter. The radius 9 is half the swatch's side of 18, which makes it round.
        m_lblSelectedColor->setStyleSheet(QStringLiteral("border-radius: %2px;border-width: 1px; border-style:solid; "
                                                         "border-color: rgb(221,221,221); background-color: %1;")
                                              .arg(color.name())
                                              .arg(dpiScaledHeight(9)));
        setCurrentTool(m_btnPallete);
    });
}

void MainWindowToolBarWidget::wirePenPopup(PopupPenWidthHighlighter *popup)
{
    // The bar announces whole widths: the fraction is cut off, so 7.8 goes out as 7.
    connect(popup, &PopupPenWidthHighlighter::sigPenWidthChanged, this, [this](double width) {
        emit sigPenWidthChanged(int(width));
        setCurrentTool(m_btnPen);
    });
    // Switching between pen and highlighter changes the colour's alpha, so the current colour is
    // sent again through the colour popup's signal, which also reaches the lambda in
    // wireColorPopup().
    connect(popup, &PopupPenWidthHighlighter::sigUseHighlighter, this, [this](bool highlighter) {
        PopupColor *colour = colorPopup();
        if (!colour)
            return;
        QColor color = colour->color();
        // The 255 has to be set here, because the colour lambda lowers the alpha for the
        // highlighter but does not raise it for the pen.
        color.setAlpha(highlighter ? 127 : 255);
        emit colour->sigPenColorChanged(color);
    });
}

void MainWindowToolBarWidget::wireGraphPopup(PopupGraph *popup)
{
    connect(popup, &PopupGraph::sigGraphChanged, this, [this](GraphType type) {
        emit sigGraphTypeChanged(type);
        setCurrentTool(m_btnGraph);
    });
}

void MainWindowToolBarWidget::wireTextPopup(PopupPenWidth *popup)
{
    // Unlike the pen's width, the text ratio keeps its fraction; cutting 1.3 to 1 would lose the
    // choice.
    connect(popup, &PopupPenWidth::sigPenWidthChanged, this, [this](double ratio) {
        emit sigTextWidthChanged(ratio);
        setCurrentTool(m_btnChar);
    });
}

// Emits the popup's signal, not the bar's, so the value takes the same path as a choice made by
// hand.
void MainWindowToolBarWidget::selectPenTool()
{
    if (PopupPenWidthHighlighter *pen = penPopup()) {
        emit pen->sigPenWidthChanged(int(pen->width()));
        setCurrentTool(m_btnPen);
    }
}

// The lambda in wireColorPopup() adds the transparency, so the stored colour goes out with alpha
// 127 while the highlighter is on.
void MainWindowToolBarWidget::applyPenColor()
{
    if (PopupColor *colour = colorPopup())
        emit colour->sigPenColorChanged(colour->color());
}

void MainWindowToolBarWidget::selectGraphTool()
{
    if (auto *graph = qobject_cast<PopupGraph *>(m_popups.value(m_btnGraph))) {
        emit graph->sigGraphChanged(GraphType(graph->checkedType()));
        setCurrentTool(m_btnGraph);
    }
}

void MainWindowToolBarWidget::selectTextTool()
{
    if (auto *text = qobject_cast<PopupPenWidth *>(m_popups.value(m_btnChar))) {
        emit text->sigPenWidthChanged(text->width());
        setCurrentTool(m_btnChar);
    }
}

// The lock stops a student's pointer in every mode, but a teacher's only in the recording room.
// Without a session nothing is locked.
bool MainWindowToolBarWidget::isLocked() const
{
    return m_session && m_session->operationLocked && (!m_session->isTeacher() || m_session->mode == RecordingRoom);
}

// Nothing here watches the session record, so this must be called after the lock changes. Before
// the bar is set up the list is empty and nothing happens.
void MainWindowToolBarWidget::refreshButtons()
{
    const bool locked = m_session && m_session->operationLocked;
    for (ToolBarButtonWidget *button : qAsConst(m_buttons))
        button->setUsable(!locked);
}

void MainWindowToolBarWidget::setCurrentTool(ToolBarButtonWidget *button)
{
    // Actions and the palette are not tools: clicking clear or picking a colour leaves the earlier
    // tool marked.
    if (!m_toolButtons.contains(button))
        return;
    // One pass selects the button and clears the others, so at most one tool is marked. No signal
    // of the bar is emitted.
    for (ToolBarButtonWidget *tool : qAsConst(m_toolButtons))
        tool->setState(tool == button ? ToolBarButtonWidget::Selected : ToolBarButtonWidget::Normal);
}

bool MainWindowToolBarWidget::isCurrentTool(ToolBarButtonWidget *button) const
{
    return m_toolButtons.contains(button) && button->isSelected();
}
