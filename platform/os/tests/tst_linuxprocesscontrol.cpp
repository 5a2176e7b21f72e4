#include "linuxprocesscontrol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <unistd.h>

#include <memory>

class TestLinuxProcessControl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killsByNameIgnoringCase();
    void otherUsersProcessesAreLeftAlone();
    void killsByPathOnlyThatInstallation();
    void emptyOrUnknownName();
    void runElevatedStartsWithArgumentsAsGiven_data();
    void runElevatedStartsWithArgumentsAsGiven();
    void runElevatedOfMissingProgramFails();
    void closeProcessEndsAChild_data();
    void closeProcessEndsAChild();
    void closeProcessOfUnknownPid();

private:
    // A copy of a harmless program under a name no other process has; with
    // a user id, run as that user (root only).
    std::unique_ptr<QProcess> startCopy(uint asUser = 0, const QString &folder = QString());

    QTemporaryDir m_dir;
    QString m_name;
};

void TestLinuxProcessControl::initTestCase()
{
    m_name = QStringLiteral("orbiKillTarget%1").arg(QCoreApplication::applicationPid());
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), m_dir.filePath(m_name)));
    // Another user may run it too.
    const auto everyone = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(m_dir.path(), everyone | QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(m_dir.filePath(m_name), everyone));
}

std::unique_ptr<QProcess> TestLinuxProcessControl::startCopy(uint asUser, const QString &folder)
{
    auto process = std::make_unique<QProcess>();
    const QStringList sleep {QDir(folder.isEmpty() ? m_dir.path() : folder).filePath(m_name), QStringLiteral("60")};
    if (asUser == 0) {
        process->start(sleep.first(), sleep.mid(1));
    } else {
        const QString id = QString::number(asUser);
        process->start(QStringLiteral("setpriv"),
                       QStringList {"--reuid=" + id, "--regid=" + id, "--clear-groups"} + sleep);
    }
    if (!process->waitForStarted(10000))
        return nullptr;
    // Until it runs the copy under its own name (setpriv replaces itself).
    QElapsedTimer clock;
    clock.start();
    while (LinuxProcessControl::executableName(process->processId()) != m_name && clock.elapsed() < 10000)
        QThread::msleep(10);
    return process;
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
    // One call ends every copy, whatever the letter case.
    QCOMPARE(control.killProcessByName(m_name.toUpper()), ProcessControl::Killed);
    QTRY_COMPARE_WITH_TIMEOUT(ended(), 2, 10000);
    QCOMPARE(first->exitStatus(), QProcess::CrashExit);
    QCOMPARE(control.killProcessByName(m_name.toLower()), ProcessControl::NoSuchProcess);
}

void TestLinuxProcessControl::otherUsersProcessesAreLeftAlone()
{
    if (::geteuid() != 0)
        QSKIP("starting a process as another user needs root");
    // The other user's copy comes first in the process list.
    auto others = startCopy(65534);
    auto own = startCopy();
    QVERIFY(others && own);
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1").arg(others->processId())).ownerId(), 65534u);

    LinuxProcessControl control;
    QCOMPARE(control.killProcessByName(m_name), ProcessControl::Killed);
    QVERIFY(own->waitForFinished(10000));
    QTest::qWait(200);
    QCOMPARE(others->state(), QProcess::Running);
    QCOMPARE(control.killProcessByName(m_name), ProcessControl::NoSuchProcess);
    others->kill();
    QVERIFY(others->waitForFinished(10000));
}

void TestLinuxProcessControl::killsByPathOnlyThatInstallation()
{
    // The same program in a second folder: another installation.
    const QString other = m_dir.filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(other));
    QVERIFY(QFile::copy(m_dir.filePath(m_name), QDir(other).filePath(m_name)));
    auto ours = startCopy();
    auto theirs = startCopy(0, other);
    QVERIFY(ours && theirs);

    LinuxProcessControl control;
    // Named through a path that is not the kernel's spelling of it.
    QCOMPARE(control.killProcessByPath(m_dir.path() + QStringLiteral("/other/../") + m_name), ProcessControl::Killed);
    QVERIFY(ours->waitForFinished(10000));
    QTest::qWait(200);
    QCOMPARE(theirs->state(), QProcess::Running);
    QCOMPARE(control.killProcessByPath(m_dir.filePath(m_name)), ProcessControl::NoSuchProcess);
    QCOMPARE(control.killProcessByPath(QString()), ProcessControl::NoSuchProcess);
    // Its program file replaced since it started, as an upgrade does.
    QVERIFY(QFile::remove(QDir(other).filePath(m_name)));
    QCOMPARE(control.killProcessByPath(QDir(other).filePath(m_name)), ProcessControl::Killed);
    QVERIFY(theirs->waitForFinished(10000));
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
