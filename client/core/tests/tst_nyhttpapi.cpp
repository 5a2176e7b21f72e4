/*
 * Drives the HTTP client against a local test server and checks both sides: what the server
 * received and what the client reported. A case sets the replies for a path, starts a request that
 * returns an nyReply, and waits for its one finished or downloadFinished signal through
 * waitForOne() or waitForDownload(). Server and client are made anew for each case and data row,
 * so request counts start from zero, while the settings on disk are shared, and a case that
 * changes them has to put them back. The clock is fixed so that signatures can be compared with
 * known digests.
 */
#include "http/tavrohttp.h"
#include "session/apppaths.h"
#include "session/settings.h"
#include "signalwaits.h"
#include "testdatahome.h"
#include "testfiles.h"
#include "testhttpserver.h"
#include "tlscredentials.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {
// The expected digests in the signing cases were computed with this key, so changing it means
// computing them again.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");
// The code header is this time written without separators and with milliseconds: 2024, 01, 02, 03,
// 04, 05, 006 give 20240102030405006. The digests depend on it too.
const QDateTime kFixedTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6));
// How long a case waits for a report: a loaded machine may take seconds.
const int kWaitMs = 60000;
// The time limit of requests whose time-out is not what the case is about:
// one that no answer here comes near, however loaded the machine.
const int kUnhurriedMs = 60000;

using Reply = TestHttpServer::Reply;

struct Result
{
    bool isSuccess = false;
    // No case here expects -2, so a report that failed to come cannot be mistaken for a real one.
    int errCode = -2;
    QString errString;
    QJsonDocument response;
};

// Waits for the one report of a request and checks no second one follows
// (replies still on their way would arrive within the extra wait).
Result waitForOne(nyReply *reply, int extraWaitMs = 0)
{
    // The spy is attached after the request was started. This works because a report comes from
    // the event loop and not from within the starting call, and that must hold for requests
    // refused on the spot as well.
    QSignalSpy spy(reply, &nyReply::finished);
    Result result;
    const QList<QVariant> args = takeOnlySignal(spy, kWaitMs, extraWaitMs);
    if (args.isEmpty())
        return result;
    // The signal carries success, error code, error text and response, in this order. Cases that
    // use a spy directly read the code at index 1.
    result.isSuccess = args[0].toBool();
    result.errCode = args[1].toInt();
    result.errString = args[2].toString();
    result.response = args[3].toJsonDocument();
    return result;
}

QList<QVariant> waitForDownload(nyReply *reply)
{
    // A download reports through this signal instead of finished, with success, code and text but
    // no document.
    QSignalSpy spy(reply, &nyReply::downloadFinished);
    return takeOnlySignal(spy, kWaitMs);
}

int threadCount()
{
    // Linux keeps one folder here for each thread of the process, so the count includes threads
    // that Qt started itself.
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

int managerCount(const nyHttpApi &api)
{
    // The search goes down the object tree, so it finds managers that have the api as an ancestor,
    // including replaced ones not yet deleted.
    return api.findChildren<QNetworkAccessManager *>().size();
}

// A gateway whose service is down: a catch-all failure.
Reply badGateway()
{
    // Qt has no error of its own for status 502 and reports UnknownServerError, unlike 500, which
    // becomes InternalServerError. Cases about replacing the manager depend on that difference.
    return Reply::text(502, "Bad Gateway");
}
} // namespace

// Needed to pass replies through a data column; Qt then handles a QList of them as well.
Q_DECLARE_METATYPE(TestHttpServer::Reply)

class TestNyHttpApi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void queryText_data();
    void queryText();
    void queryValuesArriveIntact();

    void envelope_data();
    void envelope();
    void notJson_data();
    void notJson();

    void signatureVector();
    void whatIsSigned();
    void withoutAKeyNothingIsSigned();

    void timeoutRetries_data();
    void timeoutRetries();
    void lateAnswerOfEarlierAttemptIsNotReported();
    void timeLimitRunsFromTheEventLoop();
    void serverErrorIsResentThenReportedOnce();
    void droppedConnectionIsResentThenReportedOnce_data();
    void droppedConnectionIsResentThenReportedOnce();
    void tlsCertificateIsChecked_data();
    void tlsCertificateIsChecked();
    void abortReportsNothing();
    void basicAuthReportsErrorOnce();
    void plainHttpNeedsSetting();
    void catchAllFailuresLeaveNoManagerBehind();
    void replacedManagerFinishesItsReplies();

    void downloadFollowsRedirectIntoSameFile();
    void downloadTempFileNotWritable();
    void downloadTargetNotReplaceableKeepsTemp();
    void downloadNetworkErrorKeepsTemp();

private:
    TestDataHome m_data;
    // Members are destroyed in reverse order, so at the end the client goes before the server it
    // talks to.
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<TavroHttp> m_http;
};

void TestNyHttpApi::initTestCase()
{
    QVERIFY(m_data.isValid());
    QVERIFY(m_data.installShippedDefaults());
    m_data.useLocalService();
    // The key is written once for the whole run, and init() does not renew it.
    writeSetting(userSettingsFile(), "Service", "appKey", kKey);
}

void TestNyHttpApi::init()
{
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->isListening());
    m_http = std::make_unique<TavroHttp>();
    // With a fixed clock the same fields give the same sign in each run.
    m_http->setClock([] { return kFixedTime; });
    // The user id is set on the class, not on one object, so an nyHttpApi made within a case
    // shares it.
    nyHttpApi::setUserId("u42");
}

void TestNyHttpApi::queryText_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    // The separator depends on the URL: "&" after an existing query, "?" where there is none, and
    // nothing after a question mark that is already the last character.
    QTest::newRow("has query") << "http://h/p?a=1"
                               << "http://h/p?a=1&b=2&c=3";
    QTest::newRow("no query") << "http://h/p"
                              << "http://h/p?b=2&c=3";
    QTest::newRow("bare question mark") << "http://h/p?"
                                        << "http://h/p?b=2&c=3";
}

void TestNyHttpApi::queryText()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(nyHttpApi::appendQuery(url, nyHttpParams().addText("b", "2").addText("c", "3")), expected);
    // Without parameters the URL must come back unchanged, with no separator added.
    QCOMPARE(nyHttpApi::appendQuery(url, nyHttpParams()), url);
}

void TestNyHttpApi::queryValuesArriveIntact()
{
    m_server->setReply("/q", Reply::json(R"({"code":100,"data":{}})"));
    // Left unescaped, "&" and "=" would split the value, "#" would end the query and "%" would
    // start an escape. The second parameter puts such characters into a name.
    const QString awkward = QStringLiteral("a&b=c#d+e f/中文%");
    nyReply *reply = m_http->getWithParams(m_server->url("/q").toString(),
                                           nyHttpParams().addText("v", awkward).addText("k&=", "x"));
    QVERIFY(waitForOne(reply).isSuccess);
    const QUrlQuery query = m_server->requests("/q").value(0).query();
    // Exactly two items show that neither the name nor the value was split on the way.
    QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 2);
    QCOMPARE(query.queryItemValue("v", QUrl::FullyDecoded), awkward);
    QCOMPARE(query.queryItemValue("k&=", QUrl::FullyDecoded), QStringLiteral("x"));
}

void TestNyHttpApi::envelope_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("isSuccess");
    QTest::addColumn<int>("errCode");
    QTest::addColumn<QString>("errString");
    QTest::addColumn<QByteArray>("response");
    // The tests run in a fixed order: the response is an object, it has a code, the code is 100,
    // and it has data. Faults in the structure give 17, an unusable code gives -1, and another
    // whole number is passed on as the error. A failed response is handed over in full.
    QTest::newRow("array") << QByteArray("[1,2]") << false << 17 << "Bad response: response is not object."
                           << QByteArray("[1,2]");
    QTest::newRow("no code") << QByteArray(R"({"data":{}})") << false << 17 << "Bad response: no code."
                             << QByteArray(R"({"data":{}})");
    QTest::newRow("empty object") << QByteArray("{}") << false << 17 << "Bad response: no code." << QByteArray("{}");
    QTest::newRow("code as text") << QByteArray(R"({"code":"100","data":{}})") << false << -1
                                  << "Bad response: code is error." << QByteArray(R"({"code":"100","data":{}})");
    // The code must not be rounded, since 100.5 cut down to 100 would pass as success.
    QTest::newRow("fractional code") << QByteArray(R"({"code":100.5,"data":{}})") << false << -1
                                     << "Bad response: code is error." << QByteArray(R"({"code":100.5,"data":{}})");
    // This response has no data either, but the code is judged first, so 101 is reported and not
    // 17.
    QTest::newRow("code 101") << QByteArray(R"({"code":101,"msg":"no"})") << false << 101
                              << "Bad response: code is error." << QByteArray(R"({"code":101,"msg":"no"})");
    QTest::newRow("no data") << QByteArray(R"({"code":100})") << false << 17 << "Bad response: no data."
                             << QByteArray(R"({"code":100})");
    // On success the caller gets the inner data alone, here {"a":1}.
    QTest::newRow("data object") << QByteArray(R"({"code":100,"data":{"a":1}})") << true << 0 << ""
                                 << QByteArray(R"({"a":1})");
    QTest::newRow("data array") << QByteArray(R"({"code":100,"data":[3]})") << true << 0 << "" << QByteArray("[3]");
    // A QJsonDocument holds an object or an array at its top, not a bare text, so in this case the
    // whole envelope is handed over.
    QTest::newRow("data text") << QByteArray(R"({"code":100,"data":"t"})") << true << 0 << ""
                               << QByteArray(R"({"code":100,"data":"t"})");
}

void TestNyHttpApi::envelope()
{
    QFETCH(QByteArray, body);
    m_server->setReply("/e", Reply::json(body));
    const Result result = waitForOne(m_http->get(m_server->url("/e").toString()));
    QTEST(result.isSuccess, "isSuccess");
    QTEST(result.errCode, "errCode");
    QTEST(result.errString, "errString");
    // The compact form has no optional white space, so equal documents give equal bytes.
    QTEST(result.response.toJson(QJsonDocument::Compact), "response");
}

void TestNyHttpApi::notJson_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("text") << QByteArray("<html>busy</html>");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut short") << QByteArray(R"({"code":100,"da)");
}

void TestNyHttpApi::notJson()
{
    QFETCH(QByteArray, body);
    m_server->setReply("/n", Reply::json(body));
    // Without the envelope test too: the parse failure comes first.
    nyHttpApi plain;
    // The cast gives both list elements the same pointer type, which the braces need. The two
    // objects must agree, because parsing comes before the step in which they differ.
    for (nyHttpApi *api : {static_cast<nyHttpApi *>(m_http.get()), &plain}) {
        const Result result = waitForOne(api->get(m_server->url("/n").toString()));
        QCOMPARE(result.isSuccess, false);
        QCOMPARE(result.errCode, 18);
        QCOMPARE(result.errString, QStringLiteral("response can not format to QJsonDocument"));
        QVERIFY(result.response.isNull());
    }
}

void TestNyHttpApi::signatureVector()
{
    // MD5 of {"appId":"100100","code":"20240102030405006"} followed by the key.
    QCOMPARE(makeRequestSign("20240102030405006"), QStringLiteral("2f4fee30eeaebf55b18771cdfb6b6c58"));

    m_server->setReply("/s", Reply::json(R"({"code":100,"data":{}})"));
    // The values are chosen to strain the signed text: a quote, a backslash and a line break need
    // escapes, and the Chinese text needs UTF-8. In code-unit order "Zeta" comes before "appId",
    // as capitals precede small letters.
    const nyHttpParams params = nyHttpParams()
                                    .addText("roomId", "r\"1\\\n")
                                    .addText("Zeta", QStringLiteral("中文"))
                                    .addText("list", "x", true);
    QVERIFY(waitForOne(m_http->postJson(m_server->url("/s").toString(), params)).isSuccess);
    const TestHttpServer::Request request = m_server->requests("/s").value(0);
    QCOMPARE(request.header("appId"), QByteArray("100100"));
    QCOMPARE(request.header("code"), QByteArray("20240102030405006"));
    QCOMPARE(request.header("userId"), QByteArray("u42"));
    // Keys in code-unit order, escapes and UTF-8 as written by the compact form.
    QCOMPARE(request.header("sign"), QByteArray("f548b1fda456f4f05624a43137689f88"));
    // The third argument of addText() turns the value into an array in the body, so "x" is sent as
    // ["x"].
    QCOMPARE(QJsonDocument::fromJson(request.body).object().value("list").toArray(), QJsonArray {"x"});
}

void TestNyHttpApi::whatIsSigned()
{
    m_server->setReply("/g", Reply::json(R"({"code":100,"data":{}})"));
    m_server->setReply("/m", Reply::json(R"({"code":100,"data":{}})"));
    m_server->setReply("/j", Reply::json(R"({"code":100,"data":{}})"));
    QTemporaryDir files;
    QFile upload(files.filePath("log.zip"));
    QVERIFY(upload.open(QIODevice::WriteOnly));
    upload.write("zip bytes");
    // Closing writes out what is still buffered, so the upload finds the full content on disk.
    upload.close();

    // A GET's query is not signed: its sign is that of appId and code alone.
    QVERIFY(waitForOne(m_http->getWithParams(m_server->url("/g").toString(), nyHttpParams().addText("roomId", "r1")))
                .isSuccess);
    QCOMPARE(m_server->requests("/g").value(0).header("sign"), makeRequestSign("20240102030405006").toUtf8());

    // File parts are sent but not signed: the sign covers appId, code and roomId.
    const nyHttpParams params = nyHttpParams().addText("roomId", "r1").addFile("file", upload.fileName());
    QVERIFY(waitForOne(m_http->postMultipart(m_server->url("/m").toString(), params)).isSuccess);
    const TestHttpServer::Request multipart = m_server->requests("/m").value(0);
    // The same digest is expected for the JSON post below: the signed fields are the same three,
    // however the body is built.
    QCOMPARE(multipart.header("sign"), QByteArray("3cbd9d7ba5e7a5e542142e88aab6711d"));
    QVERIFY(multipart.header("Content-Type").startsWith("multipart/form-data"));
    // The blank line directly after the file name shows that the part has no further header before
    // its content.
    QVERIFY(multipart.body.contains("form-data; name=\"file\"; filename=\"log.zip\"\r\n\r\nzip bytes"));
    QVERIFY(multipart.body.contains("form-data; name=\"roomId\"\r\n\r\nr1"));

    // A JSON post carries the file's path in the body, outside the sign.
    QVERIFY(waitForOne(m_http->postJson(m_server->url("/j").toString(), params)).isSuccess);
    const TestHttpServer::Request json = m_server->requests("/j").value(0);
    QCOMPARE(json.header("sign"), QByteArray("3cbd9d7ba5e7a5e542142e88aab6711d"));
    QCOMPARE(QJsonDocument::fromJson(json.body).object().value("file").toString(), upload.fileName());
    QCOMPARE(json.header("Content-Type"), QByteArray("application/json"));

    // A plain api signs nothing.
    nyHttpApi plain;
    waitForOne(plain.get(m_server->url("/g").toString()));
    // Index 1 is the request just made; index 0 is the signed GET from the start of this case. The
    // user id set in init() is not sent either.
    QVERIFY(m_server->requests("/g").value(1).header("sign").isEmpty());
    QVERIFY(m_server->requests("/g").value(1).header("userId").isEmpty());
}

void TestNyHttpApi::withoutAKeyNothingIsSigned()
{
    // No key is built in: with none set, a request goes out unsigned.
    writeSetting(userSettingsFile(), "Service", "appKey", QString());
    m_server->setReply("/u", Reply::json(R"({"code":100,"data":{}})"));
    waitForOne(m_http->postJson(m_server->url("/u").toString(), nyHttpParams().addText("a", "1")));
    // The key is put back before the checks, because a failed check returns at once and later
    // cases would then run without a key.
    writeSetting(userSettingsFile(), "Service", "appKey", kKey);
    const TestHttpServer::Request request = m_server->requests("/u").value(0);
    QVERIFY(request.header("sign").isEmpty());
    QVERIFY(request.header("appId").isEmpty());
}

void TestNyHttpApi::timeoutRetries_data()
{
    QTest::addColumn<int>("retryCount");
    QTest::addColumn<int>("sends");
    // retryCount is the total number of sends and not the number of extra ones, with one as the
    // minimum: 0 and 1 both send once, and 3 sends three times.
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("3") << 3 << 3;
}

void TestNyHttpApi::timeoutRetries()
{
    QFETCH(int, retryCount);
    QFETCH(int, sends);
    m_server->setReply("/t", Reply::noAnswer());
    // Each attempt, on a manager of its own, must have left before its time
    // is up, which on a loaded machine takes more than a moment; and the
    // server reads the last one in its own time, after the report.
    constexpr int kTimeLimitMs = 3000;
    // Started before the request, so the measured time cannot come out shorter than the real one.
    QElapsedTimer clock;
    clock.start();
    nyReply *reply
        = m_http->postJson(m_server->url("/t").toString(), nyHttpParams().addText("a", "1"), kTimeLimitMs, retryCount);
    // Each attempt that runs out emits timeout, whereas finished comes once at the end, so three
    // sends mean three timeouts and one report.
    QSignalSpy timeouts(reply, &nyReply::timeout);
    qint64 reportedAtMs = -1;
    // The time is taken in the signal itself, because waitForOne() returns only after its extra
    // 300 ms. With three sends the report may not come before 9000 ms.
    connect(reply, &nyReply::finished, reply, [&] { reportedAtMs = clock.elapsed(); });
    const Result result = waitForOne(reply, 300);
    // No attempt is given up before its time is up.
    QVERIFY2(reportedAtMs >= sends * kTimeLimitMs, qPrintable(QString::number(reportedAtMs)));
    QCOMPARE(result.isSuccess, false);
    QCOMPARE(result.errCode, 19);
    QCOMPARE(result.errString, QStringLiteral("timeout by app"));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("/t"), sends, kWaitMs);
    QCOMPARE(reply->sendCount(), sends);
    QCOMPARE(timeouts.count(), sends);
    // Every attempt is the first request again, sign included.
    const QList<TestHttpServer::Request> requests = m_server->requests("/t");
    for (const TestHttpServer::Request &request : requests) {
        QCOMPARE(request.header("sign"), requests[0].header("sign"));
        QCOMPARE(request.body, QByteArray(R"({"a":"1"})"));
    }
}

void TestNyHttpApi::lateAnswerOfEarlierAttemptIsNotReported()
{
    // The first attempt times out; its answer goes out only once the second
    // attempt's request has come, however late, while the second waits a
    // little longer for its own. The time limit need only outlast the second
    // attempt's round trip.
    m_server->setReplies(
        "/late", {Reply::json(R"({"code":101})"), Reply::json(R"({"code":100,"data":{"attempt":2}})").withDelay(300)});
    m_server->holdReplyUntilNextRequest("/late", 1);
    nyReply *reply
        = m_http->postMultipart(m_server->url("/late").toString(), nyHttpParams().addText("a", "1"), 3000, 2);
    const Result result = waitForOne(reply, 200);
    // The first answer carries code 101, so a report of 0 can come only from the second attempt.
    QCOMPARE(result.errCode, 0);
    QCOMPARE(result.response.object().value("attempt").toInt(), 2);
    QCOMPARE(m_server->requestCount("/late"), 2);
    // The second attempt has to send the whole form again, not what remains of a body that was
    // already read.
    QVERIFY(m_server->requests("/late").value(1).body.contains("name=\"a\"\r\n\r\n1"));
}

// A request made by a thread that then goes on with other work leaves only
// when the thread is back in its event loop (a body is handed over from
// there): its time limit runs from then, so that a thread held up past it
// still gets the answer that comes at once.
void TestNyHttpApi::timeLimitRunsFromTheEventLoop()
{
    m_server->setReply("/held", Reply::json(R"({"code":100,"data":{"answered":1}})"));
    constexpr int kTimeLimitMs = 1000;
    nyReply *reply
        = m_http->postMultipart(m_server->url("/held").toString(), nyHttpParams().addText("a", "1"), kTimeLimitMs, 0);
    // Sleeping runs no events, so the request waits here for 2000 ms, twice its limit. If the
    // limit counted from the call, it would be over before anything was sent, and with a retry
    // count of 0 no second attempt could hide that.
    QThread::msleep(2 * kTimeLimitMs);
    const Result result = waitForOne(reply);
    QCOMPARE(result.errCode, 0);
    QCOMPARE(result.response.object().value("answered").toInt(), 1);
}

void TestNyHttpApi::serverErrorIsResentThenReportedOnce()
{
    Reply failure = Reply::json("{}", 500);
    m_server->setReplies("/r", {failure, Reply::json(R"({"code":100,"data":[1]})")});
    // The count of 2 allows one re-send, which the second reply answers. The extra 200 ms would
    // reveal a report of the first failure.
    const Result ok = waitForOne(m_http->get(m_server->url("/r").toString(), kUnhurriedMs, 2), 200);
    QVERIFY(ok.isSuccess);
    QCOMPARE(m_server->requestCount("/r"), 2);

    // A single reply set for a path answers each request to it, so both sends fail and the last
    // error is the one reported.
    m_server->setReply("/r2", failure);
    const Result failed = waitForOne(m_http->get(m_server->url("/r2").toString(), kUnhurriedMs, 2), 200);
    QCOMPARE(failed.isSuccess, false);
    QCOMPARE(failed.errCode, int(QNetworkReply::InternalServerError));
    QCOMPARE(m_server->requestCount("/r2"), 2);
}

void TestNyHttpApi::droppedConnectionIsResentThenReportedOnce_data()
{
    QTest::addColumn<QList<Reply>>("replies");
    QTest::addColumn<int>("retryCount");
    QTest::addColumn<int>("sends");
    QTest::addColumn<int>("errCode");
    const Reply dropped = Reply::dropConnection();
    const Reply accepted = Reply::json(R"({"code":100,"data":{}})");
    const int closed = int(QNetworkReply::RemoteHostClosedError);
    QTest::newRow("always dropped") << QList<Reply> {dropped} << 3 << 3 << closed;
    QTest::newRow("always dropped, no re-send") << QList<Reply> {dropped} << 0 << 1 << closed;
    // Four drops followed by an answer fit into five sends even if Qt repeats none by itself. If
    // it does, some drops are used up below sendCount() and success comes sooner, so the number of
    // sends is not fixed and -1 skips that check.
    QTest::newRow("dropped, then answered")
        << QList<Reply> {dropped, dropped, dropped, dropped, accepted} << 5 << -1 << 0;
}

void TestNyHttpApi::droppedConnectionIsResentThenReportedOnce()
{
    QFETCH(QList<Reply>, replies);
    QFETCH(int, retryCount);
    QFETCH(int, sends);
    m_server->setReplies("/d", replies);
    nyReply *reply
        = m_http->postJson(m_server->url("/d").toString(), nyHttpParams().addText("a", "1"), kUnhurriedMs, retryCount);
    const Result result = waitForOne(reply, 300);
    QTEST(result.errCode, "errCode");
    QCOMPARE(result.isSuccess, result.errCode == 0);
    // Qt's HTTP stack itself sends a request again, below this count, when the
    // connection closes before any answer: the server may see more.
    if (sends > 0)
        QCOMPARE(reply->sendCount(), sends);
    QVERIFY(m_server->requestCount("/d") >= reply->sendCount());
}

void TestNyHttpApi::tlsCertificateIsChecked_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("trusted") << true;
    // Never reported as success, and the request never reaches the server.
    QTest::newRow("untrusted") << false;
}

void TestNyHttpApi::tlsCertificateIsChecked()
{
    QFETCH(bool, trusted);
    TestHttpServer tls(TestHttpServer::Transport::Tls);
    QVERIFY(!tls.certificate().isNull());
    tls.setReply("/t", Reply::json(R"({"code":100,"data":{}})"));
    // The certificate is accepted while this object exists, so it is declared outside the
    // condition and lasts until the checks are done.
    std::unique_ptr<TrustedCertificate> trust;
    if (trusted)
        trust = std::make_unique<TrustedCertificate>(tls.certificate());
    // Over plain HTTP no certificate would be looked at and the case would prove nothing.
    QVERIFY(tls.url("/t").scheme() == "https");
    const Result result = waitForOne(m_http->get(tls.url("/t").toString(), kUnhurriedMs, 2), 200);
    QCOMPARE(result.isSuccess, trusted);
    QCOMPARE(result.errCode, trusted ? 0 : int(QNetworkReply::SslHandshakeFailedError));
    // The handshake comes before the HTTP request, so when it fails the server has no request to
    // count, even though two sends were allowed.
    QCOMPARE(tls.requestCount("/t"), trusted ? 1 : 0);
}

void TestNyHttpApi::abortReportsNothing()
{
    m_server->setReply("/a", Reply::noAnswer());
    nyReply *reply = m_http->get(m_server->url("/a").toString(), kUnhurriedMs, 3);
    QSignalSpy finished(reply, &nyReply::finished);
    // The request must have arrived before it is aborted; otherwise the case would cover just one
    // that had not yet left.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("/a"), 1, kWaitMs);
    reply->abort();
    // Gives a stray report or a re-send time to show up. Two more sends would still be permitted
    // by the count of 3.
    QTest::qWait(300);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(m_server->requestCount("/a"), 1);
}

void TestNyHttpApi::basicAuthReportsErrorOnce()
{
    m_server->setReply("/b", Reply::json("{}", 500));
    const Result failed = waitForOne(m_http->getWithBasicAuth(m_server->url("/b").toString(), "id:sécret"), 200);
    QCOMPARE(failed.errCode, int(QNetworkReply::InternalServerError));
    const TestHttpServer::Request request = m_server->requests("/b").value(0);
    // The credentials are encoded in the local 8-bit encoding and not by a fixed one, so the
    // expected header is built the same way. The accented letter makes the choice matter.
    QCOMPARE(request.header("Authorization"), "Basic " + QString("id:sécret").toLocal8Bit().toBase64());
    // Basic authentication takes the place of the sign, even on an object that signs its other
    // requests.
    QVERIFY(request.header("sign").isEmpty());

    // Unlike other requests, a cancelled one says so.
    m_server->setReply("/b2", Reply::noAnswer());
    nyReply *reply = m_http->getWithBasicAuth(m_server->url("/b2").toString(), "id:pw");
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("/b2"), 1, kWaitMs);
    QSignalSpy spy(reply, &nyReply::finished);
    reply->abort();
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).toInt(), int(QNetworkReply::OperationCanceledError));
}

void TestNyHttpApi::plainHttpNeedsSetting()
{
    m_server->setReply("/p", Reply::json(R"({"code":100,"data":{}})"));
    // The client already exists at this point, so the setting has to be read when a request is
    // made and not when the object is built.
    writeSetting(userSettingsFile(), "Service", "allowPlainHttp", 0);
    const Result refused = waitForOne(m_http->get(m_server->url("/p").toString()));
    // Restored before the checks, as the other cases reach the local server over plain HTTP and a
    // failed check would leave it switched off.
    writeSetting(userSettingsFile(), "Service", "allowPlainHttp", 1);
    QCOMPARE(refused.errCode, int(QNetworkReply::ProtocolUnknownError));
    QCOMPARE(m_server->requestCount("/p"), 0);
}

// Each catch-all failure puts a fresh manager, with a thread of its own, in
// place of the one that failed: the replaced ones must not pile up.
void TestNyHttpApi::catchAllFailuresLeaveNoManagerBehind()
{
    m_server->setReply("/gw", badGateway());
    // Counted before the first request, so threads that are started for networking belong to the
    // growth allowed below.
    const int threadsBefore = threadCount();
    // With a thread for each manager, this many failures would raise the count far beyond the five
    // spare threads if the replaced ones stayed.
    constexpr int kFailures = 300;
    for (int i = 0; i < kFailures; ++i) {
        nyReply *reply = m_http->get(m_server->url("/gw").toString(), kUnhurriedMs, 0);
        const Result result = waitForOne(reply);
        QCOMPARE(result.errCode, int(QNetworkReply::UnknownServerError));
        // The deletion is carried out when events next run, which the following wait takes care
        // of.
        reply->deleteLater();
    }
    // The current manager's thread, and a few of Qt's own that a first
    // request may start.
    constexpr int kSpareThreads = 5;
    // Managers and threads end some time after their last reply, so both counts are polled instead
    // of checked once.
    QTRY_COMPARE_WITH_TIMEOUT(managerCount(*m_http), 1, kWaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(threadCount() <= threadsBefore + kSpareThreads,
                              qPrintable(QStringLiteral("%1 threads, %2 before").arg(threadCount()).arg(threadsBefore)),
                              kWaitMs);
}

void TestNyHttpApi::replacedManagerFinishesItsReplies()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("f.zip");
    Reply file;
    file.body = QByteArray(200000, 'x');
    m_server->setReply("/file", file);
    // The download's answer waits for the next request to its path, which
    // goes out through the manager that replaces the download's.
    m_server->holdReplyUntilNextRequest("/file", 1);
    m_server->setReply("/gw", badGateway());
    nyReply *download = m_http->download(m_server->url("/file").toString(), target, kUnhurriedMs, 0);
    QSignalSpy downloaded(download, &nyReply::downloadFinished);
    // The download has to be under way on the first manager before the failure below replaces that
    // manager.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("/file"), 1, kWaitMs);
    nyReply *failed = m_http->get(m_server->url("/gw").toString(), kUnhurriedMs, 0);
    QCOMPARE(waitForOne(failed).errCode, int(QNetworkReply::UnknownServerError));
    failed->deleteLater();
    // The replaced manager must stay while its download is unanswered, so for now there are two.
    QCOMPARE(managerCount(*m_http), 2);

    nyReply *next = m_http->get(m_server->url("/file").toString(), kUnhurriedMs, 0);
    // Attached before waiting for the download, since this request may finish during that wait and
    // its signal would be missed.
    QSignalSpy nextFinished(next, &nyReply::finished);
    QCOMPARE(takeOnlySignal(downloaded, kWaitMs), (QList<QVariant> {true, 0, QString()}));
    QCOMPARE(readTestFile(target), file.body);
    // The second request gets the same 200000 letters, which are not JSON. The error shows that it
    // was answered; its purpose was to release the held download.
    QCOMPARE(takeOnlySignal(nextFinished, kWaitMs).value(1).toInt(), int(nyHttpApi::ErrNotJson));
    // With both replies gone nothing needs the replaced manager any more, and the count can fall
    // back to one.
    download->deleteLater();
    next->deleteLater();
    QTRY_COMPARE_WITH_TIMEOUT(managerCount(*m_http), 1, kWaitMs);
}

void TestNyHttpApi::downloadFollowsRedirectIntoSameFile()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("a/b/f.zip");
    // An old temporary file is already in place. Neither its content nor the body of the redirect
    // may end up in the finished file, so the temporary file has to start empty for the final
    // answer.
    QFile old(target + ".tmp");
    QVERIFY(QDir().mkpath(dir.filePath("a/b")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("stale temp content");
    old.close();
    Reply moved = Reply::redirect(m_server->url("/real"));
    moved.body = "moved body";
    m_server->setReply("/start", moved);
    Reply real;
    real.body = QByteArray(100000, 'x');
    m_server->setReply("/real", real);

    nyReply *reply = m_http->download(m_server->url("/start").toString(), target);
    QCOMPARE(reply->tempFilePath(), target + ".tmp");
    const QList<QVariant> result = waitForDownload(reply);
    QCOMPARE(result, (QList<QVariant> {true, 0, QString()}));
    QCOMPARE(readTestFile(target), real.body);
    QVERIFY(!QFile::exists(target + ".tmp"));
    // Downloads go out unsigned although the key is set.
    QVERIFY(m_server->requests("/start").value(0).header("sign").isEmpty());

    // An existing target is replaced.
    QVERIFY(waitForDownload(m_http->download(m_server->url("/start").toString(), target)).value(0).toBool());
    QCOMPARE(readTestFile(target), real.body);
}

void TestNyHttpApi::downloadTempFileNotWritable()
{
    QTemporaryDir dir;
    // A plain file stands where the target's folder would have to be, so neither the folder nor
    // the temporary file in it can be made. This holds for root as well, unlike a lack of
    // permission.
    QFile blocker(dir.filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString target = dir.filePath("blocker/f.zip");
    nyReply *reply = m_http->download(m_server->url("/never").toString(), target);
    const QList<QVariant> result = waitForDownload(reply);
    QCOMPARE(result, (QList<QVariant> {false, 32, "Can not open temp file: " + target + ".tmp"}));
    // The temporary file is opened before anything is sent, so this failure costs no request.
    QCOMPARE(m_server->requestCount("/never"), 0);
}

void TestNyHttpApi::downloadTargetNotReplaceableKeepsTemp()
{
    QTemporaryDir dir;
    // A non-empty folder where the file should go cannot be removed as a file.
    const QString target = dir.filePath("f.zip");
    QVERIFY(QDir().mkpath(target + "/inside"));
    Reply body;
    body.body = "payload";
    m_server->setReply("/d", body);
    const QList<QVariant> result = waitForDownload(m_http->download(m_server->url("/d").toString(), target));
    QCOMPARE(result.value(0).toBool(), false);
    // The code is the same 32 as for a temporary file that cannot be opened. The download itself
    // was complete, so its content stays available under the temporary name.
    QCOMPARE(result.value(1).toInt(), 32);
    QCOMPARE(readTestFile(target + ".tmp"), QByteArray("payload"));
}

void TestNyHttpApi::downloadNetworkErrorKeepsTemp()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("f.zip");
    m_server->setReply("/d404", Reply::json("missing", 404));
    const QList<QVariant> result = waitForDownload(m_http->download(m_server->url("/d404").toString(), target));
    QCOMPARE(result.value(0).toBool(), false);
    QCOMPARE(result.value(1).toInt(), int(QNetworkReply::ContentNotFoundError));
    // The temporary file stays after an error, but it is not moved to the target, so a file under
    // the final name is not a failed download.
    QVERIFY(QFile::exists(target + ".tmp"));
    QVERIFY(!QFile::exists(target));

    // A time-out reports once, through downloadFinished.
    m_server->setReply("/dslow", Reply::noAnswer());
    // Uses the same target again, so the temporary file left by the 404 must not get in the way.
    // The 150 ms limit keeps the case short, as no answer will come.
    const QList<QVariant> timedOut = waitForDownload(m_http->download(m_server->url("/dslow").toString(), target, 150));
    QCOMPARE(timedOut, (QList<QVariant> {false, 19, "timeout by app"}));
}

QTEST_MAIN(TestNyHttpApi)
#include "tst_nyhttpapi.moc"
