/*
 * Lets a helper program arm the dumps and crash, since a fatal signal would end the test itself,
 * then reads what the helper left on disk. The rows pair each way of dying with the signal and
 * first line expected. Refused arming is tested in this process, as it must leave the handlers
 * untouched.
 */
#include "nybreakpad.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <sys/resource.h>

class TestNyBreakpad : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fatalSignalLeavesADump_data();
    void fatalSignalLeavesADump();
    void unusableFolderArmsNothing();
};

void TestNyBreakpad::initTestCase()
{
    // The helper dies on purpose: no core files from it.
    struct rlimit none
    {
        0, 0
    };
    // Child processes inherit the limit, so setting it here reaches the helper.
    setrlimit(RLIMIT_CORE, &none);
}

void TestNyBreakpad::fatalSignalLeavesADump_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("withMap");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("segv with map") << "segv" << true << int(SIGSEGV) << "signal 11 (SIGSEGV)";
    QTest::newRow("abort") << "abort" << false << int(SIGABRT) << "signal 6 (SIGABRT)";
    QTest::newRow("division by zero") << "fpe" << false << int(SIGFPE) << "signal 8 (SIGFPE)";
    // The helper destroys its dumper first and then writes through a null pointer: still a
    // SIGSEGV, but the empty first line says that no dump may appear.
    QTest::newRow("disarmed") << "disarmed" << true << int(SIGSEGV) << QString();
}

void TestNyBreakpad::fatalSignalLeavesADump()
{
    QFETCH(QString, how);
    QFETCH(bool, withMap);
    QFETCH(int, signal);
    QFETCH(QString, firstLine);
    QTemporaryDir dir;
    // Neither level exists yet, so the dumper has to create both.
    const QString folder = dir.filePath("logs/key");
    const QString prefix = "1.3.0_2_linux_0a1b2c3d4e5f_key";

    QProcess helper;
    helper.start(QStringLiteral(CRASH_HELPER), {folder, prefix, withMap ? "1" : "0", how});
    QVERIFY(helper.waitForFinished(20000));
    // The process still ends by its signal, as it would without dumps.
    QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
    // After a crash QProcess gives the number of the signal as the exit code on Unix.
    QCOMPARE(helper.exitCode(), signal);

    const QStringList dumps = QDir(folder).entryList({prefix + "_*.dmp"}, QDir::Files);
    if (firstLine.isEmpty()) {
        QVERIFY(dumps.isEmpty());
        return;
    }
    // Exactly one: the handler must not run a second time when the signal is raised again for its
    // default action.
    QCOMPARE(dumps.size(), 1);
    QVERIFY(
        QRegularExpression("^" + QRegularExpression::escape(prefix) + "_\\d+\\.dmp$").match(dumps.at(0)).hasMatch());
    QFile dump(QDir(folder).filePath(dumps.at(0)));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    const QString text = QString::fromLocal8Bit(dump.readAll());
    QCOMPARE(text.section('\n', 0, 0), firstLine);
    QVERIFY(text.contains("\nbacktrace:\n"));
    QVERIFY2(text.contains("crashhelper"), qPrintable(text.left(2000))); // frames of the dying program
    QCOMPARE(text.contains("\nmaps:\n"), withMap);
    // The helper writes to address zero, which formatNumber has to show as a single digit.
    if (signal == SIGSEGV)
        QVERIFY(text.contains("\naddress 0x0\n"));
}

void TestNyBreakpad::unusableFolderArmsNothing()
{
    QTemporaryDir dir;
    // A plain file in the place of a parent folder makes mkpath fail even for a user with all
    // permissions.
    QFile blocker(dir.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    struct sigaction before
    {
    };
    sigaction(SIGSEGV, nullptr, &before);
    NyBreakpad dumper;
    // One refusal for each reason: a folder that cannot be made, an empty prefix, and a prefix
    // with a slash.
    QVERIFY(!dumper.setDumpPath(dir.filePath("file/below"), "prefix", true));
    QVERIFY(!dumper.setDumpPath(dir.path(), "", true));
    QVERIFY(!dumper.setDumpPath(dir.path(), "../escape", true));
    struct sigaction current
    {
    };
    sigaction(SIGSEGV, nullptr, &current);
    // Compared with the handler found at the start, not with the default, because the test
    // framework may have installed its own.
    QVERIFY(current.sa_sigaction == before.sa_sigaction);
}

QTEST_GUILESS_MAIN(TestNyBreakpad)
#include "tst_nybreakpad.moc"
