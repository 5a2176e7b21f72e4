/*
 * Runs TavroHttpProxy against a local HTTP server and checks both sides of an exchange: the
 * request that arrives and the signal that reports the answer. One room record is set for the
 * whole run, while each row gets a new server and proxy, with the server's address written to the
 * user settings in between. A row sets the reply for one path, sends its request, waits for the
 * signal and then looks at what the server recorded. Rows differ mainly in how the reply falls
 * short: by its JSON code, by missing or mistyped fields, or by HTTP status.
 */
#include "http/tavrohttpproxy.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "session/settings.h"
#include "signalwaits.h"
#include "testdatahome.h"
#include "testhttpserver.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Needed for replies to be used as values of a data column.
Q_DECLARE_METATYPE(TestHttpServer::Reply)

namespace {
using Reply = TestHttpServer::Reply;
const QString kAdmin = QStringLiteral("/durazud/service_admin_platform/");
} // namespace

class TestTavroHttpProxy : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void classStatus_data();
    void classStatus();
    void realtyClassTime_data();
    void realtyClassTime();
    void uploadLog_data();
    void uploadLog();

private:
    // Members are destroyed in reverse order: the proxy goes before the server it talks to, and
    // the data folder goes last.
    TestDataHome m_data;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<TavroHttpProxy> m_proxy;
};

void TestTavroHttpProxy::initTestCase()
{
    QVERIFY(m_data.isValid());
    QVERIFY(m_data.installShippedDefaults());
    m_data.useLocalService();
    auto *session = new SessionData;
    // The space and the ampersand would show up changed if the room were percent-encoded in a form
    // body, where it has to arrive as it is.
    session->roomId = QStringLiteral("room 7&x");
    SessionInfo::instance()->setRoomData(session);
}

void TestTavroHttpProxy::init()
{
    // init() runs before each data row, so recorded requests and replies do not carry over from
    // one row to the next.
    m_server = std::make_unique<TestHttpServer>();
    // Written anew for each server and before the proxy is made, so that the address is in place
    // whenever the proxy reads it.
    writeSetting(userSettingsFile(), "Service", "host", m_server->baseUrl() + "/");
    m_proxy = std::make_unique<TavroHttpProxy>();
}

void TestTavroHttpProxy::classStatus_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("duration");
    // An invalid QDateTime turns into an empty string, so this stands for a time that was not
    // given or could not be read.
    const QString none;
    QTest::newRow("complete") << Reply::json(R"({"code":100,"data":{"status":2,"duration":45,
        "start":"2024-01-02 10:00:00","end":"2024-01-02 10:45:00"}})")
                              << "2024-01-02 10:00:00"
                              << "2024-01-02 10:45:00" << 2 << 45;
    QTest::newRow("no duration") << Reply::json(R"({"code":100,"data":{"status":2,"start":"2024-01-02 10:00:00"}})")
                                 << "2024-01-02 10:00:00" << none << 2 << -1;
    // Without a status the rest of the data is ignored too: duration 45 and the start time are in
    // the reply, yet both are reported as unknown.
    QTest::newRow("no status") << Reply::json(R"({"code":100,"data":{"duration":45,"start":"2024-01-02 10:00:00"}})")
                               << none << none << -1 << -1;
    // A time in another format is dropped by itself; status and duration still get through.
    QTest::newRow("start in another format")
        << Reply::json(R"({"code":100,"data":{"status":1,"duration":30,"start":"2024/01/02 10:00"}})") << none << none
        << 1 << 30;
    // A status of the wrong type becomes -1 but, unlike a missing one, leaves the duration of 30
    // standing.
    QTest::newRow("status as text") << Reply::json(R"({"code":100,"data":{"status":"2","duration":30}})") << none
                                    << none << -1 << 30;
    QTest::newRow("empty data") << Reply::json(R"({"code":100,"data":{}})") << none << none << -1 << -1;
    // A code other than 100 outweighs the data, so the status of 2 is not reported.
    QTest::newRow("service error") << Reply::json(R"({"code":101,"data":{"status":2}})") << none << none << -1 << -1;
    QTest::newRow("server error") << Reply::json("{}", 500) << none << none << -1 << -1;
}

void TestTavroHttpProxy::classStatus()
{
    QFETCH(Reply, reply);
    m_server->setReply(kAdmin + "getClassLiveStatus", reply);
    // The spy has to exist before the request goes out, or it could miss the answer.
    QSignalSpy spy(m_proxy.get(), &TavroHttpProxy::classStatus);
    m_proxy->requestClassStatus("r&1", -1, -1);
    const QList<QVariant> args = takeOnlySignal(spy);
    QCOMPARE(args.size(), 5);
    // The replies carry no room, so this one comes from the request.
    QCOMPARE(args[0].toString(), QStringLiteral("r&1"));
    QTEST(args[1].toDateTime().toString("yyyy-MM-dd hh:mm:ss"), "start");
    QTEST(args[2].toDateTime().toString("yyyy-MM-dd hh:mm:ss"), "end");
    QTEST(args[3].toInt(), "status");
    QTEST(args[4].toInt(), "duration");
    // value(0) yields an empty request if none arrived, and the checks below then fail instead of
    // reading past the end.
    const TestHttpServer::Request request = m_server->requests().value(0);
    QCOMPARE(request.method, QByteArray("GET"));
    // Unless the ampersand is encoded in the URL, the query splits there and the room arrives as
    // "r". FullyDecoded turns %26 back for the comparison.
    QCOMPARE(request.query().queryItemValue("roomId", QUrl::FullyDecoded), QStringLiteral("r&1"));
    QCOMPARE(request.header("appId"), QByteArray("100100"));
}

void TestTavroHttpProxy::realtyClassTime_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<bool>("refused"); // for good: asking again would not change the answer
    QTest::newRow("accepted") << Reply::json(R"({"code":100,"data":{}})") << true << false;
    QTest::newRow("refused") << Reply::json(R"({"code":300,"data":{}})") << false << true;
    QTest::newRow("bad parameter") << Reply::json(R"({"code":11104,"msg":"roomId"})") << false << true;
    QTest::newRow("sign not accepted") << Reply::json(R"({"code":11114})") << false << true;
    QTest::newRow("could not do it now") << Reply::json(R"({"code":102,"msg":"later"})") << false << false;
    // Code 100 counts as success only together with data. Without it the report has failed, though
    // not for good.
    QTest::newRow("success without data") << Reply::json(R"({"code":100})") << false << false;
    // A refusal is final only if the code is a number in a reply the server sent as successful.
    // The same 300 as text, or along with HTTP status 500, leaves room for another try.
    QTest::newRow("code as text") << Reply::json(R"({"code":"300"})") << false << false;
    QTest::newRow("server error") << Reply::json(R"({"code":300})", 500) << false << false;
    QTest::newRow("not JSON") << Reply::json("<html>gateway</html>") << false << false;
}

void TestTavroHttpProxy::realtyClassTime()
{
    QFETCH(Reply, reply);
    QFETCH(bool, succeeded);
    QFETCH(bool, refused);
    m_server->setReply(kAdmin + "realityClassTimeNew", reply);
    QSignalSpy spy(m_proxy.get(), &TavroHttpProxy::realtyClassTimeResult);
    // Names no room, so the session's room is used; the next call names its own.
    m_proxy->requestRealtyClassTime(2, 1);
    m_proxy->requestRealtyClassTime(3, 1, "R2");
    // Each answer names its own report, so start and end, and one room's
    // end and another's, are never confused.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 10000);
    // Leaves time for a surplus signal, which the second count would then show.
    QTest::qWait(50);
    QCOMPARE(spy.count(), 2);
    // Keyed by the number given in the request, because the two answers may arrive in either
    // order.
    QMap<int, QString> rooms;
    for (const QList<QVariant> &args : spy) {
        QCOMPARE(args[0].toBool(), succeeded);
        rooms.insert(args[1].toInt(), args[2].toString());
        QCOMPARE(args[3].toBool(), refused);
    }
    QCOMPARE(rooms, (QMap<int, QString> {{2, "room 7&x"}, {3, "R2"}}));
    // Gives each request a name for the room it carries: "session", "R2", an empty string for
    // neither, or both run together.
    QStringList sentRooms;
    for (const TestHttpServer::Request &request : m_server->requests()) {
        QCOMPARE(request.method, QByteArray("POST"));
        QVERIFY(request.body.contains("name=\"userType\"\r\n\r\n1\r\n"));
        sentRooms << QString(request.body.contains("name=\"roomId\"\r\n\r\nroom 7&x\r\n") ? "session" : "")
                + (request.body.contains("name=\"roomId\"\r\n\r\nR2\r\n") ? "R2" : "");
    }
    // Arrival order is not fixed. Sorted, "R2" comes first, as capitals sort before small letters.
    sentRooms.sort();
    QCOMPARE(sentRooms, QStringList({"R2", "session"}));
}

void TestTavroHttpProxy::uploadLog_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("succeeded");
    QTest::newRow("delivered") << true << Reply::json(R"({"code":100,"data":{}})") << true;
    // This 500 is the code inside the JSON, not the HTTP status.
    QTest::newRow("refused") << true << Reply::json(R"({"code":500})") << false;
    // The outcome follows the server's answer alone, so an upload with an empty file part still
    // counts as delivered.
    QTest::newRow("missing file still posted") << false << Reply::json(R"({"code":100,"data":{}})") << true;
}

void TestTavroHttpProxy::uploadLog()
{
    QFETCH(bool, fileExists);
    QFETCH(Reply, reply);
    QTemporaryDir dir;
    const QString path = dir.filePath("20240102_101010-aa-NoRegister_win.zip");
    // The file is closed at the end of this block, which puts its contents on disk before the
    // upload reads them.
    if (fileExists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("PK zip");
    }
    m_server->setReply(kAdmin + "uploadLog", reply);
    QSignalSpy spy(m_proxy.get(), &TavroHttpProxy::uploadLogFinished);
    m_proxy->requestUploadLog(path, "20240102");
    const QList<QVariant> args = takeOnlySignal(spy);
    QCOMPARE(args.size(), 2);
    QTEST(args[0].toBool(), "succeeded");
    // The signal returns the full path, while the form below carries just the file name.
    QCOMPARE(args[1].toString(), path);
    const QByteArray body = m_server->requests().value(0).body;
    QVERIFY(body.contains("name=\"date\"\r\n\r\n20240102\r\n"));
    // The part's contents follow the blank line. For a missing file nothing stands between it and
    // the closing line break.
    QVERIFY(body.contains(QByteArray("filename=\"20240102_101010-aa-NoRegister_win.zip\"\r\n\r\n")
                          + (fileExists ? "PK zip" : "") + "\r\n"));
}

QTEST_MAIN(TestTavroHttpProxy)
#include "tst_tavrohttpproxy.moc"
