// The class clock: ticks made on a thread of its own reach the owner's
// thread, and a stop ends them for good, even those already queued, whenever
// the class ends in the life of the clock's thread.
#include "classclock.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <memory>

class TestClassClock : public QObject
{
    Q_OBJECT
private slots:
    void ticksArriveOnTheOwnersThread();
    void stopEndsTheTicksAndTheThread();
    void ticksQueuedBeforeTheStopAreDropped();
    void startsOnce();
    void ticksNeverComeEarly();
    void classEndsRacingTheClock_data();
    void classEndsRacingTheClock();
};

namespace {

// Runs the owner's events until the condition holds; false after timeoutMs.
template<typename Condition> bool runEventsUntil(Condition condition, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(100);
    }
    return true;
}

} // namespace

void TestClassClock::ticksArriveOnTheOwnersThread()
{
    ClassClock clock(1);
    QList<QThread *> threads;
    connect(&clock, &ClassClock::sigTick, this, [&] { threads << QThread::currentThread(); });
    clock.start();
    QVERIFY(clock.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(threads.size() >= 5, 10000);
    for (QThread *thread : threads)
        QCOMPARE(thread, QThread::currentThread());
    QVERIFY(clock.isThreadRunning());
}

void TestClassClock::stopEndsTheTicksAndTheThread()
{
    ClassClock clock(1);
    int ticks = 0;
    connect(&clock, &ClassClock::sigTick, this, [&] { ++ticks; });
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 10000);
    clock.stop();
    QVERIFY(!clock.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!clock.isThreadRunning(), 10000);
    const int atStop = ticks;
    QTest::qWait(50);
    QCOMPARE(ticks, atStop);
}

void TestClassClock::ticksQueuedBeforeTheStopAreDropped()
{
    ClassClock clock(1);
    int ticks = 0;
    connect(&clock, &ClassClock::sigTick, this, [&] { ++ticks; });
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(clock.isThreadRunning(), 10000);
    // A busy GUI thread: the clock's ticks wait in its queue meanwhile.
    QThread::msleep(30);
    const int before = ticks;
    clock.stop();
    QTest::qWait(50);
    QCOMPARE(ticks, before);
}

void TestClassClock::startsOnce()
{
    ClassClock clock(1);
    int ticks = 0;
    connect(&clock, &ClassClock::sigTick, this, [&] { ++ticks; });
    clock.start();
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 1, 10000);
    clock.stop();
    // A stopped clock stays stopped.
    clock.start();
    QVERIFY(!clock.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!clock.isThreadRunning(), 10000);
}

void TestClassClock::ticksNeverComeEarly()
{
    // Tick n falls due n intervals after the start: however busy its owner
    // and however late the ticks before it came, none comes ahead of its time
    // (as one too many would).
    const int intervalMs = 5;
    QElapsedTimer sinceStart;
    sinceStart.start();
    ClassClock clock(intervalMs);
    QList<qint64> earlyBy;
    int ticks = 0;
    connect(&clock, &ClassClock::sigTick, this, [&] {
        ++ticks;
        const qint64 dueMs = qint64(ticks) * intervalMs;
        if (sinceStart.elapsed() < dueMs)
            earlyBy << dueMs - sinceStart.elapsed();
    });
    clock.start();
    for (int busy = 0; busy < 3; ++busy) {
        QThread::msleep(40);
        QTest::qWait(20);
    }
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 40, 10000);
    QVERIFY2(earlyBy.isEmpty(), qPrintable(QStringLiteral("%1 ticks early").arg(earlyBy.size())));
}

void TestClassClock::classEndsRacingTheClock_data()
{
    QTest::addColumn<QString>("end"); // "stop", "destroy" or "stop in a tick"
    QTest::addColumn<bool>("ticksInFlight");
    QTest::newRow("destroyed right after start") << "destroy" << false;
    QTest::newRow("stopped right after start") << "stop" << false;
    QTest::newRow("stopped while ticks are in flight") << "stop" << true;
    QTest::newRow("destroyed while ticks are in flight") << "destroy" << true;
    QTest::newRow("stopped by its own tick") << "stop in a tick" << true;
}

void TestClassClock::classEndsRacingTheClock()
{
    QFETCH(QString, end);
    QFETCH(bool, ticksInFlight);

    // Many short classes whose end meets the clock's thread at every point of
    // its life: starting, waiting, posting a tick, or with ticks queued.
    const int classes = 1000;
    for (int round = 0; round < classes; ++round) {
        auto clock = std::make_unique<ClassClock>(1);
        int ticks = 0;
        int ticksAfterTheEnd = 0;
        bool ended = false;
        connect(clock.get(), &ClassClock::sigTick, this, [&] {
            ++ticks;
            if (ended)
                ++ticksAfterTheEnd;
            if (end == "stop in a tick") {
                clock->stop();
                ended = true;
            }
        });
        clock->start();
        if (ticksInFlight) {
            // A busy owner: ticks queue up meanwhile, a few rounds with
            // none delivered yet, others with one or more.
            QThread::usleep(250 * (round % 8));
            if (round % 2)
                QVERIFY(runEventsUntil([&] { return ticks > 0; }));
            QThread::usleep(250 * (round % 5));
        }
        if (end == "stop in a tick") {
            QVERIFY(runEventsUntil([&] { return ended; }));
        } else if (end == "stop") {
            clock->stop();
            ended = true;
        } else {
            clock.reset();
            ended = true;
        }
        QCoreApplication::processEvents();
        if (clock)
            QVERIFY(!clock->isRunning());
        QCOMPARE(ticksAfterTheEnd, 0);
        if (clock)
            QVERIFY(runEventsUntil([&] { return !clock->isThreadRunning(); }));
        clock.reset();
        QCoreApplication::processEvents();
        QCOMPARE(ticksAfterTheEnd, 0);
    }
}

QTEST_MAIN(TestClassClock)
#include "tst_classclock.moc"
