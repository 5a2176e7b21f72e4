#include "app/historyconfig.h"
#include "app/updateinfomanager.h"
#include "runner/checkrunner.h"
#include "ui/checkupdatedialog.h"

#include "clientstandin.h"
#include "fakeprocesscontrol.h"
#include "fakewindowcontrol.h"
#include "testfiles.h"
#include "testhttpserver.h"
#include "updatedocument.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace updatedocument;

namespace {
// The fixed point of the tests' clock: each run's present is this plus an offset, so the interval
// limits can be hit to the second.
const qint64 kLastNotify = 1700000000;
} // namespace

// What the history file holds before the check.
struct History
{
    // When false, check writes no file and the run starts without a history.
    bool exists = false;
    bool cancelled = false;
    qint64 secondsSinceNotify = 0;
};
// Lets a History travel through a test data column; the macro has to stand outside any namespace,
// and so does the struct.
Q_DECLARE_METATYPE(History)

class TestCheckRunner : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so no row sees the folder or
    // history of another.
    void init();
    void outcomes_data();
    void outcomes();
    void notificationRule_data();
    void notificationRule();
    void indexesCountTheAttempts();
    void unreachableClient();
    void dialogRoute();

private:
    // Runs a whole check with the document the server answers; returns run()'s value.
    int check(const QString &mode, const TestHttpServer::Reply &document, const History &history, qint64 nowSinceNotify,
              const QString &clientName, uint interval = 3600, uint afterCancel = 86400);
    // The name carries the role that check passes to the runner; the two have to change together.
    QString historyPath() const { return m_dir->filePath("tcupdate_history_student.ini"); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HistoryConfig> m_history;
    std::unique_ptr<app::UpdateInfoManager> m_manager;
    std::shared_ptr<runner::CheckRunner> m_runner;
    FakeProcessControl m_processes;
    FakeWindowControl m_windows;
};

void TestCheckRunner::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_history = std::make_unique<HistoryConfig>();
    m_manager = std::make_unique<app::UpdateInfoManager>();
    m_manager->setInstalledVersion("1.3.0");
    m_runner.reset();
}

int TestCheckRunner::check(const QString &mode, const TestHttpServer::Reply &document, const History &history,
                           qint64 nowSinceNotify, const QString &clientName, uint interval, uint afterCancel)
{
    // The QSettings object ends with this block and writes its values out, so the load that
    // follows finds them.
    if (history.exists) {
        QSettings file(historyPath(), QSettings::IniFormat);
        file.setValue("history/LastNotifyTime", QString::number(kLastNotify));
        file.setValue("history/Cancelled", history.cancelled ? "1" : "0");
    }
    m_history->load(historyPath());
    TestHttpServer server;
    server.setReply("/update.json", document);

    runner::CheckRunner::Inputs inputs;
    inputs.mode = mode;
    inputs.role = "student";
    inputs.lang = "cn";
    inputs.exePath = "/opt/orbi/OrbiClient";
    inputs.updateUrl = server.url("/update.json").toString();
    inputs.masterPid = "4242";
    inputs.masterHwnd = "77";
    inputs.masterLocalServer = clientName;
    inputs.productVersion = "1.3.0";
    inputs.checkInterval = interval;
    inputs.checkIntervalAfterUserCancel = afterCancel;
    inputs.dataDir = m_dir->path();
    inputs.history = m_history.get();
    inputs.updateInfoManager = m_manager.get();
    inputs.downloadOptions.allowPlainHttp = true;
    inputs.processControl = &m_processes;
    inputs.windowControl = &m_windows;
    inputs.updaterProgram = "/opt/orbi/tcupdate";
    // With an offset of 120 the runner sees 1700000120 as the present, whatever the machine's
    // clock says.
    inputs.now = [nowSinceNotify] {
        return QDateTime::fromSecsSinceEpoch(kLastNotify + nowSinceNotify);
    };
    inputs.ioTimeoutMs = 300;
    // Kept in a member because dialogRoute goes on with the runner after this returns; the server
    // has gone by then.
    m_runner = std::make_shared<runner::CheckRunner>(inputs);
    // A failed initialize gives -100, so the callers' comparison with 0 fails and the number tells
    // which step broke.
    if (!m_runner->initialize())
        return -100;
    return m_runner->run();
}

void TestCheckRunner::outcomes_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("document"); // "404": the server has none
    QTest::addColumn<History>("history");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("needUpdate");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("content");
    const QByteArray newer = text(make("1.4.0", fullPackage("https://orbi.example/full.pkg")));
    const QByteArray forced = text(make("1.4.0", fullPackage("https://orbi.example/full.pkg"), {}, true));
    const QByteArray same = text(make("1.3.0", fullPackage("https://orbi.example/full.pkg")));
    const QByteArray twoParts = text(make("1.4", fullPackage("https://orbi.example/full.pkg")));
    const History none;
    const History cancelledMinuteAgo {true, true, 60};
    // A manual check answers the client in each of its rows, also when there is no document or
    // nothing newer; an auto check stays silent unless it has an offer.
    QTest::newRow("manual, newer") << "manual" << newer << none << true << true << false << "1.4.0"
                                   << "新版本 1.4.0";
    QTest::newRow("manual, no document") << "manual" << QByteArray("404") << none << true << false << false << ""
                                         << "";
    QTest::newRow("manual, nothing newer") << "manual" << same << none << true << false << false << ""
                                           << "";
    QTest::newRow("auto, newer, no history") << "auto" << newer << none << true << true << false << "1.4.0"
                                             << "新版本 1.4.0";
    // Nothing is sent here, so needUpdate is not compared with a message; the history counts as
    // changed only when both sent and needUpdate are true.
    QTest::newRow("auto, newer, cancelled a minute ago")
        << "auto" << newer << cancelledMinuteAgo << false << true << false << ""
        << "";
    // The run comes 120 seconds after the last notice, far inside the 86400 of a cancel, and a
    // forced update is still sent.
    QTest::newRow("auto, forced, cancelled a minute ago")
        << "auto" << forced << cancelledMinuteAgo << true << true << true << "1.4.0"
        << "新版本 1.4.0";
    QTest::newRow("auto, nothing newer") << "auto" << same << none << false << false << false << ""
                                         << "";
    // The two-part version is not offered, yet the history keeps it as the destination version,
    // which outcomes checks at its end.
    QTest::newRow("auto, two-part version") << "auto" << twoParts << none << false << false << false << ""
                                            << "";
}

void TestCheckRunner::outcomes()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, document);
    QFETCH(History, history);
    QFETCH(bool, sent);
    QFETCH(bool, needUpdate);
    QFETCH(bool, force);
    QFETCH(QString, target);
    QFETCH(QString, content);
    ClientStandIn client;
    QVERIFY(client.isListening());
    const TestHttpServer::Reply reply
        = document == "404" ? TestHttpServer::Reply::text(404, "gone") : TestHttpServer::Reply::json(document);
    QCOMPARE(check(mode, reply, history, 120, client.name()), 0);

    // The stand-in records after it has echoed: wait for it.
    QTRY_COMPARE_WITH_TIMEOUT(client.received().size(), sent ? 1 : 0, 10000);
    if (sent) {
        const QJsonObject message = QJsonDocument::fromJson(client.received().first().toUtf8()).object();
        // QJsonObject returns its keys sorted, so the expected list is alphabetical whatever order
        // they were sent in.
        QCOMPARE(message.keys(),
                 (QStringList {"isForceUpdate", "isManual", "needUpdate", "targetVersion", "updateInfoContent"}));
        QCOMPARE(message.value("needUpdate").toBool(), needUpdate);
        QCOMPARE(message.value("isForceUpdate").toBool(), force);
        QCOMPARE(message.value("isManual").toBool(), mode == "manual");
        QCOMPARE(message.value("targetVersion").toString(), target);
        const QString encoded = message.value("updateInfoContent").toString();
        QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(encoded.toLatin1())), content);
        // The decoder skips characters that are not Base64, so junk could decode to nothing; this
        // demands that the encoded text itself is empty exactly when the content is.
        QCOMPARE(encoded.isEmpty(), content.isEmpty());
    }
    // The history records a delivered offer only.
    HistoryConfig after;
    after.load(historyPath());
    const bool recorded = sent && needUpdate;
    QCOMPARE(after.notified(), recorded);
    // Three cases: a delivered offer moves the time to 1700000120, an existing history otherwise
    // keeps 1700000000, and with no history the time reads as 0.
    QCOMPARE(after.lastNotifyTime().toSecsSinceEpoch(),
             recorded             ? kLastNotify + 120
                 : history.exists ? kLastNotify
                                  : 0);
    // A delivered offer is stored as cancelled from the start; dialogRoute shows that accepting it
    // clears the flag.
    QCOMPARE(after.cancelled(), recorded || history.cancelled);
    // The quotes are part of the search, so 1.4.0 does not match and only the two-part document
    // gets here.
    if (document.contains("\"1.4\""))
        QCOMPARE(after.destVersion(), QStringLiteral("1.4"));
}

void TestCheckRunner::notificationRule_data()
{
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<qint64>("sinceNotify");
    QTest::addColumn<bool>("sent");
    // Interval 3600 s, after a cancel 86400 s; strictly later is required.
    QTest::newRow("interval exactly reached") << false << qint64(3600) << false;
    QTest::newRow("one second later") << false << qint64(3601) << true;
    // 3601 seconds would do for the plain interval, but after a cancel the limit is 86400, so the
    // offer is held back.
    QTest::newRow("cancelled, interval passed") << true << qint64(3601) << false;
    QTest::newRow("cancelled, exactly reached") << true << qint64(86400) << false;
    QTest::newRow("cancelled, one second later") << true << qint64(86401) << true;
}

void TestCheckRunner::notificationRule()
{
    QFETCH(bool, cancelled);
    QFETCH(qint64, sinceNotify);
    QFETCH(bool, sent);
    ClientStandIn client;
    // Qt Test fails a function whose ignored message never comes, so the two held-back rows also
    // prove that the cancel was the reason.
    if (cancelled && !sent)
        QTest::ignoreMessage(QtInfoMsg, "checkrunner not notify to user cause user cancelled before");
    QCOMPARE(check("auto",
                   TestHttpServer::Reply::json(text(make("1.4.0", fullPackage("https://orbi.example/full.pkg")))),
                   History {true, cancelled, 0}, sinceNotify, client.name()),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(client.received().size(), sent ? 1 : 0, 10000);
}

void TestCheckRunner::indexesCountTheAttempts()
{
    // Two connections get no echo; the third attempt is delivered.
    ClientStandIn client(2);
    QVERIFY(client.isListening());
    QCOMPARE(check("manual",
                   TestHttpServer::Reply::json(text(make("1.4.0", fullPackage("https://orbi.example/full.pkg")))),
                   History(), 0, client.name()),
             0);
    // No waiting is needed: the raw server records before it echoes, and run has returned after
    // the third echo.
    const QStringList received = client.received();
    QCOMPARE(received.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject envelope = QJsonDocument::fromJson(received.at(i).toUtf8()).object();
        // The raw server keeps whole messages, so the envelope's counter can be read: 0 and 1 went
        // unanswered, 2 was delivered.
        QCOMPARE(envelope.value("index").toInt(), i);
        QCOMPARE(envelope.value("needAck").toInt(), 1);
    }
    HistoryConfig after;
    after.load(historyPath());
    QVERIFY(after.notified());
}

void TestCheckRunner::unreachableClient()
{
    QTest::ignoreMessage(QtCriticalMsg, "check runner sendUpgradeInfoToMaster failed");
    // The empty client name leaves nobody to connect to. The run still returns 0: a failed
    // delivery is logged and does not fail the check.
    QCOMPARE(check("manual",
                   TestHttpServer::Reply::json(text(make("1.4.0", fullPackage("https://orbi.example/full.pkg")))),
                   History(), 0, QString()),
             0);
    // Nothing was delivered: the history holds only what the parse wrote.
    HistoryConfig after;
    after.load(historyPath());
    QVERIFY(!after.notified());
    QCOMPARE(after.destVersion(), QStringLiteral("1.4.0"));
}

void TestCheckRunner::dialogRoute()
{
    ClientStandIn client;
    QCOMPARE(check("auto",
                   TestHttpServer::Reply::json(text(make("1.4.0", fullPackage("https://orbi.example/full.pkg")))),
                   History(), 0, client.name()),
             0);
    // 77 is the masterHwnd that check passes. With a dialog of 310 by 274 the expected corner is
    // 100 + 690 / 2 = 445 across and 100 + 526 / 2 = 363 down.
    m_windows.windows[77] = QRect(100, 100, 1000, 800);
    m_runner->showCheckUpdateDialog();
    ui::CheckUpdateDialog *dialog = m_runner->dialog();
    QVERIFY(dialog && dialog->isVisible());
    // Centred over the client's window.
    QCOMPARE(dialog->pos(), QPoint(100 + (1000 - 310) / 2, 100 + (800 - 274) / 2));
    QCOMPARE(dialog->content(), QStringLiteral("新版本 1.4.0"));

    // Raised from inside the event loop, because a quit that came before exec would be lost and
    // the test would hang.
    QTimer::singleShot(0, dialog, &ui::CheckUpdateDialog::accepted);
    QApplication::exec();
    // Accepting closes the client by the masterPid of the inputs and then starts the updater
    // program once.
    QCOMPARE(m_processes.closed, (QList<QPair<qint64, int>> {{4242, 10000}}));
    QCOMPARE(m_processes.started.size(), 1);
    QCOMPARE(m_processes.started.first().first, QStringLiteral("/opt/orbi/tcupdate"));
    const QStringList arguments = m_processes.started.first().second;
    // The checks below go by position, so the order of the arguments matters as well as their
    // number.
    QCOMPARE(arguments.size(), 10);
    QCOMPARE(arguments.at(1), QStringLiteral("--action=upgrade"));
    QCOMPARE(arguments.at(4), QStringLiteral("--version=1.3.0"));
    // The inputs name no log folder, and the option is then left out altogether.
    QVERIFY(!arguments.join(' ').contains("logDirPath"));
    HistoryConfig after;
    after.load(historyPath());
    // The delivery had stored the offer as cancelled; accepting it has to take that back, or the
    // longer interval would apply to the next offer.
    QVERIFY(!after.cancelled());
}

QTEST_MAIN(TestCheckRunner)
#include "tst_checkrunner.moc"
