#include "mainwindowtoolbarwidget.h"
#include "popupcolor.h"
#include "popuppenwidth.h"
#include "popuppenwidthhighlighter.h"
#include "popupqrcode.h"
#include "session/sessioninfo.h"
#include "testdatahome.h"
#include "util/screenscale.h"

#include <QLabel>
#include <QPushButton>
#include <QTabletEvent>
#include <QtTest>

class TestMainWindowToolBarWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void barsListTheirButtons_data();
    void barsListTheirButtons();
    void clicks_data();
    void clicks();
    void popupChoicesMarkTheirTool();
    void highlighterAlpha();
    void deferredPenSetUpReannouncesTheColour();
    void hoverOpensThePopupBesideItsButton();
    void lockedBar_data();
    void lockedBar();
    void tabletTapClicksOnce();
    void cameraPopup();

private:
    MainWindowToolBarWidget *makeBar(const QString &kind);
    ToolBarButtonWidget *button(const char *name) const;
    void hover(const QWidget *over);

    std::unique_ptr<QWidget> m_window;
    MainWindowToolBarWidget *m_bar = nullptr;
    SessionData m_session;
};

namespace {
QList<QVariant> firstArguments(const QSignalSpy &spy)
{
    QList<QVariant> values;
    for (const QList<QVariant> &call : spy)
        values << call.at(0);
    return values;
}

// The button or shape ids a signal carried, as numbers.
template<typename Enum> QList<int> ids(const QSignalSpy &spy)
{
    QList<int> values;
    for (const QList<QVariant> &call : spy)
        values << int(call.at(0).value<Enum>());
    return values;
}

// What the widget paints itself, over nothing.
QImage ownPaint(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int maxAlpha(const QImage &image)
{
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            most = qMax(most, qAlpha(image.pixel(x, y)));
    }
    return most;
}

// What the system delivers for a pen tap: the tablet event, and the mouse
// event made from it when the tablet event was left unaccepted.
void tabletTap(QWidget *target)
{
    const QPointF local(target->width() / 2, target->height() / 2);
    const QPointF global = target->mapToGlobal(local.toPoint());
    for (QEvent::Type type : {QEvent::TabletPress, QEvent::TabletRelease}) {
        QTabletEvent tablet(type, local, global, QTabletEvent::Stylus, QTabletEvent::Pen, 0.5, 0, 0, 0, 0, 0,
                            Qt::NoModifier, 7, Qt::LeftButton,
                            type == QEvent::TabletPress ? Qt::LeftButton : Qt::NoButton);
        QApplication::sendEvent(target, &tablet);
        if (!tablet.isAccepted()) {
            if (type == QEvent::TabletPress)
                QTest::mousePress(target, Qt::LeftButton, {}, local.toPoint());
            else
                QTest::mouseRelease(target, Qt::LeftButton, {}, local.toPoint());
        }
    }
}
} // namespace

void TestMainWindowToolBarWidget::initTestCase()
{
    static TestDataHome dataHome;
    QVERIFY(dataHome.isValid());
    QCoreApplication::setApplicationName("TavroClient");
    setScreenMetrics(ScreenMetrics {0, 1440, 900, 111, 111});
}

void TestMainWindowToolBarWidget::cleanupTestCase()
{
    setScreenMetrics(ScreenMetrics());
}

void TestMainWindowToolBarWidget::init()
{
    m_session = SessionData();
    m_session.role = SessionData::StudentRole;
    m_session.mode = LiveClass;
    m_window = std::make_unique<QWidget>();
    m_window->resize(900, 720);
    m_window->move(100, 100);
}

void TestMainWindowToolBarWidget::cleanup()
{
    m_window.reset();
    m_bar = nullptr;
}

MainWindowToolBarWidget *TestMainWindowToolBarWidget::makeBar(const QString &kind)
{
    if (kind == "mini") {
        // The mini board's bar lives on the board, over the window.
        auto *board = new QWidget(m_window.get());
        board->setGeometry(100, 40, 780, 660);
        m_bar = new MainWindowToolBarWidget(board);
        m_bar->setSessionData(&m_session);
        m_bar->initMiniButtons();
        m_bar->setGeometry(700, 10, 64, 642);
    } else {
        m_bar = new MainWindowToolBarWidget(m_window.get());
        m_bar->setSessionData(&m_session);
        m_bar->initButtons(kind == "teacher");
        m_bar->setGeometry(820, 40, 64, 642);
    }
    m_window->show();
    return m_bar;
}

ToolBarButtonWidget *TestMainWindowToolBarWidget::button(const char *name) const
{
    return m_bar->findChild<ToolBarButtonWidget *>(name);
}

void TestMainWindowToolBarWidget::hover(const QWidget *over)
{
    const QPoint local = m_bar->mapFromGlobal(over->mapToGlobal(over->rect().center()));
    QHoverEvent move(QEvent::HoverMove, local, local);
    QApplication::sendEvent(m_bar, &move);
}

void TestMainWindowToolBarWidget::barsListTheirButtons_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("topToBottom");
    QTest::addColumn<QStringList>("tools");
    QTest::newRow("student") << "student" << QStringList {"btnPen",   "btnEraser", "btnGraph", "btnChar",
                                                          "btnClear", "btnCamera", "btnGrab",  "btnPallete"}
                             << QStringList {"btnPen", "btnEraser", "btnGraph", "btnChar", "btnGrab"};
    QTest::newRow("teacher and recording room")
        << "teacher" << QStringList {"btnFolder",    "btnPen",   "btnEraser", "btnGraph",  "btnChar",
                                     "btnMiniBoard", "btnClear", "btnGrab",   "btnPallete"}
        << QStringList {"btnPen", "btnEraser", "btnGraph", "btnChar", "btnGrab"};
    QTest::newRow("reduced") << "mini" << QStringList {"btnPen", "btnEraser", "btnClear", "btnPallete"}
                             << QStringList {"btnPen", "btnEraser"};
}

void TestMainWindowToolBarWidget::barsListTheirButtons()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, topToBottom);
    QFETCH(QStringList, tools);
    makeBar(kind);
    QList<ToolBarButtonWidget *> shown;
    for (ToolBarButtonWidget *b : m_bar->findChildren<ToolBarButtonWidget *>()) {
        if (b->isVisible())
            shown << b;
    }
    std::sort(shown.begin(), shown.end(),
              [](QWidget *a, QWidget *b) { return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y(); });
    QStringList names;
    for (QWidget *b : shown)
        names << b->objectName();
    QCOMPARE(names, topToBottom);
    // The colour swatch sits under the palette.
    QVERIFY(m_bar->findChild<QWidget *>("wgtBox")->mapToGlobal(QPoint()).y()
            > button("btnPallete")->mapToGlobal(QPoint()).y());
    QCOMPARE(m_bar->buttons().size(), topToBottom.size());

    // Every button clicked in turn: only tools become the current one.
    QStringList current;
    for (const QString &name : topToBottom) {
        QTest::mouseClick(button(qPrintable(name)), Qt::LeftButton);
        for (ToolBarButtonWidget *b : m_bar->buttons()) {
            if (b->isSelected())
                current << b->objectName();
        }
    }
    QStringList becameCurrent;
    for (const QString &name : current) {
        if (!becameCurrent.contains(name))
            becameCurrent << name;
    }
    std::sort(becameCurrent.begin(), becameCurrent.end());
    std::sort(tools.begin(), tools.end());
    QCOMPARE(becameCurrent, tools);
}

void TestMainWindowToolBarWidget::clicks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("currentAfter");
    QTest::newRow("clear") << "student"
                           << "btnClear" << 7 << "btnPen";
    QTest::newRow("folder") << "teacher"
                            << "btnFolder" << 2 << "btnPen";
    QTest::newRow("mini board") << "teacher"
                                << "btnMiniBoard" << 10 << "btnPen";
    QTest::newRow("palette") << "student"
                             << "btnPallete" << 12 << "btnPen";
    QTest::newRow("camera") << "student"
                            << "btnCamera" << 13 << "btnPen";
    QTest::newRow("grab") << "student"
                          << "btnGrab" << 1 << "btnGrab";
    QTest::newRow("eraser on the reduced bar") << "mini"
                                               << "btnEraser" << 6 << "btnEraser";
}

void TestMainWindowToolBarWidget::clicks()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QString, currentAfter);
    makeBar(kind);
    QSignalSpy clicked(m_bar, &MainWindowToolBarWidget::sigButtonClicked);
    ToolBarButtonWidget *target = button(qPrintable(name));
    QTest::mouseClick(target, Qt::LeftButton);
    QCOMPARE(ids<ToolBarButtonType>(clicked), QList<int> {type});
    for (ToolBarButtonWidget *b : m_bar->buttons())
        QCOMPARE(b->isSelected(), b->objectName() == currentAfter);
    if (name != currentAfter) // back to what it showed before the press
        QCOMPARE(target->state(), int(ToolBarButtonWidget::Normal));
}

void TestMainWindowToolBarWidget::popupChoicesMarkTheirTool()
{
    makeBar("student");
    QSignalSpy graphs(m_bar, &MainWindowToolBarWidget::sigGraphTypeChanged);
    QSignalSpy ratios(m_bar, &MainWindowToolBarWidget::sigTextWidthChanged);
    QSignalSpy widths(m_bar, &MainWindowToolBarWidget::sigPenWidthChanged);

    QWidget *graph = m_bar->popupFor(ToolBarGraph);
    graph->show();
    QTest::mouseClick(graph->findChild<QPushButton *>("btnLine"), Qt::LeftButton);
    QCOMPARE(ids<GraphType>(graphs), QList<int> {GraphLine});
    QVERIFY(button("btnGraph")->isSelected());
    QVERIFY(!button("btnPen")->isSelected());
    m_bar->selectGraphTool(); // the checked shape again
    QCOMPARE(ids<GraphType>(graphs), (QList<int> {GraphLine, GraphLine}));

    auto *text = qobject_cast<PopupPenWidth *>(m_bar->popupFor(ToolBarChar));
    QVERIFY(text);
    QCOMPARE(text->width(), 1.0);
    text->show();
    QTest::mouseClick(text->findChild<QPushButton *>("btnLine1"), Qt::LeftButton);
    QCOMPARE(firstArguments(ratios), QList<QVariant> {1.3});
    QVERIFY(button("btnChar")->isSelected());

    // Whole pixels only.
    auto *pen = qobject_cast<PopupPenWidthHighlighter *>(m_bar->popupFor(ToolBarPen));
    QVERIFY(pen);
    emit pen->sigPenWidthChanged(7.9);
    QCOMPARE(firstArguments(widths), QList<QVariant> {7});
    QVERIFY(button("btnPen")->isSelected());
    m_bar->selectTextTool();
    QCOMPARE(ratios.last().at(0).toDouble(), 1.3);
    QVERIFY(button("btnChar")->isSelected());
    m_bar->selectPenTool();
    QCOMPARE(widths.last().at(0).toInt(), 5);
    QVERIFY(button("btnPen")->isSelected());
}

void TestMainWindowToolBarWidget::highlighterAlpha()
{
    makeBar("teacher");
    auto *pen = qobject_cast<PopupPenWidthHighlighter *>(m_bar->popupFor(ToolBarPen));
    QTRY_VERIFY(!pen->isHighlighter());
    QSignalSpy colours(m_bar, &MainWindowToolBarWidget::sigPenColorChanged);
    auto *swatch = m_bar->findChild<QLabel *>("lblSelectedColor");

    pen->show();
    QTest::mouseClick(pen->findChild<QPushButton *>("btnHighlighter"), Qt::LeftButton);
    QCOMPARE(colours.count(), 1);
    QCOMPARE(colours.last().at(0).value<QColor>(), QColor(80, 163, 249, 127));

    QWidget *colour = m_bar->popupFor(ToolBarPallete);
    colour->show();
    QTest::mouseClick(colour->findChild<QPushButton *>("btnColor1"), Qt::LeftButton);
    QCOMPARE(colours.count(), 2);
    QCOMPARE(colours.last().at(0).value<QColor>(), QColor(241, 88, 88, 127));
    QVERIFY(swatch->styleSheet().contains("background-color: #f15858;"));
    QVERIFY(button("btnPen")->isSelected()); // a colour leaves the tool alone

    QTest::mouseClick(pen->findChild<QPushButton *>("btnHighlighter"), Qt::LeftButton);
    QCOMPARE(colours.count(), 3);
    QCOMPARE(colours.last().at(0).value<QColor>(), QColor(241, 88, 88, 255));
    QVERIFY(swatch->styleSheet().contains("background-color: #f15858;"));
    // The picker itself keeps the full colour.
    QCOMPARE(qobject_cast<PopupColor *>(colour)->color(), QColor(241, 88, 88));
}

void TestMainWindowToolBarWidget::deferredPenSetUpReannouncesTheColour()
{
    makeBar("student");
    QSignalSpy colours(m_bar, &MainWindowToolBarWidget::sigPenColorChanged);
    QSignalSpy widths(m_bar, &MainWindowToolBarWidget::sigPenWidthChanged);
    auto *pen = qobject_cast<PopupPenWidthHighlighter *>(m_bar->popupFor(ToolBarPen));
    // What the owner does right after set-up.
    m_bar->selectPenTool();
    m_bar->applyPenColor();
    QVERIFY(pen->isHighlighter());
    QCOMPARE(firstArguments(widths), QList<QVariant> {5});
    QCOMPARE(firstArguments(colours), QList<QVariant> {QColor(80, 163, 249, 127)});
    QTRY_VERIFY(!pen->isHighlighter());
    QCOMPARE(firstArguments(colours), (QList<QVariant> {QColor(80, 163, 249, 127), QColor(80, 163, 249, 255)}));
}

void TestMainWindowToolBarWidget::hoverOpensThePopupBesideItsButton()
{
    makeBar("student");
    QWidget *graph = m_bar->popupFor(ToolBarGraph);
    QCOMPARE(graph->parentWidget(), m_window.get());
    hover(button("btnGraph"));
    QVERIFY(graph->isVisible());
    QCOMPARE(button("btnGraph")->state(), int(ToolBarButtonWidget::Hovered));
    const QPoint buttonInWindow = button("btnGraph")->mapTo(m_window.get(), QPoint());
    QCOMPARE(graph->geometry().right() + 1, buttonInWindow.x() - 10);
    QCOMPARE(graph->y(), buttonInWindow.y());
    for (PopupInterface *other : {m_bar->popupFor(ToolBarPen), m_bar->popupFor(ToolBarPallete)})
        QVERIFY(other->isHidden());

    // Into the popup: it stays; elsewhere: it goes, and the mark with it.
    const QPoint inside = graph->mapToGlobal(graph->rect().center());
    QHoverEvent intoPopup(QEvent::HoverMove, m_bar->mapFromGlobal(inside), QPoint());
    QApplication::sendEvent(m_bar, &intoPopup);
    QVERIFY(graph->isVisible());
    hover(button("btnClear"));
    QVERIFY(graph->isHidden());
    QCOMPARE(button("btnGraph")->state(), int(ToolBarButtonWidget::Normal));
    QCOMPARE(button("btnClear")->state(), int(ToolBarButtonWidget::Hovered));

    // The swatch opens the colour popup too; the camera neither marks nor opens.
    hover(m_bar->findChild<QWidget *>("wgtBox"));
    QVERIFY(m_bar->popupFor(ToolBarPallete)->isVisible());
    hover(button("btnCamera"));
    QCOMPARE(button("btnCamera")->state(), int(ToolBarButtonWidget::Normal));
    QVERIFY(m_bar->popupFor(ToolBarCamera)->isHidden());
    QVERIFY(m_bar->popupFor(ToolBarPallete)->isHidden());

    // A pen moving over the bar does the same.
    const QPointF local = m_bar->mapFromGlobal(button("btnPen")->mapToGlobal(QPoint(16, 16)));
    QTabletEvent move(QEvent::TabletMove, local, m_bar->mapToGlobal(local.toPoint()), QTabletEvent::Stylus,
                      QTabletEvent::Pen, 0, 0, 0, 0, 0, 0, Qt::NoModifier, 7, Qt::NoButton, Qt::NoButton);
    QApplication::sendEvent(m_bar, &move);
    QVERIFY(m_bar->popupFor(ToolBarPen)->isVisible());
}

void TestMainWindowToolBarWidget::lockedBar_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("hoverWorks");
    QTest::newRow("student") << int(SessionData::StudentRole) << int(LiveClass) << false;
    QTest::newRow("teacher in class") << int(SessionData::TeacherRole) << int(LiveClass) << true;
    QTest::newRow("teacher recording") << int(SessionData::TeacherRole) << int(RecordingRoom) << false;
}

void TestMainWindowToolBarWidget::lockedBar()
{
    QFETCH(int, role);
    QFETCH(int, mode);
    QFETCH(bool, hoverWorks);
    m_session.role = role;
    m_session.mode = mode;
    makeBar(role == SessionData::TeacherRole ? "teacher" : "student");
    const QImage usable = ownPaint(button("btnClear"));
    m_session.operationLocked = true;

    hover(button("btnGraph"));
    QCOMPARE(m_bar->popupFor(ToolBarGraph)->isVisible(), hoverWorks);
    QCOMPARE(button("btnGraph")->state(), hoverWorks ? 1 : 0);

    // Greyed for everybody once refreshed: half opacity, deaf to clicks.
    m_bar->refreshButtons();
    QSignalSpy clicked(m_bar, &MainWindowToolBarWidget::sigButtonClicked);
    for (ToolBarButtonWidget *b : m_bar->buttons()) {
        QVERIFY(!b->isUsable());
        QTest::mouseClick(b, Qt::LeftButton);
        tabletTap(b);
    }
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(maxAlpha(usable), 255);
    QVERIFY(maxAlpha(ownPaint(button("btnClear"))) <= 128);

    m_session.operationLocked = false;
    m_bar->refreshButtons();
    QTest::mouseClick(button("btnClear"), Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

void TestMainWindowToolBarWidget::tabletTapClicksOnce()
{
    makeBar("student");
    QSignalSpy clicked(m_bar, &MainWindowToolBarWidget::sigButtonClicked);
    tabletTap(button("btnClear"));
    QCOMPARE(ids<ToolBarButtonType>(clicked), QList<int> {ToolBarClear});
    QCOMPARE(button("btnClear")->state(), int(ToolBarButtonWidget::Normal));
    tabletTap(button("btnEraser"));
    QCOMPARE(clicked.count(), 2);
    QVERIFY(button("btnEraser")->isSelected());
}

void TestMainWindowToolBarWidget::cameraPopup()
{
    makeBar("student");
    QSignalSpy codes(m_bar, &MainWindowToolBarWidget::sigQRCodeShow);
    auto *qr = qobject_cast<PopupQRCode *>(m_bar->popupFor(ToolBarCamera));
    QVERIFY(qr);
    QVERIFY(qr->isPinned());
    QCOMPARE(qr->boxColor(), QColor(74, 75, 83));
    QCOMPARE(qr->backgroundColor(), QColor(50, 51, 56));

    QTest::mouseClick(button("btnCamera"), Qt::LeftButton);
    QVERIFY(qr->isVisible());
    QCOMPARE(codes.count(), 1);
    QVERIFY(!codes.last().at(0).toString().isEmpty());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(qr, &leave);
    QVERIFY(qr->isVisible()); // pinned

    m_bar->hideQRCodePopup(qr->mapToGlobal(QPoint(20, 20)));
    QVERIFY(qr->isVisible());
    // Dismissed elsewhere: the code stays good for the next show.
    m_bar->hideQRCodePopup(QPoint(1, 1));
    QVERIFY(qr->isHidden());
    QTest::mouseClick(button("btnCamera"), Qt::LeftButton);
    QVERIFY(qr->isVisible());
    QCOMPARE(codes.count(), 1);
    // Dismissed with (0, 0): the code counts as used, the next show makes one.
    m_bar->hideQRCodePopup(QPoint(0, 0));
    QVERIFY(qr->isHidden());
    QTest::mouseClick(button("btnCamera"), Qt::LeftButton);
    QCOMPARE(codes.count(), 2);

    // A teacher's bar has no camera popup.
    cleanup();
    init();
    makeBar("teacher");
    QVERIFY(!m_bar->popupFor(ToolBarCamera));
    QVERIFY(!button("btnCamera")->isVisible());
}

QTEST_MAIN(TestMainWindowToolBarWidget)
#include "tst_mainwindowtoolbarwidget.moc"
