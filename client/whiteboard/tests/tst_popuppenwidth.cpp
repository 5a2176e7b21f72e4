#include "popuppenwidth.h"
#include "popuppenwidthhighlighter.h"
#include "popuppenwidthhighlightermini.h"
#include "util/screenscale.h"

#include <QFrame>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

class TestPopupPenWidth : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void sizeButtons_data();
    void sizeButtons();
    void deferredSetUpSwitchesHighlighterOff();
    void sliderPressJumps_data();
    void sliderPressJumps();
    void highlighterButtonSwitches();
    void miniVariantColours();
};

namespace {
// A pen popup shown in its window, set up at once.
struct ShownPenPopup
{
    QWidget window;
    PopupPenWidthHighlighter popup {&window, 5, 20, 0};
    ShownPenPopup()
    {
        window.resize(400, 300);
        window.show();
        popup.show();
    }
};
} // namespace

void TestPopupPenWidth::initTestCase()
{
    setScreenMetrics(ScreenMetrics {0, 1440, 900, 111, 111});
}

void TestPopupPenWidth::cleanupTestCase()
{
    setScreenMetrics(ScreenMetrics());
}

void TestPopupPenWidth::sizeButtons_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("pictures");
    QTest::newRow("text sizes") << 2 << ":/images/font/font%1.png";
    QTest::newRow("pen lines") << 1 << ":/images/color/line%1.png";
}

void TestPopupPenWidth::sizeButtons()
{
    QFETCH(int, type);
    QFETCH(QString, pictures);
    QWidget window;
    window.resize(300, 200);
    PopupPenWidth popup(&window, type, 1.3, 1.0, 0.7);
    popup.setBackgroundColor(QColor(50, 51, 56));
    QCOMPARE(popup.size(), QSize(104, 36));
    QCOMPARE(popup.width(), 1.0);
    for (int n = 1; n <= 3; ++n) {
        auto *button = popup.findChild<QPushButton *>(QString("btnLine%1").arg(n));
        QCOMPARE(button->geometry(), QRect(5 + (n - 1) * 31, 5, 26, 26));
        QVERIFY(button->styleSheet().contains("border-image:url(" + pictures.arg(n) + ")"));
        QVERIFY(button->styleSheet().contains(
            QString("QPushButton#btnLine%1:checked{background-color: rgba(50,51,56,255);").arg(n)));
    }
    QVERIFY(popup.findChild<QPushButton *>("btnLine2")->isChecked());

    QSignalSpy chosen(&popup, &PopupPenWidth::sigPenWidthChanged);
    window.show();
    popup.show();
    QTest::mouseClick(popup.findChild<QPushButton *>("btnLine1"), Qt::LeftButton);
    QVERIFY(popup.isHidden());
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toDouble(), 1.3);
    QCOMPARE(popup.width(), 1.3);
}

void TestPopupPenWidth::deferredSetUpSwitchesHighlighterOff()
{
    QWidget window;
    PopupPenWidthHighlighter popup(&window, 5, 20, 50);
    QSignalSpy mode(&popup, &PopupPenWidthHighlighter::sigUseHighlighter);
    QSignalSpy widths(&popup, &PopupPenWidthHighlighter::sigPenWidthChanged);
    auto *button = popup.findChild<QPushButton *>("btnHighlighter");
    auto *slider = popup.findChild<QSlider *>("sliderPenWidth");
    QVERIFY(popup.isHighlighter());
    QCOMPARE(button->text(), QString("PushButton"));
    slider->setValue(9); // not connected yet: no width goes out
    QCOMPARE(widths.count(), 0);

    QTRY_VERIFY(!popup.isHighlighter());
    QCOMPARE(mode.count(), 1);
    QCOMPARE(mode.at(0).at(0).toBool(), false);
    QCOMPARE(button->text(), QString("启用荧光笔"));
    QCOMPARE(popup.size(), QSize(184, 165));
    QCOMPARE(slider->minimum(), 1);
    QCOMPARE(slider->maximum(), 20);
    QCOMPARE(slider->value(), 5);
    QCOMPARE(widths.count(), 0);

    slider->setValue(12); // a drag ends here
    QCOMPARE(widths.count(), 1);
    QCOMPARE(widths.at(0).at(0).toDouble(), 12.0);
    QCOMPARE(popup.width(), 12.0);
}

void TestPopupPenWidth::sliderPressJumps_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("value");
    QTest::newRow("left end") << "left" << 1;
    QTest::newRow("right end") << "right" << 20;
    QTest::newRow("middle") << "middle" << 11;
}

void TestPopupPenWidth::sliderPressJumps()
{
    QFETCH(QString, where);
    QFETCH(int, value);
    ShownPenPopup shown;
    PopupPenWidthHighlighter &popup = shown.popup;
    QTRY_VERIFY(!popup.isHighlighter());
    auto *slider = popup.findChild<QSlider *>("sliderPenWidth");
    QSignalSpy widths(&popup, &PopupPenWidthHighlighter::sigPenWidthChanged);
    const int x = where == "left" ? 0 : where == "right" ? slider->width() - 1 : slider->width() / 2;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(x, slider->height() / 2));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(x, slider->height() / 2));
    QCOMPARE(slider->value(), value);
    QVERIFY(widths.count() >= 1);
    QCOMPARE(widths.first().at(0).toDouble(), double(value));
}

void TestPopupPenWidth::highlighterButtonSwitches()
{
    ShownPenPopup shown;
    PopupPenWidthHighlighter &popup = shown.popup;
    QTRY_VERIFY(!popup.isHighlighter());
    QSignalSpy mode(&popup, &PopupPenWidthHighlighter::sigUseHighlighter);
    auto *button = popup.findChild<QPushButton *>("btnHighlighter");

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(popup.isHighlighter());
    QCOMPARE(button->text(), QString("停用荧光笔"));
    QVERIFY(button->styleSheet().contains("stop:0 rgba(70,69,255,1), stop:1 rgba(129,107,255,1)"));
    QCOMPARE(mode.count(), 1);
    QCOMPARE(mode.last().at(0).toBool(), true);

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!popup.isHighlighter());
    QCOMPARE(button->text(), QString("启用荧光笔"));
    QVERIFY(button->styleSheet().contains("background: rgba(104,105,113,1);"));
    QCOMPARE(mode.count(), 2);
    QCOMPARE(mode.last().at(0).toBool(), false);
}

void TestPopupPenWidth::miniVariantColours()
{
    QWidget window;
    PopupPenWidthHighlighterMini mini(&window, 5, 20, 30);
    auto *slider = mini.findChild<QSlider *>("sliderPenWidth");
    auto *line = mini.findChild<QFrame *>("line");
    // Its colours hold from the start and after the deferred set-up.
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY(slider->styleSheet().contains("background: rgba(121,122,130,1);"));
        QVERIFY(line->styleSheet().contains("background-color: #4F4F4F;"));
        QTRY_VERIFY(!mini.isHighlighter());
    }
    PopupPenWidthHighlighter full(&window, 5, 20, 0);
    QTRY_VERIFY(!full.isHighlighter());
    QVERIFY(full.findChild<QSlider *>("sliderPenWidth")->styleSheet().contains("background: rgba(104,105,113,1);"));
    QVERIFY(full.findChild<QFrame *>("line")->styleSheet().contains("background-color: #585858;"));
}

QTEST_MAIN(TestPopupPenWidth)
#include "tst_popuppenwidth.moc"
