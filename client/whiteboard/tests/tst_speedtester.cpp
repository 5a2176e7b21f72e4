/*
 * Runs SpeedTester rounds against scripted ping output and checks the delay reported, the hosts
 * asked and the signals sent. A table of replies fills a FakePingProgram, runRound makes one round
 * over it, and the emitted result is compared with the row. Further tests cover the log entry for
 * a failed host, rounds that repeat until told to stop, and the system's own ping on the loopback
 * address. The log is started once, before the first test, because one test reads it back.
 */
#include "fakepingprogram.h"
#include "linuxpingprogram.h"
#include "log/tavrolog.h"
#include "logtext.h"
#include "pingoutput.h"
#include "speedtester.h"
#include "testdatahome.h"

#include <QUuid>
#include <QtTest>

class TestSpeedTester : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void rounds_data();
    void rounds();
    void failedHostIsLogged();
    void repeats();
    void realPing();

private:
};

namespace {
using Reply = QPair<QString, QByteArray>; // host and its output; "timeout" output stands for a time-out

// A reply in the CR LF form: the figure that ends a line is the average.
QByteArray crlfOutput(int averageMs)
{
    const QByteArray ms = QByteArray::number(averageMs);
    return "Pinging a [10.0.0.1] with 32 bytes of data:\r\n"
           "Reply from 10.0.0.1: bytes=32 time="
        + ms
        + "ms TTL=57\r\n\r\nPing statistics for 10.0.0.1:\r\n"
          "    Packets: Sent = 1, Received = 1, Lost = 0 (0% loss),\r\n"
          "Approximate round trip times in milli-seconds:\r\n"
          "    Minimum = "
        + ms + "ms, Maximum = " + ms + "ms, Average = " + ms + "ms\r\n";
}

// One round over hosts; the result it emitted (-1 for none).
int runRound(FakePingProgram &ping, const QStringList &hosts)
{
    // The tester borrows the fake, so the caller can still ask it afterwards which hosts were
    // pinged.
    SpeedTester tester(&ping);
    tester.setHosts(hosts);
    // Both spies must be attached before the round starts, because its signals are emitted inside
    // doSpeedTest and no events are processed afterwards.
    QSignalSpy results(&tester, &SpeedTester::speedTestResult);
    QSignalSpy finished(&tester, &SpeedTester::finished);
    tester.doSpeedTest();
    // A missing or doubled signal gives -1, which no row expects, so it fails the comparison in
    // the caller.
    if (results.count() != 1 || finished.count() != 1)
        return -1;
    return results.at(0).at(0).toInt();
}
} // namespace

void TestSpeedTester::initTestCase()
{
    // Static, so the data folder outlives this function and stays in place for the log during the
    // whole run.
    static TestDataHome dataHome;
    QVERIFY(dataHome.isValid());
    QCoreApplication::setApplicationName("TavroClient");
    TavroLog::instance()->start();
}

void TestSpeedTester::rounds_data()
{
    QTest::addColumn<QList<Reply>>("replies");
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<int>("delay");
    // The hosts pinged, in order; it is shorter than the host list when a round stops early.
    QTest::addColumn<QStringList>("asked");

    const QByteArray fast12 = crlfOutput(12);
    const QByteArray fast20 = crlfOutput(20);
    // This form has no average line; 37.8 is cut to 37, where rounding would give 38.
    const QByteArray iputils = "PING b (10.0.0.2) 56(84) bytes of data.\n"
                               "64 bytes from 10.0.0.2: icmp_seq=1 ttl=64 time=37.8 ms\n";
    // The last good host gives the result: 20, not the smaller 12.
    QTest::newRow("both fast, CR LF form")
        << QList<Reply> {{"a", fast12}, {"b", fast20}} << QStringList {"a", "b"} << 20 << QStringList {"a", "b"};
    QTest::newRow("iputils form, cut to whole")
        << QList<Reply> {{"b", iputils}} << QStringList {"b"} << 37 << QStringList {"b"};
    // A delay of 100 is still reported, but b is not asked any more.
    QTest::newRow("100 ms stops the round")
        << QList<Reply> {{"a", crlfOutput(100)}, {"b", fast20}} << QStringList {"a", "b"} << 100 << QStringList {"a"};
    // One below the limit, so b is asked as well, and its 20 replaces the larger 99.
    QTest::newRow("99 ms goes on") << QList<Reply> {{"a", crlfOutput(99)}, {"b", fast20}} << QStringList {"a", "b"}
                                   << 20 << QStringList {"a", "b"};
    // The failure at b ends the round before c, and a's 12 stands.
    QTest::newRow("a failure after a good host keeps its delay")
        << QList<Reply> {{"a", fast12}, {"b", "Request timed out.\r\n"}, {"c", fast20}} << QStringList {"a", "b", "c"}
        << 12 << QStringList {"a", "b"};
    // With no earlier delay to keep, the result is 999, and b is not tried.
    QTest::newRow("first host unanswered") << QList<Reply> {{"a", "Request timed out.\r\n"}, {"b", fast20}}
                                           << QStringList {"a", "b"} << 999 << QStringList {"a"};
    QTest::newRow("time-out") << QList<Reply> {{"a", "timeout"}} << QStringList {"a"} << 999 << QStringList {"a"};
    QTest::newRow("figure without CR LF")
        << QList<Reply> {{"a", crlfOutput(12).replace("\r\n", "\n")}} << QStringList {"a"} << 999 << QStringList {"a"};
    // The figure does not fit an int; it counts as a failure, so a's 12 is kept.
    QTest::newRow("a figure too large is no delay")
        << QList<Reply> {{"a", fast12}, {"b", "Average = 99999999999999999999999ms\r\n"}} << QStringList {"a", "b"}
        << 12 << QStringList {"a", "b"};
    // A readable 5000 is reported as 999, the same value that stands for no answer.
    QTest::newRow("slow beyond 999") << QList<Reply> {{"a", crlfOutput(5000)}} << QStringList {"a"} << 999
                                     << QStringList {"a"};
    // Refusing the first host ends the round like a failed ping: nothing is asked, not even b.
    QTest::newRow("host read as options is refused")
        << QList<Reply> {{"b", fast20}} << QStringList {"-f", "b"} << 999 << QStringList {};
    // An empty list still has to emit one result and one finished, or runRound would return -1.
    QTest::newRow("no hosts") << QList<Reply> {} << QStringList {} << 999 << QStringList {};
}

void TestSpeedTester::rounds()
{
    QFETCH(QList<Reply>, replies);
    QFETCH(QStringList, hosts);
    QFETCH(int, delay);
    QFETCH(QStringList, asked);
    FakePingProgram ping;
    for (const Reply &reply : replies) {
        // The status decides here, not the text: this reply has output and still counts as timed
        // out.
        if (reply.second == "timeout")
            ping.reply(reply.first, "Pinging...\r\n", PingProgram::Result::TimedOut);
        else
            ping.reply(reply.first, reply.second);
    }
    QCOMPARE(runRound(ping, hosts), delay);
    QCOMPARE(ping.hostsAsked(), asked);
    for (const auto &call : qAsConst(ping.calls))
        QCOMPARE(call.second, SpeedTester::kPingTimeoutMs);
}

void TestSpeedTester::failedHostIsLogged()
{
    FakePingProgram ping;
    // A name made anew for each run keeps entries of other tests or earlier runs from matching.
    const QString host = "host-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ping.reply(host, "Destination host unreachable.\r\n");
    QCOMPARE(runRound(ping, {host}), 999);
    const QString text = logTextWith("connect " + host);
    const QStringList lines = text.split('\n').filter("connect " + host + " failed:Destination host unreachable.");
    // Exactly one entry per failure, on one line with the program's answer and without its line
    // end.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains("[error]"), qPrintable(lines.first()));
}

void TestSpeedTester::repeats()
{
    FakePingProgram ping;
    ping.reply("a", crlfOutput(12));
    SpeedTester tester(&ping);
    tester.setHosts({"a"});
    tester.setRepeat(true, 10);
    QSignalSpy results(&tester, &SpeedTester::speedTestResult);
    QSignalSpy finished(&tester, &SpeedTester::finished);
    tester.doSpeedTest();
    // The first round runs in the call; later ones need the event loop, which this wait keeps
    // turning.
    QTRY_VERIFY(results.count() >= 3);
    // While rounds repeat, finished is held back; it comes once, after repeating is switched off.
    QCOMPARE(finished.count(), 0);
    tester.setRepeat(false, 10);
    QTRY_COMPARE(finished.count(), 1);
    // Counted after finished, so any result that arrives during the wait below is one too many.
    const int rounds = results.count();
    QTest::qWait(100);
    QCOMPARE(results.count(), rounds);
    for (const QList<QVariant> &result : qAsConst(results))
        QCOMPARE(result.at(0).toInt(), 12);
}

void TestSpeedTester::realPing()
{
    LinuxPingProgram ping;
    const PingProgram::Result probe = ping.ping("127.0.0.1", SpeedTester::kPingTimeoutMs);
    // A machine without ping, or one that blocks echo requests, skips the test instead of failing
    // it.
    if (probe.status == PingProgram::Result::FailedToStart)
        QSKIP("no ping program on this machine");
    if (readPingDelay(QString::fromLocal8Bit(probe.output)).status != PingDelayReading::Delay)
        QSKIP(qPrintable("this machine refuses ICMP echo: " + QString::fromLocal8Bit(probe.output)));

    SpeedTester tester(&ping);
    // The same host twice makes the round go on past its first answer.
    tester.setHosts({"127.0.0.1", "127.0.0.1"});
    QSignalSpy results(&tester, &SpeedTester::speedTestResult);
    tester.doSpeedTest();
    QCOMPARE(results.count(), 1);
    // Being under 100 also rules out 999, the result of a failed round.
    QVERIFY(results.at(0).at(0).toInt() < 100);

    // An option-like host stays a host: no version banner, no second ping.
    const PingProgram::Result option = ping.ping("-V", SpeedTester::kPingTimeoutMs);
    QVERIFY2(!option.output.contains("iputils"), option.output.constData());
}

QTEST_MAIN(TestSpeedTester)
#include "tst_speedtester.moc"
