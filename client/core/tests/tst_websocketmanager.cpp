/*
 * Checks that load reports travel over a WebSocket only while it is connected, and that they
 * arrive with the sampled figures. Each test gets a fresh local server and a manager pointed at
 * its port. The manager pulls figures through a callback that counts its calls, and the server
 * keeps the binary messages it receives, so a test can watch both ends. Reporting has to be
 * started after the connection is up.
 */
#include "silentwebsocketserver.h"
#include "status/statusframe.h"
#include "status/statusrequest.h"
#include "status/tavrosocket.h"
#include "status/websocketmanager.h"
#include "testendpoint.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// The timing checks are derived from this: a 30 ms wait before the second start, and a first
// report no earlier than 54 ms.
const int kReportMs = 60;

LoadReport sampleReport()
{
    LoadReport report;
    report.sysCpuOccupy = 12;
    report.appCpuOccupy = 3;
    report.sysMemTotal = 8192;
    report.sysMemFree = 4000;
    report.appMemOccupy = 150;
    report.userId = QStringLiteral("user-1");
    report.roomId = QStringLiteral("room-9");
    return report;
}

} // namespace

class TestWebsocketManager : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void reportStartsOnlyOnAConnectedChannel();
    void reportsCarryTheFigures();
    void nothingIsSentWhileDisconnected();

private:
    void connectManager();

    std::unique_ptr<SilentWebSocketServer> m_server;
    std::unique_ptr<WebsocketManager> m_manager;
    int m_samples = 0;
};

void TestWebsocketManager::init()
{
    m_server = std::make_unique<SilentWebSocketServer>();
    m_samples = 0;
    // No heartbeats and no reconnects within a test: only reports travel.
    m_manager = std::make_unique<WebsocketManager>(
        std::make_unique<TestEndpoint>(m_server->port(), 600000, 3, 600000),
        [this] {
            ++m_samples;
            return sampleReport();
        },
        kReportMs);
}

void TestWebsocketManager::cleanup()
{
    // The manager goes first, so its socket is torn down while the server still exists.
    m_manager.reset();
    m_server.reset();
}

void TestWebsocketManager::connectManager()
{
    m_manager->connectSocket();
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->socket()->isConnected(), 10000);
}

void TestWebsocketManager::reportStartsOnlyOnAConnectedChannel()
{
    // Without a connection the call leaves reporting off.
    m_manager->starSendRealTimeSys();
    QVERIFY(!m_manager->isReporting());

    connectManager();
    QElapsedTimer sinceStart;
    sinceStart.start();
    m_manager->starSendRealTimeSys();
    QVERIFY(m_manager->isReporting());
    QTest::qWait(kReportMs / 2);
    m_manager->starSendRealTimeSys(); // must not push the first report back
    QTRY_VERIFY_WITH_TIMEOUT(!m_server->binaryMessages(1).isEmpty(), 10000);
    QVERIFY2(sinceStart.elapsed() < kReportMs * 3 / 2 + 1000, "second start restarted the timer");
    // 54 ms rather than 60, because a coarse Qt timer may fire up to 5 percent early.
    QVERIFY2(sinceStart.elapsed() >= kReportMs * 9 / 10, "the first report went out at once");

    m_manager->stopSendRealTimeSys();
    QVERIFY(!m_manager->isReporting());
}

void TestWebsocketManager::reportsCarryTheFigures()
{
    connectManager();
    m_manager->starSendRealTimeSys();
    // One message would make the comparison of request ids below pass trivially.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->binaryMessages(1).size() >= 2, 10000);

    QSet<QString> requestIds;
    for (const QByteArray &message : m_server->binaryMessages(1)) {
        QByteArray payload;
        QVERIFY(decodeStatusFrame(message, &payload));
        statusproto::MessageWebsocketRequest request;
        QVERIFY(request.ParseFromArray(payload.constData(), payload.size()));
        QCOMPARE(request.action(), statusproto::cpuMonitor);
        QCOMPARE(QString::fromStdString(request.cpumsg().definemessage()), sampleReport().toJson());
        requestIds.insert(QString::fromStdString(request.requestid()));
    }
    // The set drops duplicates: ids a, b, b would give 2 against 3 messages.
    QCOMPARE(requestIds.size(), m_server->binaryMessages(1).size());
}

void TestWebsocketManager::nothingIsSentWhileDisconnected()
{
    connectManager();
    m_manager->starSendRealTimeSys();
    // A sample taken before the drop proves the timer was running, so the standstill below means
    // something.
    QTRY_VERIFY_WITH_TIMEOUT(m_samples >= 1, 10000);

    m_server->dropClient();
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->socket()->isConnected(), 10000);
    // Read only once the socket has noticed the drop, since samples up to then are legitimate.
    const int samples = m_samples;
    // Four periods, 240 ms, in which a manager that still sampled would raise the count.
    QTest::qWait(kReportMs * 4);
    QCOMPARE(m_samples, samples);
    // The report keeps its timer across the outage, ready for the next connection.
    QVERIFY(m_manager->isReporting());
}

QTEST_GUILESS_MAIN(TestWebsocketManager)
#include "tst_websocketmanager.moc"
