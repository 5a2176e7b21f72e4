/*
 * Checks what PopupWidget shows for given network figures, connection state and pointer edge. Each
 * test builds a fresh popup on its own parent widget, drives it through its setters and reads the
 * result back from child widgets found by object name, from their style sheets, or from a rendered
 * image. The screen metrics are shared by the entire run: they are set before the first test so
 * that sizes and pixel positions come out at scale 1, and put back to the default afterwards.
 */
#include "popupwidget.h"
#include "util/screenscale.h"

#include <QLabel>
#include <QStackedWidget>
#include <QtTest>

class TestPopupWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void grades_data();
    void grades();
    void bandwidth_data();
    void bandwidth();
    void pages();
    void pointer_data();
    void pointer();
};

namespace {
// Compared as text inside style sheets, so spelling counts here, including the missing spaces
// after the commas.
const QString kGreen = "rgba(117,222,52,1)";
const QString kOrange = "rgba(255,187,48,1)";
const QString kRed = "rgba(255,94,94,1)";

// The name must belong to an existing QLabel child, because the result of the lookup is
// dereferenced at once.
QString text(PopupWidget &popup, const char *name)
{
    return popup.findChild<QLabel *>(name)->text();
}
QString style(PopupWidget &popup, const char *name)
{
    return popup.findChild<QLabel *>(name)->styleSheet();
}
} // namespace

void TestPopupWidget::initTestCase()
{
    setScreenMetrics(ScreenMetrics {0, 1440, 900, 111, 111});
}

void TestPopupWidget::cleanupTestCase()
{
    setScreenMetrics(ScreenMetrics());
}

void TestPopupWidget::grades_data()
{
    QTest::addColumn<int>("loss");
    QTest::addColumn<int>("delay");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("lossColor");
    QTest::addColumn<QString>("delayColor");
    // The rows sit on the limits: loss is green up to 10 and orange at 11 and 20, delay is green
    // up to 30, orange at 31 and 60 and red from 61.
    QTest::newRow("10/30 good") << 10 << 30 << "很好"
                                << "good" << kGreen << kGreen;
    QTest::newRow("loss 11 normal") << 11 << 60 << "一般"
                                    << "normal" << kOrange << kOrange;
    QTest::newRow("loss 20, delay 0") << 20 << 0 << "一般"
                                      << "normal" << kOrange << kGreen;
    QTest::newRow("delay 31 normal") << 0 << 31 << "一般"
                                     << "normal" << kGreen << kOrange;
    QTest::newRow("delay 61 bad") << 0 << 61 << "糟糕"
                                  << "bad" << kGreen << kRed;
    // The word and icon follow the worse figure while each figure keeps its own colour: loss 25
    // alone makes the state bad, though delay 10 stays green.
    QTest::newRow("25/10: the worse wins") << 25 << 10 << "糟糕"
                                           << "bad" << kRed << kGreen;
    QTest::newRow("5/70: word red, loss green") << 5 << 70 << "糟糕"
                                                << "bad" << kGreen << kRed;
    QTest::newRow("negatives good") << -3 << -40 << "很好"
                                    << "good" << kGreen << kGreen;
}

void TestPopupWidget::grades()
{
    QFETCH(int, loss);
    QFETCH(int, delay);
    QFETCH(QString, word);
    QFETCH(QString, icon);
    QFETCH(QString, lossColor);
    QFETCH(QString, delayColor);
    QWidget window;
    PopupWidget popup(&window);
    popup.setNetworkState(800, 1600, loss, delay);
    QCOMPARE(text(popup, "lbStateText"), word);
    // Derived from the word, not from the figures' colours: at 5/70 the word is red while the loss
    // stays green.
    const QString wordColor = word == "很好" ? kGreen : word == "一般" ? kOrange : kRed;
    QVERIFY(style(popup, "lbStateText").contains("color:" + wordColor + ";"));
    QCOMPARE(style(popup, "lbStateLogo"), "QLabel{image:url(:/newimages/newimages/netstate_" + icon + ".png);}");
    QCOMPARE(text(popup, "lbLossText"), QString("%1%").arg(loss));
    QVERIFY(style(popup, "lbLossText").contains("color:" + lossColor + ";"));
    QCOMPARE(text(popup, "lbDelayText"), QString("%1ms").arg(delay));
    QVERIFY(style(popup, "lbDelayText").contains("color:" + delayColor + ";"));
}

void TestPopupWidget::bandwidth_data()
{
    QTest::addColumn<int>("kbits");
    QTest::addColumn<QString>("shown");
    // Kilobits become kilobytes by dividing by 8, with two decimals: 1000 / 8 = 125.00, and 7 / 8
    // = 0.875 is shown as 0.88.
    QTest::newRow("1000") << 1000 << "125.00KB/S";
    QTest::newRow("0") << 0 << "0.00KB/S";
    QTest::newRow("7") << 7 << "0.88KB/S";
    // The largest int: 2147483647 / 8 = 268435455.875, which needs double precision to keep its
    // decimals.
    QTest::newRow("largest") << 2147483647 << "268435455.88KB/S";
}

void TestPopupWidget::bandwidth()
{
    QFETCH(int, kbits);
    QFETCH(QString, shown);
    QWidget window;
    PopupWidget popup(&window);
    popup.setNetworkState(kbits, 1000, 0, 0);
    QCOMPARE(text(popup, "lbWidthTxText"), shown);
    QCOMPARE(text(popup, "lbWidthRxText"), QString("125.00KB/S"));
    QVERIFY(style(popup, "lbWidthTxText").contains(kGreen));
}

void TestPopupWidget::pages()
{
    QWidget window;
    PopupWidget popup(&window);
    QCOMPARE(popup.size(), QSize(190, 206));
    auto *stack = popup.findChild<QStackedWidget *>("stackedWidget");
    QCOMPARE(stack->currentWidget()->objectName(), QString("page_2")); // no network until told
    QCOMPARE(style(popup, "lbNoNet"), QString("QLabel{image:url(:/newimages/newimages/netstate_no.png);}"));
    popup.setNetworkAvailable(true);
    QCOMPARE(stack->currentWidget()->objectName(), QString("page"));
    popup.setNetworkAvailable(false);
    QCOMPARE(stack->currentWidget()->objectName(), QString("page_2"));
}

void TestPopupWidget::pointer_data()
{
    QTest::addColumn<int>("edge");
    QTest::newRow("top") << 0;
    QTest::newRow("left") << 1;
    QTest::newRow("right") << 2;
    QTest::newRow("bottom") << 3;
    QTest::newRow("4: none") << 4;
}

void TestPopupWidget::pointer()
{
    QFETCH(int, edge);
    QWidget window;
    PopupWidget popup(&window);
    popup.setArrowDirection(edge);
    popup.setArrowPosition(20);
    // Rendered off screen, so the popup need not be shown first.
    const QImage image = popup.grab().toImage();
    const QColor box(74, 75, 83);
    // At scale 1: tip inset 4, pointer width 10, box inset 10; the offset
    // moves top and bottom pointers only.
    const int w = 190;
    const int h = 206;
    // Sample points between pointer tip and box, in the order of the edge numbers. With the offset
    // of 20 the top one is ((190 - 10) / 2 + 20 + 5, 7) = (115, 7), below the tip at 4 and above
    // the box at 10.
    const QPoint tips[] = {
        {(w - 10) / 2 + 20 + 5, 7}, {7, (h - 10) / 2 + 5}, {w - 8, (h - 10) / 2 + 5}, {(w - 10) / 2 + 20 + 5, h - 8}};
    // Tests all four points in every row, so a pointer on a wrong edge fails too; edge 4 matches
    // no index, so no pointer may be there.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(image.pixelColor(tips[i]) == box, i == edge);
    QCOMPARE(image.pixelColor(12, h / 2), box); // inside the box, beside the pages
    QCOMPARE(qAlpha(image.pixel(2, 2)), 0);
}

QTEST_MAIN(TestPopupWidget)
#include "tst_popupwidget.moc"
