// The installed client updates itself as a user sees it: the real OrbiClient
// and the real tcupdate, copied into an install folder of the test's own, on
// the X server this test runs on. The lesson services offer the next
// version; the client's update page shows the offer, the user presses its
// button, the updater takes over, and on its last button the new client
// starts.
#include "app/historyconfig.h"
#include "app/productbackup.h"

#include "appautoupdate.h"
#include "lessonservices.h"
#include "orbiversion.h"
#include "packagemaker.h"
#include "patchpackage.h"
#include "signingkey.h"
#include "system/clientversion.h"
#include "testfiles.h"
#include "treesnapshot.h"
#include "updatedocument.h"

#include <QDirIterator>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

using namespace updatedocument;

class TestClientSelfUpdate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void clientUpdatesItself_data();
    void clientUpdatesItself();
    void clientStartPutsRightAnUnfinishedUpgrade();

private:
    QString product() const { return m_root->filePath("product"); }
    QString files() const { return m_root->filePath("services/files"); }
    QString clientDataDir() const { return m_root->filePath("data/TavroClient"); }
    QString updaterDataDir() const { return m_root->filePath("data/tcupdate"); }
    QString backupDir() const { return updaterDataDir() + "/product_backup"; }
    QProcessEnvironment environment() const;
    // Copies the built programs: the installed product at this version, and
    // the next version's tree beside it.
    void install();
    // Packages between the two trees and the signed document offering the
    // next version; with corrupt, the packages served differ from their digests.
    void publish(bool corrupt);
    std::unique_ptr<QProcess> startClient();
    // The logs of one program, the file a run finished last coming last.
    QString logs(bool updater);
    // A client's start removes the updater's log folder, a moment after the
    // updater wrote its last lines: each updater log is held open from when it
    // is first seen, so that its text outlives the folder.
    void holdUpdaterLogs();
    // Until the process ends, holding the updater's logs meanwhile.
    bool waitForFinished(QProcess &process, int timeoutMs);
    // Until the logs hold the text the given number of times.
    bool waitForLog(bool updater, const QString &text, int timeoutMs, int times = 1);
    bool xdotool(const QStringList &arguments, QByteArray *output = nullptr) const;
    // The id of a shown window of that exact name, once there is one; empty
    // when none showed within two minutes.
    QString visibleWindow(const QString &name) const;
    // Presses the update page's "update now" in the client's window.
    void pressUpdateButton();
    // Presses the main button of the updater's window.
    void pressUpdaterButton();
    // Ends every process that runs the installed client.
    void endInstalledClients();
    QString probeVersion() const;

    SigningKey m_key;
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<LessonServices> m_services;
    QString m_oldTree;
    QString m_newTree;
    std::map<QString, std::unique_ptr<QFile>> m_updaterLogs;
};

void TestClientSelfUpdate::initTestCase()
{
    QVERIFY(m_key.isValid());
    QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
}

void TestClientSelfUpdate::init()
{
    // A short name: the client's and the updater's local sockets live below it,
    // and a socket's whole path must stay within 107 bytes.
    m_root = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/csu-XXXXXX"));
    QVERIFY(m_root->isValid());
    for (const char *folder : {"tmp", "config", "services/files"})
        QVERIFY(QDir(m_root->path()).mkpath(folder));
    QFile::setPermissions(m_root->filePath("tmp"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    LessonServices::Options options;
    options.dataDir = m_root->filePath("services");
    m_services = std::make_unique<LessonServices>(options);
    QString error;
    QVERIFY2(m_services->startOnThread(&error), qPrintable(error));
    const QString settings = clientDataDir() + "/config/setting.ini";
    QVERIFY2(m_services->writeClientSettings(settings, &error), qPrintable(error));
    // The status channel stays off: this test is about the update.
    QSettings(settings, QSettings::IniFormat).setValue("WebSocket/start", 2);
    // A client uploads the logs of earlier runs and then removes them; these
    // uploads fail, so that the logs stay to be read here.
    HttpReply busy;
    busy.status = 503;
    m_services->queueReplies("/durazud/service_admin_platform/uploadLog",
                             QList<HttpReply>() << busy << busy << busy << busy << busy << busy);
}

void TestClientSelfUpdate::cleanup()
{
    endInstalledClients();
    m_services.reset();
    m_updaterLogs.clear();
    m_root.reset();
}

QProcessEnvironment TestClientSelfUpdate::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("XDG_DATA_HOME", m_root->filePath("data"));
    environment.insert("XDG_CONFIG_HOME", m_root->filePath("config"));
    environment.insert("XDG_RUNTIME_DIR", m_root->filePath("tmp"));
    environment.insert("TMPDIR", m_root->filePath("tmp"));
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_root->filePath("tmp/no-bus"));
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + m_root->filePath("tmp/no-bus"));
    environment.insert("QT_LOGGING_RULES", "*.debug=false");
    environment.insert("XDG_CACHE_HOME", m_root->filePath("cache"));
    // Chromium refuses to run as root inside its sandbox; only this test's
    // clients go without it.
    if (geteuid() == 0)
        environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return environment;
}

void TestClientSelfUpdate::install()
{
    QVERIFY(QDir().mkpath(product()));
    const QString built = QFileInfo(QStringLiteral(ORBI_CLIENT)).absolutePath();
    for (const char *name : {"OrbiClient", "tcupdate", "tcupdate.ini", "hpatchz"})
        QVERIFY2(QFile::copy(built + "/" + name, product() + "/" + name), name);
    // The installed lobby page: the window shows, and checks for updates, once it has loaded.
    QVERIFY(QDir().mkpath(product() + "/config"));
    QCOMPARE(QProcess::execute("cp", {"-a", built + "/config/dist", product() + "/config/dist"}), 0);
    // The publisher's key, and plain http for the services on this machine.
    QByteArray ini = readTestFile(product() + "/tcupdate.ini");
    QVERIFY(ini.contains("\nAllowPlainHttp=false\n") && ini.contains("\nPackagePublicKey=\n"));
    ini.replace("\nAllowPlainHttp=false\n", "\nAllowPlainHttp=true\n");
    ini.replace("\nPackagePublicKey=\n", "\nPackagePublicKey=" + m_key.publicKey().toBase64() + "\n");
    QVERIFY(writeTestFile(product() + "/tcupdate.ini", ini));

    m_oldTree = m_root->filePath("old");
    m_newTree = m_root->filePath("new");
    QCOMPARE(QProcess::execute("cp", {"-a", product(), m_oldTree}), 0);
    QCOMPARE(QProcess::execute("cp", {"-a", product(), m_newTree}), 0);
    for (const QString &program : {QStringLiteral(NEXT_CLIENT), QStringLiteral(NEXT_UPDATER)}) {
        const QString target = m_newTree + "/" + QFileInfo(program).fileName();
        QVERIFY(QFile::remove(target));
        QVERIFY(QFile::copy(program, target));
    }
}

void TestClientSelfUpdate::publish(bool corrupt)
{
    const QString next = QStringLiteral(NEXT_VERSION);
    const QString upgradeName = QStringLiteral("/orbi_%1_%2.pkg").arg(ORBI_PRODUCT_VERSION, next);
    const QString fullName = QStringLiteral("/orbi_%1_full.pkg").arg(next);
    QString error;
    QVERIFY2(patch::makePackage(m_oldTree, m_newTree, files() + upgradeName, &error), qPrintable(error));
    QVERIFY2(patch::makePackage(QString(), m_newTree, files() + fullName, &error), qPrintable(error));

    Package full = fullPackage(m_services->httpUrl() + "/files" + fullName);
    full.sha256 = QString::fromLatin1(patch::fileSha256Hex(files() + fullName));
    Package upgrade;
    upgrade.versionRequired = ORBI_PRODUCT_VERSION;
    upgrade.url = m_services->httpUrl() + "/files" + upgradeName;
    upgrade.sha256 = QString::fromLatin1(patch::fileSha256Hex(files() + upgradeName));
    if (corrupt) {
        // Damaged on the way: one byte of each package differs from what the document says.
        for (const QString &name : {upgradeName, fullName}) {
            QByteArray bytes = readTestFile(files() + name);
            bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x5a);
            QVERIFY(writeTestFile(files() + name, bytes));
        }
    }
    QJsonObject document = signPackages(make(next, full, {upgrade}), m_key, "OrbiClient");
    // A manual page that is no web page: on a failure the button only ends the updater.
    document = edit(document, {"config", "product_url"}, "file:///nowhere");
    QVERIFY(writeTestFile(files() + "/update.json", text(document)));

    m_services->setLatestUpdate(QJsonObject {
        {"version", next},
        {"update_notes", "faster lessons"},
        {"update_config", QJsonObject {{"uri", m_services->httpUrl() + "/files/update.json"}, {"version", next}}}});
}

std::unique_ptr<QProcess> TestClientSelfUpdate::startClient()
{
    auto client = std::make_unique<QProcess>();
    client->setProcessEnvironment(environment());
    client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client->start(product() + "/OrbiClient", QStringList());
    return client;
}

void TestClientSelfUpdate::holdUpdaterLogs()
{
    QDirIterator found(clientDataDir() + "/logs", {"tcupdate_*.log"}, QDir::Files, QDirIterator::Subdirectories);
    while (found.hasNext()) {
        const QString path = found.next();
        if (m_updaterLogs.count(path))
            continue;
        auto file = std::make_unique<QFile>(path);
        if (file->open(QIODevice::ReadOnly))
            m_updaterLogs.emplace(path, std::move(file));
    }
}

QString TestClientSelfUpdate::logs(bool updater)
{
    // Each file's text with the time it was last written, read through the
    // held file for the updater's logs.
    std::vector<std::tuple<QDateTime, QString, QByteArray>> texts;
    if (updater) {
        holdUpdaterLogs();
        for (const auto &[path, file] : m_updaterLogs) {
            struct stat status = {};
            ::fstat(file->handle(), &status);
            file->seek(0);
            texts.emplace_back(
                QDateTime::fromMSecsSinceEpoch(qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000),
                path, file->readAll());
        }
    } else {
        QDirIterator found(clientDataDir() + "/logs", {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
        while (found.hasNext()) {
            const QString path = found.next();
            if (!QFileInfo(path).fileName().startsWith("tcupdate_"))
                texts.emplace_back(QFileInfo(path).lastModified(), path, readTestFile(path));
        }
    }
    std::sort(texts.begin(), texts.end());
    QString text;
    for (const auto &entry : texts)
        text += QString::fromUtf8(std::get<2>(entry));
    return text;
}

bool TestClientSelfUpdate::waitForFinished(QProcess &process, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!process.waitForFinished(50)) {
        if (process.state() == QProcess::NotRunning)
            return true;
        if (deadline.hasExpired())
            return false;
        holdUpdaterLogs();
    }
    return true;
}

bool TestClientSelfUpdate::waitForLog(bool updater, const QString &text, int timeoutMs, int times)
{
    QDeadlineTimer deadline(timeoutMs);
    while (logs(updater).count(text) < times) {
        if (deadline.hasExpired()) {
            // Both programs' logs in full: the failure message keeps only its start.
            qWarning().noquote() << "client:\n" << logs(false) << "\nupdater:\n" << logs(true);
            return false;
        }
        QTest::qWait(100);
    }
    return true;
}

bool TestClientSelfUpdate::xdotool(const QStringList &arguments, QByteArray *output) const
{
    QProcess process;
    process.start("xdotool", arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        const QByteArray error = process.readAllStandardError().trimmed();
        if (!error.isEmpty())
            qWarning().noquote() << "xdotool" << arguments.join(' ') << "said:" << error;
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

QString TestClientSelfUpdate::visibleWindow(const QString &name) const
{
    // Asked again rather than with --sync: one search fails as a whole when a
    // window it walks past goes meanwhile, as a starting web view's do.
    QDeadlineTimer deadline(120000);
    do {
        QByteArray found;
        if (xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"}, &found)) {
            const QString window = QString::fromLatin1(found).split('\n', Qt::SkipEmptyParts).value(0);
            if (!window.isEmpty())
                return window;
        }
        QTest::qWait(200);
    } while (!deadline.hasExpired());
    return QString();
}

void TestClientSelfUpdate::pressUpdateButton()
{
    const QString window = visibleWindow("Orbi");
    QVERIFY2(!window.isEmpty(), "the client's window never showed");
    QByteArray geometry;
    QVERIFY(xdotool({"getwindowgeometry", "--shell", window}, &geometry));
    QSize size;
    for (const QByteArray &line : geometry.split('\n')) {
        if (line.startsWith("WIDTH="))
            size.setWidth(line.mid(6).toInt());
        if (line.startsWith("HEIGHT="))
            size.setHeight(line.mid(7).toInt());
    }
    QVERIFY(!size.isEmpty());

    // Where the button lies: the same page, laid out for a window of that
    // size on this same screen, showing an offer.
    QWidget window_;
    window_.resize(size);
    AppAutoUpdate::Environment quiet;
    quiet.programPath = m_root->filePath("none");
    auto *page = new AppAutoUpdate(&window_, false, quiet);
    page->setGeometry(window_.rect());
    UpdateInfo offer;
    offer.needUpdate = true;
    offer.updateInfoContent = "faster lessons";
    page->onCheckUpdateResult(offer);
    window_.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window_));
    auto *button = page->findChild<QPushButton *>("btnUpdate");
    QVERIFY(button && button->isVisible());
    const QPoint at = button->mapTo(&window_, button->rect().center());
    window_.hide();

    QVERIFY(xdotool({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()), "click", "1"}));
}

void TestClientSelfUpdate::pressUpdaterButton()
{
    // The updater's window is 400 x 351; its main button sits at the right of the bottom row.
    const QString window = visibleWindow("Form");
    QVERIFY2(!window.isEmpty(), "the updater's window never showed");
    QVERIFY(xdotool({"mousemove", "--window", window, "340", "317", "click", "1"}));
}

void TestClientSelfUpdate::endInstalledClients()
{
    if (!m_root)
        return;
    const QString program = QFileInfo(product() + "/OrbiClient").canonicalFilePath();
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        if (pid.toInt() > 0 && !program.isEmpty() && QFileInfo("/proc/" + pid + "/exe").symLinkTarget() == program) {
            ::kill(pid.toInt(), SIGTERM);
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists("/proc/" + pid + "/exe")
                                         || QFileInfo("/proc/" + pid + "/exe").symLinkTarget().isEmpty(),
                                     30000);
        }
    }
}

QString TestClientSelfUpdate::probeVersion() const
{
    QProcessEnvironment probeEnvironment = environment();
    probeEnvironment.insert("LD_PRELOAD", QStringLiteral(VERSION_PROBE));
    probeEnvironment.insert("ORBI_VERSION_PROBE_OUT", m_root->filePath("probed-version"));
    QProcess probe;
    probe.setProcessEnvironment(probeEnvironment);
    probe.start(product() + "/OrbiClient", QStringList());
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return QStringLiteral("probe failed");
    return QString::fromUtf8(readTestFile(m_root->filePath("probed-version")));
}

void TestClientSelfUpdate::clientUpdatesItself_data()
{
    QTest::addColumn<bool>("corrupt");
    QTest::newRow("packages as published") << false;
    QTest::newRow("packages damaged on the way") << true;
}

void TestClientSelfUpdate::clientUpdatesItself()
{
    QFETCH(bool, corrupt);
    install();
    publish(corrupt);
    QCOMPARE(probeVersion(), QStringLiteral("%1 %2").arg(ORBI_PRODUCT_VERSION).arg(ClientInfo::kVersionCode));

    // The client checks in the background and shows the offer; the user takes it.
    auto client = startClient();
    QVERIFY(client->waitForStarted(10000));
    QVERIFY(waitForLog(false, "update page shown: a newer version is offered", 120000));
    pressUpdateButton();
    // The client hands over to the updater and ends.
    QVERIFY(waitForFinished(*client, 60000));
    // The new client finds nothing newer from now on.
    m_services->setLatestUpdate(QJsonObject());

    const QString outcome = corrupt ? "4" : "0";
    QVERIFY(waitForLog(true, "upgrade runner doloop complete, result:" + outcome, 180000));
    if (corrupt) {
        QCOMPARE(treeSnapshot(product()), treeSnapshot(m_oldTree));
    } else {
        // The product is whole before the backup goes.
        QCOMPARE(treeSnapshot(product()), treeSnapshot(m_newTree));
        QCOMPARE(treeSnapshot(backupDir()), treeSnapshot(m_oldTree));
    }
    pressUpdaterButton();
    // The check run ended with the same line.
    QVERIFY(waitForLog(true, "main runner run complete, ret:0", 60000, 2));
    QVERIFY(!QFileInfo::exists(backupDir()));
    QVERIFY(!QFileInfo::exists(backupDir() + ".complete"));
    QVERIFY(!QFileInfo::exists(backupDir() + ".inuse"));
    HistoryConfig history;
    history.load(updaterDataDir() + "/tcupdate_history_student.ini");
    QCOMPARE(history.lastUpgradeStatus(), outcome.toInt());

    // The updater started the new client; after a failure the user starts the old one.
    std::unique_ptr<QProcess> again;
    if (corrupt) {
        again = startClient();
        QVERIFY(again->waitForStarted(10000));
    }
    const QString version = corrupt ? QStringLiteral(ORBI_PRODUCT_VERSION) : QStringLiteral(NEXT_VERSION);
    // The second run has come up and finished its own update check.
    QVERIFY(waitForLog(false, "#Application Version: ", 60000, 2));
    QVERIFY(waitForLog(false, "#Auto update: done", 60000, 2));
    endInstalledClients();
    QCOMPARE(probeVersion(), QStringLiteral("%1 %2").arg(version).arg(ClientInfo::kVersionCode));

    // Each program's lines, in order.
    const QString updaterLines = logs(true);
    QStringList expected = {"create mainrunner, action:checkUpdate",
                            "checkrunner updateinfo download complete, success:1, needupdate:1",
                            "check runner sendUpgradeInfoToMaster success",
                            "main runner run complete, ret:0",
                            "main application restart self for real upgrade",
                            "create mainrunner, action:realUpgrade"};
    if (corrupt)
        expected << "upgrade runner package digest mismatch, path:"
                 << "upgrade runner doloop complete, result:4"
                 << "upgrade runner on manual upgrade";
    else
        expected << "upgrade runner upgrade upgrade package complete, result:0"
                 << "upgrade runner doloop complete, result:0"
                 << "upgrade runner on open master";
    expected << "upgrade runner post upgrade"
             << "main runner run complete, ret:0";
    int at = 0;
    for (const QString &line : expected) {
        const int found = updaterLines.indexOf(line, at);
        QVERIFY2(found >= 0, qPrintable("updater line missing or out of order: " + line + "\n" + updaterLines));
        at = found;
    }
    const QString clientLines = logs(false);
    at = 0;
    for (const QString &line :
         {QStringLiteral("#Application Version: " ORBI_PRODUCT_VERSION),
          QStringLiteral("#update page shown: a newer version is offered"), "#Application Version: " + version}) {
        const int found = clientLines.indexOf(line, at);
        QVERIFY2(found >= 0, qPrintable("client line missing or out of order: " + line + "\n" + clientLines));
        at = found + 1;
    }
}

void TestClientSelfUpdate::clientStartPutsRightAnUnfinishedUpgrade()
{
    install();
    // An upgrade was cut off while it wrote the product folder: its backup
    // is whole and still in use, and the folder lost its updater and got a
    // file of the next version.
    QVERIFY(QDir().mkpath(updaterDataDir()));
    app::ProductBackup backup(product(), backupDir());
    QVERIFY(backup.create() && backup.markInUse());
    QVERIFY(QFile::remove(product() + "/tcupdate"));
    QVERIFY(writeTestFile(product() + "/whatsnew.txt", "next version"));

    // The client hands the repair to the backup's updater and starts again
    // from the folder as it was.
    auto client = startClient();
    QVERIFY(waitForFinished(*client, 180000));
    QCOMPARE(client->exitCode(), 0);
    QVERIFY(waitForLog(false, "the installation was put back as it was before the upgrade", 10000));
    QVERIFY(waitForLog(true, "product folder restored from the backup in", 10000));
    QCOMPARE(treeSnapshot(product()), treeSnapshot(m_oldTree));
    QVERIFY(!QFileInfo::exists(backupDir() + ".inuse"));
    QVERIFY(waitForLog(false, "WebEngine Load result: successed.", 120000));
}

QTEST_MAIN(TestClientSelfUpdate)
#include "tst_clientselfupdate.moc"
