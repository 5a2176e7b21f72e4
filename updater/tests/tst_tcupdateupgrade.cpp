// A whole update as the client drives it, with real programs: a check run
// saves the document the lesson services serve and reports to a stand-in of
// the client; an upgrade run hands over to its copy in the backup folder,
// which ends the running client, downloads, verifies, patches and, when the
// user presses the button on its window (on an X server of the test's own),
// starts the new client.
#include "app/historyconfig.h"
#include "app/mainapplication.h"

#include "clientstandin.h"
#include "lessonservices.h"
#include "packagemaker.h"
#include "patchpackage.h"
#include "signingkey.h"
#include "testfiles.h"
#include "treesnapshot.h"
#include "updatedocument.h"
#include "updaterfixture.h"
#include "virtualscreen.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

using namespace updatedocument;

namespace {
// The one-letter state of a process (R running, S sleeping, T stopped, Z
// zombie), 0 once it is gone.
char processState(qint64 pid)
{
    const QByteArray stat = readTestFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int end = stat.lastIndexOf(") ");
    return end < 0 || end + 2 >= stat.size() ? 0 : stat.at(end + 2);
}

// The process id of a running copy of the program, 0 when none runs.
qint64 runningProgram(const QString &program)
{
    const QString wanted = QFileInfo(program).canonicalFilePath();
    for (const QString &pid : QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs)) {
        if (!wanted.isEmpty() && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == wanted)
            return pid.toLongLong();
    }
    return 0;
}

// A process followed through a descriptor of its own: its id may name
// another process once it has been reaped.
class ProcessWatch
{
public:
    explicit ProcessWatch(qint64 pid)
        : m_fd(pid > 0 ? int(::syscall(SYS_pidfd_open, pid_t(pid), 0)) : -1)
    { }
    ~ProcessWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ProcessWatch(const ProcessWatch &) = delete;
    ProcessWatch &operator=(const ProcessWatch &) = delete;

    bool isValid() const { return m_fd >= 0; }
    bool kill() const { return ::syscall(SYS_pidfd_send_signal, m_fd, SIGKILL, nullptr, 0) == 0; }
    // Once its last thread has ended. Its first thread shows as a zombie
    // while the others may still hold what the process held: its upgrade
    // lock, its local server, its segment.
    bool hasEnded() const
    {
        pollfd ended {m_fd, POLLIN, 0};
        return ::poll(&ended, 1, 0) == 1;
    }

private:
    const int m_fd;
};
} // namespace

class TestTcupdateUpgrade : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void upgradeAsTheClientDrivesIt();
    void refusedPackagesRestoreTheOldVersion();
    void killedUpgradeIsRepairedAtTheNextStart_data();
    void killedUpgradeIsRepairedAtTheNextStart();
    void twoUpgradesStartedTogether_data();
    void twoUpgradesStartedTogether();

private:
    // Old and new product trees, the packages between them (tampered when
    // asked: an inner digest that does not match), and the signed document,
    // all served by the lesson services.
    void preparePackages(bool tamper, const QString &productUrl);
    void checkRun();
    // The upgrade run; returns when its copy in the backup folder has shown
    // the outcome.
    void upgradeRun(const QString &outcome);
    // Presses the main button of the upgrade window.
    bool pressMainButton();
    // Presses it and waits until the copy of the updater that shows the
    // window has ended: one still running when the test's folder goes would
    // make parts of it again.
    bool endWithTheMainButton();
    QString services() const { return m_fixture->root() + "/services"; }

    VirtualScreen m_screen;
    std::unique_ptr<UpdaterFixture> m_fixture;
    std::unique_ptr<LessonServices> m_services;
    std::unique_ptr<ClientStandIn> m_client;
    SigningKey m_key;
    QString m_newTree;
    QString m_oldTree;
};

void TestTcupdateUpgrade::initTestCase()
{
    QString error;
    QVERIFY2(m_screen.start(&error), qPrintable(error));
    QVERIFY(m_key.isValid());
}

void TestTcupdateUpgrade::init()
{
    m_fixture.reset();
    m_fixture = std::make_unique<UpdaterFixture>();
    QVERIFY(m_fixture->isValid());
    QVERIFY(m_fixture->installProduct(QStringLiteral(STANDIN_1_3_0)));
    m_fixture->writeConfig(QStringLiteral("[config]\nCheckInterval=3600\nCheckIntervalAfterUserCancel=86400\n"
                                          "AllowPlainHttp=true\nPackagePublicKey=%1\n")
                               .arg(QString::fromLatin1(m_key.publicKey().toBase64()))
                               .toUtf8());
    m_client = std::make_unique<ClientStandIn>();
    QVERIFY(m_client->isListening());
}

void TestTcupdateUpgrade::cleanup()
{
    m_services.reset();
    m_client.reset();
}

void TestTcupdateUpgrade::preparePackages(bool tamper, const QString &productUrl)
{
    // The installed tree as it is now, and the next version: a new client program.
    m_oldTree = m_fixture->root() + "/old";
    m_newTree = m_fixture->root() + "/new";
    QVERIFY(QProcess::execute("cp", {"-a", m_fixture->productDir(), m_oldTree}) == 0);
    QVERIFY(QProcess::execute("cp", {"-a", m_fixture->productDir(), m_newTree}) == 0);
    QVERIFY(QFile::remove(m_newTree + "/" + m_fixture->programName()));
    QVERIFY(QFile::copy(QStringLiteral(STANDIN_1_4_0), m_newTree + "/" + m_fixture->programName()));
    QVERIFY(writeTestFile(m_newTree + "/resources/whatsnew.txt", "1.4.0"));

    QString error;
    const QString files = services() + "/files";
    QVERIFY(QDir().mkpath(files));
    QVERIFY2(patch::makePackage(m_oldTree, m_newTree, files + "/orbi_1.3.0_1.4.0.pkg", &error), qPrintable(error));
    QVERIFY2(patch::makePackage(QString(), m_newTree, files + "/orbi_1.4.0_full.pkg", &error), qPrintable(error));
    if (tamper) {
        // Each package claims another digest for the new client program: the patcher refuses it.
        for (const char *name : {"/orbi_1.3.0_1.4.0.pkg", "/orbi_1.4.0_full.pkg"}) {
            QFile package(files + name);
            QVERIFY(package.open(QIODevice::ReadWrite));
            QByteArray bytes = package.readAll();
            const QByteArray digest = patch::fileSha256Hex(m_newTree + "/" + m_fixture->programName());
            QVERIFY(bytes.contains(digest));
            bytes.replace(digest, QByteArray(64, 'f'));
            package.seek(0);
            package.write(bytes);
        }
    }
    Package full = fullPackage("");
    Package upgrade;
    upgrade.versionRequired = "1.3.0";
    LessonServices::Options options;
    options.dataDir = services();
    m_services = std::make_unique<LessonServices>(options);
    QVERIFY2(m_services->startOnThread(&error), qPrintable(error));
    full.url = m_services->httpUrl() + "/files/orbi_1.4.0_full.pkg";
    full.sha256 = QString::fromLatin1(patch::fileSha256Hex(files + "/orbi_1.4.0_full.pkg"));
    upgrade.url = m_services->httpUrl() + "/files/orbi_1.3.0_1.4.0.pkg";
    upgrade.sha256 = QString::fromLatin1(patch::fileSha256Hex(files + "/orbi_1.3.0_1.4.0.pkg"));
    QJsonObject document = signPackages(make("1.4.0", full, {upgrade}), m_key, m_fixture->programName());
    document = edit(document, {"config", "product_url"}, productUrl);
    QVERIFY(writeTestFile(files + "/update.json", text(document)));
}

void TestTcupdateUpgrade::checkRun()
{
    const QStringList arguments
        = m_fixture->arguments({{"mode", "manual"},
                                {"updateUrl", UpdaterFixture::base64(m_services->httpUrl() + "/files/update.json")},
                                {"masterLocalServer", UpdaterFixture::base64(m_client->name())}});
    QCOMPARE(m_fixture->run(arguments), 255);
    QTRY_COMPARE_WITH_TIMEOUT(m_client->received().size(), 1, 10000);
    QVERIFY2(m_client->received().first().contains("\"needUpdate\":true"), qPrintable(m_fixture->allLogs()));
    QVERIFY(QFileInfo::exists(m_fixture->dataDir() + "/update_student.json"));
}

void TestTcupdateUpgrade::upgradeRun(const QString &outcome)
{
    // The client runs, as it does when the user accepts the offer.
    QProcess running;
    running.start(m_fixture->productProgram(), {"wait"});
    QVERIFY(running.waitForStarted(10000));

    QProcessEnvironment environment = m_fixture->environment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DISPLAY", m_screen.display());
    environment.insert("ORBI_STANDIN_OUT", m_fixture->root() + "/started-version");
    QProcess upgrade;
    upgrade.setProcessEnvironment(environment);
    upgrade.start(
        m_fixture->updater(),
        m_fixture->arguments({{"action", "upgrade"},
                              {"mode", "manual"},
                              {"updateUrl", UpdaterFixture::base64(m_services->httpUrl() + "/files/update.json")},
                              {"masterLocalServer", UpdaterFixture::base64(m_client->name())}}));
    QVERIFY(upgrade.waitForFinished(60000));
    QCOMPARE(upgrade.exitCode(), 255);
    QVERIFY2(m_fixture->waitForLog("upgrade runner doloop complete, result:" + outcome, 120000),
             qPrintable(m_fixture->allLogs()));
    // The copy in the backup folder ended the running client first.
    QVERIFY(running.waitForFinished(10000));
    QCOMPARE(running.exitStatus(), QProcess::CrashExit);
}

bool TestTcupdateUpgrade::endWithTheMainButton()
{
    const ProcessWatch copy(runningProgram(m_fixture->backupDir() + "/tcupdate"));
    if (!copy.isValid() || !pressMainButton())
        return false;
    QDeadlineTimer deadline(60000);
    while (!copy.hasEnded() && !deadline.hasExpired())
        QTest::qWait(50);
    return copy.hasEnded();
}

bool TestTcupdateUpgrade::pressMainButton()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", m_screen.display());
    QProcess xdotool;
    xdotool.setProcessEnvironment(environment);
    // The window is 400 x 351 and its main button sits at the right of the bottom row.
    xdotool.start("xdotool",
                  {"search", "--sync", "--onlyvisible", "--name", "^Form$", "mousemove", "--window", "%1", "340", "317",
                   "click", "1"});
    return xdotool.waitForFinished(60000) && xdotool.exitCode() == 0;
}

void TestTcupdateUpgrade::upgradeAsTheClientDrivesIt()
{
    preparePackages(false, "https://orbi.example/download");
    checkRun();
    upgradeRun("0");
    QVERIFY(endWithTheMainButton());

    // The new client starts once the updater has let go of its segment, and tells its version.
    QTRY_COMPARE_WITH_TIMEOUT(readTestFile(m_fixture->root() + "/started-version"), QByteArray("1.4.0"), 60000);
    QVERIFY(m_fixture->waitForLog("main runner run complete, ret:0", 60000));
    QVERIFY(m_fixture->allLogs().contains("upgrade runner downloadupgrade package complete, result:0"));
    QCOMPARE(treeSnapshot(m_fixture->productDir()), treeSnapshot(m_newTree));
    // Backup, markers and packages are gone.
    const QStringList left = QDir(m_fixture->dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QVERIFY2(left.filter("backup").isEmpty() && !left.contains("packages"), qPrintable(left.join(' ')));
    HistoryConfig history;
    history.load(m_fixture->dataDir() + "/tcupdate_history_student.ini");
    QCOMPARE(history.lastUpgradeStatus(), 0);
}

void TestTcupdateUpgrade::refusedPackagesRestoreTheOldVersion()
{
    // A manual page that is no web page: the button only ends the updater.
    preparePackages(true, "file:///nowhere");
    checkRun();
    upgradeRun("7");
    const QString logs = m_fixture->allLogs();
    QVERIFY(logs.contains("upgrade runner fallback upgrade package complete, result:0"));
    QVERIFY(logs.contains("upgrade runner fallback full package complete, result:0"));
    QVERIFY(endWithTheMainButton());
    QVERIFY(m_fixture->waitForLog("main runner run complete, ret:0", 60000));
    QVERIFY(m_fixture->allLogs().contains("upgrade runner manual page not opened, not a web address:file:///nowhere"));

    QCOMPARE(treeSnapshot(m_fixture->productDir()), treeSnapshot(m_oldTree));
    HistoryConfig history;
    history.load(m_fixture->dataDir() + "/tcupdate_history_student.ini");
    QCOMPARE(history.lastUpgradeStatus(), 7);
    QVERIFY(!QFileInfo::exists(m_fixture->backupDir()));
}

void TestTcupdateUpgrade::killedUpgradeIsRepairedAtTheNextStart_data()
{
    QTest::addColumn<QString>("killAt");
    QTest::newRow("during the patch") << "patch";
    QTest::newRow("while the new files are copied") << "copy";
}

void TestTcupdateUpgrade::killedUpgradeIsRepairedAtTheNextStart()
{
    QFETCH(QString, killAt);
    // A patcher that takes its time (or writes a large new version), in
    // place of the real one, so that the updater can be killed in the middle.
    QVERIFY(QFile::remove(m_fixture->productDir() + "/hpatchz"));
    QVERIFY(QFile::copy(QStringLiteral(FAKE_PATCHER), m_fixture->productDir() + "/hpatchz"));
    preparePackages(false, "https://orbi.example/download");
    for (int i = 0; i < 3000; ++i)
        QVERIFY(writeTestFile(m_newTree + QStringLiteral("/data/part%1/file%2.dat").arg(i % 30).arg(i),
                              QByteArray(2048, char('a' + i % 26))));
    const QString patched = m_fixture->root() + "/patched";
    checkRun();

    QProcessEnvironment environment = m_fixture->environment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DISPLAY", m_screen.display());
    const QString patcherPid = m_fixture->root() + "/patcher.pid";
    environment.insert("ORBI_FAKE_PATCHER",
                       killAt == "patch" ? "pid=" + patcherPid + ";record=" + patched + ";delay=60000;exit=1"
                                         : "copy=" + m_newTree + ";record=" + patched + ";exit=0");
    if (killAt == "copy") {
        // Halfway through the new files, the copying process stops itself.
        environment.insert("LD_PRELOAD", QStringLiteral(STOP_IN_FOLDER));
        environment.insert("ORBI_STOP_IN_FOLDER", m_fixture->productDir());
        environment.insert("ORBI_STOP_AT", "1500");
    }
    QProcess upgrade;
    upgrade.setProcessEnvironment(environment);
    upgrade.start(
        m_fixture->updater(),
        m_fixture->arguments({{"action", "upgrade"},
                              {"updateUrl", UpdaterFixture::base64(m_services->httpUrl() + "/files/update.json")},
                              {"masterLocalServer", UpdaterFixture::base64(m_client->name())}}));
    QVERIFY(upgrade.waitForFinished(60000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(patched), 120000);

    // The copy in the backup folder, which started the patcher.
    const qint64 copyPid = runningProgram(m_fixture->backupDir() + "/tcupdate");
    const ProcessWatch copy(copyPid);
    QVERIFY(copy.isValid());
    if (killAt == "copy")
        QTRY_VERIFY_WITH_TIMEOUT(processState(copyPid) == 'T', 120000);
    QVERIFY(copy.kill());
    QTRY_VERIFY_WITH_TIMEOUT(copy.hasEnded(), 30000);
    // A killed run leaves the name of its local server behind: the next run
    // must not take it for an upgrade still running.
    QVERIFY(QFileInfo::exists(m_fixture->root() + "/tmp/" + app::MainApplication::instanceServerName("upgrade")));
    if (killAt == "patch") {
        // The patcher, left without its updater, goes too.
        ::kill(pid_t(readTestFile(patcherPid).toLongLong()), SIGKILL);
        QCOMPARE(treeSnapshot(m_fixture->productDir()), treeSnapshot(m_oldTree));
    } else {
        QVERIFY(treeSnapshot(m_fixture->productDir()) != treeSnapshot(m_oldTree));
    }
    QVERIFY(QFileInfo::exists(m_fixture->backupDir() + ".complete"));
    QVERIFY(QFileInfo::exists(m_fixture->backupDir() + ".inuse"));
    QCOMPARE(treeSnapshot(m_fixture->backupDir()), treeSnapshot(m_oldTree));

    // The next run, a check, puts the old version back before anything
    // else. Killed in the middle of the copy, the product folder may have
    // lost the updater (made sure of here): the run then starts from the
    // backup's.
    QString updater = m_fixture->updater();
    if (killAt == "copy") {
        QFile::remove(m_fixture->updater());
        updater = m_fixture->backupDir() + "/tcupdate";
    }
    QCOMPARE(m_fixture->run(m_fixture->arguments(
                                {{"mode", "manual"},
                                 {"updateUrl", UpdaterFixture::base64(m_services->httpUrl() + "/files/update.json")},
                                 {"masterLocalServer", UpdaterFixture::base64(m_client->name())}}),
                            60000, updater),
             255);
    const QString logs = m_fixture->allLogs();
    const QRegularExpression restored("product folder restored from the backup in (\\d+) ms");
    QVERIFY2(logs.contains(restored), qPrintable(logs));
    qInfo("repair took %s ms", qPrintable(restored.match(logs).captured(1)));
    QCOMPARE(treeSnapshot(m_fixture->productDir()), treeSnapshot(m_oldTree));
    QVERIFY(!QFileInfo::exists(m_fixture->backupDir() + ".inuse"));
    // The check went on as usual with the old version, and the old client starts.
    QTRY_VERIFY2_WITH_TIMEOUT(m_client->received().size() == 2, qPrintable(m_fixture->logs().last()), 10000);
    QVERIFY(m_client->received().last().contains("\"needUpdate\":true"));
    QProcess client;
    QProcessEnvironment clientEnvironment = m_fixture->environment();
    clientEnvironment.insert("ORBI_STANDIN_OUT", m_fixture->root() + "/started-version");
    client.setProcessEnvironment(clientEnvironment);
    client.start(m_fixture->productProgram(), QStringList());
    QVERIFY(client.waitForFinished(30000));
    QCOMPARE(client.exitCode(), 0);
    QCOMPARE(readTestFile(m_fixture->root() + "/started-version"), QByteArray("1.3.0"));
}

void TestTcupdateUpgrade::twoUpgradesStartedTogether_data()
{
    // Where the first upgrade is held while the second starts.
    QTest::addColumn<QString>("holdAt");
    QTest::newRow("while it copies the product to the backup") << "backup";
    QTest::newRow("after it handed over, before its copy took over") << "handover";
}

void TestTcupdateUpgrade::twoUpgradesStartedTogether()
{
    QFETCH(QString, holdAt);
    for (int i = 0; i < 200; ++i)
        QVERIFY(
            writeTestFile(m_fixture->productDir() + QStringLiteral("/data/file%1.dat").arg(i), QByteArray(2048, 'a')));
    preparePackages(false, "https://orbi.example/download");
    checkRun();

    QProcessEnvironment environment = m_fixture->environment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DISPLAY", m_screen.display());
    const QStringList arguments
        = m_fixture->arguments({{"action", "upgrade"},
                                {"mode", "manual"},
                                {"updateUrl", UpdaterFixture::base64(m_services->httpUrl() + "/files/update.json")},
                                {"masterLocalServer", UpdaterFixture::base64(m_client->name())}});
    QProcessEnvironment held = environment;
    held.insert("LD_PRELOAD", QStringLiteral(STOP_IN_FOLDER));
    if (holdAt == "backup") {
        held.insert("ORBI_STOP_IN_FOLDER", m_fixture->backupDir());
        held.insert("ORBI_STOP_AT", "100");
    } else {
        // The copy stops as it goes for the upgrade lock, which the first has let go.
        held.insert("ORBI_STOP_AT_OPEN", m_fixture->root() + "/runtime/tcupdate-upgrade-");
        held.insert("ORBI_STOP_RUNNING_FROM", m_fixture->backupDir());
    }
    QProcess first;
    first.setProcessEnvironment(held);
    first.start(m_fixture->updater(), arguments);
    QVERIFY(first.waitForStarted(10000));
    qint64 heldPid = first.processId();
    // A held copy of the updater runs detached: it must not outlive a failure.
    bool resumed = false;
    const auto killHeld = qScopeGuard([&] {
        if (!resumed && heldPid > 0)
            ::kill(pid_t(heldPid), SIGKILL);
    });
    if (holdAt == "handover") {
        QVERIFY(first.waitForFinished(60000));
        QCOMPARE(first.exitCode(), 255);
        QTRY_VERIFY_WITH_TIMEOUT((heldPid = runningProgram(m_fixture->backupDir() + "/tcupdate")) > 0, 60000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(processState(heldPid) == 'T', 60000);

    // The second finds the installation taken and leaves it alone.
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(m_fixture->updater(), arguments);
    QVERIFY(second.waitForFinished(60000));
    QVERIFY2(second.exitCode() == app::MainApplication::kUpgradeBusyStatus,
             qPrintable(QStringLiteral("exit code %1\n%2").arg(second.exitCode()).arg(m_fixture->allLogs())));
    QVERIFY(m_fixture->allLogs().contains("another upgrade of this installation is running"));

    resumed = ::kill(pid_t(heldPid), SIGCONT) == 0;
    QVERIFY(resumed);
    if (holdAt == "backup") {
        QVERIFY(first.waitForFinished(60000));
        QCOMPARE(first.exitCode(), 255);
    }
    QVERIFY2(m_fixture->waitForLog("upgrade runner doloop complete, result:0", 120000),
             qPrintable(m_fixture->allLogs()));
    const QString logs = m_fixture->allLogs();
    QCOMPARE(logs.count("main application restart self for real upgrade"), 1);
    QCOMPARE(logs.count("upgrade runner showUpgradeProgress"), 1);
    QCOMPARE(treeSnapshot(m_fixture->backupDir()), treeSnapshot(m_oldTree));
    QVERIFY(endWithTheMainButton());
    QVERIFY(m_fixture->waitForLog("main runner run complete, ret:0", 60000));
    QCOMPARE(treeSnapshot(m_fixture->productDir()), treeSnapshot(m_newTree));
}

QTEST_GUILESS_MAIN(TestTcupdateUpgrade)
#include "tst_tcupdateupgrade.moc"
