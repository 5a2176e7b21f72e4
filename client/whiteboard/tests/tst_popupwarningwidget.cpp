#include "popupwarningwidget.h"

#include <QPushButton>
#include <QtTest>

class TestPopupWarningWidget : public QObject
{
    Q_OBJECT
private slots:
    void coversItsParent();
    void emptyTextsHideButtons_data();
    void emptyTextsHideButtons();
    void buttonsSignal();
    void colorStyle_data();
    void colorStyle();
    void closeButton();
};

namespace {
QPushButton *button(QWidget *popup, const char *name)
{
    return popup->findChild<QPushButton *>(name);
}
} // namespace

void TestPopupWarningWidget::coversItsParent()
{
    QWidget parent;
    parent.resize(680, 380);
    parent.move(100, 50);
    PopupWarningWidget popup("提示", "tips", "退出", "", &parent);
    QCOMPARE(popup.geometry(), QRect(0, 0, 680, 380));
    QCOMPARE(popup.colorStyle(), int(PopupWarningWidget::BlueStyle));
}

void TestPopupWarningWidget::emptyTextsHideButtons_data()
{
    QTest::addColumn<QString>("okText");
    QTest::addColumn<QString>("cancelText");
    QTest::newRow("both") << "换个电脑"
                          << "先上课吧";
    QTest::newRow("ok only") << "退出"
                             << "";
    QTest::newRow("cancel only") << ""
                                 << "先上课吧";
    QTest::newRow("none") << ""
                          << "";
}

void TestPopupWarningWidget::emptyTextsHideButtons()
{
    QFETCH(QString, okText);
    QFETCH(QString, cancelText);
    QWidget parent;
    parent.resize(680, 380);
    PopupWarningWidget popup("提示", "tips", okText, cancelText, &parent);
    parent.show();
    QCOMPARE(button(&popup, "btnOk")->isVisible(), !okText.isEmpty());
    QCOMPARE(button(&popup, "btnCancel")->isVisible(), !cancelText.isEmpty());
    QCOMPARE(popup.findChild<QWidget *>("wgtButtons")->isVisible(), !okText.isEmpty() || !cancelText.isEmpty());
    QCOMPARE(button(&popup, "btnOk")->text(), okText);
    QCOMPARE(button(&popup, "btnCancel")->text(), cancelText);
}

void TestPopupWarningWidget::buttonsSignal()
{
    QWidget parent;
    parent.resize(680, 380);
    PopupWarningWidget popup("提示", "tips", "换个电脑", "先上课吧", &parent);
    parent.show();
    QSignalSpy ok(&popup, &PopupWarningWidget::sigOkClicked);
    QSignalSpy cancel(&popup, &PopupWarningWidget::sigCancelClicked);
    QTest::mouseClick(button(&popup, "btnOk"), Qt::LeftButton);
    QCOMPARE(ok.count(), 1);
    QCOMPARE(cancel.count(), 0);
    QTest::mouseClick(button(&popup, "btnCancel"), Qt::LeftButton);
    QCOMPARE(ok.count(), 1);
    QCOMPARE(cancel.count(), 1);
    // The popup leaves closing to whoever listens.
    QVERIFY(popup.isVisible());
}

void TestPopupWarningWidget::colorStyle_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("expected");
    QTest::newRow("0 orange") << 0 << int(PopupWarningWidget::OrangeStyle);
    QTest::newRow("1 blue") << 1 << int(PopupWarningWidget::BlueStyle);
    QTest::newRow("7 blue") << 7 << int(PopupWarningWidget::BlueStyle);
    QTest::newRow("-1 blue") << -1 << int(PopupWarningWidget::BlueStyle);
}

void TestPopupWarningWidget::colorStyle()
{
    QFETCH(int, style);
    QFETCH(int, expected);
    QWidget parent;
    PopupWarningWidget popup("提示", "tips", "退出", "", &parent);
    popup.setColorStyle(0);
    popup.setColorStyle(style);
    QCOMPARE(popup.colorStyle(), expected);
    // What shows is what was chosen, also after a change of mind.
    parent.resize(680, 380);
    parent.show();
    const QWidget *header = popup.findChild<QWidget *>("wgtHeader");
    const QColor shown = parent.grab().toImage().pixelColor(header->mapTo(&parent, header->rect().center()));
    QCOMPARE(shown.red() > shown.blue(), expected == PopupWarningWidget::OrangeStyle);
}

void TestPopupWarningWidget::closeButton()
{
    QWidget parent;
    parent.resize(680, 380);
    PopupWarningWidget popup("提示", "tips", "退出", "", &parent);
    parent.show();
    QVERIFY(button(&popup, "btnClose")->isVisible());
    QTest::mouseClick(button(&popup, "btnClose"), Qt::LeftButton);
    QVERIFY(!popup.isVisible());

    PopupWarningWidget strict("提示", "tips", "退出", "", &parent);
    strict.hideCloseButton();
    strict.show();
    QVERIFY(!button(&strict, "btnClose")->isVisible());
}

QTEST_MAIN(TestPopupWarningWidget)
#include "tst_popupwarningwidget.moc"
