#include "popuptext.h"
#include "util/screenscale.h"

#include <QLabel>
#include <QtTest>

class TestPopupText : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void fitsItsLabel();
    void pointerOnEachEdge_data();
    void pointerOnEachEdge();
};

namespace {
// At scale 1: tip gap 4, pointer base 10, body inset 10, label margin 14.
constexpr int kGap = 4;
constexpr int kBase = 10;
constexpr int kInset = 10;
constexpr int kMargin = 14;

bool painted(const QImage &image, QPoint p)
{
    return qAlpha(image.pixel(p)) > 200;
}
} // namespace

void TestPopupText::initTestCase()
{
    setScreenMetrics(ScreenMetrics {0, 1440, 900, 111, 111});
}

void TestPopupText::cleanupTestCase()
{
    setScreenMetrics(ScreenMetrics());
}

void TestPopupText::fitsItsLabel()
{
    QWidget window;
    PopupText popup("上课", &window);
    auto *label = popup.findChild<QLabel *>();
    QCOMPARE(popup.size(), label->size() + QSize(2 * kMargin, 2 * kMargin));
    popup.setText("下课后别忘了交作业");
    QCOMPARE(label->text(), QString("下课后别忘了交作业"));
    QCOMPARE(popup.size(), label->sizeHint() + QSize(2 * kMargin, 2 * kMargin));
    QVERIFY(label->sizeHint().width() > 4 * label->fontMetrics().height());
    QCOMPARE(popup.setStartColor(Qt::red)->setEndColor(Qt::blue), &popup);
}

void TestPopupText::pointerOnEachEdge_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("offset");
    QTest::newRow("top") << 0 << 0;
    QTest::newRow("top, shifted") << 0 << 6;
    QTest::newRow("left") << 1 << 6; // the offset moves only top and bottom pointers
    QTest::newRow("right") << 2 << 0;
    QTest::newRow("bottom") << 3 << -6;
}

void TestPopupText::pointerOnEachEdge()
{
    QFETCH(int, direction);
    QFETCH(int, offset);
    QWidget window;
    PopupText popup("上课", &window);
    popup.setArrowDirection(direction);
    popup.setArrowPosition(offset);
    const QImage image = popup.grab().toImage();
    const int w = popup.width();
    const int h = popup.height();
    // Just beyond the body, centred on each edge (shifted on top and bottom).
    const int cx = (w - kBase) / 2 + offset + kBase / 2;
    const int cy = (h - kBase) / 2 + kBase / 2;
    const QPoint tips[] = {{cx, kGap + 3}, {kGap + 3, cy}, {w - kGap - 4, cy}, {cx, h - kGap - 4}};
    for (int edge = 0; edge < 4; ++edge)
        QVERIFY2(painted(image, tips[edge]) == (edge == direction), qPrintable(QString("edge %1").arg(edge)));
    // Nothing outside the bubble and its pointer.
    QVERIFY(!painted(image, {1, 1}));
    QVERIFY(painted(image, {w / 2, h / 2}));
    QVERIFY(!painted(image, {kInset - 2, kInset - 2}));

    if (direction == 2) { // the right pointer takes the end colour
        const QColor tip = image.pixelColor(tips[2]);
        QVERIFY2(qAbs(tip.red() - 129) <= 2 && qAbs(tip.green() - 107) <= 2 && qAbs(tip.blue() - 255) <= 2,
                 qPrintable(tip.name()));
    }
    if (direction == 1) { // and the left one the start colour
        const QColor tip = image.pixelColor(tips[1]);
        QVERIFY2(qAbs(tip.red() - 70) <= 2 && qAbs(tip.green() - 69) <= 2 && qAbs(tip.blue() - 255) <= 2,
                 qPrintable(tip.name()));
    }
}

QTEST_MAIN(TestPopupText)
#include "tst_popuptext.moc"
