#include "linuxprocesscontrol.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <memory>

class TestLinuxProcessControl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killsByNameIgnoringCase();
    void emptyOrUnknownName();
    void runElevatedStartsWithArgumentsAsGiven_data();
    void runElevatedStartsWithArgumentsAsGiven();
    void runElevatedOfMissingProgramFails();
    void closeProcessEndsAChild_data();
    void closeProcessEndsAChild();
    void closeProcessOfUnknownPid();

private:
    // A copy of a harmless program under a name no other process has.
    std::unique_ptr<QProcess> startCopy();

    QTemporaryDir m_dir;
    QString m_name;
};

void TestLinuxProcessControl::initTestCase()
{
    m_name = QStringLiteral("orbiKillTarget%1").arg(QCoreApplication::applicationPid());
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), m_dir.filePath(m_name)));
    QVERIFY(QFile::setPermissions(m_dir.filePath(m_name), QFile::ReadOwner | QFile::ExeOwner));
}

std::unique_ptr<QProcess> TestLinuxProcessControl::startCopy()
{
    auto process = std::make_unique<QProcess>();
    process->start(m_dir.filePath(m_name), {QStringLiteral("60")});
    return process->waitForStarted(10000) ? std::move(process) : nullptr;
}

void TestLinuxProcessControl::killsByNameIgnoringCase()
{
    auto first = startCopy();
    auto second = startCopy();
    QVERIFY(first && second);
    QCOMPARE(LinuxProcessControl::executableName(first->processId()), m_name);

    auto ended = [&] {
        return int(first->state() == QProcess::NotRunning) + int(second->state() == QProcess::NotRunning);
    };
    LinuxProcessControl control;
    // One call ends one of the two; the next ends the other.
    QCOMPARE(control.killProcessByName(m_name.toUpper()), ProcessControl::Killed);
    QTRY_COMPARE_WITH_TIMEOUT(ended(), 1, 10000);
    QCOMPARE(control.killProcessByName(m_name.toLower()), ProcessControl::Killed);
    QTRY_COMPARE_WITH_TIMEOUT(ended(), 2, 10000);
    QCOMPARE(first->exitStatus(), QProcess::CrashExit);
    QCOMPARE(control.killProcessByName(m_name), ProcessControl::NoSuchProcess);
}

void TestLinuxProcessControl::emptyOrUnknownName()
{
    LinuxProcessControl control;
    QCOMPARE(control.killProcessByName(QString()), ProcessControl::NoSuchProcess);
    QCOMPARE(control.killProcessByName(m_name + QStringLiteral("X")), ProcessControl::NoSuchProcess);
}

void TestLinuxProcessControl::runElevatedStartsWithArgumentsAsGiven_data()
{
    QTest::addColumn<QStringList>("helper");
    QTest::newRow("no helper") << QStringList();
    // env runs the program it is given, as an elevation helper does.
    QTest::newRow("helper") << QStringList {QStringLiteral("/usr/bin/env")};
}

void TestLinuxProcessControl::runElevatedStartsWithArgumentsAsGiven()
{
    QFETCH(QStringList, helper);
    QTemporaryDir dir;
    // A shell would split this name and expand the "$"; it must arrive whole.
    const QString file = dir.filePath(QStringLiteral("a b;$HOME"));
    LinuxProcessControl control(helper);
    QVERIFY(control.runElevated(QStringLiteral("/usr/bin/touch"), {file}));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 10000);
}

void TestLinuxProcessControl::runElevatedOfMissingProgramFails()
{
    LinuxProcessControl control;
    QVERIFY(!control.runElevated(m_dir.filePath(QStringLiteral("missing")), {}));
    QVERIFY(!control.runElevated(QString(), {}));
}

void TestLinuxProcessControl::closeProcessEndsAChild_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("endedBy");
    // sleep ends on SIGTERM; with TERM ignored only SIGKILL after the time-out ends it.
    QTest::newRow("ends on the close request") << "exec sleep 60" << 30000 << int(SIGTERM);
    QTest::newRow("ignores the close request") << "trap '' TERM; exec sleep 60" << 300 << int(SIGKILL);
}

void TestLinuxProcessControl::closeProcessEndsAChild()
{
    QFETCH(QString, script);
    QFETCH(int, timeoutMs);
    QFETCH(int, endedBy);
    QProcess child;
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    QVERIFY(child.waitForStarted(10000));
    // Let the shell set up its trap before it is asked to close.
    QTest::qWait(200);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(LinuxProcessControl().closeProcess(child.processId(), timeoutMs));
    QVERIFY(child.waitForFinished(10000));
    // A child that honours the request ends long before the generous time-out.
    QVERIFY(clock.elapsed() < 20000);
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(child.exitCode(), endedBy);
}

void TestLinuxProcessControl::closeProcessOfUnknownPid()
{
    LinuxProcessControl control;
    QVERIFY(!control.closeProcess(0, 1000));
    QVERIFY(!control.closeProcess(-5, 1000));
    // Above every pid the kernel hands out.
    QVERIFY(!control.closeProcess(qint64(1) << 30, 1000));
}

QTEST_GUILESS_MAIN(TestLinuxProcessControl)
#include "tst_linuxprocesscontrol.moc"
