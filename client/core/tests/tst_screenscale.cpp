/*
 * Checks the pixel scaling helpers against made-up screens, so that the expected numbers do not
 * depend on the machine. useScreen() puts metrics into a shared cache, the scaling calls read that
 * cache, and cleanup() empties it after a test so nothing carries over. The table tests come in
 * pairs: a _data slot fills the rows, and Qt Test runs the slot of the matching name once per row.
 * One test reads the real primary screen instead.
 */
#include "testdatahome.h"
#include "util/screenscale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSpacerItem>
#include <QtTest>

namespace {
// Derives a 16:9 height, so both sides have the same ratio to the 1440 by 810 reference: 1920
// gives 1080, and both ratios are 4/3. The leading 0 is the screen index, so the cache counts as
// already loaded for screen 0.
void useScreen(int width, int dpi)
{
    setScreenMetrics(ScreenMetrics {0, width, width * 9 / 16, dpi, dpi});
}
} // namespace

class TestScreenScale : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void scaled_data();
    void scaled();
    void sizesScaleEachSide();
    void dpiScaled_data();
    void dpiScaled();
    void loadsTheApplicationsScreen();
    void styleSheet_data();
    void styleSheet();
    void spacer_data();
    void spacer();
    void pageTaller_data();
    void pageTaller();
};

// Runs once before the first test. The folder object is static so that it outlives this function
// and is still there when the later tests run.
void TestScreenScale::initTestCase()
{
    // dpiScaled asks the system information for the system's name.
    static TestDataHome dataHome;
    QVERIFY(dataHome.isValid());
}

void TestScreenScale::cleanup()
{
    // Default metrics count as nothing cached. Without this, a screen installed by one test would
    // still be in force in the next.
    setScreenMetrics(ScreenMetrics());
}

void TestScreenScale::scaled_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("expected");
    QTest::newRow("1440 at 111 is 1:1") << 1440 << 111 << 37 << 37;
    QTest::newRow("1440 at 111 keeps 1") << 1440 << 111 << 1 << 1;
    // Between its limits the factor is width / 1440, here 4/3.
    QTest::newRow("1920 at 111: 4/3") << 1920 << 111 << 300 << 400;
    QTest::newRow("1024 at 111: 0.711") << 1024 << 111 << 1000 << 711;
    // 3840 / 1440 is 2.67, but the factor stops at 1.5. The DPI ratio 144 / 111 is only 1.3 and
    // does not lift it.
    QTest::newRow("3840 at 144 caps at 1.5") << 3840 << 144 << 100 << 150;
    // 14 * 4/3 is 18.67: the fraction is dropped, not rounded.
    QTest::newRow("1920 at 96, font 14") << 1920 << 96 << 14 << 18;
    // 800 / 1440 is 0.56, which is raised to 0.66.
    QTest::newRow("800 at 96 floors at 0.66") << 800 << 96 << 100 << 66;
    QTest::newRow("zero stays zero") << 800 << 96 << 0 << 0;
    // 1 * 0.66 would truncate to 0 and make a thin line vanish, so the result is held at 1.
    QTest::newRow("one stays at least one") << 800 << 96 << 1 << 1;
    // 288 / 111 is 2.59, above the 1.5 cap, so the DPI ratio is used and 100 becomes 259.
    QTest::newRow("4K at 288 follows dpi") << 3840 << 288 << 100 << 259;
    QTest::newRow("negative keeps its sign") << 1920 << 111 << -30 << -40;
}

// One expected column serves all three helpers because useScreen() keeps the sides in proportion
// and the DPI equal on both axes.
void TestScreenScale::scaled()
{
    QFETCH(int, width);
    QFETCH(int, dpi);
    QFETCH(int, n);
    useScreen(width, dpi);
    QTEST(scaledWidth(n), "expected");
    QTEST(scaledHeight(n), "expected");
    QTEST(scaledMin(n), "expected");
}

void TestScreenScale::sizesScaleEachSide()
{
    useScreen(1920, 111);
    QCOMPARE(scaledSize(30, 0), QSize(40, 0));
    // Each side is truncated on its own: 906.67 becomes 906 and 506.67 becomes 506.
    QCOMPARE(scaledQSize(QSize(680, 380)), QSize(906, 506));
}

void TestScreenScale::dpiScaled_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("111 is 1:1") << 111 << QSize(40, 7) << QSize(40, 7);
    QTest::newRow("222 doubles") << 222 << QSize(40, 7) << QSize(80, 14);
    // 3 * 20 / 111 is 0.54, which is lifted to 1, while a side of 0 stays 0.
    QTest::newRow("tiny dpi keeps 1") << 20 << QSize(3, 0) << QSize(1, 0);
}

void TestScreenScale::dpiScaled()
{
    QFETCH(int, dpi);
    QFETCH(QSize, size);
    // The width does not count, only the DPI.
    useScreen(1440, dpi);
    QTEST(dpiScaledQSize(size), "expected");
    QCOMPARE(dpiScaledWidth(size.width()), dpiScaledSize(size.width(), 0).width());
}

// The order of steps matters: the cache has to be empty for the first load to read the real
// screen, and from then on index 0 is cached.
void TestScreenScale::loadsTheApplicationsScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(loadScreenMetrics(0));
    const ScreenMetrics metrics = screenMetrics();
    QCOMPARE(metrics.index, 0);
    QCOMPARE(metrics.width, screen->size().width());
    QCOMPARE(metrics.dpiX, int(screen->physicalDotsPerInchX()));
    // Valid indexes end at size() - 1, so size() is the first one refused.
    QVERIFY(!loadScreenMetrics(QGuiApplication::screens().size()));
    QVERIFY(!loadScreenMetrics(-1));

    // A cached index is not read again.
    useScreen(1920, 111);
    QVERIFY(loadScreenMetrics(0));
    QCOMPARE(screenMetrics().width, 1920);

    // Nothing cached: the first scaled call reads screen 0 itself.
    setScreenMetrics(ScreenMetrics());
    // Called only because it fills the cache; the result depends on the machine's screen and is
    // dropped.
    scaledWidth(10);
    QCOMPARE(screenMetrics().width, screen->size().width());
}

// The number before pxSize is scaled and the unit becomes px. What counts as the number is the
// longest run of digits next to the unit that is at most 300 and has no leading zero; digits
// before it are copied as they are.
void TestScreenScale::styleSheet_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("expected");
    QTest::newRow("1:1 font") << 1440 << "font-size:14pxSize;"
                              << "font-size:14px;";
    QTest::newRow("1:1 above 300 keeps its digits") << 1440 << "width:400pxSize;"
                                                    << "width:400px;";
    QTest::newRow("several in a line") << 1920 << "margin:4pxSize 8pxSize 0pxSize 300pxSize;"
                                       << "margin:5px 10px 0px 400px;";
    QTest::newRow("whole number, not its tail") << 1920 << "height:120pxSize"
                                                << "height:160px";
    // 350 is over 300, so the 3 is copied and 50 becomes 66, which gives 366.
    QTest::newRow("above 300: longest tail") << 1920 << "width:350pxSize"
                                             << "width:366px";
    // 305 is over 300 and 05 has a leading zero, so only the 5 is scaled, to 6.
    QTest::newRow("305 rewrites its tail 5") << 1920 << "305pxSize"
                                             << "306px";
    QTest::newRow("leading zero is not part of the number") << 1920 << "050pxSize"
                                                            << "066px";
    QTest::newRow("long run") << 1920 << "1005pxSize"
                              << "1006px";
    QTest::newRow("no digits") << 1920 << "a:pxSize;b:14px"
                               << "a:pxSize;b:14px";
    QTest::newRow("case-sensitive unit") << 1920 << "14PXSIZE 14pxsize"
                                         << "14PXSIZE 14pxsize";
    // The minus sign is copied like other text, and the 6 behind it becomes 8.
    QTest::newRow("negative") << 1920 << "margin:-6pxSize"
                              << "margin:-8px";
    QTest::newRow("at start and end") << 1920 << "3pxSize"
                                      << "4px";
    QTest::newRow("empty") << 1920 << ""
                           << "";
    QTest::newRow("non-latin text around") << 1920 << "/*提示*/font:14pxSize 微软雅黑;"
                                           << "/*提示*/font:18px 微软雅黑;";
}

void TestScreenScale::styleSheet()
{
    QFETCH(int, width);
    QFETCH(QString, sheet);
    useScreen(width, 111);
    QTEST(scaleStyleSheet(sheet), "expected");
}

void TestScreenScale::spacer_data()
{
    QTest::addColumn<int>("horizontal");
    QTest::addColumn<int>("vertical");
    QTest::addColumn<QSize>("expected");
    const int fixed = QSizePolicy::Fixed;
    const int expanding = QSizePolicy::Expanding;
    const int minimum = QSizePolicy::Minimum;
    QTest::newRow("both fixed") << fixed << fixed << QSize(40, 20);
    // An expanding side has no minimum, which scales to 0.
    QTest::newRow("fixed height") << expanding << fixed << QSize(0, 20);
    QTest::newRow("minimum width, fixed height") << minimum << fixed << QSize(40, 20);
    // Without a fixed side the spacer keeps its 30 by 15, even though the factor is 4/3.
    QTest::newRow("none fixed: untouched") << expanding << minimum << QSize(30, 15);
}

void TestScreenScale::spacer()
{
    QFETCH(int, horizontal);
    QFETCH(int, vertical);
    useScreen(1920, 111);
    QSpacerItem spacer(30, 15, QSizePolicy::Policy(horizontal), QSizePolicy::Policy(vertical));
    scaleSpacer(&spacer);
    QTEST(spacer.sizeHint(), "expected");
    // QSpacerItem::changeSize() sets both policies to Minimum when they are left out, so a resize
    // has to pass the old ones on.
    QCOMPARE(int(spacer.sizePolicy().horizontalPolicy()), horizontal);
    QCOMPARE(int(spacer.sizePolicy().verticalPolicy()), vertical);
}

// A page is taller when, fitted to the width of the area, it needs more height than the area has.
// Pages in A4 proportion and empty sizes are answered with true before a margin is set.
void TestScreenScale::pageTaller_data()
{
    QTest::addColumn<QSize>("page");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<bool>("taller");
    QTest::addColumn<int>("margin");
    // -1: the margin is not touched. scaledWidth(8) + 2 is 12 at 4/3.
    QTest::newRow("empty page") << QSize(0, 100) << QSize(800, 600) << true << -1;
    QTest::newRow("empty area") << QSize(100, 100) << QSize(800, 0) << true << -1;
    QTest::newRow("A4 portrait") << QSize(210, 297) << QSize(800, 600) << true << -1;
    // 1000 * 297 / 210 is 1414, so 1417 is still close enough to count as A4.
    QTest::newRow("A4 within 3") << QSize(1000, 1417) << QSize(800, 600) << true << -1;
    // At 800 wide this page is 450 high and fits into 1000. The area is higher than wide, and the
    // margin is 2 instead of 12.
    QTest::newRow("wide page, tall area fits") << QSize(1600, 900) << QSize(800, 1000) << false << 2;
    // Even with 12 taken off the width, the page is 1588 * 1000 / 1600 = 992 high, more than 900.
    QTest::newRow("wide page, wide area too tall") << QSize(1600, 1000) << QSize(1600, 900) << true << 12;
    QTest::newRow("square page in wide area") << QSize(500, 500) << QSize(1200, 700) << true << 12;
    // At the full width of 1012 the page is 506 high, the same as the area; equal does not count
    // as taller.
    QTest::newRow("exactly fits is not taller") << QSize(1000, 500) << QSize(1012, 506) << false << 12;
}

void TestScreenScale::pageTaller()
{
    QFETCH(QSize, page);
    QFETCH(QSize, area);
    useScreen(1920, 111);
    // A value the function does not produce in these rows, so an untouched margin can be told from
    // one that was set.
    int margin = -1;
    QTEST(pageTallerThanArea(page, area, &margin), "taller");
    QTEST(margin, "margin");
}

QTEST_MAIN(TestScreenScale)
#include "tst_screenscale.moc"
