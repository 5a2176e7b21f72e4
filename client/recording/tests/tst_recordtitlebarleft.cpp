/*
 * Checks the left part of the recording title bar through its buttons' pictures, its signals and
 * its hover tip. Each test gets a new window from init(), which cleanup() deletes again. Events go
 * straight to buttons looked up by object name, and the tip is looked up under the whole window.
 * The bar flips its show/hide state itself on a click, whereas its pause state changes only when
 * setContinueState() is called from outside.
 */
#include "popuptext.h"
#include "recordtitlebarleft.h"
#include "widgets/imagelabel.h"
#include "widgettestbench.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

namespace {
QImage picture(const QString &name)
{
    return QImage(QStringLiteral(":/images/record/%1.png").arg(name));
}

// The event is handled before sendEvent() returns, so a test can look at the tip on its next line.
void moveMouseOnto(QWidget *widget)
{
    const QPoint local = widget->rect().center();
    QMouseEvent move(QEvent::MouseMove, local, widget->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}
} // namespace

class TestRecordTitleBarLeft : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void hoverTip_data();
    void hoverTip();
    void tipStaysWhileShown();
    void showHidePictures();
    void pauseContinue();
    void stopAndVisibility();

private:
    ImageLabel *button(const char *name) const { return m_bar->findChild<ImageLabel *>(QLatin1String(name)); }
    PopupText *tip() const { return m_window->findChild<PopupText *>(); }

    WidgetTestBench m_bench;
    // Window > title bar > left part, as in the recording room.
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window through the title bar, so it is valid only from init() until cleanup().
    RecordTitleBarLeft *m_bar = nullptr;
};

void TestRecordTitleBarLeft::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(800, 500);
    auto *titleBar = new QWidget(m_window.get());
    // With the bar's own offset its origin lies at (70, 27) in the window, so a tip placed in the
    // wrong widget's coordinates would miss the expected spot.
    titleBar->setGeometry(40, 20, 600, 40);
    m_bar = new RecordTitleBarLeft(titleBar);
    m_bar->move(30, 7);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestRecordTitleBarLeft::cleanup()
{
    m_window.reset();
}

void TestRecordTitleBarLeft::hoverTip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("iconHidden");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("arrow");

    // The -10 is subtracted in the position check, so this tip sits 10 pixels to the right of
    // centre.
    QTest::newRow("stop") << "btn_stop" << false << false << "停止录制" << -10;
    QTest::newRow("camera shown") << "btn_show_hide" << false << false << "隐藏头像" << 0;
    QTest::newRow("camera hidden") << "btn_show_hide" << true << false << "显示头像" << 0;
    QTest::newRow("recording") << "btn_pause_continue" << false << false << "暂停录制" << 0;
    QTest::newRow("paused") << "btn_pause_continue" << false << true << "继续录制" << 0;
}

void TestRecordTitleBarLeft::hoverTip()
{
    QFETCH(QString, name);
    QFETCH(bool, iconHidden);
    QFETCH(bool, paused);
    QFETCH(QString, text);
    QFETCH(int, arrow);

    // One call flips the picture from shown to hidden. Both states are set before the hover
    // because a tip already up keeps its text.
    if (iconHidden)
        m_bar->onButtonClickedShowHide();
    m_bar->setContinueState(paused);
    ImageLabel *target = button(name.toLatin1().constData());
    QVERIFY(target);

    moveMouseOnto(target);
    PopupText *shown = tip();
    QVERIFY(shown && shown->isVisible());
    QCOMPARE(shown->findChild<QLabel *>()->text(), text);
    // Centred under the button, shifted against the pointer's offset.
    const QRect box(target->mapTo(m_window.get(), QPoint(0, 0)), target->size());
    // For a button at x 100 and 26 wide, a tip 80 wide starts at 100 + 13 - 40 = 73, or at 83 with
    // an arrow of -10. QRect::bottom() is the last row inside the button, so four rows stay free
    // between the two.
    QCOMPARE(shown->pos(), QPoint(box.x() + box.width() / 2 - shown->width() / 2 - arrow, box.bottom() + 5));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(target, &leave);
    QVERIFY(!shown->isVisible());
}

void TestRecordTitleBarLeft::tipStaysWhileShown()
{
    moveMouseOnto(button("btn_stop"));
    // No leave event comes in between, so the tip keeps the text of the first button.
    moveMouseOnto(button("btn_show_hide"));
    QCOMPARE(tip()->findChild<QLabel *>()->text(), QStringLiteral("停止录制"));
    // Off every button no tip comes up.
    tip()->hide();
    moveMouseOnto(m_bar);
    QVERIFY(!tip()->isVisible());
}

void TestRecordTitleBarLeft::showHidePictures()
{
    QSignalSpy spy(m_bar, &RecordTitleBarLeft::sigShowIcon);
    ImageLabel *showHide = button("btn_show_hide");
    // The picture shows what a click would do, not the present state: "hide" while the head image
    // is shown.
    QCOMPARE(showHide->image(), picture("bar_record_hideIcon"));
    QTest::mouseClick(showHide, Qt::LeftButton);
    QCOMPARE(showHide->image(), picture("bar_record_showIcon"));
    QTest::mouseClick(showHide, Qt::LeftButton);
    QCOMPARE(showHide->image(), picture("bar_record_hideIcon"));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).first().toBool(), false);
    QCOMPARE(spy.at(1).first().toBool(), true);
}

void TestRecordTitleBarLeft::pauseContinue()
{
    QSignalSpy spy(m_bar, &RecordTitleBarLeft::sigContinue);
    ImageLabel *pauseContinue = button("btn_pause_continue");
    QCOMPARE(pauseContinue->image(), picture("bar_record_pause"));
    // The bar does not change its own state: a second click says the same.
    QTest::mouseClick(pauseContinue, Qt::LeftButton);
    QTest::mouseClick(pauseContinue, Qt::LeftButton);
    m_bar->setContinueState(true);
    QCOMPARE(pauseContinue->image(), picture("bar_record_continue"));
    QTest::mouseClick(pauseContinue, Qt::LeftButton);
    m_bar->setContinueState(false);
    QCOMPARE(pauseContinue->image(), picture("bar_record_pause"));
    // Three clicks give three signals; the calls to setContinueState() add none. Each signal
    // carries the paused state at the time of its click.
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(0).first().toBool(), false);
    QCOMPARE(spy.at(1).first().toBool(), false);
    QCOMPARE(spy.at(2).first().toBool(), true);
}

void TestRecordTitleBarLeft::stopAndVisibility()
{
    QSignalSpy spy(m_bar, &RecordTitleBarLeft::sigStop);
    QTest::mouseClick(button("btn_stop"), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    m_bar->setRecordButtonsVisible(false);
    QVERIFY(!button("btn_stop")->isVisible());
    QVERIFY(!button("btn_pause_continue")->isVisible());
    // The show/hide button is not one of the record buttons and stays. isVisible() also needs
    // visible parents, which is why init() shows the window.
    QVERIFY(button("btn_show_hide")->isVisible());
    m_bar->setRecordButtonsVisible(true);
    QVERIFY(button("btn_stop")->isVisible());
}

QTEST_MAIN(TestRecordTitleBarLeft)
#include "tst_recordtitlebarleft.moc"
