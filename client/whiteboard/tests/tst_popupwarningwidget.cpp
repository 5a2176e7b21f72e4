#include "popupwarningwidget.h"
#include "widgettestbench.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

class TestPopupWarningWidget : public QObject
{
    Q_OBJECT
private slots:
    void coversItsParent();
    void emptyTextsHideButtons_data();
    void emptyTextsHideButtons();
    void buttonsSignalAtOnceAndCloseAfterTheFade_data();
    void buttonsSignalAtOnceAndCloseAfterTheFade();
    void colorStyle_data();
    void colorStyle();
    void setTipsReplacesTheText();
    void closeButton();
    void showsItsWholeText_data();
    void showsItsWholeText();

private:
    WidgetTestBench m_bench;
};

namespace {
QWidget *child(QWidget *popup, const char *name)
{
    return popup->findChild<QWidget *>(name);
}

// Counts the presses that reach it.
class PressCounter : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};
} // namespace

void TestPopupWarningWidget::coversItsParent()
{
    PressCounter parent;
    parent.resize(680, 380);
    parent.move(100, 50);
    QPalette green = parent.palette();
    green.setColor(QPalette::Window, QColor(10, 200, 10));
    parent.setPalette(green);
    parent.setAutoFillBackground(true);
    PopupWarningWidget popup("提示", "tips", "退出", "", &parent);
    QCOMPARE(popup.geometry(), QRect(0, 0, 680, 380));
    QCOMPARE(popup.colorStyle(), int(PopupWarningWidget::BlueStyle));
    parent.show();
    popup.show();
    QTRY_VERIFY(qobject_cast<QGraphicsDropShadowEffect *>(child(&popup, "wgtContent")->graphicsEffect()));

    // The cover lets the parent show through but takes its clicks.
    QCOMPARE(parent.grab().toImage().pixelColor(5, 5), QColor(10, 200, 10));
    QTest::mouseClick(&popup, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(parent.presses, 0);
    // The content box stands in the middle.
    QCOMPARE(child(&popup, "wgtContent")->geometry().center(), QRect(0, 0, 680, 380).center());
}

void TestPopupWarningWidget::emptyTextsHideButtons_data()
{
    QTest::addColumn<bool>("fourArguments");
    QTest::addColumn<QString>("okText");
    QTest::addColumn<QString>("cancelText");
    QTest::addColumn<QStringList>("shown"); // visible buttons, left to right
    QTest::newRow("both") << false << "换个电脑"
                          << "先上课吧" << QStringList {"先上课吧", "换个电脑"};
    QTest::newRow("ok only") << false << "退出"
                             << "" << QStringList {"退出"};
    QTest::newRow("cancel only") << false << ""
                                 << "先上课吧" << QStringList {"先上课吧"};
    QTest::newRow("none") << false << ""
                          << "" << QStringList {};
    QTest::newRow("four arguments") << true << "知道了"
                                    << "" << QStringList {"知道了"};
}

void TestPopupWarningWidget::emptyTextsHideButtons()
{
    QFETCH(bool, fourArguments);
    QFETCH(QString, okText);
    QFETCH(QString, cancelText);
    QFETCH(QStringList, shown);
    QWidget parent;
    parent.resize(680, 380);
    auto *popup = fourArguments ? new PopupWarningWidget("提示", "tips", okText, &parent)
                                : new PopupWarningWidget("提示", "tips", okText, cancelText, &parent);
    parent.show();
    popup->show();
    QList<QPushButton *> visible;
    for (QPushButton *button : popup->findChildren<QPushButton *>()) {
        if (button->isVisible())
            visible << button;
    }
    std::sort(visible.begin(), visible.end(), [](QPushButton *a, QPushButton *b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    QStringList texts;
    for (QPushButton *button : visible)
        texts << button->text();
    QCOMPARE(texts, shown);
    QCOMPARE(child(popup, "wgtButtons")->isVisible(), !shown.isEmpty());
    if (shown.size() == 2)
        QCOMPARE(visible.first()->objectName(), QString("btnCancel"));
}

void TestPopupWarningWidget::buttonsSignalAtOnceAndCloseAfterTheFade_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("answer");
    QTest::newRow("ok") << "btnOK"
                        << "ok";
    QTest::newRow("cancel") << "btnCancel"
                            << "cancel";
    QTest::newRow("close") << "btnClose"
                           << "closed";
}

void TestPopupWarningWidget::buttonsSignalAtOnceAndCloseAfterTheFade()
{
    QFETCH(QString, button);
    QFETCH(QString, answer);
    QWidget parent;
    parent.resize(680, 380);
    PopupWarningWidget popup("提示", "tips", "换个电脑", "先上课吧", &parent);
    parent.show();
    popup.show();
    QStringList answers;
    connect(&popup, &PopupWarningWidget::sigOkClicked, this, [&] { answers << "ok"; });
    connect(&popup, &PopupWarningWidget::sigCancelClicked, this, [&] { answers << "cancel"; });
    connect(&popup, &PopupWarningWidget::sigClosed, this, [&] { answers << "closed"; });
    QTest::mouseClick(child(&popup, qPrintable(button)), Qt::LeftButton);
    QCOMPARE(answers, QStringList {answer});
    QVERIFY(popup.isVisible()); // still fading
    QTRY_VERIFY(!popup.isVisible());
    QCOMPARE(answers, QStringList {answer});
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
    PopupWarningWidget popup("提示", "tips", "退出", "取消", &parent);
    popup.setColorStyle(0);
    popup.setColorStyle(style);
    QCOMPARE(popup.colorStyle(), expected);

    const bool orange = expected == PopupWarningWidget::OrangeStyle;
    const QString title = orange ? "rgba(255, 137, 46, 255)" : "rgba(70, 69, 255, 255)";
    const QStringList ok = orange
        ? QStringList {"rgba(255, 164, 48, 255)", "rgba(255, 131, 36, 255)", "rgba(255, 157, 33, 255)",
                       "rgba(255, 126, 27, 255)", "rgba(255, 151, 19, 255)"}
        : QStringList {"rgba(129, 107, 255, 255)", "rgba(39, 38, 246, 255)", "rgba(106, 80, 252, 255)",
                       "rgba(20, 19, 240, 255)", "rgba(84, 56, 246, 255)"};
    QVERIFY(child(&popup, "wgtTitle")->styleSheet().contains(title));
    QVERIFY(child(&popup, "btnCancel")->styleSheet().contains("color:" + title));
    const QString okSheet = child(&popup, "btnOK")->styleSheet();
    QVERIFY(okSheet.contains(title));
    for (const QString &colour : ok)
        QVERIFY2(okSheet.contains(colour), qPrintable(colour));

    // What shows is what was chosen, also after a change of mind.
    parent.resize(680, 380);
    parent.show();
    QTRY_VERIFY(qobject_cast<QGraphicsDropShadowEffect *>(child(&popup, "wgtContent")->graphicsEffect()));
    const QWidget *header = child(&popup, "wgtTitle");
    const QColor shown = parent.grab().toImage().pixelColor(header->mapTo(&parent, header->rect().center()));
    QCOMPARE(shown.red() > shown.blue(), orange);
}

void TestPopupWarningWidget::setTipsReplacesTheText()
{
    QWidget parent;
    PopupWarningWidget popup("提示", "<b>old</b>", "退出", &parent);
    auto *tips = popup.findChild<QLabel *>("lblTips");
    QCOMPARE(tips->text(), QString("<b>old</b>"));
    popup.setTips("正在上传课程视频，确定退出吗？");
    QCOMPARE(tips->text(), QString("正在上传课程视频，确定退出吗？"));
}

void TestPopupWarningWidget::closeButton()
{
    QWidget parent;
    parent.resize(680, 380);
    PopupWarningWidget popup("提示", "tips", "", "", &parent);
    parent.show();
    popup.show();
    // Without buttons the close button is the one way out.
    QVERIFY(child(&popup, "btnClose")->isVisible());
    QSignalSpy closed(&popup, &PopupWarningWidget::sigClosed);
    QTest::mouseClick(child(&popup, "btnClose"), Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    QTRY_VERIFY(!popup.isVisible());

    PopupWarningWidget strict("提示", "tips", "退出", "", &parent);
    strict.hideCloseButton();
    strict.show();
    QVERIFY(!child(&strict, "btnClose")->isVisible());
}

void TestPopupWarningWidget::showsItsWholeText_data()
{
    QTest::addColumn<QString>("tips");
    QTest::addColumn<bool>("setLater"); // given by setTips after the popup was made
    const QString sentence = QStringLiteral("您有下课请求和12条板书尚未送达服务器，");
    for (int lines = 1; lines <= 8; ++lines) {
        QStringList rows;
        for (int row = 1; row <= lines; ++row)
            rows << QStringLiteral("第%1行").arg(row);
        QTest::addRow("%d lines", lines) << rows.join('\n') << false;
    }
    for (int sentences : {1, 3, 6, 10})
        QTest::addRow("%d sentences, wrapped", sentences) << sentence.repeated(sentences) << false;
    QTest::newRow("6 sentences, set later") << sentence.repeated(6) << true;
}

// However long the question, it shows whole: nothing under the title bar or
// the buttons, nothing cut off.
void TestPopupWarningWidget::showsItsWholeText()
{
    QFETCH(QString, tips);
    QFETCH(bool, setLater);
    QWidget parent;
    parent.resize(1000, 700);
    PopupWarningWidget popup("退出登录", setLater ? "tips" : tips, "确定退出", "我再想想", &parent);
    if (setLater)
        popup.setTips(tips);
    parent.show();
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    const QString cut = whyTextIsCut(popup);
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
}

QTEST_MAIN(TestPopupWarningWidget)
#include "tst_popupwarningwidget.moc"
