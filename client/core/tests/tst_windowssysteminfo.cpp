#include "system/windowssysteminfo.h"
#include "testdatahome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace {

// The id of a process that runs with these words as its command line (the
// program itself may appear with its full path); 0 when there is none.
qint64 processIdOf(const QStringList &words)
{
    const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        QFile file("/proc/" + pid + "/cmdline");
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // A killed child that nobody waited for lingers as a zombie with an
        // empty command line, so a match means a live process.
        QStringList cmdline;
        for (const QByteArray &word : file.readAll().split('\0')) {
            if (!word.isEmpty())
                cmdline << QString::fromUtf8(word);
        }
        if (cmdline.size() == words.size() && cmdline.mid(1) == words.mid(1)
            && cmdline.first().section('/', -1) == words.first())
            return pid.toLongLong();
    }
    return 0;
}

bool processRuns(const QStringList &words)
{
    return processIdOf(words) != 0;
}

// A "sleep" with a length no other test uses, so it can be found by name.
QStringList uniqueSleep()
{
    return {"sleep",
            QString("%1.%2")
                .arg(300 + QCoreApplication::applicationPid() % 97)
                .arg(QRandomGenerator::global()->bounded(1000, 9999))};
}

} // namespace

class TestWindowsSystemInfo : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void output_data();
    void output();
    void slowProgramIsKilledAtTimeout();
    void destructionKillsAndWaits();
};

void TestWindowsSystemInfo::initTestCase()
{
    // Failures are logged; the log writer's files must land in a scratch
    // folder that outlives it (it flushes at exit).
    static TestDataHome dataHome;
    QVERIFY(dataHome.isValid());
}

void TestWindowsSystemInfo::output_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("info");
    QTest::newRow("trimmed output") << "printf" << QStringList {"  \nHost Name: desk\nOS: test\n\n"}
                                    << "Host Name: desk\nOS: test";
    QTest::newRow("arguments are not a shell line") << "printf" << QStringList {"%s|", "a b", "$(id)"} << "a b|$(id)|";
    QTest::newRow("stderr is not info") << "sh" << QStringList {"-c", "echo out; echo err >&2"} << "out";
    QTest::newRow("failing program") << "sh" << QStringList {"-c", "echo partial; exit 3"} << "partial";
    QTest::newRow("missing program: signal all the same")
        << "/nonexistent/describe-machine" << QStringList {} << QString();
}

void TestWindowsSystemInfo::output()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    WindowsSystemInfo runner;
    runner.setCommand(program, arguments);
    QSignalSpy spy(&runner, &WindowsSystemInfo::signal_winSystemInfo);
    runner.start();
    QVERIFY(spy.wait(20000));
    QCOMPARE(spy.count(), 1);
    QTEST(spy.first().first().toString(), "info");
    QTEST(runner.info(), "info");
}

void TestWindowsSystemInfo::slowProgramIsKilledAtTimeout()
{
    const QStringList sleep = uniqueSleep();
    WindowsSystemInfo runner;
    // Output that came before the time-out is kept.
    runner.setCommand("sh", {"-c", "echo partial; exec " + sleep.join(' ')});
    // Long enough for a loaded machine to see the program run before it ends.
    runner.setTimeoutMs(5000);
    QSignalSpy spy(&runner, &WindowsSystemInfo::signal_winSystemInfo);
    runner.start();
    QTRY_VERIFY_WITH_TIMEOUT(processRuns(sleep), 10000);
    // The time-out may already have fired while the check above waited.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
    QCOMPARE(spy.first().first().toString(), QString("partial"));
    QVERIFY(!processRuns(sleep));
    QTRY_VERIFY_WITH_TIMEOUT(!runner.isRunning(), 5000);
}

void TestWindowsSystemInfo::destructionKillsAndWaits()
{
    const QStringList sleep = uniqueSleep();
    auto runner = std::make_unique<WindowsSystemInfo>();
    runner->setCommand(sleep.first(), sleep.mid(1));
    QSignalSpy spy(runner.get(), &WindowsSystemInfo::signal_winSystemInfo);
    runner->start();
    qint64 pid = 0;
    QTRY_VERIFY_WITH_TIMEOUT((pid = processIdOf(sleep)) != 0, 10000);

    QElapsedTimer clock;
    clock.start();
    runner.reset();
    // Far below the program's own run time and the default time-out.
    QVERIFY(clock.elapsed() < 20000);
    // Killed and reaped by the job before the runner was gone: the runner
    // waited for its job.
    QVERIFY(!QFileInfo::exists(QString("/proc/%1").arg(pid)));
    QVERIFY(!processRuns(sleep));
    // The pool counts its thread idle a moment after the job ended, once it
    // is done with its own bookkeeping.
    QTRY_COMPARE_WITH_TIMEOUT(QThreadPool::globalInstance()->activeThreadCount(), 0, 10000);
    QCOMPARE(spy.count(), 0);
}

QTEST_MAIN(TestWindowsSystemInfo)
#include "tst_windowssysteminfo.moc"
