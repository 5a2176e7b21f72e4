/*
 * Raises real signals in the test process and checks that they come out of the watcher as
 * terminationRequested, then that the watcher gives everything back when it goes. Each data row
 * has a watcher of its own, so handlers and pipe are set up afresh.
 */
#include "posixterminationwatcher.h"

#include <QtTest>

#include <signal.h>

class TestPosixTerminationWatcher : public QObject
{
    Q_OBJECT
private slots:
    void signalsReachTheLoop_data();
    void signalsReachTheLoop();
    void onlyOneWatcherAndHandlersComeBack();
};

void TestPosixTerminationWatcher::signalsReachTheLoop_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestPosixTerminationWatcher::signalsReachTheLoop()
{
    QFETCH(int, signalNumber);
    PosixTerminationWatcher watcher;
    QVERIFY(watcher.isWatching());
    QSignalSpy requested(&watcher, &TerminationWatcher::terminationRequested);
    ::raise(signalNumber); // without the watcher this would end the test
    // The handler has only filled the pipe so far; wait runs the event loop that lets the notifier
    // read it.
    QVERIFY(requested.wait(5000));
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.at(0).at(0).toInt(), signalNumber);
}

void TestPosixTerminationWatcher::onlyOneWatcherAndHandlersComeBack()
{
    struct sigaction before
    {
    };
    ::sigaction(SIGTERM, nullptr, &before);
    {
        PosixTerminationWatcher first;
        // Destroyed before first, and it must not undo what first installed.
        PosixTerminationWatcher second;
        QVERIFY(first.isWatching());
        QVERIFY(!second.isWatching());
    }
    struct sigaction after
    {
    };
    ::sigaction(SIGTERM, nullptr, &after);
    QVERIFY(after.sa_handler == before.sa_handler);
    // Works only if the destructor of first also gave up g_installed.
    PosixTerminationWatcher again;
    QVERIFY(again.isWatching());
}

QTEST_GUILESS_MAIN(TestPosixTerminationWatcher)
#include "tst_posixterminationwatcher.moc"
