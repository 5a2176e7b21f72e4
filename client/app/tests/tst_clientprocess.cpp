#include "clientlog.h"
#include "session/settings.h"
#include "testdatahome.h"
#include "updatersegmentkey.h"
#include "virtualscreen.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QWebSocketServer>
#include <QtTest>

#include <signal.h>
#include <unistd.h>

namespace {
// The lobby page shown: the installed package beside the program.
const QString kPageLoaded = QStringLiteral("WebEngine Load result: successed.");
} // namespace

// The client as a user starts it: a real process on a virtual X screen, with
// its data, temporary and settings folders inside the test's own.
class TestClientProcess : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void normalRunEndsWithOne();
    void heldUpEndIsEnded_data();
    void heldUpEndIsEnded();
    void secondLaunchForwards_data();
    void secondLaunchForwards();
    void updaterSegment_data();
    void updaterSegment();
    void statusChannelFollowsTheSetting_data();
    void statusChannelFollowsTheSetting();
    void exportsGetVersion();

private:
    // preload: a library the client is started with (LD_PRELOAD).
    std::unique_ptr<QProcess> launch(const QStringList &arguments = {}, const QString &preload = QString());
    std::unique_ptr<QProcess> launchAndWaitForWindow(const QString &preload = QString());
    void terminateAndExpectOne(QProcess &client);
    QString dataDir() const { return m_case->filePath("data/TavroClient"); }
    QString settingsFile() const { return dataDir() + "/config/setting.ini"; }
    // What all launches of the case logged.
    QString logText() const { return ClientLog(dataDir()).text(); }
    // Makes the launches' runtime folder one of that many characters.
    bool useDeepRuntimeFolder(int characters);
    // Until the logs of all launches hold the text more often than before.
    bool waitForLog(const QString &text, int timesBefore = 0) const
    {
        return ClientLog(dataDir()).waitFor(text, timesBefore);
    }

    QTemporaryDir m_root;
    VirtualScreen m_screen;
    QString m_display;
    std::unique_ptr<QTemporaryDir> m_case;
    QString m_runtimeDir;
};

void TestClientProcess::initTestCase()
{
    QString error;
    QVERIFY2(m_screen.start(&error), qPrintable(error));
    m_display = m_screen.display();
}

void TestClientProcess::init()
{
    m_case = std::make_unique<QTemporaryDir>(m_root.filePath("case-XXXXXX"));
    QVERIFY(m_case->isValid());
    QDir(m_case->path()).mkpath("tmp");
    QFile::setPermissions(m_case->filePath("tmp"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_runtimeDir = m_case->filePath("tmp");
    // The updater's segment key, looked up here, lies where the clients look.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_case->filePath("tmp")));
    // Nothing leaves the machine: the services point at a closed local port
    // and the status channel stays off unless a test turns it on.
    TestDataHome::useLocalService(settingsFile(), "http://127.0.0.1:9");
    writeSetting(settingsFile(), "WebSocket", "start", "2");
}

std::unique_ptr<QProcess> TestClientProcess::launch(const QStringList &arguments, const QString &preload)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", m_display);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("XDG_DATA_HOME", m_case->filePath("data"));
    environment.insert("XDG_RUNTIME_DIR", m_runtimeDir);
    environment.insert("TMPDIR", m_case->filePath("tmp"));
    // No desktop bus: the keep-awake requests find no service.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_case->filePath("tmp/no-bus"));
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + m_case->filePath("tmp/no-bus"));
    environment.insert("QT_LOGGING_RULES", "*.debug=false");
    // The web engine's profile and caches stay in the case's folder.
    environment.insert("XDG_CACHE_HOME", m_case->filePath("cache"));
    environment.insert("XDG_CONFIG_HOME", m_case->filePath("config"));
    // Chromium refuses to run as root inside its sandbox; only this test's
    // clients go without it.
    if (geteuid() == 0)
        environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!preload.isEmpty())
        environment.insert("LD_PRELOAD", preload);
    auto client = std::make_unique<QProcess>();
    client->setProcessEnvironment(environment);
    client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client->start(QStringLiteral(ORBI_CLIENT), arguments);
    return client;
}

std::unique_ptr<QProcess> TestClientProcess::launchAndWaitForWindow(const QString &preload)
{
    const int loadedBefore = logText().count(kPageLoaded);
    auto client = launch({}, preload);
    if (!client->waitForStarted(60000) || !waitForLog(kPageLoaded, loadedBefore))
        return nullptr;
    return client;
}

void TestClientProcess::terminateAndExpectOne(QProcess &client)
{
    // As when the desktop session ends: the windows close, start-up unwinds.
    ::kill(pid_t(client.processId()), SIGTERM);
    QVERIFY(client.waitForFinished(90000));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 1);
}

bool TestClientProcess::useDeepRuntimeFolder(int characters)
{
    QString folder = m_case->filePath("runtime");
    while (folder.size() < characters - 8)
        folder += "/deeper";
    folder += "/" + QString(characters - folder.size() - 1, 'x');
    if (folder.size() != characters || !QDir().mkpath(folder)
        || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    m_runtimeDir = folder;
    return true;
}

void TestClientProcess::normalRunEndsWithOne()
{
    QVERIFY(QDir().mkpath(dataDir() + "/document/course"));
    auto client = launchAndWaitForWindow();
    QVERIFY(client);
    // The splash goes once the start page has loaded.
    QVERIFY(waitForLog("splash closed over the loaded start page"));

    QDir().mkpath(QStringLiteral(ORBI_SCREENSHOT_DIR));
    QProcess grab;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", m_display);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    grab.setProcessEnvironment(environment);
    grab.start(QStringLiteral(SCREEN_GRAB), {QStringLiteral(ORBI_SCREENSHOT_DIR "/webshell.png")});
    QVERIFY(grab.waitForFinished(20000));
    QCOMPARE(grab.exitCode(), 0);

    terminateAndExpectOne(*client);

    // Every line, the last ones of the shutdown included, is on disk, in order;
    // the splash shows before the machine is probed.
    const QString log = logText();
    const QString missing = missingOrOutOfOrder(
        log,
        {"[info]<start (", "> #splash shown", "> #Application starting...", "[action]<start (",
         "> #System Info: CPUType:", "> #Application Version: 1.3.0", "> #Server Type: Online Server",
         "> #Application Code: Student", "> #Set Current path:", "> #uploadlog start.", "> #Init OBS",
         "> #WebEngine Load from catch path index.html", "> #WebEngine Load result: successed.",
         "> #splash closed over the loaded start page", "> #end requested by signal 15",
         "> #its last window closed: the program ends within 8000 ms", "> #the event loop has ended; shutting down",
         "> #the shutdown is done; the program ends with exit code 1"});
    QVERIFY2(missing.isEmpty(), qPrintable("missing or out of order: " + missing + "\n" + log));
    QVERIFY(log.contains(QRegularExpression(
        "#Set Current path:" + QRegularExpression::escape(QFileInfo(QStringLiteral(ORBI_CLIENT)).absolutePath())
        + "\n")));

    // The old image cache goes once; the status channel stays off.
    QVERIFY(!QFileInfo::exists(dataDir() + "/document"));
    QCOMPARE(readSetting(settingsFile(), "ImageCache", "delete").toString(), QString("1"));
    QCOMPARE(readSetting(settingsFile(), "WebSocket", "start").toString(), QString("2"));

    QVERIFY(QDir().mkpath(dataDir() + "/document/course"));
    auto again = launchAndWaitForWindow();
    QVERIFY(again);
    terminateAndExpectOne(*again);
    QVERIFY(QFileInfo::exists(dataDir() + "/document/course"));
}

void TestClientProcess::heldUpEndIsEnded_data()
{
    QTest::addColumn<QString>("blocker"); // preloaded, holds the end up
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("ended");
    // The web engine holds the main thread in the program's own shutdown, as
    // it once did for minutes after the window had gone.
    QTest::newRow("in its own shutdown") << CACHE_CLEAR_BLOCKER << 3
                                         << "[error]<{anonymous}::armExitWatchdog (*)> #the program has not ended "
                                            "8000 ms after its last window closed; its exit watchdog ends it, with "
                                            "exit code 3";
    // The program's own objects are gone, the log writer too.
    QTest::newRow("after its own shutdown")
        << EXIT_BLOCKER << 1
        << "[key]<{anonymous}::armExitWatchdog (*)> #the program has not ended 8000 ms after its last window closed "
           "(its own shutdown done, the libraries' not); its exit watchdog ends it, with exit code 1";
}

void TestClientProcess::heldUpEndIsEnded()
{
    QFETCH(QString, blocker);
    QFETCH(int, exitCode);
    QFETCH(QString, ended);
    auto client = launchAndWaitForWindow(blocker);
    QVERIFY(client);
    ::kill(pid_t(client->processId()), SIGTERM);

    QVERIFY(client->waitForFinished(90000));
    QCOMPARE(client->exitStatus(), QProcess::NormalExit);
    QCOMPARE(client->exitCode(), exitCode);
    const QString log = logText();
    QVERIFY2(log.contains(QRegularExpression(QRegularExpression::escape(ended).replace("\\*", "\\d+") + "\n")),
             qPrintable(log));
    // The program's own shutdown says when it is done.
    QCOMPARE(log.contains("> #the shutdown is done; the program ends with exit code 1\n"), exitCode == 1);
}

void TestClientProcess::secondLaunchForwards_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("received");
    QTest::addColumn<int>("runtimeDepth"); // characters of the runtime folder; 0: the case's own
    QTest::newRow("no argument") << QStringList() << "#show max" << 0;
    QTest::newRow("one argument") << QStringList {"ugee"} << "#pen debug console asked for by a later launch" << 0;
    QTest::newRow("two arguments") << QStringList {"ugee", "x"} << "#show max" << 0;
    // Far past what a local socket's address holds, as run.sh's are.
    QTest::newRow("from a deep runtime folder") << QStringList() << "#show max" << 200;
}

void TestClientProcess::secondLaunchForwards()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, received);
    QFETCH(int, runtimeDepth);
    if (runtimeDepth > 0)
        QVERIFY(useDeepRuntimeFolder(runtimeDepth));
    auto first = launchAndWaitForWindow();
    QVERIFY(first);

    auto second = launch(arguments);
    QVERIFY(second->waitForFinished(90000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(waitForLog(received));
    // The second copy never started its log writer: its line was written
    // on the way out.
    QVERIFY(
        QRegularExpression(R"(\[error\]<main \(\d+\)> #Application is running, quit\.)").match(logText()).hasMatch());

    terminateAndExpectOne(*first);
}

void TestClientProcess::updaterSegment_data()
{
    QTest::addColumn<bool>("copyRunning");
    QTest::addColumn<bool>("updaterKilled");
    QTest::newRow("updater running") << false << false;
    QTest::newRow("updater running, a copy too") << true << false;
    QTest::newRow("left by a killed updater") << false << true;
}

void TestClientProcess::updaterSegment()
{
    QFETCH(bool, copyRunning);
    QFETCH(bool, updaterKilled);
    std::unique_ptr<QProcess> copy;
    if (copyRunning) {
        copy = launchAndWaitForWindow();
        QVERIFY(copy);
    }

    QProcess updater;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", m_case->filePath("tmp"));
    updater.setProcessEnvironment(environment);
    updater.start(QStringLiteral(SEGMENT_HOLDER), {updaterSegmentKey("student")});
    QVERIFY2(updater.waitForReadyRead(60000), updater.readAllStandardError().constData());
    if (updaterKilled) {
        ::kill(pid_t(updater.processId()), SIGKILL);
        QVERIFY(updater.waitForFinished(60000));
        auto client = launchAndWaitForWindow();
        QVERIFY(client);
        QVERIFY(logText().contains("#updater segment left by an updater that is gone; removed it"));
        terminateAndExpectOne(*client);
        return;
    }

    auto client = launch();
    QVERIFY(client->waitForFinished(90000));
    QCOMPARE(client->exitCode(), 0);
    QVERIFY(
        QRegularExpression(R"(\[error\]<main \(\d+\)> #Application is upgrading, quit\.)").match(logText()).hasMatch());
    QVERIFY(!logText().contains("Application is running, quit."));
    updater.closeWriteChannel();
    QVERIFY(updater.waitForFinished(60000));
    if (copy)
        terminateAndExpectOne(*copy);
}

void TestClientProcess::statusChannelFollowsTheSetting_data()
{
    QTest::addColumn<QString>("value"); // empty: no entry
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("after");
    QTest::newRow("missing") << "" << true << "1";
    QTest::newRow("0") << "0" << true << "1";
    QTest::newRow("1") << "1" << true << "1";
    QTest::newRow("not a number") << "on" << true << "1";
    QTest::newRow("2") << "2" << false << "2";
}

void TestClientProcess::statusChannelFollowsTheSetting()
{
    QFETCH(QString, value);
    QFETCH(bool, opened);
    QFETCH(QString, after);
    QWebSocketServer server("status", QWebSocketServer::NonSecureMode);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QSignalSpy connections(&server, &QWebSocketServer::newConnection);
    writeSetting(settingsFile(), "WebSocket", "scheme", "ws");
    writeSetting(settingsFile(), "WebSocket", "host", QString("127.0.0.1:%1").arg(server.serverPort()));
    if (value.isEmpty())
        QSettings(settingsFile(), QSettings::IniFormat).remove("WebSocket/start");
    else
        writeSetting(settingsFile(), "WebSocket", "start", value);

    auto client = launchAndWaitForWindow();
    QVERIFY(client);
    if (opened)
        QTRY_VERIFY_WITH_TIMEOUT(connections.count() > 0, 20000);
    else
        QTest::qWait(1000); // the channel would have opened before the window showed
    QCOMPARE(connections.count() > 0, opened);
    QCOMPARE(readSetting(settingsFile(), "WebSocket", "start").toString(), after);
    terminateAndExpectOne(*client);
}

void TestClientProcess::exportsGetVersion()
{
    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", QStringLiteral(ORBI_CLIENT)});
    QVERIFY(nm.waitForFinished(20000));
    QVERIFY(QRegularExpression(R"(\bT getVersion\n)").match(QString::fromLatin1(nm.readAll())).hasMatch());
}

QTEST_GUILESS_MAIN(TestClientProcess)
#include "tst_clientprocess.moc"
