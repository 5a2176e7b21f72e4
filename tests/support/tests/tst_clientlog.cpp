// The log a test reads of a client process it started: a wait that a slow
// client logging its way on gets through, and that gives up on one that
// stopped, the check of lines in order, and the longest step of the
// client's way through them.
#include "clientlog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <mutex>

namespace {

// Appends a line to a log file below <data>/logs at each tick, on a thread
// of its own, as a client process logs whatever holds up the test's thread.
class GrowingLog
{
public:
    GrowingLog(const QString &dataDir, int everyMs)
    {
        QDir().mkpath(dataDir + "/logs/run");
        m_file.setFileName(dataDir + "/logs/run/client.log");
        m_file.open(QIODevice::WriteOnly | QIODevice::Append);
        m_timer.setInterval(everyMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { append("working"); });
        m_timer.moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::started, &m_timer, qOverload<>(&QTimer::start));
        m_thread.start();
    }
    ~GrowingLog()
    {
        stop();
        m_thread.quit();
        m_thread.wait();
    }
    void append(const QString &line)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_file.write(line.toUtf8() + '\n');
        m_file.flush();
    }
    // Runs what that much later on the log's thread.
    void after(int ms, const std::function<void()> &what)
    {
        QMetaObject::invokeMethod(&m_timer, [this, ms, what] { QTimer::singleShot(ms, &m_timer, what); });
    }
    void stop()
    {
        QMetaObject::invokeMethod(&m_timer, qOverload<>(&QTimer::stop),
                                  QThread::currentThread() == &m_thread ? Qt::DirectConnection
                                                                        : Qt::BlockingQueuedConnection);
    }

private:
    std::mutex m_mutex;
    QFile m_file;
    QTimer m_timer;
    QThread m_thread;
};

} // namespace

class TestClientLog : public QObject
{
    Q_OBJECT
private slots:
    void slowClientGetsThere();
    void slowClientDoesItsThing();
    void stoppedClientIsGivenUp();
    void countsPastTheTimesBefore();
    void linesInOrder_data();
    void linesInOrder();
    void longestStep_data();
    void longestStep();
};

void TestClientLog::slowClientGetsThere()
{
    QTemporaryDir data;
    GrowingLog log(data.path(), 100);
    // The line comes long after the quiet time, after many others.
    log.after(2000, [&] { log.append("page loaded"); });
    QVERIFY(ClientLog(data.path()).waitFor("page loaded", 0, 600));
}

void TestClientLog::slowClientDoesItsThing()
{
    QTemporaryDir data;
    GrowingLog log(data.path(), 100);
    std::atomic<bool> done {false};
    log.after(2000, [&] { done = true; });
    QVERIFY(ClientLog(data.path()).waitWhileLogging([&] { return done.load(); }, 600));
}

void TestClientLog::stoppedClientIsGivenUp()
{
    QTemporaryDir data;
    GrowingLog log(data.path(), 100);
    log.after(500, [&] { log.stop(); });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!ClientLog(data.path()).waitFor("page loaded", 0, 1000));
    // Not before the log had been quiet that long.
    QVERIFY(clock.elapsed() >= 1000 + 400);
}

void TestClientLog::countsPastTheTimesBefore()
{
    QTemporaryDir data;
    GrowingLog log(data.path(), 100);
    log.append("page loaded");
    log.after(1000, [&] { log.append("page loaded"); });
    const ClientLog client(data.path());
    QVERIFY(client.waitFor("page loaded", 1, 5000));
    QCOMPARE(client.text().count("page loaded"), 2);
}

void TestClientLog::linesInOrder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("missing");
    QTest::newRow("all, in order, among others") << "start\nx\nloaded\ny\nend\n"
                                                 << "";
    QTest::newRow("one missing") << "start\nend\n"
                                 << "loaded";
    QTest::newRow("one only before the line ahead of it") << "loaded\nstart\nend\n"
                                                          << "loaded";
    QTest::newRow("nothing") << ""
                             << "start";
}

void TestClientLog::linesInOrder()
{
    QFETCH(QString, text);
    QFETCH(QString, missing);
    QCOMPARE(missingOrOutOfOrder(text, {"start", "loaded", "end"}), missing);
}

void TestClientLog::longestStep_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("stepMs"); // from 10:00:00.000 through "asked", "going", "gone" to 10:00:30.000
    QTest::newRow("steady") << "[2026-12-13 10:00:08.000][info]#asked\n[2026-12-13 10:00:15.000][info]#going\n"
                               "[2026-12-13 10:00:22.500][info]#gone\n"
                            << qint64(8000);
    QTest::newRow("the last step") << "[2026-12-13 10:00:01.000][info]#asked\n[2026-12-13 10:00:02.000][info]#going\n"
                                      "[2026-12-13 10:00:03.000][info]#gone\n"
                                   << qint64(27000);
    // A client that went on with other things meanwhile made no step.
    QTest::newRow("other lines between")
        << "[2026-12-13 10:00:01.000][info]#asked\n[2026-12-13 10:00:05.000][info]#other\n"
           "[2026-12-13 10:00:10.000][info]#other\n[2026-12-13 10:00:20.000][info]#going\n"
           "[2026-12-13 10:00:21.000][info]#gone\n"
        << qint64(19000);
    QTest::newRow("one missing") << "[2026-12-13 10:00:01.000][info]#asked\n[2026-12-13 10:00:03.000][info]#gone\n"
                                 << qint64(-1);
    QTest::newRow("out of order") << "[2026-12-13 10:00:01.000][info]#going\n[2026-12-13 10:00:02.000][info]#asked\n"
                                     "[2026-12-13 10:00:03.000][info]#gone\n"
                                  << qint64(-1);
    QTest::newRow("no time")
        << "[2026-12-13 10:00:01.000][info]#asked\n  #going\n[2026-12-13 10:00:03.000][info]#gone\n"
        << qint64(-1);
}

void TestClientLog::longestStep()
{
    QFETCH(QString, text);
    QFETCH(qint64, stepMs);
    const QDateTime from(QDate(2026, 12, 13), QTime(10, 0));
    QCOMPARE(longestStepMs(text, from, {"#asked", "#going", "#gone"}, from.addSecs(30)), stepMs);
}

QTEST_GUILESS_MAIN(TestClientLog)
#include "tst_clientlog.moc"
