/*
 * Tests the document model against a local HTTP server that plays the document service. Each test
 * gives the server a canned reply, calls the model, waits for its signal and compares the signal's
 * arguments, and in some cases the request the server received. Listed documents are flattened to
 * one line of text each, so a whole list can be compared at once. The test home and the session
 * last for the whole run, while the server and the model are made anew for each test. One test
 * hands a reply straight to the model's slot and another only parses single items.
 */
#include "documentinfomanager.h"
#include "documenttestkit.h"
#include "machinezone.h"
#include "session/sessioninfo.h"
#include "tavrodocmanager.h"
#include "testfiles.h"

#include <QJsonArray>
#include <QtTest>

namespace {

const QString kTeacher = QStringLiteral("teacher01@orbi.example");
const QString kListPath = QStringLiteral("/doc/findFileList");
const QString kUploadPath = QStringLiteral("/doc/uploadClassFileNewHtml");

const QJsonObject kFile {{"id", "D1001"},
                         {"user_id", kTeacher},
                         {"file_name", "lesson 1.pdf"},
                         {"file_size", 2048},
                         {"create_time", "2026-03-04 05:06:07"},
                         {"fileType", 1}};
// With no user_id, size or time, this item also checks the defaults: it reads back as "F7||unit
// 2|0||2".
const QJsonObject kFolder {{"id", "F7"}, {"file_name", "unit 2"}, {"fileType", 2}};

// id, file name, size, time as ISO text (empty when invalid), type.
QString describe(const TavroDocListInfo &info)
{
    // The first arg call fills %1 to %3 in one pass, but the later calls scan the result again. A
    // test value holding text such as "%4" would therefore be replaced too, so keep place markers
    // out of ids and names.
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(info.id, info.userId, info.fileName)
        .arg(info.fileSize)
        .arg(info.createTime.isValid() ? info.createTime.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")) : QString())
        .arg(info.fileType);
}

// A variant that holds some other type casts to an empty list, so it looks the same here as a list
// without documents.
QStringList describeAll(const QVariant &docs)
{
    QStringList out;
    for (const TavroDocListInfo &info : qvariant_cast<QList<TavroDocListInfo>>(docs))
        out << describe(info);
    return out;
}

} // namespace

class TestDocumentLibrary : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void listReplies_data();
    void listReplies();
    void listRequest();
    void studentAsksNothing();
    void items_data();
    void items();
    void bareListReply();
    void uploads_data();
    void uploads();
    void uploadOfAMissingFile();

private:
    std::unique_ptr<DocumentTestHome> m_home;
    std::unique_ptr<TestHttpServer> m_server;
    SessionInfo m_session;
    std::unique_ptr<TavroDocManager> m_model;
};

void TestDocumentLibrary::initTestCase()
{
    m_home = std::make_unique<DocumentTestHome>();
    QVERIFY(m_home->isValid());
    // The session is filled once for the run. Only its role is set again before each test, because
    // studentAsksNothing changes it.
    setTestSession(m_session, kTeacher, SessionData::TeacherRole, "R1");
}

void TestDocumentLibrary::init()
{
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->isListening());
    // The home must point at the new server before the model is built, so the model cannot pick up
    // the address of the previous test's server.
    m_home->useServer(*m_server);
    m_session.data()->role = SessionData::TeacherRole;
    m_model = std::make_unique<TavroDocManager>(&m_session, nullptr, new DocumentInfoManager(nullptr));
}

// The model goes first, so that it never outlives the server it talks to.
void TestDocumentLibrary::cleanup()
{
    m_model.reset();
    m_server.reset();
}

void TestDocumentLibrary::listReplies_data()
{
    QTest::addColumn<QByteArray>("reply"); // "500": a server fault
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("docs");
    QTest::addColumn<QList<int>>("numbers"); // fileNum, pageNum; empty: no sigDocumentNum

    // Wraps data the way the service does for success, with code 100.
    const auto envelope = [](const QJsonValue &data) {
        return QJsonDocument(QJsonObject {{"code", 100}, {"data", data}}).toJson(QJsonDocument::Compact);
    };
    const QString file = "D1001|teacher01@orbi.example|lesson 1.pdf|2048|2026-03-04T05:06:07|1";
    const QString folder = "F7||unit 2|0||2";
    QTest::newRow("a page of the list") << envelope(
        QJsonObject {{"list", QJsonArray {kFile, kFolder}}, {"total", 12}, {"page", 2}})
                                        << true << "" << QStringList {file, folder} << QList<int> {12, 2};
    QTest::newRow("no total and no page") << envelope(QJsonObject {{"list", QJsonArray {kFile, kFolder}}}) << true << ""
                                          << QStringList {file, folder} << QList<int> {0, 0};
    // A "list" of the wrong type counts as an empty list in a successful reply. The total of 3 is
    // still reported, and the missing page becomes 0.
    QTest::newRow("a list that is not a list")
        << envelope(QJsonObject {{"list", "x"}, {"total", 3}}) << true << "" << QStringList {} << QList<int> {3, 0};
    // Code 100 with an empty data object is a failure, yet it carries no error text and sends no
    // sigDocumentNum.
    QTest::newRow("empty data") << envelope(QJsonObject {}) << false << "" << QStringList {} << QList<int> {};
    QTest::newRow("refused by the service") << QByteArray(R"({"code": 11104, "msg": "no"})") << false
                                            << "Bad response: code is error." << QStringList {} << QList<int> {};
    QTest::newRow("a server fault") << QByteArray("500") << false << "Internal Server Error" << QStringList {}
                                    << QList<int> {};
}

void TestDocumentLibrary::listReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QList<int>, numbers);
    m_server->setReply(kListPath, reply == "500" ? HttpReply::text(500, "fault") : HttpReply::json(reply));
    QSignalSpy list(m_model.get(), &TavroDocManager::sigDocumentList);
    QSignalSpy num(m_model.get(), &TavroDocManager::sigDocumentNum);
    m_model->getQueryDocument(10, 2, "F7");
    QVERIFY(list.wait(30000));
    // Time for a late second signal to arrive; without it the counts below could pass too early.
    QTest::qWait(100);
    QCOMPARE(list.count(), 1);
    QTEST(list.first().at(0).toBool(), "success");
    QFETCH(QString, error); // the end of the text
    const QString errorText = list.first().at(1).toString();
    // The front of a network error can vary, so only its end is compared. The empty case needs its
    // own check because every string ends with an empty one.
    QVERIFY2(error.isEmpty() ? errorText.isEmpty() : errorText.endsWith(error), qPrintable(errorText));
    QTEST(describeAll(list.first().at(2)), "docs");
    QCOMPARE(num.count(), numbers.isEmpty() ? 0 : 1);
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    if (!numbers.isEmpty())
        QCOMPARE((QList<int> {num.first().at(0).toInt(), num.first().at(1).toInt()}), numbers);
}

void TestDocumentLibrary::listRequest()
{
    m_server->setReply(kListPath, serviceAnswer(QJsonObject {{"list", QJsonArray {}}}));
    QSignalSpy list(m_model.get(), &TavroDocManager::sigDocumentList);
    m_model->getQueryDocument(10, 3, "F7");
    QVERIFY(list.wait(10000));
    const HttpRequest request = m_server->requests(kListPath).first();
    QCOMPARE(request.method, QByteArray("POST"));
    // Whole objects are compared, so an extra or missing key fails as surely as a wrong value. The
    // numbers travel as text: page size 10 must arrive as "10", not as a JSON number.
    QCOMPARE(QJsonDocument::fromJson(request.body).object(),
             (QJsonObject {{"userId", kTeacher},
                           {"pageSize", "10"},
                           {"currentPage", "3"},
                           {"folderName", ""},
                           {"type", ""},
                           {"parentId", "F7"},
                           {"search", "3"}}));
}

// For a student the call ends silently: neither a request nor a failure signal follows. Absence
// can only be seen by waiting, hence the fixed 300 ms.
void TestDocumentLibrary::studentAsksNothing()
{
    m_session.data()->role = SessionData::StudentRole;
    QSignalSpy list(m_model.get(), &TavroDocManager::sigDocumentList);
    m_model->getQueryDocument(10, 1, QString());
    QTest::qWait(300);
    QCOMPARE(list.count(), 0);
    QCOMPARE(m_server->requests().size(), 0);
}

void TestDocumentLibrary::items_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QString>("read");
    QTest::newRow("everything") << QJsonDocument(kFile).toJson()
                                << "D1001|teacher01@orbi.example|lesson 1.pdf|2048|2026-03-04T05:06:07|1";
    // A missing type reads as 1, the type of a plain document, and a missing size as 0.
    QTest::newRow("nothing") << QByteArray("{}") << "|||0||1";
    // Size and id differ in strictness: a size sent as text is dropped to 0, while a numeric id in
    // the next row is turned into text.
    QTest::newRow("a size as text") << QByteArray(R"({"file_size":"2048"})") << "|||0||1";
    QTest::newRow("a numeric id") << QByteArray(R"({"id":1001})") << "1001|||0||1";
    // A time needs dashes and a time of day. Anything else leaves createTime invalid, which
    // describe prints as nothing.
    QTest::newRow("a date with slashes") << QByteArray(R"({"create_time":"2026/03/04 05:06:07"})") << "|||0||1";
    QTest::newRow("a date without its time") << QByteArray(R"({"create_time":"2026-03-04"})") << "|||0||1";
    QTest::newRow("a folder") << QByteArray(R"({"fileType":2})") << "|||0||2";
    // Not a time on this machine's clock (in Europe/Berlin), which skips from 02:00 to 03:00 that night.
    QTest::newRow("a time in the machine's spring-forward hour")
        << QByteArray(R"({"create_time":"2026-03-29 02:30:00"})") << "|||0|2026-03-29T02:30:00|1";
}

void TestDocumentLibrary::items()
{
    QFETCH(QByteArray, item);
    // The services' times are read on their own wall clock, whatever the machine's zone.
    const MachineZone machineZone("Europe/Berlin");
    // Reading the time as local time would break the last row, since 02:30 would come back invalid
    // or moved.
    const TavroDocListInfo info = TavroDocListInfo::fromJson(QJsonDocument::fromJson(item).object());
    QTEST(describe(info), "read");
}

void TestDocumentLibrary::bareListReply()
{
    QSignalSpy list(m_model.get(), &TavroDocManager::sigDocumentList);
    QSignalSpy num(m_model.get(), &TavroDocManager::sigDocumentNum);
    // The data here is a bare array instead of an object with "list". It has no place for a total,
    // so sigDocumentNum stays silent. The signals are counted at once because the slot sends them
    // before it returns.
    m_model->slotOnGetDocumentsList(true, 0, QString(), QJsonDocument(QJsonArray {kFile, kFolder}));
    m_model->slotOnGetDocumentsList(false, 19, "timeout by app", QJsonDocument());
    QCOMPARE(list.count(), 2);
    QCOMPARE(describeAll(list.at(0).at(2)).size(), 2);
    QCOMPARE(list.at(1).at(0).toBool(), false);
    QCOMPARE(list.at(1).at(1).toString(), QStringLiteral("timeout by app"));
    QCOMPARE(num.count(), 0);
}

void TestDocumentLibrary::uploads_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("response");

    // The response passed on is the content of "data" alone, without the envelope.
    QTest::newRow("accepted with a file id")
        << QByteArray(R"({"code":100,"data":["D2002"]})") << true << 0 << QByteArray(R"(["D2002"])");
    QTest::newRow("refused by the service")
        << QByteArray(R"({"code": 11104, "msg": "too big"})") << false << 11104 << QByteArray();
    // The service's code 100 is not enough: without data the upload is reported as failed, with
    // code 17.
    QTest::newRow("accepted without data") << QByteArray(R"({"code": 100})") << false << 17 << QByteArray();
}

void TestDocumentLibrary::uploads()
{
    QFETCH(QByteArray, reply);
    const QString path = m_home->root() + "/files/week 3/notes.pdf";
    // 9 bytes repeated 20000 times make 180000 bytes, a body large enough to be sent in more than
    // one step.
    const QByteArray content = QByteArray("%PDF-1.4 ").repeated(20000);
    QVERIFY(writeTestFile(path, content));
    m_server->setReply(kUploadPath, HttpReply::json(reply));
    QSignalSpy progress(m_model.get(), &TavroDocManager::sigUploadProgress);
    QSignalSpy finished(m_model.get(), &TavroDocManager::sigUploadFinished);
    m_model->uploadDocument(path);
    QVERIFY(finished.wait(10000));
    QTest::qWait(100);
    QCOMPARE(finished.count(), 1);
    QTEST(finished.first().at(0).toBool(), "success");
    QTEST(finished.first().at(1).toInt(), "code");
    QFETCH(QByteArray, response);
    if (!response.isEmpty())
        QCOMPARE(finished.first().at(3).toJsonDocument().toJson(QJsonDocument::Compact), response);

    // Progress passes the reply's byte counts on as they are, the whole body
    // among them (the network layer ends with 0 of 0).
    const HttpRequest request = m_server->requests(kUploadPath).first();
    // The total is that of the multipart body, which is larger than the file because of the form
    // fields and boundaries around it.
    const QList<QVariant> whole {qint64(request.body.size()), qint64(request.body.size())};
    QVERIFY(progress.contains(whole));
    QVERIFY(progress.first().at(0).toLongLong() < request.body.size());
    QVERIFY(request.header("Content-Type").startsWith("multipart/form-data"));
    QVERIFY(request.body.contains("name=\"userId\"\r\n\r\n" + kTeacher.toUtf8()));
    // Only the last part of the path is sent as the name; the folders, one with a space in it,
    // stay out.
    QVERIFY(request.body.contains("name=\"file\"; filename=\"notes.pdf\""));
    QVERIFY(request.body.contains(content));
}

void TestDocumentLibrary::uploadOfAMissingFile()
{
    QSignalSpy finished(m_model.get(), &TavroDocManager::sigUploadFinished);
    m_model->uploadDocument(m_home->root() + "/files/gone.pdf");
    // The failure must not be signalled from inside uploadDocument, so a caller can finish its own
    // work before it hears the result.
    QCOMPARE(finished.count(), 0); // after the caller returns
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.first().at(0).toBool(), false);
    QCOMPARE(finished.first().at(2).toString(), QStringLiteral("Cannot read gone.pdf."));
    QCOMPARE(m_server->requests().size(), 0);
}

// No widgets are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestDocumentLibrary)
#include "tst_documentlibrary.moc"
