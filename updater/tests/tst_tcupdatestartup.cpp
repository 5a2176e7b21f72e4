#include "app/mainapplication.h"
#include "app/productbackup.h"
#include "updaterfixture.h"
#include "updatersegmentkey.h"

#include "localserverwrapper.h"
#include "segmentrecord.h"
#include "sysvsegmentprobe.h"
#include "testfiles.h"
#include "testhttpserver.h"
#include "treesnapshot.h"

#include <QLocalServer>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/shm.h>
#include <unistd.h>

namespace {

using Overrides = QMap<QString, QString>;

// The copy in the backup folder has run to its end.
const QRegularExpression kRealUpgradeEnded(QStringLiteral("main runner (is invalid|init error), action:realUpgrade"));

} // namespace

class TestTcupdateStartup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void commandLine_data();
    void commandLine();
    void settings_data();
    void settings();
    void productVersion_data();
    void productVersion();
    void guards_data();
    void guards();
    void secondCheckRunWhileTheFirstWaits();
    void upgradeHandsOverToTheBackup();
    void upgradeWithoutAWritableBackupStartsNothing();
    void leftoverSegmentIsClearedAndMadeAgain();
    void segmentKeyFolderOfAnotherUserFailsTheRun();
    void segmentOfAnotherUserUnderOurNumberIsPassedOver();
    void checkRunKeepsABackupInUse_data();
    void checkRunKeepsABackupInUse();
    void upgradeRestoresABackupInUseFirst_data();
    void upgradeRestoresABackupInUseFirst();
    void repairAloneEndsTheRunWithoutAnError();

private:
    // The marker an upgrade writes before it touches the product folder.
    bool writeInUseMarker() const
    {
        return app::ProductBackup(m_fixture->productDir(), m_fixture->backupDir()).markInUse();
    }

    std::unique_ptr<UpdaterFixture> m_fixture;
};

void TestTcupdateStartup::init()
{
    m_fixture = std::make_unique<UpdaterFixture>();
    QVERIFY(m_fixture->isValid());
    QVERIFY(m_fixture->installProduct(QStringLiteral(STANDIN_1_3_0)));
}

void TestTcupdateStartup::cleanup()
{
    m_fixture.reset();
}

void TestTcupdateStartup::commandLine_data()
{
    QTest::addColumn<Overrides>("overrides");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lines"); // in the log, in this order; none: no log at all
    const QStringList refused {"parse commandline error", "application initialize failed"};
    const QString accepted = "main runner run complete, ret:0";
    using Map = Overrides;
    QTest::newRow("valid") << Map() << QStringList() << 255 << QStringList {accepted};
    QTest::newRow("mode") << Map {{"mode", "sometimes"}} << QStringList() << 255
                          << QStringList {"parse commandline error",
                                          "command line refused: mode is neither auto nor manual",
                                          "application initialize failed"};
    QTest::newRow("action in lower case") << Map {{"action", "checkupdate"}} << QStringList() << 255 << refused;
    QTest::newRow("role") << Map {{"role", "admin"}} << QStringList() << 255 << refused;
    QTest::newRow("empty masterPid") << Map {{"masterPid", ""}} << QStringList() << 255
                                     << QStringList {"parse commandline error",
                                                     "command line refused: masterPid is empty",
                                                     "application initialize failed"};
    QTest::newRow("missing masterLocalServer")
        << Map {{"masterLocalServer", QString()}} << QStringList() << 255 << refused;
    QTest::newRow("missing lang and logDirPath")
        << Map {{"lang", QString()}, {"logDirPath", QString()}} << QStringList() << 255
        << QStringList {"language:, masterMainwin:0", "parse commandline error"};
    QTest::newRow("missing logDirPath only")
        << Map {{"logDirPath", QString()}} << QStringList() << 255 << QStringList {accepted};
    QTest::newRow("version ignored") << Map {{"version", "9.9.9"}} << QStringList() << 255
                                     << QStringList {"version:, updateUrl:", "product version:1.3.0", accepted};
    QTest::newRow("plain-text exePath") << Map {{"exePath", "/bin/sh"}} << QStringList() << 255
                                        << QStringList {"Init exe name.", "product exe path not exists.",
                                                        "parse commandline error"};
    QTest::newRow("single dash and space")
        << Map {{"mode", QString()}} << QStringList {"-mode", "manual"} << 255 << QStringList {"mode:manual", accepted};
    QTest::newRow("unknown option") << Map() << QStringList {"--colour=red"} << 1 << QStringList();
    QTest::newRow("option without value") << Map() << QStringList {"--mode"} << 1 << QStringList();
}

void TestTcupdateStartup::commandLine()
{
    QFETCH(Overrides, overrides);
    QFETCH(QStringList, extra);
    QFETCH(int, status);
    QFETCH(QStringList, lines);
    QCOMPARE(m_fixture->run(m_fixture->arguments(overrides) + extra), status);
    const QString log = m_fixture->allLogs();
    if (lines.isEmpty()) {
        QVERIFY2(log.isEmpty(), qPrintable(log));
        return;
    }
    int from = 0;
    for (const QString &line : lines) {
        const int at = log.indexOf(line, from);
        QVERIFY2(at >= 0, qPrintable(line + "\n---\n" + log));
        from = at + line.size();
    }
}

void TestTcupdateStartup::settings_data()
{
    QTest::addColumn<QByteArray>("ini"); // "-": no settings file
    QTest::addColumn<QStringList>("lines");
    const QString accepted = "main runner run complete, ret:0";
    QTest::newRow("no file") << QByteArray("-") << QStringList {"config file not exists", "parse config error"};
    QTest::newRow("one interval 0")
        << QByteArray("[config]\nCheckInterval=3600\nCheckIntervalAfterUserCancel=0\n")
        << QStringList {"parsed config: check_interval:3600,check_interval_after_user_cancel:0,enable_proxy:0,"
                        "need_killed_processes_before_upgrade:",
                        "parsed config key invalid", "parse config error"};
    QTest::newRow("not a number") << QByteArray("[config]\nCheckInterval=abc\nCheckIntervalAfterUserCancel=60\n")
                                  << QStringList {"check_interval:0,", "parsed config key invalid"};
    QTest::newRow("two processes") << QByteArray("[config]\nCheckInterval=60\nCheckIntervalAfterUserCancel=60\n"
                                                 "NeedKilledProcessesBeforeUpgrade=helper.exe,recorder\n")
                                   << QStringList {"need_killed_processes_before_upgrade:helper.exe,recorder",
                                                   accepted};
    QTest::newRow("proxy with its keys") << QByteArray(
        "[config]\nCheckInterval=60\nCheckIntervalAfterUserCancel=60\nEnableProxy=true\n"
        "ProxyHost=127.0.0.2\nProxyPort=3128\n")
                                         << QStringList {"enable_proxy:1", "use http proxy, host:127.0.0.2, port:3128",
                                                         accepted};
    QTest::newRow("proxy by default") << QByteArray(
        "[config]\nCheckInterval=60\nCheckIntervalAfterUserCancel=60\nEnableProxy=1\n")
                                      << QStringList {"use http proxy, host:127.0.0.1, port:8888", accepted};
}

void TestTcupdateStartup::settings()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, lines);
    if (ini == "-")
        QVERIFY(QFile::remove(m_fixture->productDir() + "/tcupdate.ini"));
    else
        m_fixture->writeConfig(ini);
    QCOMPARE(m_fixture->run(m_fixture->arguments()), 255);
    const QString log = m_fixture->allLogs();
    for (const QString &line : lines)
        QVERIFY2(log.contains(line), qPrintable(line + "\n---\n" + log));
    QCOMPARE(log.contains("use http proxy"), ini.contains("EnableProxy"));
}

void TestTcupdateStartup::productVersion_data()
{
    QTest::addColumn<QString>("standIn");
    QTest::addColumn<QString>("line");
    QTest::newRow("1.3.0") << STANDIN_1_3_0 << "main runner run complete";
    QTest::newRow("four parts") << STANDIN_1_3_0_7 << "main runner run complete";
    QTest::newRow("two parts") << STANDIN_1_3 << "product version is invalid, version:1.3 ";
    QTest::newRow("five parts") << STANDIN_FIVE_PARTS << "product version is invalid, version:1.3.0.1.2 ";
    QTest::newRow("no note") << STANDIN_PLAIN << "product version is invalid, version: ";
}

void TestTcupdateStartup::productVersion()
{
    QFETCH(QString, standIn);
    QFETCH(QString, line);
    QVERIFY(QFile::remove(m_fixture->productProgram()));
    QVERIFY(QFile::copy(standIn, m_fixture->productProgram()));
    QCOMPARE(m_fixture->run(m_fixture->arguments()), 255);
    QVERIFY2(m_fixture->allLogs().contains(line), qPrintable(m_fixture->allLogs()));
}

void TestTcupdateStartup::guards_data()
{
    QTest::addColumn<QString>("running"); // the guard a running instance holds
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("absent");
    QTest::newRow("check while a check runs")
        << "checkUpdate"
        << "checkUpdate"
        << "teacher" << 0 << QStringList {"checkupdate server already exists", "multi instance running, quit now"}
        << "upgrade server listening";
    // Found before the command line is looked at: even a refused one ends with 0.
    QTest::newRow("check while an upgrade runs")
        << "upgrade"
        << "checkupdate"
        << "student" << 0
        << QStringList {"upgrade server already exists", "upgrade process is running.",
                        "multi instance running, quit now"}
        << "parsed commaindline";
    QTest::newRow("real upgrade while a check runs")
        << "checkUpdate"
        << "realUpgrade"
        << "student" << 255
        << QStringList {"checkupdate server already exists", "upgrade server listening.",
                        "create mainrunner, action:realUpgrade"}
        << "multi instance running";
}

void TestTcupdateStartup::guards()
{
    QFETCH(QString, running);
    QFETCH(QString, action);
    QFETCH(QString, role);
    QFETCH(int, status);
    QFETCH(QStringList, lines);
    QFETCH(QString, absent);
    QLocalServer guard;
    QVERIFY(guard.listen(app::MainApplication::instanceServerName(running)));
    QCOMPARE(m_fixture->run(m_fixture->arguments({{"action", action}, {"role", role}})), status);
    const QString log = m_fixture->allLogs();
    int from = 0;
    for (const QString &line : lines) {
        const int at = log.indexOf(line, from);
        QVERIFY2(at >= 0, qPrintable(line + "\n---\n" + log));
        from = at;
    }
    QVERIFY2(!log.contains(absent), qPrintable(log));
}

void TestTcupdateStartup::secondCheckRunWhileTheFirstWaits()
{
    TestHttpServer documents;
    documents.setReply("/update.json", TestHttpServer::Reply::noAnswer());
    m_fixture->writeConfig("[config]\nCheckInterval=60\nCheckIntervalAfterUserCancel=60\nAllowPlainHttp=true\n"
                           "DownloadTimeoutSec=3\n");
    LocalServerWrapper client;
    const QString clientName = QStringLiteral("orbi-client-%1").arg(QCoreApplication::applicationPid());
    QVERIFY(client.startServer(clientName));
    QSignalSpy reports(&client, &LocalServerWrapper::signal_recvdata);
    const QStringList arguments
        = m_fixture->arguments({{"mode", "manual"},
                                {"updateUrl", UpdaterFixture::base64(documents.url("/update.json").toString())},
                                {"masterLocalServer", UpdaterFixture::base64(clientName)}});

    QProcess first;
    first.setProcessEnvironment(m_fixture->environment());
    QSignalSpy requested(&documents, &TestHttpServer::requestReceived);
    first.start(m_fixture->updater(), arguments);
    QVERIFY(requested.wait(30000));
    // The first run holds its guard and the segment the client looks for.
    QCOMPARE(int(SysVSegmentProbe().stateOf(updaterSegmentKey(QStringLiteral("student")))), int(SegmentState::Held));

    QCOMPARE(m_fixture->run(arguments), 0);
    const QString second = m_fixture->logs().filter("checkupdate server already exists").value(0);
    QVERIFY2(second.contains("multi instance running, quit now"), qPrintable(m_fixture->allLogs()));

    // The first still reports: its download fails on the server's silence.
    QVERIFY(reports.wait(30000));
    QVERIFY(reports.first().first().toString().contains("\"isManual\":true"));
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 255);
    QVERIFY(m_fixture->allLogs().contains("check runner sendUpgradeInfoToMaster success"));
}

void TestTcupdateStartup::upgradeHandsOverToTheBackup()
{
    QVERIFY(writeTestFile(m_fixture->productDir() + "/.hidden/state", "hidden"));
    QVERIFY(writeTestFile(m_fixture->productDir() + "/plugins/run.sh", "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(m_fixture->productDir() + "/plugins/run.sh",
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther));

    QCOMPARE(m_fixture->run(m_fixture->arguments({{"action", "upgrade"}, {"mode", "manual"}})), 255);
    QVERIFY(m_fixture->waitForLog(kRealUpgradeEnded));

    QCOMPARE(treeSnapshot(m_fixture->backupDir()), treeSnapshot(m_fixture->productDir()));
    QVERIFY(QFileInfo(m_fixture->backupDir() + ".complete").isFile());
    const QStringList logs = m_fixture->logs();
    QCOMPARE(logs.size(), 2);
    const QString first = logs.filter("action:upgrade,").value(0);
    const QStringList expected = m_fixture->arguments({{"action", "realUpgrade"}, {"mode", "manual"}});
    QVERIFY2(first.contains("main application restart self for real upgrade, cmdline:" + expected.join(' ') + " (:0"),
             qPrintable(first));
    QVERIFY(first.contains("application initialize failed"));
    // The copy runs from the backup folder, with the same decoded values.
    const QString second = logs.filter("action:realUpgrade,").value(0);
    QVERIFY2(second.contains("mode:manual, action:realUpgrade, role:student, exePath:" + m_fixture->productProgram()
                             + ", version:, "),
             qPrintable(second));
    QVERIFY(second.contains("upgrade server listening."));
}

void TestTcupdateStartup::upgradeWithoutAWritableBackupStartsNothing()
{
    // A file where the backup folder must go: refused for root too.
    QVERIFY(writeTestFile(m_fixture->backupDir(), "in the way"));
    QCOMPARE(m_fixture->run(m_fixture->arguments({{"action", "upgrade"}})), 255);
    QTest::qWait(500);
    const QStringList logs = m_fixture->logs();
    QCOMPARE(logs.size(), 1);
    QVERIFY2(logs.first().contains("backup product failed, step: remove old backup"), qPrintable(logs.first()));
    QVERIFY(!logs.first().contains("restart self"));
    QCOMPARE(readTestFile(m_fixture->backupDir()), QByteArray("in the way"));
    QVERIFY(!QFileInfo::exists(m_fixture->backupDir() + ".complete"));
}

void TestTcupdateStartup::leftoverSegmentIsClearedAndMadeAgain()
{
    const QString key = updaterSegmentKey(QStringLiteral("student"));
    QProcess holder;
    holder.setProcessEnvironment(m_fixture->environment());
    holder.start(QStringLiteral(SEGMENT_HOLDER), {key});
    QVERIFY2(holder.waitForReadyRead(10000), holder.readAllStandardError().constData());
    ::kill(pid_t(holder.processId()), SIGKILL);
    QVERIFY(holder.waitForFinished(10000));

    QCOMPARE(m_fixture->run(m_fixture->arguments()), 255);
    QVERIFY2(m_fixture->allLogs().contains("removed a shared memory segment left behind"),
             qPrintable(m_fixture->allLogs()));
    // Released again at the end of the run.
    QCOMPARE(int(SysVSegmentProbe().stateOf(key)), int(SegmentState::Absent));
}

void TestTcupdateStartup::segmentKeyFolderOfAnotherUserFailsTheRun()
{
    if (::geteuid() != 0)
        QSKIP("making a folder as another user needs root");
    // A runtime folder others may read is not used: the key's folder is then
    // one of our own in the temporary folder, which another user made first.
    QVERIFY(QFile::setPermissions(m_fixture->root() + "/runtime",
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                      | QFile::ExeOther));
    const QString folder = QFileInfo(updaterSegmentKey(QStringLiteral("student"))).path();
    QVERIFY(!folder.startsWith(m_fixture->root() + "/runtime"));
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);

    // A run the client could not see does not go on as if it could.
    QCOMPARE(m_fixture->run(m_fixture->arguments()), 255);
    const QString logs = m_fixture->allLogs();
    QVERIFY2(logs.contains(folder + " is not this user's alone"), qPrintable(logs));
    QVERIFY2(logs.contains("create shared memory failed"), qPrintable(logs));
    QVERIFY(logs.contains("application initialize failed"));
}

void TestTcupdateStartup::segmentOfAnotherUserUnderOurNumberIsPassedOver()
{
    if (::geteuid() != 0)
        QSKIP("making a segment as another user needs root");
    // Another user took the number our key file maps to first.
    const QString key = updaterSegmentKey(QStringLiteral("student"));
    const int taken = ::shmget(firstSegmentKey(key), 1, IPC_CREAT | IPC_EXCL | 0600);
    QVERIFY(taken >= 0);
    const auto removeTaken = qScopeGuard([taken] { ::shmctl(taken, IPC_RMID, nullptr); });
    struct shmid_ds status
    {
    };
    QCOMPARE(::shmctl(taken, IPC_STAT, &status), 0);
    status.shm_perm.uid = 65534;
    QCOMPARE(::shmctl(taken, IPC_SET, &status), 0);

    QCOMPARE(m_fixture->run(m_fixture->arguments()), 255);
    const QString logs = m_fixture->allLogs();
    QVERIFY2(logs.contains("main runner run complete"), qPrintable(logs));
    QVERIFY(!logs.contains("create shared memory failed"));
    QCOMPARE(::shmctl(taken, IPC_STAT, &status), 0); // left alone
}

void TestTcupdateStartup::checkRunKeepsABackupInUse_data()
{
    QTest::addColumn<bool>("inUse");
    // In use but never finished: it cannot be put back, and it is all there is.
    QTest::newRow("in use, incomplete: kept") << true;
    QTest::newRow("not in use: removed") << false;
}

void TestTcupdateStartup::checkRunKeepsABackupInUse()
{
    QFETCH(bool, inUse);
    QVERIFY(writeTestFile(m_fixture->backupDir() + "/" + m_fixture->programName(), "old program"));
    if (inUse)
        QVERIFY(writeInUseMarker());
    else
        QVERIFY(writeTestFile(m_fixture->backupDir() + ".complete"));
    QCOMPARE(m_fixture->run(m_fixture->arguments()), 255);
    QCOMPARE(QFileInfo::exists(m_fixture->backupDir()), inUse);
    QVERIFY(!QFileInfo::exists(m_fixture->backupDir() + ".complete"));
    QCOMPARE(QFileInfo::exists(m_fixture->backupDir() + ".inuse"), inUse);
    QCOMPARE(m_fixture->allLogs().contains("Critical: restore of an unfinished upgrade failed, backup kept"), inUse);
    QCOMPARE(m_fixture->allLogs().contains("Critical: backup kept, an upgrade left the product folder unfinished, path:"
                                           + m_fixture->backupDir() + " "),
             inUse);
}

void TestTcupdateStartup::upgradeRestoresABackupInUseFirst_data()
{
    QTest::addColumn<bool>("complete");
    QTest::newRow("complete backup: restored, then handed over") << true;
    QTest::newRow("incomplete backup: nothing touched") << false;
}

void TestTcupdateStartup::upgradeRestoresABackupInUseFirst()
{
    QFETCH(bool, complete);
    // The backup holds the good product; the product folder was left half written.
    QVERIFY(writeTestFile(m_fixture->productDir() + "/data.txt", "good"));
    QVERIFY(QDir().mkpath(m_fixture->dataDir()));
    QVERIFY(QProcess::execute("cp", {"-a", m_fixture->productDir(), m_fixture->backupDir()}) == 0);
    const QMap<QString, QString> good = treeSnapshot(m_fixture->productDir());
    QVERIFY(writeTestFile(m_fixture->productDir() + "/data.txt", "half written"));
    QVERIFY(writeTestFile(m_fixture->productDir() + "/new.txt", "new"));
    const QMap<QString, QString> broken = treeSnapshot(m_fixture->productDir());
    if (complete)
        QVERIFY(writeTestFile(m_fixture->backupDir() + ".complete"));
    QVERIFY(writeInUseMarker());

    QCOMPARE(m_fixture->run(m_fixture->arguments({{"action", "upgrade"}})), 255);
    const QString first = m_fixture->logs().filter("action:upgrade,").value(0);
    QVERIFY(first.contains("an upgrade left the product folder unfinished, restore it from the backup"));
    if (complete) {
        QVERIFY(m_fixture->waitForLog(kRealUpgradeEnded));
        QCOMPARE(treeSnapshot(m_fixture->productDir()), good);
        QCOMPARE(treeSnapshot(m_fixture->backupDir()), good);
        QVERIFY(!QFileInfo::exists(m_fixture->backupDir() + ".inuse"));
    } else {
        QVERIFY2(first.contains("Critical: restore of an unfinished upgrade failed, backup kept"), qPrintable(first));
        QVERIFY(!first.contains("restart self"));
        QCOMPARE(treeSnapshot(m_fixture->productDir()), broken);
        QVERIFY(QFileInfo::exists(m_fixture->backupDir() + ".inuse"));
        QCOMPARE(readTestFile(m_fixture->backupDir() + "/data.txt"), QByteArray("good"));
    }
}

// The client has an unfinished upgrade put back before it knows where
// updates come from: the run says what it did, and that nothing failed.
void TestTcupdateStartup::repairAloneEndsTheRunWithoutAnError()
{
    QVERIFY(writeTestFile(m_fixture->productDir() + "/data.txt", "good"));
    QVERIFY(QDir().mkpath(m_fixture->dataDir()));
    QVERIFY(QProcess::execute("cp", {"-a", m_fixture->productDir(), m_fixture->backupDir()}) == 0);
    const QMap<QString, QString> good = treeSnapshot(m_fixture->productDir());
    QVERIFY(writeTestFile(m_fixture->productDir() + "/data.txt", "half written"));
    QVERIFY(writeTestFile(m_fixture->backupDir() + ".complete"));
    QVERIFY(writeInUseMarker());

    QCOMPARE(m_fixture->run(m_fixture->arguments({{"updateUrl", ""}})), 0);
    QCOMPARE(treeSnapshot(m_fixture->productDir()), good);
    const QString logs = m_fixture->allLogs();
    QVERIFY2(logs.contains("product folder restored from the backup"), qPrintable(logs));
    QVERIFY(logs.contains("Info: unfinished upgrade put back, no update check follows: updateUrl is empty"));
    QVERIFY(!logs.contains("Critical: "));
}

QTEST_GUILESS_MAIN(TestTcupdateStartup)
#include "tst_tcupdatestartup.moc"
