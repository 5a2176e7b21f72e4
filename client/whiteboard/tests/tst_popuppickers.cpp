#include "popupcolor.h"
#include "popupgraph.h"
#include "util/screenscale.h"

#include <QPushButton>
#include <QtTest>

class TestPopupPickers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void buttonsInAGrid_data();
    void buttonsInAGrid();
    void clickHidesAndAnnounces_data();
    void clickHidesAndAnnounces();
    void startingChoices();
    void backgroundColorRestylesTheButtons();
    void leavingHidesUnlessPinned_data();
    void leavingHidesUnlessPinned();
    void paintsTheBoxWithItsPointer();
};

namespace {
QStringList g_styleWarnings;

// Qt reports a style rule it cannot read only as a warning and then ignores it.
void collectStyleWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("QCssParser")))
        g_styleWarnings << message;
}

std::unique_ptr<PopupInterface> makePicker(const QString &kind, QWidget *parent)
{
    if (kind == "shape")
        return std::make_unique<PopupGraph>(parent);
    return std::make_unique<PopupColor>(parent);
}
} // namespace

void TestPopupPickers::initTestCase()
{
    // A 1440-pixel screen at 111 DPI scales by 1.
    setScreenMetrics(ScreenMetrics {0, 1440, 900, 111, 111});
}

void TestPopupPickers::cleanupTestCase()
{
    setScreenMetrics(ScreenMetrics());
}

void TestPopupPickers::buttonsInAGrid_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("buttons"); // in id order
    QTest::addColumn<int>("side");
    QTest::addColumn<QList<int>>("xs");
    QTest::addColumn<QList<int>>("ys");
    QTest::newRow("shapes") << "shape" << QSize(104, 94)
                            << QStringList {"btnRectangle",     "btnCircle",  "btnTriangle",
                                            "btnParallelogram", "btnRhombus", "btnRegularHexagon",
                                            "btnCoordinate",    "btnLine",    "btnDottedLine"}
                            << 24 << QList<int> {5, 36, 67} << QList<int> {5, 34, 63};
    QTest::newRow("colours") << "colour" << QSize(104, 65) << QStringList {"btnColor1", "btnColor2", "btnColor3",
                                                                           "btnColor4", "btnColor5", "btnColor6"}
                             << 25 << QList<int> {5, 36, 67} << QList<int> {5, 35};
}

void TestPopupPickers::buttonsInAGrid()
{
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    QFETCH(QStringList, buttons);
    QFETCH(int, side);
    QFETCH(QList<int>, xs);
    QFETCH(QList<int>, ys);
    QWidget window;
    auto picker = makePicker(kind, &window);
    QCOMPARE(picker->size(), size);
    for (int id = 0; id < buttons.size(); ++id) {
        auto *button = picker->findChild<QPushButton *>(buttons.at(id));
        QVERIFY2(button, qPrintable(buttons.at(id)));
        QVERIFY(button->isCheckable());
        QCOMPARE(button->geometry(), QRect(xs.at(id % 3), ys.at(id / 3), side, side));
    }
}

void TestPopupPickers::clickHidesAndAnnounces_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QVariant>("announced");
    QTest::newRow("line") << "shape"
                          << "btnLine" << QVariant(7);
    QTest::newRow("rectangle, checked already") << "shape"
                                                << "btnRectangle" << QVariant(0);
    QTest::newRow("dark grey") << "colour"
                               << "btnColor5" << QVariant(QColor(34, 34, 34));
    QTest::newRow("blue, checked already") << "colour"
                                           << "btnColor2" << QVariant(QColor(80, 163, 249));
}

void TestPopupPickers::clickHidesAndAnnounces()
{
    QFETCH(QString, kind);
    QFETCH(QString, button);
    QFETCH(QVariant, announced);
    QWidget window;
    window.resize(300, 300);
    auto picker = makePicker(kind, &window);
    QVariantList seen;
    if (auto *graph = qobject_cast<PopupGraph *>(picker.get()))
        connect(graph, &PopupGraph::sigGraphChanged, this, [&](GraphType type) { seen << int(type); });
    else
        connect(static_cast<PopupColor *>(picker.get()), &PopupColor::sigPenColorChanged, this,
                [&](const QColor &color) { seen << color; });
    window.show();

    auto *target = picker->findChild<QPushButton *>(button);
    for (int round = 1; round <= 2; ++round) {
        picker->show();
        QTest::mouseClick(target, Qt::LeftButton);
        QVERIFY(picker->isHidden());
        QCOMPARE(seen.size(), round); // a second click on the checked button announces again
        QCOMPARE(seen.last(), announced);
        QVERIFY(target->isChecked());
    }
    if (auto *colour = qobject_cast<PopupColor *>(picker.get())) {
        QCOMPARE(colour->color(), announced.value<QColor>());
        QCOMPARE(colour->color().alpha(), 255);
    } else {
        QCOMPARE(static_cast<PopupGraph *>(picker.get())->checkedType(), announced.toInt());
    }
}

void TestPopupPickers::startingChoices()
{
    QWidget window;
    PopupGraph graph(&window);
    QCOMPARE(graph.checkedType(), 0);
    PopupColor colour(&window);
    QCOMPARE(colour.color(), QColor(80, 163, 249));
    QVERIFY(colour.findChild<QPushButton *>("btnColor2")->isChecked());
}

void TestPopupPickers::backgroundColorRestylesTheButtons()
{
    QWidget window;
    PopupColor colour(&window);
    colour.setBoxColor(QColor(74, 75, 83));
    colour.setBackgroundColor(QColor(50, 51, 56));
    QCOMPARE(colour.backgroundColor(), QColor(50, 51, 56));
    auto *third = colour.findChild<QPushButton *>("btnColor3");
    QVERIFY(third->styleSheet().contains(
        "QPushButton#btnColor3:checked{background-color: rgba(50,51,56,255);"
        "border-image:url(:/images/color/color3.png) no-repeat center center;border: none;}"));
    QVERIFY(third->styleSheet().contains("QPushButton#btnColor3{background-color: rgba(0,0,0,0);"));

    // The rules take: the checked button shows the colour behind its picture,
    // the others their transparent background over the box.
    third->setChecked(true);
    g_styleWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectStyleWarnings);
    const QImage shown = colour.grab().toImage();
    qInstallMessageHandler(previous);
    QVERIFY2(g_styleWarnings.isEmpty(), qPrintable(g_styleWarnings.join('\n')));
    const QPoint corner = third->mapTo(&colour, QPoint(1, 1));
    QCOMPARE(shown.pixelColor(corner), QColor(50, 51, 56));
    auto *first = colour.findChild<QPushButton *>("btnColor1");
    QCOMPARE(shown.pixelColor(first->mapTo(&colour, QPoint(1, 1))), QColor(74, 75, 83));
    // The picture itself is drawn.
    QCOMPARE(shown.pixelColor(third->mapTo(&colour, third->rect().center())), QColor(132, 239, 65));

    PopupGraph graph(&window);
    graph.setBackgroundColor(QColor(50, 51, 56));
    QVERIFY(graph.findChild<QPushButton *>("btnLine")->styleSheet().contains(
        "QPushButton#btnLine:hover{background-color: rgba(50,51,56,255);"
        "border-image:url(:/images/graph/line.png) no-repeat center center;border: none;}"));
}

void TestPopupPickers::leavingHidesUnlessPinned_data()
{
    QTest::addColumn<bool>("pinned");
    QTest::newRow("pinned") << true;
    QTest::newRow("unpinned") << false;
}

void TestPopupPickers::leavingHidesUnlessPinned()
{
    QFETCH(bool, pinned);
    QWidget window;
    window.resize(300, 300);
    PopupGraph graph(&window);
    graph.setPinned(pinned);
    window.show();
    graph.show();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&graph, &leave);
    QCOMPARE(graph.isVisible(), pinned);
}

void TestPopupPickers::paintsTheBoxWithItsPointer()
{
    QWidget window;
    PopupGraph graph(&window);
    graph.setBoxColor(QColor(200, 0, 0));
    const QImage shown = graph.grab().toImage();
    const QColor box(200, 0, 0);
    // The box inset by the shadow widths: 4 at the sides, none on top, 2 below.
    QCOMPARE(shown.pixelColor(6, 0), box);
    QCOMPARE(shown.pixelColor(6, 90), box);
    QVERIFY(shown.pixelColor(6, 93) != box);
    QVERIFY(shown.pixelColor(50, 93) != box);
    QVERIFY(shown.pixelColor(101, 40) != box);
    // The pointer on the right edge, its tip at a ninth of the height.
    QCOMPARE(shown.pixelColor(102, 94 / 9), box);
    QVERIFY(shown.pixelColor(102, 40) != box);
}

QTEST_MAIN(TestPopupPickers)
#include "tst_popuppickers.moc"
