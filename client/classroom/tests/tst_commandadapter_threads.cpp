// Senders on several threads at once, one of them ending the class: every
// command arrives once, each thread's in its order, and nothing races.
#include "commandadapteragora.h"
#include "signallingpeers.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

// The test slot runs once for each row of its _data function. The peers are built inside the slot,
// so no queue or log carries over from one row to the next.
class TestCommandAdapterThreads : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sendersOnSeveralThreads_data();
    void sendersOnSeveralThreads();

private:
};

void TestCommandAdapterThreads::initTestCase()
{
    startTestLog();
}

void TestCommandAdapterThreads::sendersOnSeveralThreads_data()
{
    QTest::addColumn<bool>("answerInline");
    QTest::addColumn<int>("failures");
    QTest::newRow("results from the bus thread") << false << 0;
    // Resends run beside new sends; a resent message comes later than its
    // neighbours, so only arrival, not order, is checked then.
    QTest::newRow("results inside the send, some failing") << true << 3;
}

void TestCommandAdapterThreads::sendersOnSeveralThreads()
{
    QFETCH(bool, answerInline);
    QFETCH(int, failures);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 400;
    SignallingPeers peers;
    Peer &teacher = peers.add("teacher01");
    Peer &student = peers.add("student01");
    QVERIFY(SignallingPeers::join(teacher));
    QVERIFY(SignallingPeers::join(student));
    // Both settings are made before the first sender starts, so the threads meet a fake that is
    // already set up.
    teacher.fake->setAnswerSendsInline(answerInline);
    teacher.fake->failNextSends(failures, 9);

    std::atomic<int> finished {0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes t while the threads run.
        // Everything else is shared by reference.
        senders.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                teacher.adapter->sendCommand(16, 1, QStringLiteral("%1:%2").arg(t).arg(i));
                if (t == 0 && i == kPerThread / 2)
                    teacher.adapter->sendCommand(48, 17, QString());
            }
            ++finished;
        });
    }
    // The GUI thread keeps flushing meanwhile.
    QVERIFY(QTest::qWaitFor([&] { return finished == kThreads; }, 30000));
    for (auto &sender : senders)
        sender.join();

    // 4 threads of 400 commands make 1600, and thread 0 adds one 48,17 after its command 200, so
    // 1601 are expected.
    const int expected = kThreads * kPerThread + 1;
    QTRY_COMPARE_WITH_TIMEOUT(student.log->commands.size(), expected, 30000);
    // The wait above ends as soon as the count is reached. Draining the bus and pausing give a
    // surplus copy time to show before the count is compared again.
    QVERIFY(peers.bus().waitIdle());
    QTest::qWait(100);
    QCOMPARE(student.log->commands.size(), expected);
    QCOMPARE(student.log->commands.count("48,17:"), 1);
    // A set drops equal texts, and each payload is unique as thread:index, so equal sizes mean
    // nothing arrived twice.
    QSet<QString> distinct(student.log->commands.begin(), student.log->commands.end());
    QCOMPARE(distinct.size(), expected);
    // next[n] is the index due from thread n: "16,1:2:7" needs next[2] to be 7 and leaves it at 8.
    std::vector<int> next(kThreads, 0);
    for (const QString &command : student.log->commands) {
        if (command == "48,17:" || failures > 0)
            continue;
        const QStringList parts = command.mid(QStringLiteral("16,1:").size()).split(':');
        const int thread = parts[0].toInt();
        QCOMPARE(parts[1].toInt(), next[thread]++);
    }
    QTRY_COMPARE(teacher.adapter->sentCount(), 0);
}

QTEST_MAIN(TestCommandAdapterThreads)
#include "tst_commandadapter_threads.moc"
