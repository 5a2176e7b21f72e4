// The class clock: ticks made on a thread of its own reach the owner's
// thread, and a stop ends them for good, even those already queued.
#include "classclock.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

class TestClassClock : public QObject
{
    Q_OBJECT
private slots:
    void ticksArriveOnTheOwnersThread();
    void stopEndsTheTicksAndTheThread();
    void ticksQueuedBeforeTheStopAreDropped();
    void startsOnce();
};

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

QTEST_MAIN(TestClassClock)
#include "tst_classclock.moc"
