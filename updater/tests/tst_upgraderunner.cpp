#include "app/historyconfig.h"
#include "app/productbackup.h"
#include "app/updateinfomanager.h"
#include "runner/upgraderunner.h"
#include "runner/urlopener.h"
#include "ui/upgradedialognew.h"

#include "fakeinstalledproducts.h"
#include "fakeprocesscontrol.h"
#include "patchpackage.h"
#include "testfiles.h"
#include "testhttpserver.h"
#include "updatedocument.h"

#include <QLabel>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace updatedocument;

namespace {

const QByteArray kUpgradeBody = "upgrade package bytes";
const QByteArray kFullBody = "full package bytes";

// The log lines of a run, to read its states from.
QMutex g_logMutex;
QStringList g_log;

void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&g_logMutex);
    g_log.append(message);
}

QStringList logLines()
{
    QMutexLocker lock(&g_logMutex);
    return g_log;
}

QList<int> statesOfTheRun()
{
    static const QRegularExpression pattern("^upgrade runner doloop, state:(\\d+),");
    QList<int> states;
    for (const QString &line : logLines()) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (match.hasMatch())
            states.append(match.captured(1).toInt());
    }
    return states;
}

class FakeUrlOpener : public runner::UrlOpener
{
public:
    QList<QUrl> opened;
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
};

QString scriptName(const QString &file)
{
    QString name = file;
    for (QChar &c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80))
            c = QLatin1Char('_');
    }
    return "ORBI_FAKE_PATCHER_" + name;
}

} // namespace

class TestUpgradeRunner : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void paths_data();
    void paths();
    void progress();
    void hostileNames_data();
    void hostileNames();
    void manualPage_data();
    void manualPage();
    void openClient();

private:
    void prepare(bool upgradeListed, const QString &productUrl = QStringLiteral("https://orbi.example/download"));
    // Starts the run and waits for the end of its state loop; its result.
    int runUntilFinished(int timeoutMs = 60000);
    QString dir(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<HistoryConfig> m_history;
    std::unique_ptr<app::UpdateInfoManager> m_manager;
    FakeProcessControl m_processes;
    FakeInstalledProducts m_installed;
    FakeUrlOpener m_opener;
    QThreadPool m_pool;
    runner::UpgradeRunner::Inputs m_inputs;
    std::shared_ptr<runner::UpgradeRunner> m_runner;
    int m_quits = 0;
    QStringList m_started;
};

void TestUpgradeRunner::initTestCase()
{
    m_pool.setMaxThreadCount(1);
}

void TestUpgradeRunner::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<TestHttpServer>();
    m_history = std::make_unique<HistoryConfig>();
    m_manager = std::make_unique<app::UpdateInfoManager>();
    m_processes = FakeProcessControl();
    m_installed = FakeInstalledProducts();
    m_opener.opened.clear();
    m_quits = 0;
    m_started.clear();
    {
        QMutexLocker lock(&g_logMutex);
        g_log.clear();
    }
    qInstallMessageHandler(recordMessage);

    // The installed product, its complete backup, and what the patch makes of it.
    QVERIFY(writeTestFile(dir("product/OrbiClient"), "client 1.3.0"));
    QVERIFY(writeTestFile(dir("product/lib/core.so"), "core 1.3.0"));
    QVERIFY(QDir().mkpath(dir("data")));
    QVERIFY(app::ProductBackup(dir("product"), dir("data/product_backup")).create());
    QVERIFY(writeTestFile(dir("newtree/OrbiClient"), "client 1.4.0"));
    QVERIFY(writeTestFile(dir("newtree/lib/core.so"), "core 1.4.0"));
    qputenv("ORBI_FAKE_PATCHER", ("copy=" + dir("newtree") + ";exit=0").toUtf8());
}

void TestUpgradeRunner::cleanup()
{
    if (m_runner && m_runner->dialog())
        m_runner->dialog()->hide();
    m_runner.reset();
    m_pool.waitForDone();
    qInstallMessageHandler(nullptr);
    qunsetenv("ORBI_FAKE_PATCHER");
    qunsetenv(qPrintable(scriptName("pkg_upgrade_1.4.0.zip")));
    qunsetenv(qPrintable(scriptName("pkg_full_1.4.0.zip")));
}

void TestUpgradeRunner::prepare(bool upgradeListed, const QString &productUrl)
{
    Package full = fullPackage(m_server->url("/pkg_full_1.4.0.zip").toString());
    full.sha256 = QString::fromLatin1(patch::sha256Hex(kFullBody));
    Package upgrade;
    upgrade.url = m_server->url("/pkg_upgrade_1.4.0.zip").toString();
    upgrade.versionRequired = "1.3.0";
    upgrade.sha256 = QString::fromLatin1(patch::sha256Hex(kUpgradeBody));
    QJsonObject document = make("1.4.0", full, upgradeListed ? QList<Package> {upgrade} : QList<Package>());
    document = edit(document, {"config", "product_url"}, productUrl);
    QVERIFY(writeTestFile(dir("data/update_student.json"), text(document)));
    m_server->setReply("/pkg_upgrade_1.4.0.zip", TestHttpServer::Reply::withBody("application/zip", kUpgradeBody));
    m_server->setReply("/pkg_full_1.4.0.zip", TestHttpServer::Reply::withBody("application/zip", kFullBody));

    m_history->load(dir("data/tcupdate_history_student.ini"));
    m_manager->setInstalledVersion("1.3.0");
    m_inputs = runner::UpgradeRunner::Inputs();
    m_inputs.role = "student";
    m_inputs.exeName = "OrbiClient";
    m_inputs.exePath = dir("product/OrbiClient");
    m_inputs.productDir = dir("product");
    m_inputs.backupDir = dir("data/product_backup");
    m_inputs.dataDir = dir("data");
    m_inputs.productVersion = "1.3.0";
    m_inputs.needKilledProcesses = QStringList {" recorder ", "helper"};
    m_inputs.history = m_history.get();
    m_inputs.updateInfoManager = m_manager.get();
    m_inputs.pool = &m_pool;
    m_inputs.processControl = &m_processes;
    m_inputs.installedProducts = &m_installed;
    m_inputs.urlOpener = &m_opener;
    m_inputs.downloadOptions.allowPlainHttp = true;
    m_inputs.patcherPath = QStringLiteral(FAKE_PATCHER);
    m_inputs.startClient = [this](const QString &program) {
        m_started.append(program);
        return true;
    };
    m_inputs.quit = [this] {
        ++m_quits;
    };
}

int TestUpgradeRunner::runUntilFinished(int timeoutMs)
{
    m_runner = std::make_shared<runner::UpgradeRunner>(m_inputs);
    if (!m_runner->initialize())
        return -1;
    QSignalSpy finished(m_runner.get(), &runner::UpgradeRunner::upgradeFinished);
    m_runner->begin();
    if (finished.isEmpty() && !finished.wait(timeoutMs))
        return -2;
    return finished.first().first().toInt();
}

void TestUpgradeRunner::paths_data()
{
    QTest::addColumn<bool>("upgradeListed");
    QTest::addColumn<QString>("setup"); // what goes wrong, and when the user acts
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("page"); // the window's state afterwards
    using L = QList<int>;
    QTest::newRow("upgrade package applies") << true << "" << L {1, 2, 5, 6} << 0 << 5;
    QTest::newRow("no upgrade package") << false << "" << L {3, 4, 7, 8} << 0 << 5;
    QTest::newRow("upgrade package download fails") << true << "upgrade 404" << L {1, 2, 3, 4, 7, 8} << 0 << 5;
    QTest::newRow("upgrade package fails to apply")
        << true << "upgrade patch fails" << L {1, 2, 5, 6, 9, 10, 3, 4, 7, 8} << 0 << 5;
    QTest::newRow("full package fails to apply") << false << "full patch fails" << L {3, 4, 7, 8, 11, 12} << 7 << 4;
    QTest::newRow("full package fails, backup incomplete")
        << false << "full patch fails;backup incomplete" << L {3, 4, 7, 8, 11, 12} << 9 << 4;
    QTest::newRow("full package download fails") << false << "full 404" << L {3, 4} << 4 << 4;
    QTest::newRow("cancel during a download") << false << "full silent;cancel at download" << L {3, 4} << 3 << 7;
    QTest::newRow("cancel during a patch")
        << true << "upgrade patch slow;cancel at patch" << L {1, 2, 5, 6, 9, 10} << 3 << 7;
    QTest::newRow("cancel during a restore")
        << false << "full patch fails;restore slow;cancel at restore" << L {3, 4, 7, 8, 11, 12} << 3 << 7;
    QTest::newRow("cancel, then the restore fails")
        << false << "full patch fails;restore slow;backup incomplete;cancel at restore" << L {3, 4, 7, 8, 11, 12} << 8
        << 6;
    QTest::newRow("window closed during a patch")
        << true << "upgrade patch slow;close at patch" << L {1, 2, 5, 6, 9, 10} << 11 << 3;
    QTest::newRow("upgrade package with a wrong digest") << true << "upgrade digest" << L {1, 2, 3, 4, 7, 8} << 0 << 5;
    QTest::newRow("full package with a wrong digest") << false << "full digest" << L {3, 4} << 4 << 4;
}

void TestUpgradeRunner::paths()
{
    QFETCH(bool, upgradeListed);
    QFETCH(QString, setup);
    QFETCH(QList<int>, states);
    QFETCH(int, result);
    QFETCH(int, page);
    prepare(upgradeListed);
    const QStringList steps = setup.split(';', Qt::SkipEmptyParts);
    auto has = [&](const char *step) {
        return steps.contains(QLatin1String(step));
    };
    if (has("upgrade 404"))
        m_server->setReply("/pkg_upgrade_1.4.0.zip", TestHttpServer::Reply::text(404, "gone"));
    if (has("full 404"))
        m_server->setReply("/pkg_full_1.4.0.zip", TestHttpServer::Reply::text(404, "gone"));
    if (has("full silent"))
        m_server->setReply("/pkg_full_1.4.0.zip", TestHttpServer::Reply::noAnswer());
    if (has("upgrade digest"))
        m_server->setReply("/pkg_upgrade_1.4.0.zip", TestHttpServer::Reply::withBody("application/zip", "tampered"));
    if (has("full digest"))
        m_server->setReply("/pkg_full_1.4.0.zip", TestHttpServer::Reply::withBody("application/zip", "tampered"));
    if (has("upgrade patch fails"))
        qputenv(qPrintable(scriptName("pkg_upgrade_1.4.0.zip")), "write=OrbiClient:half;exit=1");
    if (has("upgrade patch slow"))
        qputenv(qPrintable(scriptName("pkg_upgrade_1.4.0.zip")),
                ("delay=1500;copy=" + dir("newtree") + ";exit=0").toUtf8());
    if (has("full patch fails"))
        qputenv(qPrintable(scriptName("pkg_full_1.4.0.zip")), "exit=3");
    if (has("backup incomplete"))
        QVERIFY(QFile::remove(dir("data/product_backup.complete")));
    std::atomic<bool> restoring {false};
    if (has("restore slow")) {
        m_inputs.restore = [&restoring](const QString &product, const QString &backup) {
            restoring = true;
            QThread::msleep(1000);
            return runner::UpgradeRunner::restoreFromBackup(product, backup);
        };
    }

    m_runner = std::make_shared<runner::UpgradeRunner>(m_inputs);
    QVERIFY(m_runner->initialize());
    QSignalSpy finished(m_runner.get(), &runner::UpgradeRunner::upgradeFinished);
    QSignalSpy requested(m_server.get(), &TestHttpServer::requestReceived);
    m_runner->begin();
    auto act = [&] {
        if (has("cancel at download") || has("cancel at patch") || has("cancel at restore"))
            m_runner->dialog()->findChild<QPushButton *>("btnUpdate")->click();
        else
            m_runner->dialog()->close();
    };
    if (has("cancel at download")) {
        QVERIFY(requested.count() > 0 || requested.wait(30000));
        act();
    } else if (has("cancel at patch") || has("close at patch")) {
        QTRY_VERIFY_WITH_TIMEOUT(logLines().contains("upgrader process started"), 30000);
        act();
    } else if (has("cancel at restore")) {
        QTRY_VERIFY_WITH_TIMEOUT(restoring.load(), 30000);
        act();
    }
    QVERIFY(!finished.isEmpty() || finished.wait(60000));

    QCOMPARE(finished.first().first().toInt(), result);
    QCOMPARE(statesOfTheRun(), states);
    QCOMPARE(m_runner->dialog()->state(), page);
    HistoryConfig history;
    history.load(dir("data/tcupdate_history_student.ini"));
    QCOMPARE(history.lastUpgradeStatus(), result);
    QCOMPARE(history.cancelled(), has("cancel at download") || has("cancel at patch") || has("cancel at restore"));
    QCOMPARE(m_installed.products.value("OrbiClient_Student").displayVersion,
             result == 0 ? QStringLiteral("1.4.0") : QString());
    QCOMPARE(m_quits, result == 11 ? 1 : 0);
    // The client by its path, so that another installation's client goes on.
    QCOMPARE(m_processes.killedPaths, QStringList {dir("product/OrbiClient")});
    QCOMPARE(m_processes.killed, (QStringList {"recorder", "helper"}));
    if (states.mid(0, 3) == QList<int> {1, 2, 3})
        QVERIFY(logLines().contains(QStringLiteral("upgrade runner downloadupgrade package complete, result:4")));

    // The product folder is the new version after a success and the old one after a restore.
    const QByteArray client = readTestFile(dir("product/OrbiClient"));
    QCOMPARE(client, QByteArray(result == 0 ? "client 1.4.0" : (result == 9 || result == 8) ? client : "client 1.3.0"));
    // The backup goes only with a whole product folder; otherwise it stays, marked in use.
    m_runner->postUpgrade();
    const bool kept = result == 8 || result == 9;
    QCOMPARE(QFileInfo::exists(dir("data/product_backup")), kept);
    QCOMPARE(app::ProductBackup(dir("product"), dir("data/product_backup")).isInUse(), kept);
    QVERIFY(!QFileInfo::exists(m_runner->packagesDir()));
}

void TestUpgradeRunner::progress()
{
    prepare(false);
    m_runner = std::make_shared<runner::UpgradeRunner>(m_inputs);
    QVERIFY(m_runner->initialize());
    m_runner->showUpgradeProgress();
    auto *bar = m_runner->dialog()->findChild<QProgressBar *>("barPercent");
    auto *label = m_runner->dialog()->findChild<QLabel *>("lbPercent");
    m_runner->onDownloadProgress(30, 60);
    QCOMPARE(bar->value(), 30);
    m_runner->onDownloadProgress(50, -1);
    m_runner->onDownloadProgress(50, 0);
    QCOMPARE(bar->value(), 30);
    m_runner->onUpgradeProgress(200, 1000);
    QCOMPARE(bar->value(), 68);
    m_runner->onUpgradeProgress(1000, 1000);
    QCOMPARE(bar->value(), 99);
    QCOMPARE(label->text(), QStringLiteral("99%"));
    // After a fall to the full package the bar does not go back.
    m_runner->onDownloadProgress(24, 60);
    QCOMPARE(bar->value(), 99);
}

void TestUpgradeRunner::hostileNames_data()
{
    QTest::addColumn<QString>("urlPath");
    QTest::addColumn<QString>("file"); // in the packages folder
    QTest::newRow("plain name") << "/files/pkg_full_1.4.0.zip"
                                << "pkg_full_1.4.0.zip";
    // A decoded separator splits: the last segment stays in the packages folder.
    QTest::newRow("encoded parent and separator") << "/files/..%2Fupdate_student.json"
                                                  << "update_student.json";
    QTest::newRow("encoded dots") << "/files/%2E%2E"
                                  << "full.pkg";
    QTest::newRow("no name") << "/files/"
                             << "full.pkg";
    QTest::newRow("no suffix") << "/files/package"
                               << "full.pkg";
    QTest::newRow("hidden without suffix") << "/files/.pkg"
                                           << "full.pkg";
    QTest::newRow("the backup folder's name") << "/files/product_backup.zip"
                                              << "product_backup.zip";
    QTest::newRow("encoded space") << "/files/full%20package.zip"
                                   << "full package.zip";
}

void TestUpgradeRunner::hostileNames()
{
    QFETCH(QString, urlPath);
    QFETCH(QString, file);
    prepare(false);
    m_server->setReply(QUrl::fromPercentEncoding(urlPath.toLatin1()),
                       TestHttpServer::Reply::withBody("application/zip", kFullBody));
    const QString url = m_server->baseUrl() + urlPath;
    QJsonObject document = edit(make("1.4.0", fullPackage(url)), {"config", "package", "full_package", "sha256"},
                                QString::fromLatin1(patch::sha256Hex(kFullBody)));
    QVERIFY(writeTestFile(dir("data/update_student.json"), text(document)));
    const QByteArray saved = readTestFile(dir("data/update_student.json"));
    // Whether the server finds it or not, the name stays in the packages folder.
    QVERIFY(runUntilFinished() >= 0);
    QCOMPARE(m_runner->fullPackagePath(), m_runner->packagesDir() + "/" + file);
    // The saved document and the backup were never touched by the download.
    QCOMPARE(readTestFile(dir("data/update_student.json")), saved);
    QVERIFY(QFileInfo(dir("data/product_backup/OrbiClient")).isFile());
}

void TestUpgradeRunner::manualPage_data()
{
    QTest::addColumn<QString>("productUrl");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://orbi.example/download" << true;
    QTest::newRow("http") << "http://orbi.example/download" << true;
    QTest::newRow("a file") << "file:///etc/passwd" << false;
    QTest::newRow("a program") << "/usr/bin/xterm" << false;
}

void TestUpgradeRunner::manualPage()
{
    QFETCH(QString, productUrl);
    QFETCH(bool, opened);
    prepare(false, productUrl);
    m_server->setReply("/pkg_full_1.4.0.zip", TestHttpServer::Reply::text(404, "gone"));
    QCOMPARE(runUntilFinished(), 4);
    m_runner->dialog()->findChild<QPushButton *>("btnUpdate")->click();
    QCOMPARE(m_opener.opened.size(), opened ? 1 : 0);
    // The program ends either way.
    QCOMPARE(m_quits, 1);
}

void TestUpgradeRunner::openClient()
{
    prepare(true);
    int released = 0;
    m_inputs.releaseGuards = [&released] {
        ++released;
    };
    QCOMPARE(runUntilFinished(), 0);
    QCOMPARE(released, 1); // at the end of the state loop
    m_runner->dialog()->findChild<QPushButton *>("btnUpdate")->click();
    QCOMPARE(released, 2);
    QCOMPARE(m_started, QStringList {dir("product/OrbiClient")});
    QCOMPARE(m_quits, 1);
    QVERIFY(logLines().contains("upgrade runner on open master"));

    // A second instance knocking brings the window forward.
    m_runner->onActiveDialog();
    QVERIFY(logLines().contains("another process try to run. active this."));
}

QTEST_MAIN(TestUpgradeRunner)
#include "tst_upgraderunner.moc"
