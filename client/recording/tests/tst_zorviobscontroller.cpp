#include "fakerecorderserver.h"
#include "localclientwrapper.h"
#include "log/tavrolog.h"
#include "loggedlines.h"
#include "testdatahome.h"
#include "zorviobscontroller.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString b64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QList<int> codes(const QSignalSpy &spy)
{
    QList<int> list;
    for (const QList<QVariant> &arguments : spy)
        list << arguments.at(0).toInt();
    return list;
}

// What the log lines of the controller say, without their function names.
QStringList texts(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines)
        out << line.left(line.indexOf('<')) + line.mid(line.indexOf("> #") + 2);
    return out;
}

} // namespace

class TestZorviOBSController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void withoutLink();
    void commands_data();
    void commands();
    void startRefused_data();
    void startRefused();
    void absentRecorderLeavesTheStartPending();
    void watchdog();
    void replies_data();
    void replies();
    void errorChanges();

private:
    // A controller linked to the fake recorder, probes limited to 1 s.
    void link(ZorviOBSController &controller) { controller.setLink(&m_link, m_server->serverName()); }
    void configure(ZorviOBSController &controller, const QString &videoPath)
    {
        controller.config("test", videoPath, 1, 10, 20, 800, 600, 1920, 1080, 20, "麦克风", "spk-1");
    }

    QTemporaryDir m_dataHome;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<FakeRecorderServer> m_server;
    LocalClientWrapper m_link;
};

void TestZorviOBSController::initTestCase()
{
    QVERIFY(m_dataHome.isValid());
    qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
    removeAtExit(m_dataHome.path());
    TavroLog::instance()->start();
}

void TestZorviOBSController::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
    m_server = std::make_unique<FakeRecorderServer>();
    QVERIFY(m_server->start());
    m_link.reset();
}

void TestZorviOBSController::withoutLink()
{
    ZorviOBSController controller;
    QSignalSpy failed(&controller, &ZorviOBSController::signal_startRecordFailed);
    const QString videoPath = m_work->filePath("video");
    bool started = true;
    const QStringList logged = loggedLines([&] {
        configure(controller, videoPath);
        started = controller.startRecord();
        controller.stopRecord();
        controller.startOBS();
    });
    QCOMPARE(
        texts(logged),
        QStringList({"[key]#[vqobs] ZorviOBSController::config, roomID = test, videoPath = " + videoPath
                         + ", desktopID = 1, x = 10, y = 20, width = 800, height = 600, outputWidth = 1920, "
                           "outputHeight = 1080, fps = 20, micId = 麦克风, speakerId = spk-1",
                     "[key]#[vqobs] ZorviOBSController::startRecord", "[key]#[vqobs] ZorviOBSController::stopRecord",
                     "[key]#[vqobs] ZorviOBSController::startOBS, AppCode = 2",
                     "[warning]#[vqobs] ZorviOBSController::startOBS: App is student client, need not start obs!"}));
    QVERIFY(!started);
    QVERIFY(!QDir(videoPath).exists());
    QCOMPARE(controller.errorCode(), 0);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(m_server->commands(), QStringList());
}

void TestZorviOBSController::commands_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected"); // "%1" stands for the video folder in Base64

    const QString region = "{\"command\":\"config\",\"desktopID\":1,\"fps\":20,\"height\":600,\"micId\":\""
        + b64("麦克风") + "\",\"outputHeight\":1080,\"outputWidth\":1920,\"roomID\":\"dGVzdA==\",\"speakerId\":\""
        + b64("spk-1") + "\",\"videoPath\":\"%1\",\"width\":800,\"x\":10,\"y\":20}";
    const QString window
        = "{\"command\":\"config\",\"fps\":15,\"micId\":\"\",\"outputHeight\":720,\"outputWidth\":1280,"
          "\"roomID\":\""
        + b64("room|1") + "\",\"speakerId\":\"\",\"videoPath\":\"%1\",\"winID\":4242}";
    const QString start = "{\"command\":\"start\"}";
    const QString stop = "{\"command\":\"stop\"}";

    QTest::newRow("region") << QStringList {"region"} << QStringList {region};
    QTest::newRow("window") << QStringList {"window"} << QStringList {window};
    QTest::newRow("start, stop") << QStringList {"region", "start", "stop"} << QStringList {region, start, stop};
    QTest::newRow("a second start sends nothing")
        << QStringList {"region", "start", "start", "stop"} << QStringList {region, start, stop};
    QTest::newRow("after a stop, a start goes out again")
        << QStringList {"region", "start", "stop", "start", "stop"} << QStringList {region, start, stop, start, stop};
}

void TestZorviOBSController::commands()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);

    ZorviOBSController controller;
    link(controller);
    const QString videoPath = m_work->filePath("a/b/video");
    for (const QString &step : steps) {
        if (step == "region")
            configure(controller, videoPath);
        else if (step == "window")
            controller.config("room|1", videoPath, 4242, 1280, 720, 15, QString(), QString());
        else if (step == "start")
            QVERIFY(controller.startRecord());
        else
            controller.stopRecord();
    }
    for (QString &text : expected)
        text = text.arg(b64(videoPath));
    QTRY_COMPARE(m_server->commands(), expected);
    QTest::qWait(100);
    QCOMPARE(m_server->commands(), expected);
    QVERIFY(QDir(videoPath).exists());
}

void TestZorviOBSController::startRefused_data()
{
    QTest::addColumn<int>("setError");
    QTest::addColumn<bool>("folderBlocked");
    QTest::addColumn<QList<int>>("signalled");
    QTest::addColumn<QString>("line");

    QTest::newRow("a folder that cannot be made")
        << 0 << true << QList<int> {1} << "[error]#[vqobs] video path not exists, OBS can not start record!";
    QTest::newRow("an error already set") << 4 << false << QList<int> {4, 4}
                                          << "[error]#[vqobs] ZorviOBSController::startRecord: vqobs error, can not "
                                             "start record";
}

void TestZorviOBSController::startRefused()
{
    QFETCH(int, setError);
    QFETCH(bool, folderBlocked);
    QFETCH(QList<int>, signalled);
    QFETCH(QString, line);

    ZorviOBSController controller;
    link(controller);
    QSignalSpy failed(&controller, &ZorviOBSController::signal_startRecordFailed);
    // A file where a parent folder should be.
    QVERIFY(QFile(m_work->filePath("file")).open(QIODevice::WriteOnly));
    configure(controller, m_work->filePath(folderBlocked ? "file/video" : "video"));
    QTRY_COMPARE(m_server->commands().size(), 1);
    controller.setZorviOBSError(setError);

    bool started = true;
    const QStringList logged = texts(loggedLines([&] { started = controller.startRecord(); }));
    QVERIFY(!started);
    QVERIFY2(logged.contains(line), qPrintable(logged.join('\n')));
    QCOMPARE(codes(failed), signalled);
    QTest::qWait(100);
    QCOMPARE(m_server->commands().size(), 1); // the configuration only
}

// The start waits for the watchdog until the recorder answers.
void TestZorviOBSController::absentRecorderLeavesTheStartPending()
{
    m_server->stop();
    ZorviOBSController controller;
    controller.setProbeLimits(1, 1);
    link(controller);
    QSignalSpy failed(&controller, &ZorviOBSController::signal_startRecordFailed);
    configure(controller, m_work->filePath("video"));
    QVERIFY(controller.startRecord());
    QVERIFY(controller.startRecord()); // still pending: probes again
    QVERIFY(m_server->start());
    QVERIFY(controller.startRecord());
    QTRY_COMPARE(m_server->commands().size(), 2);
    QCOMPARE(m_server->commands().last(), QString("{\"command\":\"start\"}"));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(controller.errorCode(), 0);
}

void TestZorviOBSController::watchdog()
{
    m_server->stop();
    ZorviOBSController controller;
    controller.setProbeLimits(1, 1);
    link(controller);
    QSignalSpy failed(&controller, &ZorviOBSController::signal_startRecordFailed);
    const QString launch = "[key]#[vqobs] ZorviOBSController::startOBS, AppCode = 2";
    const auto ticks = [&](int count) {
        return texts(loggedLines([&] {
                   for (int i = 0; i < count; ++i)
                       controller.onTimeOut();
               }))
            .filter(QRegularExpression("startOBS, AppCode|retry time"));
    };

    QCOMPARE(ticks(3), QStringList({launch, launch, launch}));
    QVERIFY(m_server->start());
    QCOMPARE(ticks(1), QStringList()); // a good probe: the count starts again
    m_server->stop();
    QCOMPARE(ticks(4), QStringList({launch, launch, launch, launch}));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(ticks(1), QStringList {"[error]#[vqobs] ZorviOBSController::onTimeOut: start obs failed, retry time: 5"});
    QTRY_COMPARE(codes(failed), QList<int> {3});
    QCOMPARE(controller.errorCode(), 3);
}

void TestZorviOBSController::replies_data()
{
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QList<int>>("signalled");
    QTest::addColumn<QStringList>("lines"); // the controller's lines, in order

    const QString failed = "{\"command\":\"recordFailed\",\"errorString\":\"" + b64("磁盘已满") + "\"}";
    const QString badBase64 = "{\"command\":\"recordFailed\",\"errorString\":\"*not base64*\"}";
    const QString data = "[key]#[vqobs] ZorviOBSController::onRecvData: data = ";
    const QString change = "[key]#[vqobs] ZorviOBSController::setZorviOBSError: oldErrorCode = 0, newErrorCode = 4";

    QTest::newRow("ping") << QStringList {"ping", ""} << QList<int>() << QStringList();
    QTest::newRow("recordFailed")
        << QStringList {failed} << QList<int> {4}
        << QStringList {data + failed,
                        "[key]#[vqobs] ZorviOBSController::onRecvData: recordFailed, errorString = 磁盘已满", change};
    QTest::newRow("bad Base64 still fails")
        << QStringList {badBase64} << QList<int> {4}
        << QStringList {data + badBase64, "[error]#[vqobs] ZorviOBSController::onRecvData: errorString is not Base64",
                        "[key]#[vqobs] ZorviOBSController::onRecvData: recordFailed, errorString = ", change};
    QTest::newRow("twice signals once")
        << QStringList {failed, failed} << QList<int> {4}
        << QStringList {data + failed,
                        "[key]#[vqobs] ZorviOBSController::onRecvData: recordFailed, errorString = 磁盘已满", change,
                        data + failed,
                        "[key]#[vqobs] ZorviOBSController::onRecvData: recordFailed, errorString = 磁盘已满"};
    QTest::newRow("not JSON") << QStringList {"{oops"} << QList<int>() << QStringList {data + "{oops"};
    QTest::newRow("another command") << QStringList {"{\"command\":\"started\"}"} << QList<int>()
                                     << QStringList {data + "{\"command\":\"started\"}"};
}

// The first report comes from the recorder over the link; an error set stops
// the link's reports, so later ones are handed in directly.
void TestZorviOBSController::replies()
{
    QFETCH(QStringList, replies);
    QFETCH(QList<int>, signalled);
    QFETCH(QStringList, lines);

    ZorviOBSController controller;
    QSignalSpy failed(&controller, &ZorviOBSController::signal_startRecordFailed);
    link(controller);
    const QStringList logged = texts(loggedLines([&] {
        for (int i = 0; i < replies.size(); ++i) {
            if (i == 0) {
                QSignalSpy delivered(m_server.get(), &FakeRecorderServer::replyDelivered);
                m_server->sendReply(replies.at(i));
                QVERIFY(delivered.wait(10000));
                QVERIFY(delivered.at(0).at(0).toBool());
            } else {
                controller.onRecvData(replies.at(i));
            }
            QTest::qWait(50);
        }
    }));
    QCOMPARE(codes(failed), signalled);
    QCOMPARE(logged.filter("ZorviOBSController"), lines);
}

void TestZorviOBSController::errorChanges()
{
    ZorviOBSController controller;
    link(controller);
    QSignalSpy failed(&controller, &ZorviOBSController::signal_startRecordFailed);
    controller.setZorviOBSError(4);
    controller.setZorviOBSError(4);
    const QStringList cleared = texts(loggedLines([&] { controller.setZorviOBSError(0); }));
    QCOMPARE(cleared,
             QStringList {"[key]#[vqobs] ZorviOBSController::setZorviOBSError: oldErrorCode = 4, newErrorCode = 0"});
    QCOMPARE(codes(failed), QList<int> {4});
    // The reports are no longer heard once an error was set.
    QSignalSpy delivered(m_server.get(), &FakeRecorderServer::replyDelivered);
    m_server->sendRecordFailed(QString());
    QVERIFY(delivered.wait(20000));
    QVERIFY(!delivered.at(0).at(0).toBool());
    QCOMPARE(controller.errorCode(), 0);
}

QTEST_MAIN(TestZorviOBSController)
#include "tst_zorviobscontroller.moc"
