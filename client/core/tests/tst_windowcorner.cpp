// Where a client's windows go when it keeps to a corner of the screen: the
// half of the available area that holds the corner, and a window's place in
// it; on an X server of the test's own, the area of its screen that a
// desktop panel leaves.
#include "desktoppanel.h"
#include "util/windowcorner.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>
#include <QtTest>

class TestWindowCorner : public QObject
{
    Q_OBJECT
private slots:
    void areaAndPlace_data();
    void areaAndPlace();
    void thePrimaryScreenLeavesItsPanel_data();
    void thePrimaryScreenLeavesItsPanel();
};

void TestWindowCorner::areaAndPlace_data()
{
    QTest::addColumn<QString>("corner");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QRect>("area"); // empty: none
    QTest::addColumn<QRect>("place");
    QTest::addColumn<bool>("known");

    const QRect screen(0, 0, 1920, 1080);
    const QSize lobby(1520, 933);
    const QSize small(400, 300);
    const QRect left(0, 0, 960, 1080);
    const QRect right(960, 0, 960, 1080);
    QTest::newRow("top-left") << "top-left" << screen << small << left << QRect(0, 0, 400, 300) << true;
    QTest::newRow("top-right") << "top-right" << screen << small << right << QRect(1520, 0, 400, 300) << true;
    QTest::newRow("bottom-left") << "bottom-left" << screen << small << left << QRect(0, 780, 400, 300) << true;
    QTest::newRow("bottom-right") << "bottom-right" << screen << small << right << QRect(1520, 780, 400, 300) << true;
    // A window wider than the half keeps to it: the other client's window
    // is in the other half.
    QTest::newRow("too wide, top-left") << "top-left" << screen << lobby << left << QRect(0, 0, 960, 933) << true;
    QTest::newRow("too wide, bottom-right")
        << "bottom-right" << screen << lobby << right << QRect(960, 147, 960, 933) << true;
    // A desktop panel below, on top or at the left: the halves are those of
    // what it leaves.
    QTest::newRow("panel below") << "bottom-right" << QRect(0, 0, 1920, 1040) << lobby << QRect(960, 0, 960, 1040)
                                 << QRect(960, 107, 960, 933) << true;
    QTest::newRow("panel on top, too tall")
        << "top-left" << QRect(0, 40, 1920, 800) << lobby << QRect(0, 40, 960, 800) << QRect(0, 40, 960, 800) << true;
    QTest::newRow("panel at the left, odd width") << "top-right" << QRect(61, 0, 1859, 1080) << small
                                                  << QRect(990, 0, 930, 1080) << QRect(1520, 0, 400, 300) << true;
    // No corner: centred on the whole available area at the wanted size.
    QTest::newRow("none: centred") << "" << screen << lobby << QRect() << QRect(200, 73, 1520, 933) << true;
    QTest::newRow("none, panel on top") << "" << QRect(0, 40, 1920, 1040) << small << QRect()
                                        << QRect(760, 410, 400, 300) << true;
    QTest::newRow("unknown: centred") << "middle" << screen << small << QRect() << QRect(760, 390, 400, 300) << false;
    QTest::newRow("sides swapped: centred")
        << "left-top" << screen << small << QRect() << QRect(760, 390, 400, 300) << false;
}

void TestWindowCorner::areaAndPlace()
{
    QFETCH(QString, corner);
    QFETCH(QRect, available);
    QFETCH(QSize, wanted);
    QFETCH(QRect, area);
    QFETCH(QRect, place);
    QFETCH(bool, known);
    QCOMPARE(windowCornerArea(corner, available), area);
    QCOMPARE(windowCornerPlace(wanted, corner, available), place);
    QCOMPARE(isKnownWindowCorner(corner), known);
    // With a corner the place never leaves its half.
    QVERIFY(area.isEmpty() || area.contains(place));
}

void TestWindowCorner::thePrimaryScreenLeavesItsPanel_data()
{
    QTest::addColumn<QString>("corner");
    QTest::newRow("top-left") << "top-left";
    QTest::newRow("bottom-right") << "bottom-right";
    QTest::newRow("none") << "";
}

void TestWindowCorner::thePrimaryScreenLeavesItsPanel()
{
    QFETCH(QString, corner);
    const int panelHeight = 40;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QVERIFY(setBottomPanel(panelHeight));
    const auto noPanel = qScopeGuard([] { setBottomPanel(0); });
    const int middle = screen.width() / 2;
    const int bottom = screen.height() - panelHeight - 1;
    const QSize wanted(screen.width() * 3 / 4, screen.height() - 60);
    QRect area;
    QRect place;
    if (corner == "top-left") {
        area = QRect(0, 0, middle, bottom + 1);
        place = QRect(0, 0, middle, wanted.height());
    } else if (corner == "bottom-right") {
        area = QRect(middle, 0, screen.width() - middle, bottom + 1);
        place = QRect(middle, bottom + 1 - wanted.height(), screen.width() - middle, wanted.height());
    } else {
        place = QRect((screen.width() - wanted.width()) / 2, (bottom + 1 - wanted.height()) / 2, wanted.width(),
                      wanted.height());
    }
    QCOMPARE(windowCornerArea(corner), area);
    QCOMPARE(windowCornerPlace(wanted, corner), place);
}

QTEST_MAIN(TestWindowCorner)
#include "tst_windowcorner.moc"
