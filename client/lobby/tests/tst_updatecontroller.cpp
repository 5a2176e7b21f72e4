#include "fakeprocesscontrol.h"
#include "fakesegmentprobe.h"
#include "localpeer.h"
#include "log/tavrolog.h"
#include "loggedlines.h"
#include "qtmessages.h"
#include "session/apppaths.h"
#include "signalwaits.h"
#include "sysvsegmentprobe.h"
#include "testdatahome.h"
#include "testfiles.h"
#include "unfinishedupgrade.h"
#include "updatecontroller.h"
#include "updatersegmentkey.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

// The updater is played by a stand-in program placed as "tcupdate" in the
// application folder; it reads the options with the updater's own parser and
// writes them, after its reply, to a file (see updaterstandin.cpp).
class TestUpdateController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    // Qt Test does not run a slot ending in _data as a test: it fills the table for the slot of
    // the same name, which then runs once per row.
    void segmentDecides_data();
    void segmentDecides();
    void updaterOptions_data();
    void updaterOptions();
    void refusedStartsNothing_data();
    void refusedStartsNothing();
    void upgradeElevation_data();
    void upgradeElevation();
    void resultSignalledOnce_data();
    void resultSignalledOnce();
    void runningWhileTheUpdaterHoldsItsSegment();
    void replyReachesAnyRuntimeFolder_data();
    void replyReachesAnyRuntimeFolder();
    void secondCopyLeavesTheReplyServerAlone();
    void unfinishedUpgradeIsRepaired_data();
    void unfinishedUpgradeIsRepaired();

private:
    // A controller with a fake process control (kept in m_processes) whose
    // elevation answers elevates.
    std::unique_ptr<UpdateController> makeController(bool elevates, std::unique_ptr<SegmentProbe> probe = nullptr);
    // What the stand-in wrote; empty when it did not run within the wait.
    QJsonObject standInOptions(int timeoutMs = 20000);
    // Reads the log's current file anew on each call, so a check that polls it sees lines written
    // in the meantime. A file that cannot be opened gives an empty string.
    QString logText();

    // Holds the application folder, the options file and the reply server of the current case.
    // init() replaces it, which deletes the folder of the case before.
    std::unique_ptr<QTemporaryDir> m_case;
    // Not owned: it points into the controller that makeController() returned last, and dangles
    // once that controller is gone.
    FakeProcessControl *m_processes = nullptr;
    QString m_optionsFile;
};

void TestUpdateController::initTestCase()
{
    // Static, so that the object outlives this function: the cases that follow still need the
    // folders in it.
    static TestDataHome dataHome;
    QVERIFY(dataHome.isValid());
    // The updater's segment key lies in the runtime folder: the test's own,
    // so that nothing is left in the machine's temporary folder.
    const QString runtime = dataHome.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    // The XDG base directory specification wants the runtime folder open to its owner alone, mode
    // 0700, which these three flags add up to.
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    QCoreApplication::setApplicationName("TavroClient");
    TavroLog::instance()->start();
}

void TestUpdateController::init()
{
    m_case = std::make_unique<QTemporaryDir>();
    QVERIFY(m_case->isValid());
    QVERIFY(QDir().mkpath(m_case->filePath("app")));
    QVERIFY(QFile::link(UPDATER_STANDIN, m_case->filePath("app/tcupdate")));
    setAppDirOverride(m_case->filePath("app"));
    m_optionsFile = m_case->filePath("options.json");
    qputenv("STANDIN_OPTIONS", m_optionsFile.toLocal8Bit());
    // A case that set a reply or a hold does not clear it itself, so both are dropped here before
    // the next one starts.
    qunsetenv("STANDIN_REPLY");
    qunsetenv("STANDIN_HOLD_UNTIL");
}

void TestUpdateController::cleanup()
{
    // The override names a folder that goes away when the next case replaces m_case, so it is not
    // left standing between cases.
    setAppDirOverride(QString());
    qunsetenv("STANDIN_OPTIONS");
}

// The reply server's name is a path in the case's own folder, so the controllers of different
// cases never compete for one name. Passing no probe gives a FakeSegmentProbe in its initial
// state, for cases that do not look at the segment.
std::unique_ptr<UpdateController> TestUpdateController::makeController(bool elevates,
                                                                       std::unique_ptr<SegmentProbe> probe)
{
    auto processes = std::make_unique<FakeProcessControl>();
    processes->runResult = elevates;
    // The address is taken before the pointer is moved into the controller; afterwards processes
    // is empty and the fake could no longer be reached.
    m_processes = processes.get();
    if (!probe)
        probe = std::make_unique<FakeSegmentProbe>();
    return std::make_unique<UpdateController>(std::move(probe), std::move(processes), m_case->filePath("reply"));
}

// Polls for the file and returns its JSON object. A missing file and text that does not parse both
// give an empty object, so callers test with isEmpty(). With a timeout of 0 the deadline has
// expired at once and the file is looked for a single time, without waiting.
QJsonObject TestUpdateController::standInOptions(int timeoutMs)
{
    QFile file(m_optionsFile);
    QDeadlineTimer deadline(timeoutMs);
    while (!file.exists() && !deadline.hasExpired())
        QTest::qWait(20);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString TestUpdateController::logText()
{
    QFile file(TavroLog::instance()->currentFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void TestUpdateController::segmentDecides_data()
{
    // The state travels as an int, which the test table can hold without the enum being registered
    // as a metatype; segmentDecides() casts it back.
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("running");
    // The expected log line, with * in place of the source line number, which shifts with each
    // edit of the controller. An empty text means the log is not looked at.
    QTest::addColumn<QString>("logged");
    QTest::newRow("absent") << int(SegmentState::Absent) << false << "";
    QTest::newRow("held") << int(SegmentState::Held) << true << "";
    QTest::newRow("stale, removed") << int(SegmentState::StaleRemoved) << false
                                    << "[warning]<UpdateController::isUpdaterRunning (*)> #updater segment left by "
                                       "an updater that is gone; removed it";
    QTest::newRow("stale, kept") << int(SegmentState::StaleKept) << false
                                 << "[error]<UpdateController::isUpdaterRunning (*)> #updater segment left by an "
                                    "updater that is gone; could not remove it";
}

void TestUpdateController::segmentDecides()
{
    QFETCH(int, state);
    QFETCH(bool, running);
    QFETCH(QString, logged);
    auto probe = std::make_unique<FakeSegmentProbe>();
    // Kept as a plain pointer because the probe itself is handed over to the controller, while its
    // recorded keys are read after the call.
    FakeSegmentProbe *fake = probe.get();
    fake->m_state = SegmentState(state);
    const auto controller = makeController(true, std::move(probe));

    QCOMPARE(controller->isUpdaterRunning(), running);
    // The list must hold exactly one entry: the probe is asked once, and for the student segment,
    // although no update parameters were set.
    QCOMPARE(fake->m_keys, QStringList {updaterSegmentKey("student")});
    // escape() turns "(*)" into "\(\*\)", and the replace then turns the escaped star into "\d+",
    // so the pattern takes a number such as "(212)" there. The other characters, brackets
    // included, match only themselves. The check is polled, as the line may reach the file after
    // the call has returned.
    if (!logged.isEmpty())
        QTRY_VERIFY(logText().contains(QRegularExpression(QRegularExpression::escape(logged).replace("\\*", "\\d+"))));
}

void TestUpdateController::updaterOptions_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("isManual");
    QTest::addColumn<int>("isStudent");
    QTest::addColumn<int>("isEnglish");
    QTest::addColumn<QString>("updateUrl");
    QTest::addColumn<QString>("logDirPath");
    QTest::addColumn<QStringList>("plainItems"); // mode, action, role, lang as sent

    // The query holds "&", "=" and "%20", so the comparison after the round trip shows that the
    // address is neither split nor percent-decoded on the way.
    const QString url = "https://update.orbi.example/student/update.json?channel=stable&x=%20";
    // The log folder has Chinese characters and a blank, which must come through as one option and
    // unchanged.
    QTest::newRow("manual check, student, cn")
        << int(UpdateController::CheckUpdate) << 1 << 1 << 0 << url << "/home/u/日志 logs"
        << QStringList {"--mode=manual", "--action=checkUpdate", "--role=student", "--lang=cn"};
    // The elevation is refused here: the detached start that follows runs it.
    QTest::newRow("auto upgrade, teacher, en")
        << int(UpdateController::Upgrade) << 0 << 0 << 1 << url << "/var/log/o"
        << QStringList {"--mode=auto", "--action=upgrade", "--role=teacher", "--lang=en"};
    // Comparing the flags with 1 would turn this row into auto, teacher and cn; the expected items
    // show that a nonzero value counts, negative ones included.
    QTest::newRow("flags other than 1 count as set")
        << int(UpdateController::CheckUpdate) << 2 << -1 << 7 << url << "/l"
        << QStringList {"--mode=manual", "--action=checkUpdate", "--role=student", "--lang=en"};
    // An empty address does not stop the start: the option goes out with nothing after the equals
    // sign, and the updater's own rules then turn the line down.
    QTest::newRow("empty updateUrl") << int(UpdateController::CheckUpdate) << 0 << 1 << 0 << ""
                                     << "/l"
                                     << QStringList {"--mode=auto", "--action=checkUpdate", "--role=student",
                                                     "--lang=cn"};
    QTest::newRow("empty logDirPath") << int(UpdateController::Upgrade) << 1 << 1 << 0 << url << ""
                                      << QStringList {"--mode=manual", "--action=upgrade", "--role=student",
                                                      "--lang=cn"};
}

void TestUpdateController::updaterOptions()
{
    QFETCH(int, action);
    QFETCH(int, isManual);
    QFETCH(int, isStudent);
    QFETCH(int, isEnglish);
    QFETCH(QString, updateUrl);
    QFETCH(QString, logDirPath);
    QFETCH(QStringList, plainItems);
    const auto controller = makeController(false);
    controller->setUpdateParams(updateUrl, "9.9.9", logDirPath, isManual, isStudent, isEnglish);

    QVERIFY(controller->startUpdater(action));
    const QJsonObject got = standInOptions();
    QVERIFY2(!got.isEmpty(), "the updater was not started");

    const QStringList items = got.value("arguments").toVariant().toStringList();
    // The order matters: the checks below pick items by index, so version is 4, masterPid 6, lang
    // 7 and masterHwnd 8. A new option in the middle shifts the ones after it.
    const QStringList names {"mode",      "action", "role",       "exePath",           "version",   "updateUrl",
                             "masterPid", "lang",   "masterHwnd", "masterLocalServer", "logDirPath"};
    // Checked before the loop, because at() past the end of a shorter list would abort the run and
    // not just fail the case.
    QCOMPARE(items.size(), names.size());
    for (int i = 0; i < names.size(); ++i)
        QVERIFY2(items.at(i).startsWith("--" + names.at(i) + "="), qPrintable(items.at(i)));
    QCOMPARE((QStringList {items.at(0), items.at(1), items.at(2), items.at(7)}), plainItems);
    // setUpdateParams() was handed 9.9.9 above, yet 1.3.0 is expected: the version argument is not
    // what the updater is told.
    QCOMPARE(items.at(4), QString("--version=1.3.0"));
    QCOMPARE(items.at(6), "--masterPid=" + QString::number(QCoreApplication::applicationPid()));
    QCOMPARE(items.at(8), QString("--masterHwnd=500"));
    // An empty value keeps its place as a bare "--updateUrl=", so the number and order of the
    // items stay the same.
    if (updateUrl.isEmpty())
        QCOMPARE(items.at(5), QString("--updateUrl="));
    if (logDirPath.isEmpty())
        QCOMPARE(items.at(10), QString("--logDirPath="));

    // The updater decodes the four Base64 values back to what was meant.
    const QJsonObject decoded = got.value("decoded").toObject();
    QCOMPARE(decoded.value("exePath").toString(), QCoreApplication::applicationFilePath());
    QCOMPARE(decoded.value("updateUrl").toString(), updateUrl);
    // The server name is the controller's own, so the updater answers the controller that started
    // it.
    QCOMPARE(decoded.value("masterLocalServer").toString(), controller->replyServerName());
    QCOMPARE(decoded.value("logDirPath").toString(), logDirPath);
    // Its value rules take the line whenever there is an address to fetch.
    QCOMPARE(got.value("accepted").toBool(), !updateUrl.isEmpty());

    // An upgrade asked for elevation first, with the very same items.
    if (action == UpdateController::Upgrade) {
        QCOMPARE(m_processes->started.size(), 1);
        QCOMPARE(m_processes->started.first().first, m_case->filePath("app/tcupdate"));
        QCOMPARE(m_processes->started.first().second, items);
    } else {
        QVERIFY(m_processes->started.isEmpty());
    }
}

void TestUpdateController::refusedStartsNothing_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("programThere");
    QTest::addColumn<QString>("updateUrl");
    QTest::addColumn<QString>("logged");
    const QString url = "https://update.orbi.example/u.json";
    QTest::newRow("check, no program") << int(UpdateController::CheckUpdate) << false << url
                                       << "start updater failed, tcupdate not exists";
    QTest::newRow("upgrade, no program") << int(UpdateController::Upgrade) << false << url
                                         << "start updater failed, tcupdate not exists";
    QTest::newRow("local file as address") << int(UpdateController::Upgrade) << true << "file:///etc/passwd"
                                           << "start updater failed, not a web address: file:///etc/passwd";
    // The text has the form of one of the updater's own options. It must be refused as an address
    // before anything is started.
    QTest::newRow("option as address") << int(UpdateController::CheckUpdate) << true << "--action=upgrade"
                                       << "start updater failed, not a web address: --action=upgrade";
    // The number 2 is given bare, since it has to be an action the controller does not know;
    // program and address are fine, so only the action can cause the refusal.
    QTest::newRow("unknown action") << 2 << true << url << "start updater failed, unknown action 2";
}

void TestUpdateController::refusedStartsNothing()
{
    QFETCH(int, action);
    QFETCH(bool, programThere);
    QFETCH(QString, updateUrl);
    QFETCH(QString, logged);
    if (!programThere)
        QVERIFY(QFile::remove(m_case->filePath("app/tcupdate")));
    // The elevation would succeed here, so an empty list of started programs shows that it was not
    // even asked for.
    const auto controller = makeController(true);
    controller->setUpdateParams(updateUrl, "1.3.0", "/l", 1, 1, 0);

    QVERIFY(!controller->startUpdater(action));
    QVERIFY(m_processes->started.isEmpty());
    // The two texts are looked for separately because the source line number stands between them.
    QTRY_VERIFY(logText().contains("[error]<UpdateController::startUpdater (") && logText().contains(logged));
    // No file is expected, so this waits out its full 300 ms; the limit is short to keep the
    // refused rows quick, yet gives a program started by mistake some time to show up.
    QVERIFY(standInOptions(300).isEmpty());
}

void TestUpdateController::upgradeElevation_data()
{
    QTest::addColumn<bool>("elevates");
    QTest::newRow("elevated start") << true;
    QTest::newRow("refused, detached start instead") << false;
}

void TestUpdateController::upgradeElevation()
{
    QFETCH(bool, elevates);
    const auto controller = makeController(elevates);
    controller->setUpdateParams("https://update.orbi.example/u.json", "1.3.0", "/l", 1, 1, 0);

    QVERIFY(controller->startUpgrade());
    // One entry in both rows: a refused elevation has been asked for as well, and it is not tried
    // a second time.
    QCOMPARE(m_processes->started.size(), 1);
    // Only a refused elevation starts the program a second way.
    QCOMPARE(!standInOptions(elevates ? 300 : 20000).isEmpty(), !elevates);
}

void TestUpdateController::resultSignalledOnce_data()
{
    QTest::addColumn<QString>("message");
    // When false, no signal may come and the columns after it are not compared.
    QTest::addColumn<bool>("signalled");
    QTest::addColumn<bool>("needUpdate");
    QTest::addColumn<bool>("isForceUpdate");
    QTest::addColumn<bool>("isManual");
    QTest::addColumn<QString>("targetVersion");
    QTest::addColumn<QString>("content");

    const auto message = [](const QJsonObject &fields) {
        return QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact));
    };
    const QString chinese = QString::fromUtf8("修复了课堂卡顿\r\n新增白板工具");
    // The notes arrive as Base64: "YWJj" is the encoded form of the expected "abc".
    QTest::newRow("notes abc") << message({{"needUpdate", true},
                                           {"isForceUpdate", true},
                                           {"isManual", true},
                                           {"targetVersion", "1.3.1"},
                                           {"updateInfoContent", "YWJj"}})
                               << true << true << true << true << "1.3.1"
                               << "abc";
    QTest::newRow("chinese notes") << message({{"needUpdate", true},
                                               {"isForceUpdate", false},
                                               {"isManual", false},
                                               {"targetVersion", "2.0.0"},
                                               {"updateInfoContent", QString::fromLatin1(chinese.toUtf8().toBase64())}})
                                   << true << true << false << false << "2.0.0" << chinese;
    // Fields that are not in the message come out as false or as an empty text; here that is
    // isForceUpdate and the notes.
    QTest::newRow("no isForceUpdate") << message({{"needUpdate", true}, {"isManual", true}, {"targetVersion", "1.4"}})
                                      << true << true << false << true << "1.4"
                                      << "";
    // Dropping the star and the line break from the notes leaves "YWJj", hence "abc" again. The
    // row also shows that an answer of needUpdate false is signalled like the others.
    QTest::newRow("notes with stray characters")
        << message({{"needUpdate", false}, {"updateInfoContent", "YW*J\nj"}}) << true << false << false << false << ""
        << "abc";
    // A message that is no JSON still gives a signal, with all flags false and the texts empty, so
    // whoever waits for the check gets an end to it. Only an empty message gives none.
    QTest::newRow("not JSON") << "needUpdate=true" << true << false << false << false << ""
                              << "";
    QTest::newRow("empty message") << "" << false << false << false << false << ""
                                   << "";
}

void TestUpdateController::resultSignalledOnce()
{
    QFETCH(QString, message);
    QFETCH(bool, signalled);
    QFETCH(bool, needUpdate);
    QFETCH(bool, isForceUpdate);
    QFETCH(bool, isManual);
    QFETCH(QString, targetVersion);
    QFETCH(QString, content);
    // Set before the start, because a child process gets its copy of the environment when it is
    // launched.
    qputenv("STANDIN_REPLY", message.toUtf8());
    const auto controller = makeController(true);
    controller->setUpdateParams("https://update.orbi.example/u.json", "1.3.0", "/l", 1, 1, 0);
    // The spy has to exist before the check starts: it records only what is emitted after it was
    // connected.
    QSignalSpy results(controller.get(), &UpdateController::signal_checkUpdateResult);

    QVERIFY(controller->startCheckUpdate());
    // The stand-in writes its options once its message has been echoed.
    QVERIFY(!standInOptions().isEmpty());
    if (!signalled) {
        QCOMPARE(results.count(), 0);
        return;
    }
    const QList<QVariant> arguments = takeOnlySignal(results);
    // takeOnlySignal() may come back empty, and first() on an empty list is not allowed, so this
    // check has to stand before it.
    QVERIFY(!arguments.isEmpty());
    const UpdateInfo info = arguments.first().value<UpdateInfo>();
    QCOMPARE(info.needUpdate, needUpdate);
    QCOMPARE(info.isForceUpdate, isForceUpdate);
    QCOMPARE(info.isManual, isManual);
    QCOMPARE(info.targetVersion, targetVersion);
    QCOMPARE(info.updateInfoContent, content);
}

void TestUpdateController::runningWhileTheUpdaterHoldsItsSegment()
{
    const QString release = m_case->filePath("release");
    qputenv("STANDIN_HOLD_UNTIL", release.toLocal8Bit());
    const auto controller = makeController(true, std::make_unique<SysVSegmentProbe>());
    controller->setUpdateParams("https://update.orbi.example/u.json", "1.3.0", "/l", 0, 1, 0);
    QVERIFY(!controller->isUpdaterRunning());

    QVERIFY(controller->startCheckUpdate());
    QVERIFY(!standInOptions().isEmpty());
    // The options are written while the segment is still held, so once they are there the answer
    // must be yes, with no further waiting.
    QVERIFY(controller->isUpdaterRunning());

    QFile marker(release);
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    QTRY_VERIFY_WITH_TIMEOUT(!controller->isUpdaterRunning(), 20000);
}

void TestUpdateController::replyReachesAnyRuntimeFolder_data()
{
    QTest::addColumn<int>("depth"); // characters of the runtime folder's path
    // Whether the server name is simply the runtime folder plus kReplyServerName. The path of a
    // Unix domain socket is limited to about a hundred bytes, so under a folder of 200 characters
    // it has to be another one.
    QTest::addColumn<bool>("nameAsIs");
    QTest::newRow("shallow") << 40 << true;
    // run.sh stages each client's runtime folder inside the checkout.
    QTest::newRow("200 characters deep") << 200 << false;
}

// Makes two runtime folders of an exact path length, takes the default server name under each,
// then lets two controllers listen at once. Each has to hear its own updater, whatever form its
// name took.
void TestUpdateController::replyReachesAnyRuntimeFolder()
{
    QFETCH(int, depth);
    QFETCH(bool, nameAsIs);
    // Two clients of one user, each with a runtime folder of its own.
    const QTemporaryDir root(QDir::tempPath() + "/rt-XXXXXX");
    QVERIFY(root.isValid());
    QStringList runtimes;
    for (const char *role : {"teacher", "student"}) {
        QString folder = root.filePath(role);
        // Pads the path to exactly depth characters. With depth 40 and a root of 14, such as
        // /tmp/rt-abcdef, "/teacher" makes 22; "/deeper" is added twice, giving 36, which is no
        // longer below 32. The last line then adds a slash and 40 - 36 - 1 = 3 letters x, which
        // makes 40. The loop leaves room for the slash and one to seven letters.
        while (folder.size() < depth - 8)
            folder += QStringLiteral("/deeper");
        folder += "/" + QString(depth - folder.size() - 1, 'x');
        // Fails when the temporary folder's own path is already too long to be padded to this
        // depth.
        QVERIFY2(folder.size() == depth, qPrintable(folder));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        runtimes << folder;
    }
    QStringList names;
    {
        const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
        // A failing QCOMPARE returns from the function at once; the guard puts the variable back
        // on that way out too.
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtimeBefore); });
        for (const QString &runtime : runtimes) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
            // Makes sure the changed variable is really picked up; otherwise both names would come
            // from the same folder and the test would show nothing.
            QCOMPARE(LocalPeer::runtimeDir(), runtime);
            names << UpdateController::defaultReplyServerName();
        }
    }
    qputenv("STANDIN_REPLY", R"({"needUpdate":true,"targetVersion":"1.3.1"})");
    // Keeps both controllers alive together, so two equal names would clash here. The variable is
    // already back at its old value, so the names alone must lead to the right server.
    std::vector<std::unique_ptr<UpdateController>> controllers;
    for (const QString &name : names) {
        controllers.push_back(std::make_unique<UpdateController>(std::make_unique<FakeSegmentProbe>(),
                                                                 std::make_unique<FakeProcessControl>(), name));
        controllers.back()->setUpdateParams("https://update.orbi.example/u.json", "1.3.0", "/l", 0, 1, 0);
    }
    // The updater answers through the name it was handed.
    for (const auto &controller : controllers) {
        // The file of the round before would satisfy standInOptions() at once, before this updater
        // has answered.
        QFile::remove(m_optionsFile);
        QSignalSpy results(controller.get(), &UpdateController::signal_checkUpdateResult);
        QVERIFY(controller->startCheckUpdate());
        QVERIFY(!standInOptions().isEmpty());
        const QList<QVariant> arguments = takeOnlySignal(results);
        QVERIFY(!arguments.isEmpty());
        QCOMPARE(arguments.first().value<UpdateInfo>().targetVersion, QString("1.3.1"));
    }
    // The name the updater knows wherever it fits.
    QCOMPARE(names.first() == runtimes.first() + "/" + UpdateController::kReplyServerName, nameAsIs);
}

// A second start makes its controller only to ask whether the updater runs,
// then forwards its message and quits; the copy that runs holds the reply
// server under the same name, as is expected, so the second neither tries
// to take it nor says it could not.
void TestUpdateController::secondCopyLeavesTheReplyServerAlone()
{
    qputenv("STANDIN_REPLY", R"({"needUpdate":true,"targetVersion":"1.3.1"})");
    const auto running = makeController(true);
    running->setUpdateParams("https://update.orbi.example/u.json", "1.3.0", "/l", 0, 1, 0);
    // Stays connected for both checks of the running copy, the one before the second copy exists
    // and the one after.
    QSignalSpy results(running.get(), &UpdateController::signal_checkUpdateResult);
    QVERIFY(running->startCheckUpdate());
    QVERIFY(!standInOptions().isEmpty());
    QVERIFY(!takeOnlySignal(results).isEmpty());

    const QtMessages messages;
    const QStringList logged = loggedLines([&] {
        // Made inside the lambda, so that what it logs while being built, asked and destroyed is
        // all collected.
        UpdateController second(std::make_unique<FakeSegmentProbe>(), std::make_unique<FakeProcessControl>(),
                                running->replyServerName());
        QVERIFY(!second.isUpdaterRunning());
    });
    QVERIFY2(messages.all().isEmpty(), qPrintable(messages.all().join('\n')));
    QVERIFY2(logged.isEmpty(), qPrintable(logged.join('\n')));

    // The copy that runs still hears the updater.
    QFile::remove(m_optionsFile);
    // By now the second copy is destroyed, so this check also shows that its end did not take the
    // reply server away from the running one.
    QVERIFY(running->startCheckUpdate());
    QVERIFY(!standInOptions().isEmpty());
    QVERIFY(!takeOnlySignal(results).isEmpty());
}

void TestUpdateController::unfinishedUpgradeIsRepaired_data()
{
    QTest::addColumn<QString>("markedBy"); // the product folder the marker names, "" for no marker
    QTest::addColumn<QString>("updaterIn"); // where the updater is: "product" or "backup"
    QTest::addColumn<bool>("putBack"); // the updater removes the marker
    QTest::addColumn<int>("repair");
    QTest::newRow("no marker") << ""
                               << "product" << true << int(UpdateController::Repair::NotNeeded);
    // The marker names a folder other than this one, so the upgrade is not this program's to
    // repair and the updater must not run.
    QTest::newRow("another installation's marker") << "/elsewhere/app"
                                                   << "product" << true << int(UpdateController::Repair::NotNeeded);
    QTest::newRow("put back") << "app"
                              << "product" << true << int(UpdateController::Repair::Repaired);
    QTest::newRow("the product lost its updater") << "app"
                                                  << "backup" << true << int(UpdateController::Repair::Repaired);
    // The updater does run here but leaves the marker in place, and that alone makes the repair
    // count as failed.
    QTest::newRow("not put back") << "app"
                                  << "product" << false << int(UpdateController::Repair::Failed);
}

void TestUpdateController::unfinishedUpgradeIsRepaired()
{
    QFETCH(QString, markedBy);
    QFETCH(QString, updaterIn);
    QFETCH(bool, putBack);
    QFETCH(int, repair);
    const QString backup = updaterBackupDir(appDir());
    const QString marker = backup + ".inuse";
    // Backup folder and marker are cleared first, in case an earlier row failed before it reached
    // its own clean-up.
    QVERIFY(QDir(backup).removeRecursively());
    QFile::remove(marker);
    if (!markedBy.isEmpty()) {
        // "app" becomes the full path of this case's application folder, while "/elsewhere/app" is
        // used as it stands. The folder is the marker's first line, a time its second.
        const QString named = markedBy.startsWith('/') ? markedBy : m_case->filePath(markedBy);
        QVERIFY(writeTestFile(marker, (named + "\n2026-12-13T12:00:00Z\n").toUtf8()));
    }
    if (updaterIn == "backup") {
        QVERIFY(QFile::remove(m_case->filePath("app/tcupdate")));
        QVERIFY(QDir().mkpath(backup));
        QVERIFY(QFile::link(UPDATER_STANDIN, backup + "/tcupdate"));
    }
    if (putBack)
        qputenv("STANDIN_REMOVE", marker.toLocal8Bit());
    const auto controller = makeController(true);
    const UpdateController::Repair result = controller->repairUnfinishedUpgrade(30000);
    // Cleaned up before the result is compared, since a failing comparison leaves the function at
    // once. Neither init() nor cleanup() clears this variable, so the next row would inherit it.
    qunsetenv("STANDIN_REMOVE");
    QFile::remove(marker);
    QVERIFY(QDir(backup).removeRecursively());

    QCOMPARE(int(result), repair);
    // The updater runs a check for this program: it repairs before anything else.
    const QJsonObject options = standInOptions(markedBy == "app" ? 20000 : 0);
    QCOMPARE(options.isEmpty(), markedBy != "app");
    if (!options.isEmpty()) {
        QCOMPARE(options["decoded"].toObject()["action"].toString(), QString("checkUpdate"));
        QCOMPARE(options["decoded"].toObject()["exePath"].toString(), QCoreApplication::applicationFilePath());
    }
}

// Runs with a QCoreApplication only, so the tests need no display.
QTEST_GUILESS_MAIN(TestUpdateController)
#include "tst_updatecontroller.moc"
