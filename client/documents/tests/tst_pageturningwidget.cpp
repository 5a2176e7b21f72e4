/*
 * Checks a page-number bar through the text it shows and the signals it emits. Each test builds
 * its own pager, gives it a page count and a current page with setPageCount, then drives it by
 * slot or by button click. The result is read back as one string from visibleText, while a signal
 * spy records the pages chosen. Two kinds of movement are kept apart: choosing a page changes the
 * current page and emits it, whereas moving the window only changes which numbers are on screen.
 */
#include "pageturningwidget.h"

#include <QPushButton>
#include <QtTest>

class TestPageTurningWidget : public QObject
{
    Q_OBJECT
private slots:
    void visibleNumbers_data();
    void visibleNumbers();
    void arrowsAtBothEnds_data();
    void arrowsAtBothEnds();
    void numberClicked();
    void windowMoves();
    void hiddenOwnerShowsNoEllipsis();
};

// "[n]" is the highlighted page, "…" an ellipsis on screen.
void TestPageTurningWidget::visibleNumbers_data()
{
    QTest::addColumn<uint>("count");
    QTest::addColumn<uint>("current");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<uint>("kept"); // the current page afterwards

    QTest::newRow("one page") << 1u << 1u << "[1]" << 1u;
    QTest::newRow("six pages, the last") << 6u << 6u << "1 2 3 4 5 [6]" << 6u;
    // The shortest count here with a gap: the ellipsis stands for page 6 alone.
    QTest::newRow("seven pages, the first") << 7u << 1u << "[1] 2 3 4 5 … 7" << 1u;
    QTest::newRow("ten, page 1") << 10u << 1u << "[1] 2 3 4 5 … 10" << 1u;
    QTest::newRow("ten, page 4") << 10u << 4u << "1 2 3 [4] 5 … 10" << 4u;
    // Between the first and last page stand four numbers, from two before the current page to one
    // after it. Page 5 gives 3 to 6, which leaves a gap after 1; page 4 gives 2 to 5, which joins
    // 1 without an ellipsis.
    QTest::newRow("ten, page 5") << 10u << 5u << "1 … 3 4 [5] 6 … 10" << 5u;
    QTest::newRow("ten, page 7") << 10u << 7u << "1 … 5 6 [7] 8 … 10" << 7u;
    QTest::newRow("ten, page 8") << 10u << 8u << "1 … 6 7 [8] 9 10" << 8u;
    // The four numbers stop at 9, next to the last page, so the highlight leaves its usual third
    // place.
    QTest::newRow("ten, page 10") << 10u << 10u << "1 … 6 7 8 9 [10]" << 10u;
    QTest::newRow("twenty, page 10") << 20u << 10u << "1 … 8 9 [10] 11 … 20" << 10u;
    QTest::newRow("a page 0 is not taken") << 10u << 0u << "[1] 2 3 4 5 … 10" << 1u;
    // The pager is new in each row, so the page stays at 1 and is not clamped to 3.
    QTest::newRow("a page past the count is not taken") << 3u << 5u << "[1] 2 3" << 1u;
    QTest::newRow("no pages") << 0u << 1u << "" << 1u;
}

void TestPageTurningWidget::visibleNumbers()
{
    QFETCH(uint, count);
    QFETCH(uint, current);
    PageTurningWidget pager;
    // Shown before the count is set, since a count set while hidden brings no ellipsis.
    pager.show();
    pager.setPageCount(count, current);
    QTEST(pager.visibleText(), "shown");
    QTEST(pager.currentPage(), "kept");
}

void TestPageTurningWidget::arrowsAtBothEnds_data()
{
    QTest::addColumn<uint>("count");
    QTest::addColumn<uint>("current");
    QTest::addColumn<QString>("arrow");
    QTest::addColumn<QList<uint>>("emitted");
    QTest::addColumn<QString>("shown");
    QTest::newRow("next from 1 of 7") << 7u << 1u << "next" << QList<uint> {2} << "1 [2] 3 4 5 … 7";
    QTest::newRow("next on the last page") << 7u << 7u << "next" << QList<uint> {} << "1 … 3 4 5 6 [7]";
    QTest::newRow("previous on the first page") << 7u << 1u << "previous" << QList<uint> {} << "[1] 2 3 4 5 … 7";
    QTest::newRow("previous from 5 of 10") << 10u << 5u << "previous" << QList<uint> {4} << "1 2 3 [4] 5 … 10";
    QTest::newRow("a single page goes nowhere") << 1u << 1u << "next" << QList<uint> {} << "[1]";
}

void TestPageTurningWidget::arrowsAtBothEnds()
{
    QFETCH(uint, count);
    QFETCH(uint, current);
    QFETCH(QString, arrow);
    QFETCH(QList<uint>, emitted);
    PageTurningWidget pager;
    pager.show();
    pager.setPageCount(count, current);
    // Attached after setPageCount, so that only what the arrow emits is recorded.
    QSignalSpy chosen(&pager, &PageTurningWidget::sigCurrentPage);
    if (arrow == "next")
        pager.slotNextPage();
    else
        pager.slotPreviousPage();
    // Comparing the whole list also proves that an arrow at either end emits nothing.
    QList<uint> heard;
    for (const QList<QVariant> &signal : qAsConst(chosen))
        heard << signal.first().toUInt();
    QCOMPARE(heard, emitted);
    QTEST(pager.visibleText(), "shown");
}

void TestPageTurningWidget::numberClicked()
{
    PageTurningWidget pager;
    pager.show();
    pager.setPageCount(20, 10);
    QSignalSpy chosen(&pager, &PageTurningWidget::sigCurrentPage);
    QPushButton *eleven = nullptr;
    for (QPushButton *button : pager.findChildren<QPushButton *>()) {
        if (button->text() == "11")
            eleven = button;
    }
    QVERIFY(eleven);
    eleven->click();
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.first().first().toUInt(), 11u);
    QCOMPARE(pager.visibleText(), QStringLiteral("1 … 9 10 [11] 12 … 20"));
    // The current page's button again: the same page once more.
    for (QPushButton *button : pager.findChildren<QPushButton *>()) {
        if (button->text() == "11")
            button->click();
    }
    QCOMPARE(chosen.count(), 2);
    QCOMPARE(chosen.last().first().toUInt(), 11u);
}

void TestPageTurningWidget::windowMoves()
{
    PageTurningWidget pager;
    pager.show();
    pager.setPageCount(20, 10);
    // Moving only shifts the numbers: the styles stay on their buttons.
    pager.slotRightMove();
    // The four middle numbers shift by four, 8–11 to 12–15, and the highlight keeps its third
    // place, now over 14.
    QCOMPARE(pager.visibleText(), QStringLiteral("1 … 12 13 [14] 15 … 20"));
    pager.slotRightMove();
    QCOMPARE(pager.visibleText(), QStringLiteral("1 … 16 17 [18] 19 20"));
    pager.slotRightMove(); // at the end: nothing
    QCOMPARE(pager.visibleText(), QStringLiteral("1 … 16 17 [18] 19 20"));
    pager.slotLeftMove();
    QCOMPARE(pager.visibleText(), QStringLiteral("1 … 12 13 [14] 15 … 20"));
    pager.slotLeftMove();
    pager.slotLeftMove();
    QCOMPARE(pager.visibleText(), QStringLiteral("1 … 4 5 [6] 7 … 20"));
    pager.slotLeftMove();
    // A full step from 4–7 would pass the start, so the window stops at 2–5.
    QCOMPARE(pager.visibleText(), QStringLiteral("1 2 3 [4] 5 … 20"));
    pager.slotLeftMove(); // at the start: nothing
    QCOMPARE(pager.visibleText(), QStringLiteral("1 2 3 [4] 5 … 20"));
    QCOMPARE(pager.currentPage(), 10u); // moving chooses nothing
    pager.setPageCount(20, 10); // the next reply puts the window back
    QCOMPARE(pager.visibleText(), QStringLiteral("1 … 8 9 [10] 11 … 20"));
    pager.setPageCount(5, 2); // too few to move
    pager.slotRightMove();
    QCOMPARE(pager.visibleText(), QStringLiteral("1 [2] 3 4 5"));
}

void TestPageTurningWidget::hiddenOwnerShowsNoEllipsis()
{
    QWidget owner;
    auto *pager = new PageTurningWidget(&owner);
    pager->setPageCount(20, 10);
    owner.show();
    // Showing the owner later does not add the ellipses; it takes another setPageCount.
    QCOMPARE(pager->visibleText(), QStringLiteral("1 8 9 [10] 11 20"));
    pager->setPageCount(20, 10);
    QCOMPARE(pager->visibleText(), QStringLiteral("1 … 8 9 [10] 11 … 20"));
}

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestPageTurningWidget)
#include "tst_pageturningwidget.moc"
