#include "olmorecordwelcomewidget.h"
#include "widgettestbench.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {
// The countdown is driven tick by tick: its own timer is set far beyond any
// test's length and each tick is raised by hand.
void tick(OlmoRecordWelcomeWidget &page, int times = 1)
{
    auto *timer = page.findChild<QTimer *>();
    QVERIFY(timer && timer->isActive());
    for (int i = 0; i < times; ++i)
        QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
}

QPushButton *button(OlmoRecordWelcomeWidget &page, const char *name)
{
    return page.findChild<QPushButton *>(QLatin1String(name));
}

enum Action { StartButton, PlayButton, ContinueButton, PausePageHidden };
} // namespace

class TestOlmoRecordWelcomeWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void countdownEnds_data();
    void countdownEnds();
    void keepOrClearQuestion_data();
    void keepOrClearQuestion();
    void followsParentSize();

private:
    // Runs a start countdown to its end, as an earlier recording did.
    void recordOnce();

    WidgetTestBench m_bench;
    std::unique_ptr<QWidget> m_room;
    OlmoRecordWelcomeWidget *m_page = nullptr;
};

void TestOlmoRecordWelcomeWidget::init()
{
    m_room = std::make_unique<QWidget>();
    m_room->resize(1500, 900);
    m_page = new OlmoRecordWelcomeWidget(m_room.get());
    m_page->setCountdownTickMs(3600 * 1000);
    m_room->show();
}

void TestOlmoRecordWelcomeWidget::cleanup()
{
    m_room.reset();
}

void TestOlmoRecordWelcomeWidget::recordOnce()
{
    m_page->showStartPage(false);
    QTest::mouseClick(button(*m_page, "btnStart"), Qt::LeftButton);
    tick(*m_page, 3);
    QVERIFY(!m_page->isCountingDown());
}

void TestOlmoRecordWelcomeWidget::countdownEnds_data()
{
    QTest::addColumn<bool>("recordedBefore");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("clicked");
    // -1: no sigStart; 0 or 1: one sigStart with that argument.
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("continued");

    QTest::newRow("start") << false << int(StartButton) << 1 << 1 << 0;
    QTest::newRow("start after a recording") << true << int(StartButton) << 1 << 1 << 0;
    QTest::newRow("play after a recording") << true << int(PlayButton) << 0 << -1 << 1;
    QTest::newRow("continue before any start") << false << int(ContinueButton) << 0 << 0 << 0;
    QTest::newRow("continue after a recording") << true << int(ContinueButton) << 0 << -1 << 1;
    QTest::newRow("pause page without play") << true << int(PausePageHidden) << 0 << -1 << 1;
}

void TestOlmoRecordWelcomeWidget::countdownEnds()
{
    QFETCH(bool, recordedBefore);
    QFETCH(int, action);
    QFETCH(int, clicked);
    QFETCH(int, start);
    QFETCH(int, continued);

    if (recordedBefore)
        recordOnce();
    QSignalSpy clickedSpy(m_page, &OlmoRecordWelcomeWidget::sigClicked);
    QSignalSpy startSpy(m_page, &OlmoRecordWelcomeWidget::sigStart);
    QSignalSpy continueSpy(m_page, &OlmoRecordWelcomeWidget::sigContinue);

    switch (action) {
    case StartButton:
        m_page->showStartPage(false);
        QTest::mouseClick(button(*m_page, "btnStart"), Qt::LeftButton);
        break;
    case PlayButton:
        m_page->showPausePage(true);
        QVERIFY(button(*m_page, "btnPlay")->isVisible());
        QVERIFY(!m_page->isCountingDown());
        QTest::mouseClick(button(*m_page, "btnPlay"), Qt::LeftButton);
        break;
    case ContinueButton:
        m_page->showStartPage(true);
        QTest::mouseClick(button(*m_page, "btnContinue"), Qt::LeftButton);
        break;
    case PausePageHidden:
        m_page->showPausePage(false);
        break;
    }

    // The click is told at once; the countdown shows 3, 2, 1 and ends on the third tick.
    QCOMPARE(clickedSpy.count(), clicked);
    QPushButton *countdown = button(*m_page, "btnCountdown");
    for (const char *shown : {"3", "2", "1"}) {
        QVERIFY(m_page->isCountingDown());
        QVERIFY(m_page->isVisible());
        QVERIFY(countdown->isVisible());
        QCOMPARE(countdown->text(), QLatin1String(shown));
        QCOMPARE(startSpy.count() + continueSpy.count(), 0);
        tick(*m_page);
    }
    QVERIFY(!m_page->isCountingDown());
    QVERIFY(!m_page->isVisible());
    QCOMPARE(clickedSpy.count(), clicked);
    QCOMPARE(continueSpy.count(), continued);
    QCOMPARE(startSpy.count(), start < 0 ? 0 : 1);
    if (start >= 0)
        QCOMPARE(startSpy.first().first().toBool(), bool(start));
}

void TestOlmoRecordWelcomeWidget::keepOrClearQuestion_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("cleared");
    QTest::addColumn<bool>("countsDown");

    QTest::newRow("清空") << "btnOK" << true << true;
    QTest::newRow("保留") << "btnCancel" << false << true;
    QTest::newRow("close") << "btnClose" << false << false;
}

void TestOlmoRecordWelcomeWidget::keepOrClearQuestion()
{
    QFETCH(QString, answer);
    QFETCH(bool, cleared);
    QFETCH(bool, countsDown);

    // After a recording, so that an answer shows it starts afresh.
    recordOnce();
    m_page->showStartPage(true);
    QSignalSpy clearSpy(m_page, &OlmoRecordWelcomeWidget::sigClearDocumentsAndShapes);
    QSignalSpy clickedSpy(m_page, &OlmoRecordWelcomeWidget::sigClicked);
    QSignalSpy startSpy(m_page, &OlmoRecordWelcomeWidget::sigStart);
    QSignalSpy continueSpy(m_page, &OlmoRecordWelcomeWidget::sigContinue);

    QTest::mouseClick(button(*m_page, "btnStart"), Qt::LeftButton);
    QVERIFY(!button(*m_page, "btnStart")->isVisible());
    QVERIFY(!button(*m_page, "btnContinue")->isVisible());
    QVERIFY(!m_page->isCountingDown());
    QCOMPARE(clickedSpy.count(), 0);
    // The question's close control is a picture, its answers are buttons.
    auto *reply = m_page->findChild<QWidget *>(answer);
    QVERIFY(reply && reply->isVisible());

    QTest::mouseClick(reply, Qt::LeftButton);
    QCOMPARE(clearSpy.count(), cleared ? 1 : 0);
    QCOMPARE(clickedSpy.count(), countsDown ? 1 : 0);
    QCOMPARE(m_page->isCountingDown(), countsDown);
    if (!countsDown) {
        QVERIFY(button(*m_page, "btnStart")->isVisible());
        QVERIFY(button(*m_page, "btnContinue")->isVisible());
        return;
    }
    tick(*m_page, 3);
    QCOMPARE(startSpy.count(), 1);
    QCOMPARE(startSpy.first().first().toBool(), true);
    QCOMPARE(continueSpy.count(), 0);
}

void TestOlmoRecordWelcomeWidget::followsParentSize()
{
    m_room->resize(900, 600);
    m_room->resize(1500, 900);
    QCOMPARE(m_page->geometry(), QRect(500, 300, 500, 300));
    // The start button lies inside the page, given in the room's coordinates.
    m_page->showStartPage(false);
    const QPoint start = m_page->startButtonPos();
    QVERIFY(QRect(500, 300, 500, 300).contains(start));
    QCOMPARE(m_room->childAt(start + QPoint(100, 100)), button(*m_page, "btnStart"));
}

QTEST_MAIN(TestOlmoRecordWelcomeWidget)
#include "tst_olmorecordwelcomewidget.moc"
