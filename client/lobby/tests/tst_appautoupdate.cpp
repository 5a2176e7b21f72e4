#include "appautoupdate.h"
#include "backgroundupdatepage.h"
#include "fakeprocesscontrol.h"
#include "fakesegmentprobe.h"
#include "notificationcenter.h"
#include "popupwarningwidget.h"
#include "servicetestkit.h"
#include "session/apppaths.h"
#include "session/settings.h"
#include "testdatahome.h"
#include "testfiles.h"
#include "testimages.h"
#include "updatecontroller.h"
#include "util/screenscale.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QStackedWidget>
#include <QThreadPool>
#include <QtTest>

namespace {

const QString kReleasePath = "/durazud/service_admin_platform/getLastestUpdate/2/2";
const QString kUpdaterDocument = "https://update.orbi.example/student/update.json";
const QByteArray kInstaller = QByteArray("installer bytes ") + QByteArray(200000, 'i');

template<typename T = QWidget> T *part(const AppAutoUpdate &page, const char *name)
{
    return page.findChild<T *>(QString::fromLatin1(name));
}

bool shown(const AppAutoUpdate &page, const char *name)
{
    return part(page, name)->isVisibleTo(const_cast<AppAutoUpdate *>(&page));
}

// The page's state as the user sees it.
QString state(const AppAutoUpdate &page)
{
    if (part<QStackedWidget>(page, "stackedWidget")->currentWidget() == part(page, "page_check")) {
        if (shown(page, "wgtChecking"))
            return "checking";
        if (shown(page, "btnRetryCheck"))
            return "check failed";
        if (shown(page, "btnLatest"))
            return "up to date";
        return shown(page, "btnCheck") ? "ready" : "?";
    }
    if (part<QStackedWidget>(page, "stackedWidget_update")->currentWidget() == part(page, "page_updateTips"))
        return "offer";
    if (shown(page, "btnRetryUpdate"))
        return "download failed";
    return part<QPushButton>(page, "btnInstall")->isEnabled() ? "downloaded" : "downloading";
}

QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The process's worker threads held busy for as long as this lives.
class BusyWorkers
{
public:
    BusyWorkers()
        : m_workerCount(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([this] { m_release.acquire(); });
    }
    ~BusyWorkers()
    {
        m_release.release();
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(m_workerCount);
    }

private:
    const int m_workerCount;
    QSemaphore m_release;
};

} // namespace

// The update page against the lesson services' "getLastestUpdate" and the
// files they serve, with the updater played by a stand-in program.
class TestAppAutoUpdate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void directRoute_data();
    void directRoute();
    void updaterRoute_data();
    void updaterRoute();
    void backgroundPageShowsOnlyAnOffer_data();
    void backgroundPageShowsOnlyAnOffer();
    void upgradeHandsOverAndQuits();
    void failedUpgradeStartOffersManualDownload();
    void failurePopup_data();
    void failurePopup();
    void progress_data();
    void progress();
    void installerDownload_data();
    void installerDownload();
    void installerIsHashedOffThePage();
    void ignoreAbortsTheDownload();
    void installerNamedAsAProgramFileLeavesItAlone_data();
    void installerNamedAsAProgramFileLeavesItAlone();
    void oldInstallersRemoved();
    void screenshots();

private:
    std::unique_ptr<AppAutoUpdate> makePage(bool autoCheck, QWidget *parent = nullptr);
    AppAutoUpdate::Environment pageEnvironment();
    void answer(const QString &json) { m_services->setLatestUpdate(QJsonDocument::fromJson(json.toUtf8()).object()); }
    void replyAsUpdater(bool needUpdate, bool force, const QString &notes);
    QJsonObject standInOptions();
    // Checks and waits until the page leaves its checking state.
    QString checkedState(AppAutoUpdate &page);
    QString offerAnswer(const QString &md5, const QString &fileName = "OrbiPack1.3.1.exe") const;

    TestDataHome m_home;
    std::unique_ptr<LessonServices> m_services;
    std::unique_ptr<UpdateController> m_controller;
    FakeProcessControl *m_controllerProcesses = nullptr;
    FakeProcessControl m_pageProcesses;
    int m_quits = 0;
    QList<QUrl> m_opened;
};

void TestAppAutoUpdate::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The page as designed, on a screen 1440 pixels wide.
    setScreenMetrics(ScreenMetrics {0, 1440, 900, 111, 111});
    QString error;
    m_services = startForClient(m_home.filePath("services"), &error);
    QVERIFY2(m_services, qPrintable(error));
    QVERIFY(writeTestFile(m_home.filePath("services/files/OrbiPack1.3.1.exe"), kInstaller));
    QVERIFY(QFile::link(UPDATER_STANDIN, appDir() + "/tcupdate"));
    writeSetting(appSettingsFile(), "update", "clientDownloadUrl", "https://www.orbi.example/download");
    auto processes = std::make_unique<FakeProcessControl>();
    m_controllerProcesses = processes.get();
    m_controller = std::make_unique<UpdateController>(std::make_unique<FakeSegmentProbe>(), std::move(processes),
                                                      m_home.filePath("reply"));
}

void TestAppAutoUpdate::init()
{
    m_pageProcesses = FakeProcessControl();
    m_controllerProcesses->started.clear();
    m_controllerProcesses->runResult = true;
    m_quits = 0;
    m_opened.clear();
    qputenv("STANDIN_OPTIONS", m_home.filePath("options.json").toLocal8Bit());
    QFile::remove(m_home.filePath("options.json"));
    qunsetenv("STANDIN_REPLY");
    writeSetting(userSettingsFile(), "Service", "allowPlainHttp", 1);
}

void TestAppAutoUpdate::cleanup()
{
    answer("{}");
}

void TestAppAutoUpdate::cleanupTestCase()
{
    m_controller.reset();
    m_services.reset();
}

std::unique_ptr<AppAutoUpdate> TestAppAutoUpdate::makePage(bool autoCheck, QWidget *parent)
{
    return std::make_unique<AppAutoUpdate>(parent, autoCheck, pageEnvironment());
}

AppAutoUpdate::Environment TestAppAutoUpdate::pageEnvironment()
{
    AppAutoUpdate::Environment environment;
    environment.controller = m_controller.get();
    environment.processControl = &m_pageProcesses;
    environment.quit = [this] {
        ++m_quits;
    };
    environment.openUrl = [this](const QUrl &url) {
        m_opened << url;
        return true;
    };
    environment.programPath = appDir() + "/OrbiPack1.0.0.exe";
    return environment;
}

void TestAppAutoUpdate::replyAsUpdater(bool needUpdate, bool force, const QString &notes)
{
    const QJsonObject result {{"needUpdate", needUpdate},
                              {"isForceUpdate", force},
                              {"isManual", true},
                              {"targetVersion", "1.3.1"},
                              {"updateInfoContent", QString::fromLatin1(notes.toUtf8().toBase64())}};
    qputenv("STANDIN_REPLY", QJsonDocument(result).toJson(QJsonDocument::Compact));
}

QJsonObject TestAppAutoUpdate::standInOptions()
{
    QFile file(m_home.filePath("options.json"));
    QDeadlineTimer deadline(20000);
    while (!file.exists() && !deadline.hasExpired())
        QTest::qWait(20);
    QTest::qWait(100);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

QString TestAppAutoUpdate::checkedState(AppAutoUpdate &page)
{
    if (state(page) == "ready")
        part<QPushButton>(page, "btnCheck")->click();
    QDeadlineTimer deadline(20000);
    while (state(page) == "checking" && !deadline.hasExpired())
        QTest::qWait(20);
    return state(page);
}

QString TestAppAutoUpdate::offerAnswer(const QString &md5, const QString &fileName) const
{
    return QStringLiteral(R"({"version": "1.3.1", "update_notes": "one|two", "file_name": "%1", "md5": "%2",
                              "uri": "%3/files/OrbiPack1.3.1.exe"})")
        .arg(fileName, md5, m_services->httpUrl());
}

void TestAppAutoUpdate::directRoute_data()
{
    QTest::addColumn<QString>("release");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("ignoreShown");

    const QString offer = R"({"version": "%1", "file_name": "OrbiPack%1.exe", "uri": "https://d.example/s.exe"})";
    QTest::newRow("1.3.1 offered") << offer.arg("1.3.1") << "offer" << true;
    QTest::newRow("1.3.0 up to date") << offer.arg("1.3.0") << "up to date" << false;
    QTest::newRow("1.2.9 up to date") << offer.arg("1.2.9") << "up to date" << false;
    QTest::newRow("empty version up to date") << offer.arg("") << "up to date" << false;
    QTest::newRow("1.4 up to date, other part count") << offer.arg("1.4") << "up to date" << false;
    QTest::newRow("forced, no ignore")
        << R"({"version": "1.3.1", "force_update": true, "file_name": "s.exe", "uri": "https://d.example/s"})"
        << "offer" << false;
    QTest::newRow("installer name with a folder refused")
        << R"({"version": "1.3.1", "file_name": "../s.exe", "uri": "https://d.example/s"})"
        << "check failed" << false;
    QTest::newRow("answer without version") << R"({"file_name": "s.exe"})"
                                            << "check failed" << false;
}

void TestAppAutoUpdate::directRoute()
{
    QFETCH(QString, release);
    QFETCH(QString, state);
    QFETCH(bool, ignoreShown);
    answer(release);
    const auto page = makePage(false);
    QSignalSpy offers(page.get(), &AppAutoUpdate::sigGetNewVersion);
    QCOMPARE(checkedState(*page), state);
    QCOMPARE(offers.count(), state == "offer" ? 1 : 0);
    if (state == "offer")
        QCOMPARE(shown(*page, "btnIgnore"), ignoreShown);
    QVERIFY(m_controllerProcesses->started.isEmpty());
    QVERIFY(!QFileInfo::exists(m_home.filePath("options.json")));
}

void TestAppAutoUpdate::updaterRoute_data()
{
    QTest::addColumn<bool>("autoCheck");
    QTest::addColumn<bool>("needUpdate");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("mode");

    QTest::newRow("user's page, offered") << false << true << false << "offer"
                                          << "manual";
    QTest::newRow("background page, forced") << true << true << true << "offer"
                                             << "auto";
    QTest::newRow("user's page, nothing newer") << false << false << false << "up to date"
                                                << "manual";
}

void TestAppAutoUpdate::updaterRoute()
{
    QFETCH(bool, autoCheck);
    QFETCH(bool, needUpdate);
    QFETCH(bool, force);
    QFETCH(QString, state);
    QFETCH(QString, mode);
    // The direct route would offer 9.9.9 on its own; the updater decides here.
    answer(QStringLiteral(R"({"version": "9.9.9", "update_config": {"uri": "%1", "version": "1.3.1"}})")
               .arg(kUpdaterDocument));
    replyAsUpdater(needUpdate, force, "first\r\n\r\nthird");
    const auto page = makePage(autoCheck);
    QCOMPARE(checkedState(*page), state);
    const QJsonObject options = standInOptions();
    QCOMPARE(options.value("decoded").toObject().value("mode").toString(), mode);
    QCOMPARE(options.value("decoded").toObject().value("action").toString(), QString("checkUpdate"));
    QCOMPARE(options.value("decoded").toObject().value("updateUrl").toString(), kUpdaterDocument);
    // Only the user's page shows the checking animation.
    QCOMPARE(page->findChild<QMovie *>() != nullptr, !autoCheck);
    if (state == "offer") {
        QCOMPARE(shown(*page, "btnIgnore"), !force);
        const QString notes = part<QLabel>(*page, "lbUpdateTips")->text();
        QCOMPARE(notes.count("<p "), 3);
        QVERIFY(notes.contains(">first</span></p><p ") && notes.contains("\"></span></p><p "));
    }
}

void TestAppAutoUpdate::backgroundPageShowsOnlyAnOffer_data()
{
    QTest::addColumn<bool>("needUpdate");
    QTest::newRow("offered") << true;
    QTest::newRow("nothing newer") << false;
}

void TestAppAutoUpdate::backgroundPageShowsOnlyAnOffer()
{
    QFETCH(bool, needUpdate);
    answer(QStringLiteral(R"({"version": "1.3.1", "update_config": {"uri": "%1", "version": "1.3.1"}})")
               .arg(kUpdaterDocument));
    replyAsUpdater(needUpdate, false, "notes");
    QWidget window;
    window.resize(900, 700);
    window.show();
    AppAutoUpdate *page = BackgroundUpdatePage::attach(&window, pageEnvironment());
    QCOMPARE(BackgroundUpdatePage::attach(&window, pageEnvironment()), page);
    QVERIFY(page->isHidden());
    QCOMPARE(checkedState(*page), needUpdate ? QString("offer") : QString("up to date"));
    QCOMPARE(page->isVisible(), needUpdate);
    QCOMPARE(standInOptions().value("decoded").toObject().value("mode").toString(), QString("auto"));
    // The page covers the window, also after the window changes size.
    window.resize(1000, 760);
    QCOMPARE(page->geometry(), window.rect());
}

void TestAppAutoUpdate::upgradeHandsOverAndQuits()
{
    answer(QStringLiteral(R"({"version": "1.3.1", "update_config": {"uri": "%1", "version": "1.3.1"}})")
               .arg(kUpdaterDocument));
    replyAsUpdater(true, false, "notes");
    const auto page = makePage(false);
    QCOMPARE(checkedState(*page), QString("offer"));
    part<QPushButton>(*page, "btnUpdate")->click();
    QCOMPARE(m_controllerProcesses->started.size(), 1);
    QCOMPARE(m_controllerProcesses->started.first().first, appDir() + "/tcupdate");
    QVERIFY(m_controllerProcesses->started.first().second.contains("--action=upgrade"));
    QCOMPARE(m_pageProcesses.killed, QStringList {"vqobs"});
    QCOMPARE(m_quits, 1);
}

void TestAppAutoUpdate::failedUpgradeStartOffersManualDownload()
{
    answer(QStringLiteral(R"({"version": "1.3.1", "update_config": {"uri": "%1", "version": "1.3.1"}})")
               .arg(kUpdaterDocument));
    replyAsUpdater(true, false, "notes");
    QWidget host;
    const auto page = makePage(false, &host);
    QCOMPARE(checkedState(*page), QString("offer"));
    // The updater is gone by the time the user presses the button.
    QVERIFY(QFile::rename(appDir() + "/tcupdate", appDir() + "/tcupdate.away"));
    part<QPushButton>(*page, "btnUpdate")->click();
    QVERIFY(QFile::rename(appDir() + "/tcupdate.away", appDir() + "/tcupdate"));
    QCOMPARE(m_quits, 0);
    const QList<PopupWarningWidget *> popups = host.findChildren<PopupWarningWidget *>();
    QCOMPARE(popups.size(), 1);
    popups.first()->findChild<QPushButton *>("btnOK")->click();
    QCOMPARE(m_opened, QList<QUrl> {QUrl("https://www.orbi.example/download")});
    QCOMPARE(m_pageProcesses.killed, QStringList {"vqobs"});
    QCOMPARE(m_quits, 1);
}

void TestAppAutoUpdate::failurePopup_data()
{
    QTest::addColumn<bool>("loadedFirst");
    QTest::addColumn<QString>("configVersion");
    QTest::addColumn<int>("failures"); // updater starts that fail
    QTest::addColumn<int>("popups");

    QTest::newRow("failure, then the page loads") << false << "1.3.1" << 1 << 1;
    QTest::newRow("page loaded, then the failure") << true << "1.3.1" << 1 << 1;
    QTest::newRow("configured version not newer") << true << "1.3.0" << 1 << 0;
    QTest::newRow("a second page's failure stacks nothing") << true << "1.3.1" << 2 << 1;
}

void TestAppAutoUpdate::failurePopup()
{
    QFETCH(bool, loadedFirst);
    QFETCH(QString, configVersion);
    QFETCH(int, failures);
    QFETCH(int, popups);
    answer(QStringLiteral(R"({"version": "1.3.1", "update_config": {"uri": "%1", "version": "%2"}})")
               .arg(kUpdaterDocument, configVersion));
    QVERIFY(QFile::rename(appDir() + "/tcupdate", appDir() + "/tcupdate.away"));
    QWidget host;
    NotificationCenter *hub = NotificationCenter::instance();
    // Each page in turn meets both events; the popup stays one in the process.
    std::vector<std::unique_ptr<AppAutoUpdate>> pages;
    for (int i = 0; i < failures; ++i) {
        pages.push_back(makePage(false, &host));
        if (loadedFirst)
            emit hub->signal_startPageLoadFinished(&host);
        QCOMPARE(host.findChildren<PopupWarningWidget *>().size(), i == 0 ? 0 : popups);
        QSignalSpy startFailed(hub, &NotificationCenter::signal_appcastError);
        part<QPushButton>(*pages.back(), "btnCheck")->click();
        QVERIFY(startFailed.wait(20000));
        // Without the updater's answer the page keeps checking.
        QCOMPARE(state(*pages.back()), QString("checking"));
        if (!loadedFirst) {
            QCOMPARE(host.findChildren<PopupWarningWidget *>().size(), i == 0 ? 0 : popups);
            emit hub->signal_startPageLoadFinished(&host);
        }
    }
    QVERIFY(QFile::rename(appDir() + "/tcupdate.away", appDir() + "/tcupdate"));
    QCOMPARE(host.findChildren<PopupWarningWidget *>().size(), popups);
}

void TestAppAutoUpdate::progress_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("text");

    QTest::newRow("no total") << qint64(10) << qint64(0) << 7 << "0%";
    QTest::newRow("unknown total") << qint64(10) << qint64(-1) << 7 << "0%";
    QTest::newRow("half") << qint64(50) << qint64(100) << 53 << "50%";
    QTest::newRow("a third, truncated") << qint64(1) << qint64(3) << 38 << "33%";
    QTest::newRow("all") << qint64(3000000000) << qint64(3000000000) << 100 << "100%";
}

void TestAppAutoUpdate::progress()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(int, bar);
    QFETCH(QString, text);
    const auto page = makePage(false);
    part<QProgressBar>(*page, "barPercent")->setValue(7);
    page->onDownloaderProgress(received, total);
    QCOMPARE(part<QProgressBar>(*page, "barPercent")->value(), bar);
    QCOMPARE(part<QLabel>(*page, "lbPercent")->text(), text);
}

void TestAppAutoUpdate::installerDownload_data()
{
    QTest::addColumn<QString>("md5");
    QTest::addColumn<bool>("plainHttp");
    QTest::addColumn<QString>("state");

    QTest::newRow("digest matches") << md5Of(kInstaller) << true << "downloaded";
    QTest::newRow("digest in capitals") << md5Of(kInstaller).toUpper() << true << "downloaded";
    QTest::newRow("digest differs") << md5Of("other") << true << "download failed";
    QTest::newRow("no digest") << "" << true << "download failed";
    QTest::newRow("plain http not allowed") << md5Of(kInstaller) << false << "download failed";
}

void TestAppAutoUpdate::installerDownload()
{
    QFETCH(QString, md5);
    QFETCH(bool, plainHttp);
    QFETCH(QString, state);
    answer(offerAnswer(md5));
    const auto page = makePage(false);
    QSignalSpy clicked(page.get(), &AppAutoUpdate::sigClickedUpdate);
    QCOMPARE(checkedState(*page), QString("offer"));
    writeSetting(userSettingsFile(), "Service", "allowPlainHttp", plainHttp ? 1 : 0);
    part<QPushButton>(*page, "btnUpdate")->click();
    QCOMPARE(clicked.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(::state(*page) != "downloading", 20000);
    QCOMPARE(::state(*page), state);
    const QString installer = installerDir() + "/OrbiPack1.3.1.exe";
    if (state == "downloaded") {
        QCOMPARE(readTestFile(installer), kInstaller);
        QCOMPARE(part<QLabel>(*page, "lbPercent")->text(), QString("100%"));
    } else {
        // Nothing is left that the install button could start.
        QVERIFY(!QFileInfo::exists(installer));
        QCOMPARE(part<QLabel>(*page, "lbPercent")->text(), QString("安装失败"));
        QVERIFY(!shown(*page, "btnInstall"));
    }
    if (!plainHttp) {
        // Once allowed, "重新下载" fetches it again.
        writeSetting(userSettingsFile(), "Service", "allowPlainHttp", 1);
        part<QPushButton>(*page, "btnRetryUpdate")->click();
        QTRY_COMPARE_WITH_TIMEOUT(::state(*page), QString("downloaded"), 20000);
        QCOMPARE(readTestFile(installer), kInstaller);
    }
    QFile::remove(installer);
}

// The page keeps running while the installer is hashed: with every worker
// busy the download ends and the page waits for the digest, not the other way round.
void TestAppAutoUpdate::installerIsHashedOffThePage()
{
    answer(offerAnswer(md5Of(kInstaller)));
    const auto page = makePage(false);
    QCOMPARE(checkedState(*page), QString("offer"));
    auto busy = std::make_unique<BusyWorkers>();
    part<QPushButton>(*page, "btnUpdate")->click();
    const QString installer = installerDir() + "/OrbiPack1.3.1.exe";
    QTRY_COMPARE_WITH_TIMEOUT(readTestFile(installer), kInstaller, 20000);
    QTest::qWait(200);
    QCOMPARE(::state(*page), QString("downloading"));
    busy.reset();
    QTRY_COMPARE_WITH_TIMEOUT(::state(*page), QString("downloaded"), 20000);
    QFile::remove(installer);
}

void TestAppAutoUpdate::ignoreAbortsTheDownload()
{
    answer(offerAnswer(md5Of(kInstaller)));
    m_services->queueReplies("/files/OrbiPack1.3.1.exe", {HttpReply::noAnswer()});
    QWidget host;
    const auto page = makePage(false, &host);
    host.show();
    page->show();
    QCOMPARE(checkedState(*page), QString("offer"));
    part<QPushButton>(*page, "btnUpdate")->click();
    QCOMPARE(state(*page), QString("downloading"));
    QTest::qWait(200);
    part<QPushButton>(*page, "btnIgnore")->click();
    QVERIFY(!page->isVisible());
    // The aborted transfer leaves no file, partial or whole.
    QTest::qWait(200);
    QCOMPARE(QDir(installerDir()).entryList({"OrbiPack1.3.1*"}, QDir::Files), QStringList());
}

void TestAppAutoUpdate::installerNamedAsAProgramFileLeavesItAlone_data()
{
    QTest::addColumn<QString>("md5");
    QTest::addColumn<QString>("state");
    QTest::newRow("digest matches") << md5Of(kInstaller) << "downloaded";
    QTest::newRow("digest differs") << md5Of("other") << "download failed";
}

// A name from the service that is also the name of one of the program's own
// files ("tcupdate", the updater) lands beside the other downloads; the
// program's file is neither replaced nor removed.
void TestAppAutoUpdate::installerNamedAsAProgramFileLeavesItAlone()
{
    QFETCH(QString, md5);
    QFETCH(QString, state);
    const QString updater = appDir() + "/tcupdate";
    const QString updaterTarget = QFileInfo(updater).symLinkTarget();
    const QStringList programFiles = QDir(appDir()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    answer(offerAnswer(md5, "tcupdate"));
    const auto page = makePage(false);
    QCOMPARE(checkedState(*page), QString("offer"));
    part<QPushButton>(*page, "btnUpdate")->click();
    QTRY_VERIFY_WITH_TIMEOUT(::state(*page) != "downloading", 20000);
    QCOMPARE(::state(*page), state);

    QCOMPARE(QFileInfo(updater).symLinkTarget(), updaterTarget);
    QCOMPARE(QDir(appDir()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), programFiles);
    QCOMPARE(QFileInfo::exists(installerDir() + "/tcupdate"), state == "downloaded");
    QFile::remove(installerDir() + "/tcupdate");
}

void TestAppAutoUpdate::oldInstallersRemoved()
{
    const QStringList names {"OrbiPack1.2.0.exe", "OrbiPack1.3.0.exe", "OrbiPackbeta.exe",
                             "OrbiPack1.3.1.exe", "OrbiPack1.0.0.exe", "Other1.0.0.exe"};
    for (const QString &name : names) {
        QVERIFY(writeTestFile(installerDir() + "/" + name, "x"));
        QVERIFY(writeTestFile(appDir() + "/" + name, "x"));
    }
    // OrbiPack1.0.0.exe plays the running program.
    AppAutoUpdate::Environment environment = pageEnvironment();
    environment.programPath = installerDir() + "/OrbiPack1.0.0.exe";
    const AppAutoUpdate page(nullptr, false, environment);
    QCOMPARE(QDir(installerDir()).entryList({"*.exe"}, QDir::Files),
             (QStringList {"OrbiPack1.0.0.exe", "OrbiPack1.3.1.exe", "Other1.0.0.exe"}));
    // The program's folder holds no download: nothing there is the page's to remove.
    QCOMPARE(QDir(appDir()).entryList({"*.exe"}, QDir::Files).size(), names.size());
    for (const QString &name : names) {
        QFile::remove(installerDir() + "/" + name);
        QFile::remove(appDir() + "/" + name);
    }
}

void TestAppAutoUpdate::screenshots()
{
    const QDir dir(QStringLiteral(SCREENSHOT_DIR));
    QVERIFY(QDir().mkpath(dir.path()));
    const auto save = [&dir](AppAutoUpdate &page, const QString &name) {
        const QImage image = page.grab().toImage();
        QVERIFY(imageHasContent(image));
        QVERIFY(image.save(dir.filePath("appautoupdate_" + name + ".png")));
    };
    answer(offerAnswer(md5Of("other")));
    m_services->queueReplies("/files/OrbiPack1.3.1.exe", {HttpReply::noAnswer()});
    const auto page = makePage(false);
    page->resize(848, 752);
    save(*page, "check");
    QCOMPARE(checkedState(*page), QString("offer"));
    save(*page, "offer");
    part<QPushButton>(*page, "btnUpdate")->click();
    page->onDownloaderProgress(40, 100);
    save(*page, "downloading");
    page->onDownloaderFinished(false, "connection reset");
    QCOMPARE(state(*page), QString("download failed"));
    save(*page, "failed");
}

QTEST_MAIN(TestAppAutoUpdate)
#include "tst_appautoupdate.moc"
