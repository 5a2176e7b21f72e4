/*
 * Tests a wrapper around QProcess by running real programs and checking the order of its signals.
 * A recorder turns each signal into a short text, so a whole run can be compared as a list, while
 * the output is gathered apart. The cases cover a normal run, a program that does not exist,
 * stopping, restarting while a child still runs, an empty program name, and a subclass that sets
 * up its own run. The children do their work outside this process, so the tests wait in the event
 * loop until the expected text has been recorded.
 */
#include "processbase.h"

#include <QtTest>

namespace {

constexpr int kWaitMs = 20000;

// Records the wrapper's signals in order; output goes to its own text, since
// how it is cut into reads is up to the system.
class Recorder : public QObject
{
public:
    // Must be connected before startProcess, or the first state changes would be missed.
    explicit Recorder(ProcessBase *process)
    {
        connect(process, &ProcessBase::sigStarted, this, [this] { events << "started"; });
        connect(process, &ProcessBase::sigStateChanged, this,
                [this](QProcess::ProcessState state) { events << QStringLiteral("state %1").arg(state); });
        connect(process, &ProcessBase::sigFinished, this, [this](int code, QProcess::ExitStatus status) {
            events
                << QStringLiteral("finished %1 %2").arg(code).arg(status == QProcess::NormalExit ? "normal" : "crash");
        });
        connect(process, &ProcessBase::sigErrorOccurred, this,
                [this](QProcess::ProcessError error) { events << QStringLiteral("error %1").arg(error); });
        connect(process, &ProcessBase::sigReadyRead, this, [this](const QString &text) { output += text; });
    }
    // Matches the start of texts such as "finished 3 normal", whatever the code and status are.
    bool hasFinished() const { return events.filter("finished").size() > 0; }

    QStringList events;
    QString output;
};

// Names its program and builds its arguments itself, as the real runners do.
class PrintRunner : public ProcessBase
{
public:
    explicit PrintRunner(const QString &word)
        : m_word(word)
    { }
    QString program() const override { return QStringLiteral("/bin/sh"); }
    void prepareProcess() override
    {
        setProgram(program());
        // With sh -c, the first argument after the script becomes $0. The word thus reaches printf
        // as plain data and is not parsed as part of the script.
        setArguments({"-c", "printf %s \"$0\"", m_word});
    }

private:
    QString m_word;
};

// Starts a child that runs until it is ended.
void startSleeper(ProcessBase &process, const Recorder &recorder)
{
    process.setProgram("sleep");
    // Thirty seconds is longer than the 20 s the tests wait, so a child that ends earlier was
    // ended by the wrapper.
    process.setArguments({"30"});
    process.startProcess();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains("started"), kWaitMs);
}

// The states are written as numbers, Starting being 1, Running 2 and NotRunning 0, the same way
// the recorder writes them.
const QString kStarting = QStringLiteral("state %1").arg(QProcess::Starting);
const QString kRunning = QStringLiteral("state %1").arg(QProcess::Running);
const QString kNotRunning = QStringLiteral("state %1").arg(QProcess::NotRunning);

} // namespace

class TestProcessBase : public QObject
{
    Q_OBJECT
private slots:
    void runs_data();
    void runs();
    void missingProgramFailsToStart();
    void stopKillsTheChild();
    void restartEndsTheRunningChild();
    void emptyProgramStartsNothing();
    void subclassPreparesItsRun();
};

void TestProcessBase::runs_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("finished");

    QTest::newRow("standard output, exit code") << "printf out; exit 3"
                                                << "out"
                                                << "finished 3 normal";
    QTest::newRow("standard error") << "printf err >&2"
                                    << "err"
                                    << "finished 0 normal";
    // The shell's printf turns \000 into a zero byte. Five bytes come out, but the text handed on
    // stops before the zero, leaving "ab".
    QTest::newRow("zero byte ends the text") << "printf 'ab\\000cd'"
                                             << "ab"
                                             << "finished 0 normal";
    QTest::newRow("UTF-8") << "printf 'Grüße'" << QString("Grüße") << "finished 0 normal";
}

void TestProcessBase::runs()
{
    QFETCH(QString, script);
    QFETCH(QString, output);
    QFETCH(QString, finished);
    ProcessBase process;
    Recorder recorder(&process);
    process.setProgram("/bin/sh");
    process.setArguments({"-c", script});
    process.startProcess();

    QTRY_VERIFY_WITH_TIMEOUT(recorder.hasFinished(), kWaitMs);
    // Comparing the whole list fixes the order as well: "started" follows the change to Running,
    // and the finish comes after the change to NotRunning.
    QCOMPARE(recorder.events, (QStringList {kStarting, kRunning, "started", kNotRunning, finished}));
    QCOMPARE(recorder.output, output);
}

void TestProcessBase::missingProgramFailsToStart()
{
    ProcessBase process;
    Recorder recorder(&process);
    process.setProgram("/nonexistent/orbi-no-such-program");
    process.startProcess();

    const QString failed = QStringLiteral("error %1").arg(QProcess::FailedToStart);
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains(failed), kWaitMs);
    // Leaves time for a late start or finish signal that should not come.
    QTest::qWait(50);
    QVERIFY(!recorder.events.contains("started"));
    QVERIFY(!recorder.hasFinished());
}

void TestProcessBase::stopKillsTheChild()
{
    ProcessBase process;
    Recorder recorder(&process);
    startSleeper(process, recorder);

    process.stopProcess();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.hasFinished(), kWaitMs);
    // mid(3) skips the two states and "started" from the launch. On Unix, QProcess gives the
    // signal number as exit code for a killed child, and 9 is SIGKILL.
    QCOMPARE(recorder.events.mid(3),
             (QStringList {QStringLiteral("error %1").arg(QProcess::Crashed), kNotRunning, "finished 9 crash"}));
    // A child that has ended is left alone.
    process.stopProcess();
    // Three events from the launch and three from the kill: the second stop adds none.
    QCOMPARE(recorder.events.size(), 6);
}

void TestProcessBase::restartEndsTheRunningChild()
{
    ProcessBase process;
    Recorder recorder(&process);
    startSleeper(process, recorder);

    process.setProgram("/bin/sh");
    process.setArguments({"-c", "printf second"});
    process.startProcess();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.filter("finished").size(), 2, kWaitMs);
    const int killed = recorder.events.indexOf("finished 9 crash");
    QVERIFY(killed > 0);
    // The old child's end must be reported before the new one starts, so the runs do not overlap
    // in the list.
    QVERIFY(killed < recorder.events.lastIndexOf("started"));
    QCOMPARE(recorder.events.last(), QString("finished 0 normal"));
    QCOMPARE(recorder.output, QString("second"));
}

void TestProcessBase::emptyProgramStartsNothing()
{
    ProcessBase process;
    Recorder recorder(&process);
    process.setArguments({"ignored"});
    process.startProcess();
    QTest::qWait(50);
    // Not even a state change is recorded, so the start is given up before QProcess is asked to do
    // anything.
    QVERIFY(recorder.events.isEmpty());
}

void TestProcessBase::subclassPreparesItsRun()
{
    PrintRunner runner("hello");
    Recorder recorder(&runner);
    // The subclass sets neither program nor arguments up front; startProcess has to have
    // prepareProcess fill them in before the launch.
    runner.startProcess();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.hasFinished(), kWaitMs);
    QCOMPARE(recorder.output, QString("hello"));
    QCOMPARE(runner.arguments(), (QStringList {"-c", "printf %s \"$0\"", "hello"}));

    // It can run again after the child has finished.
    runner.startProcess();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.filter("finished").size(), 2, kWaitMs);
    // The recorder keeps the first run's output, so the second "hello" is added to it.
    QCOMPARE(recorder.output, QString("hellohello"));
}

QTEST_GUILESS_MAIN(TestProcessBase)
#include "tst_processbase.moc"
