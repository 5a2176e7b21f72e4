#include "clientstartup.h"
#include "fakecrashdumper.h"
#include "fakekeepawake.h"
#include "faketerminationwatcher.h"
#include "log/tavrolog.h"
#include "session/apppaths.h"
#include "testdatahome.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <csignal>

class TestClientStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void processServicesThroughTheLayers_data();
    void processServicesThroughTheLayers();
    void crashDumpsThroughTheLayer_data();
    void crashDumpsThroughTheLayer();
    void qtVersionGuard_data();
    void qtVersionGuard();
    void forwardedMessage_data();
    void forwardedMessage();
    void version();
    // Last: the event loop it ends stays ended for the rest of the process.
    void terminationClosesEveryWindowAndEndsTheLoop();
};

namespace {
// Asks the user before a close of the window system's, as the class window
// does; counts the questions instead of asking them.
class AskingWindow : public QWidget
{
public:
    int m_questions = 0;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (event->spontaneous()) {
            ++m_questions;
            event->ignore();
            return;
        }
        QWidget::closeEvent(event);
    }
};

QString logText()
{
    QFile file(TavroLog::instance()->currentFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

void TestClientStartup::initTestCase()
{
    static TestDataHome dataHome;
    QVERIFY(dataHome.isValid());
    TavroLog::instance()->start();
}

void TestClientStartup::processServicesThroughTheLayers_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("detail");
    QTest::newRow("held") << true << "display inhibit held (cookie 7); sleep inhibit held";
    // Nothing could be held: said in the log, and start-up goes on.
    QTest::newRow("nothing held") << false << "no screen saver service; no login manager service";
}

void TestClientStartup::processServicesThroughTheLayers()
{
    QFETCH(bool, held);
    QFETCH(QString, detail);
    PlatformLayers layers;
    auto keepAwake = std::make_unique<FakeKeepAwake>();
    keepAwake->m_answer = KeepAwakeResult {held, held, detail};
    FakeKeepAwake *requests = keepAwake.get();
    layers.keepAwake = std::move(keepAwake);
    layers.termination = std::make_unique<FakeTerminationWatcher>();

    armProcessServices(layers);
    QCOMPARE(requests->m_requests, QStringList {"TavroClient|online lesson"});
    QTRY_VERIFY(logText().contains("keep awake: " + detail));
}

void TestClientStartup::crashDumpsThroughTheLayer_data()
{
    QTest::addColumn<bool>("armed");
    QTest::newRow("armed") << true;
    QTest::newRow("refused") << false;
}

void TestClientStartup::crashDumpsThroughTheLayer()
{
    QFETCH(bool, armed);
    FakeCrashDumper dumper;
    dumper.m_answer = armed;
    const QString key = QStringLiteral("key-%1").arg(QTest::currentDataTag());
    QCOMPARE(armCrashDumps(dumper, key, "0A1B2C3D4E5F"), armed);
    QCOMPARE(dumper.m_calls, 1);
    QCOMPARE(dumper.m_folder, appDataDir() + "/logs/" + key);
    QCOMPARE(dumper.m_prefix, "1.3.0_2_linux_0A1B2C3D4E5F_" + key);
    QVERIFY(dumper.m_withMemoryMap);
    const QString refusal = "crash dumps are not armed: " + appDataDir() + "/logs/" + key;
    if (armed) {
        QTest::qWait(50);
        QVERIFY(!logText().contains(refusal));
    } else {
        QTRY_VERIFY(logText().contains(refusal));
    }
}

void TestClientStartup::qtVersionGuard_data()
{
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("5.9.7") << "5.9.7" << false;
    QTest::newRow("5.9.8") << "5.9.8" << true;
    QTest::newRow("5.10.0") << "5.10.0" << true;
    QTest::newRow("5.15.8") << "5.15.8" << true;
    QTest::newRow("6.0.0") << "6.0.0" << true;
    QTest::newRow("4.8.7") << "4.8.7" << false;
}

void TestClientStartup::qtVersionGuard()
{
    QFETCH(QString, runtime);
    QFETCH(bool, accepted);
    QCOMPARE(qtVersionAtLeast(runtime, "5.9.8"), accepted);
}

void TestClientStartup::forwardedMessage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("none") << QStringList {"OrbiClient"} << "showMax";
    QTest::newRow("one") << QStringList {"OrbiClient", "ugee"} << "ugee";
    QTest::newRow("one, unicode") << QStringList {"OrbiClient", "课堂"} << "课堂";
    QTest::newRow("two") << QStringList {"OrbiClient", "ugee", "more"} << "showMax";
}

void TestClientStartup::forwardedMessage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    std::vector<QByteArray> storage;
    std::vector<char *> argv;
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    for (QByteArray &bytes : storage)
        argv.push_back(bytes.data());
    QCOMPARE(::forwardedMessage(int(argv.size()), argv.data()), message);
}

void TestClientStartup::version()
{
    std::string version = "previous contents";
    int code = 0;
    getVersion(version, code);
    QCOMPARE(version, std::string("1.3.0"));
    QCOMPARE(code, 2);
}

void TestClientStartup::terminationClosesEveryWindowAndEndsTheLoop()
{
    PlatformLayers layers;
    layers.keepAwake = std::make_unique<FakeKeepAwake>();
    auto termination = std::make_unique<FakeTerminationWatcher>();
    FakeTerminationWatcher *system = termination.get();
    layers.termination = std::move(termination);
    armProcessServices(layers);

    // The system's request to end closes the windows, also one that asks the
    // user before a close of the window system's (as the class window does),
    // and ends the event loop.
    QWidget window;
    AskingWindow asking;
    for (QWidget *shown : {&window, static_cast<QWidget *>(&asking)}) {
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
    }
    QTimer::singleShot(0, system, [system] { system->fire(SIGTERM); });
    QEventLoop loop;
    QTimer::singleShot(20000, &loop, [&loop] { loop.exit(2); });
    QCOMPARE(loop.exec(), 0);
    QVERIFY(!window.isVisible());
    QVERIFY(!asking.isVisible());
    QCOMPARE(asking.m_questions, 0);
    QTRY_VERIFY(logText().contains(QString("end requested by signal %1; closing the windows").arg(SIGTERM)));
}

QTEST_MAIN(TestClientStartup)
#include "tst_clientstartup.moc"
