/*
 * Runs a DocumentInfoManager against a local HTTP server that plays both the document service and
 * the host of the page pictures, and checks the signals, requests and files that come of it. Each
 * test row gets a new server and a new store with short timings, while the data home lasts for the
 * whole run and has its document folder emptied in between. A test scripts the replies first, then
 * opens a document and follows the store's reports; openConverted() bundles these steps for tests
 * that start from a finished document. To show that nothing more happens, tests let a fixed time
 * pass before they count.
 */
#include "documentinfoclass.h"
#include "documentinfomanager.h"
#include "documentpaths.h"
#include "documenttestkit.h"
#include "httpdownloadfactory.h"
#include "session/apppaths.h"
#include "testfiles.h"

#include <QDir>
#include <QJsonArray>
#include <QtTest>

namespace {

const QString kTeacher = QStringLiteral("teacher01@orbi.example");
const QString kStatusPath = QStringLiteral("/doc/getSingleClassFiles");
// 11 bytes repeated 500 times, 5500 in all; a downloaded page file is compared with it byte for
// byte.
const QByteArray kBody = QByteArray("page image ").repeated(500);
// Has to equal the store's own error text to the letter; the row "a page short" compares it.
const QString kMismatch = QStringLiteral("转换成功页数和总页数不匹配");

// One object for each converted page, keyed by its file name: 2 gives [{"1.jpg": "1"}, {"2.jpg":
// "1"}], and 0 gives an empty list.
QJsonArray imageList(int converted)
{
    QJsonArray list;
    for (int n = 1; n <= converted; ++n)
        list.append(QJsonObject {{QStringLiteral("%1.jpg").arg(n), "1"}});
    return list;
}

// The page count and the number converted are separate arguments so that a row can make them
// disagree, as in 10 pages with 9 converted. An empty url leaves the page addresses under the
// document service.
QJsonObject statusData(const QString &fileId, int status, int pages, int converted, const QString &url = QString())
{
    return {
        {"id", fileId}, {"status", status}, {"file_pages", pages}, {"imageList", imageList(converted)}, {"url", url}};
}

QByteArray answer(const QJsonObject &data)
{
    return serviceAnswer(data).body;
}

const QByteArray kImageInfo = R"({"ImageWidth":{"value":"1280"},"ImageHeight":{"value":"720"}})";

// Pages count from 0 and files from 1, so page 2 of D1 is /doc/docImages/teacher01/D1/3.jpg. The
// default owner is the part of kTeacher before its at-sign.
QString pageServerPath(const QString &fileId, int page, const QString &owner = QStringLiteral("teacher01"))
{
    return QStringLiteral("/doc/docImages/%1/%2/%3.jpg").arg(owner, fileId).arg(page + 1);
}

// fileId, status as a number, error, total, page.
QList<QVariant> statusArguments(const QList<QVariant> &signal)
{
    // The status travels in the signal as a ConvertStatus; as an int it compares with the plain
    // numbers in the expected lists.
    return {signal.at(0), int(qvariant_cast<ConvertStatus>(signal.at(1))), signal.at(2), signal.at(3), signal.at(4)};
}

// Requests of the status path that asked about the document.
int statusRequestsFor(const TestHttpServer &server, const QString &fileId)
{
    int count = 0;
    for (const HttpRequest &request : server.requests(kStatusPath)) {
        // Status requests for different documents share one path, so only the body tells which
        // document was meant.
        if (QJsonDocument::fromJson(request.body).object().value("fileId").toString() == fileId)
            ++count;
    }
    return count;
}

} // namespace

class TestDocumentInfoManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void statusReplies_data();
    void statusReplies();
    void pageAddresses_data();
    void pageAddresses();
    void pageDownloads_data();
    void pageDownloads();
    void samePageOnceAnotherPageCancels();
    void failingAtOnceReportsBeforeReturnWithoutLock();
    void hostileFileIds_data();
    void hostileFileIds();
    void openingWithoutOwnerDoesNothing();
    void reopeningTurnsThePageOnceBuilt();
    void newDocumentReplacesTheOld();
    void replacedDocumentsDownloadEndsSilently();
    void nestedOpen_data();
    void nestedOpen();
    void closingFromItsOwnReport_data();
    void closingFromItsOwnReport();
    void neutralAnswers();

private:
    // Serves a converted document of the given pages and opens it at page.
    void openConverted(const QString &fileId, int pages, int page);
    int builtPages();
    QStringList pageFolderFiles(const QString &fileId) const;

    std::unique_ptr<DocumentTestHome> m_home;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<DocumentInfoManager> m_store;
    // Lent to each store by address. Members are destroyed in reverse order, so this one goes
    // before m_store; cleanup() has to have released the store by then.
    HttpDownloadFactory m_factory;
};

void TestDocumentInfoManager::initTestCase()
{
    // Made once, before the first init(), which points this home at its new server. If the check
    // below fails, QTest runs none of the tests.
    m_home = std::make_unique<DocumentTestHome>();
    QVERIFY(m_home->isValid());
}

void TestDocumentInfoManager::init()
{
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->isListening());
    m_home->useServer(*m_server);
    // Page files of an earlier row would otherwise be counted by pageFolderFiles(). Removing a
    // folder that does not exist also succeeds, so the first row passes here.
    QVERIFY(QDir(appDataDir() + "/document").removeRecursively());
    m_store = std::make_unique<DocumentInfoManager>(&m_factory);
    DocumentTimings timings;
    // The waits in the tests are measured against these values: 400 ms spans several polls of 50
    // ms and also outlasts the page deadline of 300 ms. Raising a value here means looking at
    // those waits too.
    timings.pollIntervalMs = 50;
    timings.requestTimeoutMs = 1000;
    timings.pageTimeoutMs = 300;
    m_store->setTimings(timings);
}

void TestDocumentInfoManager::cleanup()
{
    // The store goes first, so that it does not poll a server that is already gone.
    m_store.reset();
    m_server.reset();
}

void TestDocumentInfoManager::openConverted(const QString &fileId, int pages, int page)
{
    m_server->setReply(kStatusPath, serviceAnswer(statusData(fileId, 3, pages, pages)));
    // The first page's address is asked twice, for the image size while opening and later for the
    // picture itself, so its replies are queued in that order.
    m_server->setReplies(pageServerPath(fileId, 0),
                         {HttpReply::json(kImageInfo), HttpReply::withBody("image/jpeg", kBody)});
    for (int i = 1; i < pages; ++i)
        m_server->setReply(pageServerPath(fileId, i), HttpReply::withBody("image/jpeg", kBody));
    // The spy is in place before the document is opened, so that no report can be missed.
    QSignalSpy status(m_store.get(), &DocumentInfoManager::sigConvertDocStatus);
    m_store->setActiveDoc(fileId, kTeacher, page);
    // A failed check leaves only this helper; the calling test is marked as failed but still runs
    // on.
    QVERIFY(status.wait(10000));
    QCOMPARE(statusArguments(status.first()), (QList<QVariant> {fileId, 3, QString(), pages, pages}));
}

// Counts upwards until the store has no path to give: with three pages, 0, 1 and 2 have one and
// page 3 gets an empty string, so the result is 3. It relies on the store refusing pages past the
// end.
int TestDocumentInfoManager::builtPages()
{
    int pages = 0;
    while (!m_store->getDocPagePath(pages, QString()).isEmpty())
        ++pages;
    return pages;
}

QStringList TestDocumentInfoManager::pageFolderFiles(const QString &fileId) const
{
    // Sorted by name, and empty as well when the folder has never been made.
    return QDir(DocumentPaths::pageFolder(fileId)).entryList(QDir::Files, QDir::Name);
}

void TestDocumentInfoManager::statusReplies_data()
{
    QTest::addColumn<QByteArray>("reply"); // "silent": no answer at all
    QTest::addColumn<QByteArray>("imageInfo"); // empty: 404
    QTest::addColumn<QList<QVariant>>("status"); // status, error, total, page; empty: no signal
    QTest::addColumn<bool>("pollsAgain");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QSize>("imageSize");

    const QList<QVariant> none;
    const QSize noSize(0, 0);
    // Only the unfinished states 0 and 1 keep the store polling; each of the other rows expects
    // exactly one status request.
    QTest::newRow("waiting") << answer(statusData("D1", 0, 0, 0)) << kImageInfo << QList<QVariant> {0, QString(), 0, 0}
                             << true << 0 << noSize;
    // The last two numbers of a report are the total and the pages converted so far, here 10 and
    // 6. No page is built yet, since the status is not 3.
    QTest::newRow("six of ten converted") << answer(statusData("D1", 1, 10, 6)) << kImageInfo
                                          << QList<QVariant> {1, QString(), 10, 6} << true << 0 << noSize;
    QTest::newRow("failed at the service") << answer(statusData("D1", 2, 0, 0)) << kImageInfo
                                           << QList<QVariant> {2, QString(), 0, 0} << false << 0 << noSize;
    QTest::newRow("converted") << answer(statusData("D1", 3, 3, 3)) << kImageInfo
                               << QList<QVariant> {3, QString(), 3, 3} << false << 3 << QSize(1280, 720);
    // The size request gets a 404 here. The document still counts as converted with its three
    // pages, and just the size stays at 0 by 0.
    QTest::newRow("converted, image size unknown") << answer(statusData("D1", 3, 3, 3)) << QByteArray()
                                                   << QList<QVariant> {3, QString(), 3, 3} << false << 3 << noSize;
    // The service says 3, but 9 pictures for 10 pages do not match, so the store reports status 2
    // with its own error text. The two counts are passed on, yet no page is built.
    QTest::newRow("a page short") << answer(statusData("D1", 3, 10, 9)) << kImageInfo
                                  << QList<QVariant> {2, kMismatch, 10, 9} << false << 0 << noSize;
    // This row and the next two get an answer that leads to no report at all, and the store does
    // not ask again either.
    QTest::newRow("no pages") << answer(statusData("D1", 3, 0, 0)) << kImageInfo << none << false << 0 << noSize;
    QTest::newRow("another document's answer")
        << answer(statusData("D9", 0, 0, 0)) << kImageInfo << none << false << 0 << noSize;
    QTest::newRow("a state this client does not know")
        << answer(statusData("D1", 7, 3, 3)) << kImageInfo << none << false << 0 << noSize;
    // Unlike the row that is a page short, a refused count is not passed on: 6000 appears in the
    // error text and both numbers are 0.
    QTest::newRow("page count out of range")
        << answer(statusData("D1", 3, 6000, 6000)) << kImageInfo
        << QList<QVariant> {2, "Bad response: file_pages 6000 is out of range.", 0, 0} << false << 0 << noSize;
    // Any code but the 100 of serviceAnswer() is not assumed here, just this one: the service's
    // own msg does not reach the report, which carries a fixed text.
    QTest::newRow("refused by the service")
        << QByteArray(R"({"code": 11104, "msg": "bad parameter"})") << kImageInfo
        << QList<QVariant> {2, "Bad response: code is error.", 0, 0} << false << 0 << noSize;
    // The test turns "silent" into a request that is never answered; the report then comes from
    // the 1000 ms deadline set in init().
    QTest::newRow("no answer in time") << QByteArray("silent") << kImageInfo
                                       << QList<QVariant> {2, "timeout by app", 0, 0} << false << 0 << noSize;
}

void TestDocumentInfoManager::statusReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, imageInfo);
    QFETCH(QList<QVariant>, status);
    QFETCH(bool, pollsAgain);
    m_server->setReply(kStatusPath, reply == "silent" ? HttpReply::noAnswer() : HttpReply::json(reply));
    m_server->setReply(pageServerPath("D1", 0),
                       imageInfo.isEmpty() ? HttpReply::text(404, "no") : HttpReply::json(imageInfo));
    QSignalSpy statusSpy(m_store.get(), &DocumentInfoManager::sigConvertDocStatus);

    m_store->setActiveDoc("D1", kTeacher, 0);
    // Without an expected signal the arrival of the request is the thing to wait for; otherwise
    // the silence could be judged before the service was even asked.
    if (!status.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(!statusSpy.isEmpty(), 10000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(m_server->requestCount(kStatusPath) > 0, 10000);
    QTest::qWait(400); // several poll intervals

    if (status.isEmpty()) {
        QCOMPARE(statusSpy.count(), 0);
    } else {
        // An unfinished document may report again with a later poll, so only the first signal is
        // compared; a finished one must have reported exactly once.
        QCOMPARE(statusArguments(statusSpy.first()), QList<QVariant> {"D1"} + status);
        if (!pollsAgain)
            QCOMPARE(statusSpy.count(), 1);
    }
    QCOMPARE(m_server->requestCount(kStatusPath) > 1, pollsAgain);
    const HttpRequest first = m_server->requests(kStatusPath).first();
    QCOMPARE(first.method, QByteArray("POST"));
    // The request names the teacher by the full id, whereas the page addresses use just the part
    // before the at-sign.
    QCOMPARE(QJsonDocument::fromJson(first.body).object(), (QJsonObject {{"userId", kTeacher}, {"fileId", "D1"}}));
    QTEST(builtPages(), "pages");
    QFETCH(int, pages);
    // The image size is asked once, of the first page, when there are pages.
    const QList<HttpRequest> sizeRequests = m_server->requests(pageServerPath("D1", 0));
    // One request also when it was answered with 404, so a failed size request is not repeated.
    QCOMPARE(sizeRequests.size(), pages > 0 ? 1 : 0);
    if (pages > 0)
        QCOMPARE(sizeRequests.first().query().toString(), QStringLiteral("x-oss-process=image/info"));
    QTEST(m_store->activeDocImageSize(), "imageSize");
}

void TestDocumentInfoManager::pageAddresses_data()
{
    QTest::addColumn<QString>("replyUrl"); // <base> is the test server
    QTest::addColumn<QString>("teacherId");
    QTest::addColumn<QString>("thirdPage"); // its address below the test server

    QTest::newRow("under the document service") << "" << kTeacher << "/doc/docImages/teacher01/D1/3.jpg";
    // QTest calls a _data function before init(), when this row's server does not exist yet; the
    // test itself puts the address in for <base>.
    QTest::newRow("under the reply's address") << "<base>/cdn" << kTeacher << "/cdn/docImages/teacher01/D1/3.jpg";
    // The cut is at the first at-sign, not the last: "T100@school@example" gives T100.
    QTest::newRow("owner up to the first at-sign") << ""
                                                   << "T100@school@example"
                                                   << "/doc/docImages/T100/D1/3.jpg";
    // The owner here is "a/b c". Its slash becomes %2F and its space %20, so the text cannot add a
    // folder level to the address.
    QTest::newRow("owner text stays one path segment") << ""
                                                       << "a/b c@x"
                                                       << "/doc/docImages/a%2Fb%20c/D1/3.jpg";
}

void TestDocumentInfoManager::pageAddresses()
{
    QFETCH(QString, replyUrl);
    QFETCH(QString, teacherId);
    QFETCH(QString, thirdPage);
    replyUrl.replace("<base>", m_server->baseUrl());
    const QString firstPage = QString(thirdPage).replace("3.jpg", "1.jpg");
    m_server->setReply(kStatusPath, serviceAnswer(statusData("D1", 3, 3, 3, replyUrl)));
    // The reply is registered under the decoded path, "/doc/docImages/a/b c/D1/1.jpg" in the last
    // row, while the address expected from the store stays encoded.
    m_server->setReply(QUrl::fromPercentEncoding(firstPage.toUtf8()), HttpReply::json(kImageInfo));
    QSignalSpy status(m_store.get(), &DocumentInfoManager::sigConvertDocStatus);
    m_store->setActiveDoc("D1", teacherId, 0);
    QVERIFY(status.wait(10000));

    // An empty file id stands for the active document; naming D1 outright, as the next check does,
    // reaches the same pages.
    QCOMPARE(m_store->getDocPageUrl(2, QString()), m_server->baseUrl() + thirdPage);
    QCOMPARE(m_store->getDocPageUrl(0, "D1"), m_server->baseUrl() + firstPage);
    // Files are named from 1 while pages count from 0.
    QCOMPARE(m_store->getDocPagePath(0, QString()), appDataDir() + "/document/D1/images/1.jpg");
    QCOMPARE(m_store->getDocPagePath(2, QString()), appDataDir() + "/document/D1/images/3.jpg");
    QCOMPARE(m_store->activeDocImageSize(), QSize(1280, 720));
    QCOMPARE(m_store->activeDocPageCount(), 3);
    QCOMPARE(m_store->activeDocConvertStatus(), ConvertConverted);
}

void TestDocumentInfoManager::pageDownloads_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("fileId");
    QTest::addColumn<QString>("reply"); // ok, 404, silent
    QTest::addColumn<QString>("result"); // active, other, none
    QTest::addColumn<bool>("success");

    // The test opens the document at page 1, so requests for page 1 are reported by
    // sigDownActivePageResult and those for its other pages by sigDownPageResult.
    QTest::newRow("the current page") << 1 << ""
                                      << "ok"
                                      << "active" << true;
    QTest::newRow("another page") << 2 << ""
                                  << "ok"
                                  << "other" << true;
    QTest::newRow("named with its document") << 0 << "D1"
                                             << "ok"
                                             << "other" << true;
    QTest::newRow("the current page is missing") << 1 << ""
                                                 << "404"
                                                 << "active" << false;
    QTest::newRow("another page does not come in time") << 0 << ""
                                                        << "silent"
                                                        << "other" << false;
    // D9 is not the open document, so the request is dropped without a report, just like a page
    // number outside 0 to 2.
    QTest::newRow("another document's page") << 1 << "D9"
                                             << "ok"
                                             << "none" << false;
    QTest::newRow("past the last page") << 3 << ""
                                        << "ok"
                                        << "none" << false;
    QTest::newRow("before the first page") << -1 << ""
                                           << "ok"
                                           << "none" << false;
}

void TestDocumentInfoManager::pageDownloads()
{
    QFETCH(int, page);
    QFETCH(QString, fileId);
    QFETCH(QString, reply);
    QFETCH(QString, result);
    QFETCH(bool, success);
    openConverted("D1", 3, 1);
    // The out-of-range rows, 3 and -1, both watch the address just past the end, 4.jpg, which must
    // not be requested.
    const QString path = page >= 0 && page < 3 ? pageServerPath("D1", page) : pageServerPath("D1", 3);
    m_server->setReply(path,
                       reply == "ok"           ? HttpReply::withBody("image/jpeg", kBody)
                           : reply == "silent" ? HttpReply::noAnswer()
                                               : HttpReply::text(404, "no"));
    // Opening has already asked page 0 for its image size, so requests are counted from here and
    // not from zero.
    const int asked = m_server->requestCount(path);
    QSignalSpy active(m_store.get(), &DocumentInfoManager::sigDownActivePageResult);
    QSignalSpy other(m_store.get(), &DocumentInfoManager::sigDownPageResult);

    m_store->downDocPage(page, fileId);
    if (result != "none")
        QTRY_COMPARE_WITH_TIMEOUT(active.count() + other.count(), 1, 10000);
    // Leaves time for a second report, which the exact counts below would catch.
    QTest::qWait(400);
    QCOMPARE(active.count(), result == "active" ? 1 : 0);
    QCOMPARE(other.count(), result == "other" ? 1 : 0);
    if (result == "none") {
        QCOMPARE(m_server->requestCount(path), asked);
        return;
    }
    QCOMPARE((result == "active" ? active : other).first(), (QList<QVariant> {"D1", success, page, 3}));
    // A failed download leaves the folder without files, so nothing half written can be taken for
    // a page later.
    QCOMPARE(pageFolderFiles("D1"), success ? QStringList {DocumentPaths::pageFileName(page)} : QStringList {});
    if (success)
        QCOMPARE(readTestFile(m_store->getDocPagePath(page, QString())), kBody);
}

void TestDocumentInfoManager::samePageOnceAnotherPageCancels()
{
    openConverted("D1", 3, 0);
    const QString first = pageServerPath("D1", 0);
    // The delay keeps this download under way while the following calls arrive.
    m_server->setReply(first, HttpReply::withBody("image/jpeg", kBody).withDelay(400));
    const int asked = m_server->requestCount(first);
    QSignalSpy active(m_store.get(), &DocumentInfoManager::sigDownActivePageResult);
    QSignalSpy other(m_store.get(), &DocumentInfoManager::sigDownPageResult);

    m_store->downDocPage(0, QString());
    // The server must have the request before the store is called again; only then does the second
    // call meet a running download.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(first), asked + 1, 10000);
    m_store->downDocPage(0, QString()); // on its way already
    m_store->downDocPage(2, QString()); // the first gives way silently
    QVERIFY(other.wait(10000));
    // Outlasts both the delayed answer at 400 ms and the page deadline of 300 ms, so a late report
    // of the first page would be counted.
    QTest::qWait(800);
    QCOMPARE(m_server->requestCount(first), asked + 1);
    QCOMPARE(active.count(), 0);
    QCOMPARE(other.count(), 1);
    QCOMPARE(other.first(), (QList<QVariant> {"D1", true, 2, 3}));
    QCOMPARE(pageFolderFiles("D1"), QStringList {"3.jpg"});
}

void TestDocumentInfoManager::failingAtOnceReportsBeforeReturnWithoutLock()
{
    openConverted("D1", 3, 0);
    // A file where the page folder belongs: every page download fails at once.
    const QString folder = DocumentPaths::pageFolder("D1");
    // The folder name ends in a separator; cutting off that last character gives a name that a
    // plain file can take.
    QVERIFY(writeTestFile(folder.left(folder.size() - 1)));
    QStringList heard;
    connect(m_store.get(), &DocumentInfoManager::sigDownActivePageResult, this,
            [this, &heard](const QString &, bool isSuccess, int page) {
                // Back into the store from its own report.
                heard << QStringLiteral("active %1 %2 %3")
                             .arg(int(isSuccess))
                             .arg(page)
                             .arg(QFileInfo(m_store->getDocPagePath(page, QString())).fileName());
                // Asks for page 1 while the report on page 0 is still being delivered; a plain
                // mutex held during the signal would block here. Page 1 is not the current page,
                // so its failure goes to the other signal and the calls do not go round in
                // circles.
                m_store->downDocPage(1, QString());
            });
    connect(m_store.get(), &DocumentInfoManager::sigDownPageResult, this,
            [&heard](const QString &, bool isSuccess, int page) {
                heard << QStringLiteral("other %1 %2").arg(int(isSuccess)).arg(page);
            });

    m_store->downDocPage(0, QString());
    // No event loop has run since the call, so both reports came before downDocPage() returned.
    // Page 0 maps to 1.jpg and fails first; the nested request for page 1 adds the second entry.
    QCOMPARE(heard, (QStringList {"active 0 0 1.jpg", "other 0 1"}));
    QTest::qWait(400);
    QCOMPARE(heard.size(), 2);
}

void TestDocumentInfoManager::hostileFileIds_data()
{
    QTest::addColumn<QString>("fileId");
    QTest::newRow("climbs out of the data folder") << "../../../x";
    QTest::newRow("two folders") << "a/b";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("dot") << ".";
    QTest::newRow("backslash") << "..\\x";
    // One character more than kMaxFileIdLength.
    QTest::newRow("too long") << QString(DocumentPaths::kMaxFileIdLength + 1, 'x');
}

void TestDocumentInfoManager::hostileFileIds()
{
    QFETCH(QString, fileId);
    // A service that plays along: the document is converted, its page there.
    m_server->setReply(kStatusPath, serviceAnswer(statusData(fileId, 3, 1, 1)));
    // Built with DocumentPaths itself, so that the picture waits at the very address this id would
    // lead to.
    const QString page = QUrl(DocumentPaths::pageUrl(QString(), kTeacher, fileId, "1.jpg")).path();
    m_server->setReplies(page, {HttpReply::json(kImageInfo), HttpReply::withBody("image/jpeg", kBody)});
    // Compared again at the end, so that a file or folder made anywhere below the root shows up.
    const QStringList before = m_home->entries();
    QSignalSpy change(m_store.get(), &DocumentInfoManager::sigChangeActiveDoc);
    QSignalSpy status(m_store.get(), &DocumentInfoManager::sigConvertDocStatus);

    m_store->setActiveDoc(fileId, kTeacher, 0);
    // Checked without waiting: the document is announced and then reported as failed before
    // setActiveDoc() returns.
    QCOMPARE(change.count(), 1);
    QCOMPARE(change.first(), (QList<QVariant> {QString(), fileId}));
    QCOMPARE(status.count(), 1);
    QCOMPARE(statusArguments(status.first()), (QList<QVariant> {fileId, 2, "Invalid file id.", 0, 0}));
    QCOMPARE(m_store->activeDocConvertStatus(), ConvertFailed);
    QTest::qWait(300);
    m_store->downDocPage(0, QString());
    QTest::qWait(300);
    // Counts requests of every path on this row's new server: neither the status nor a page was
    // asked for.
    QCOMPARE(m_server->requests().size(), 0);
    QCOMPARE(m_home->entries(), before);
}

void TestDocumentInfoManager::openingWithoutOwnerDoesNothing()
{
    QSignalSpy change(m_store.get(), &DocumentInfoManager::sigChangeActiveDoc);
    // Either half missing, owner or file id, leaves the store as it was: nothing announced,
    // nothing active, nothing requested.
    m_store->setActiveDoc("D1", QString(), 0);
    m_store->setActiveDoc(QString(), kTeacher, 0);
    QTest::qWait(200);
    QCOMPARE(change.count(), 0);
    QVERIFY(m_store->isNullActiveDoc());
    QCOMPARE(m_server->requests().size(), 0);
}

void TestDocumentInfoManager::reopeningTurnsThePageOnceBuilt()
{
    m_server->setReply(kStatusPath, serviceAnswer(statusData("D1", 0, 0, 0)));
    QSignalSpy change(m_store.get(), &DocumentInfoManager::sigChangeActiveDoc);
    QSignalSpy status(m_store.get(), &DocumentInfoManager::sigConvertDocStatus);
    m_store->setActiveDoc("D1", kTeacher, 0);
    QVERIFY(status.wait(10000));

    m_store->setActiveDoc("D1", kTeacher, 0); // the same page: nothing
    QCOMPARE(change.count(), 1);
    m_store->setActiveDoc("D1", kTeacher, 2); // no pages yet: announced, page kept
    QCOMPARE(change.count(), 2);
    QCOMPARE(change.last(), (QList<QVariant> {"D1", "D1"}));
    QCOMPARE(m_store->activeDocPage(), 0);

    // The document is still being polled, so the next poll picks up this reply without another
    // call to the store.
    m_server->setReply(kStatusPath, serviceAnswer(statusData("D1", 3, 3, 3)));
    m_server->setReply(pageServerPath("D1", 0), HttpReply::json(kImageInfo));
    QTRY_COMPARE_WITH_TIMEOUT(m_store->activeDocConvertStatus(), ConvertConverted, 10000);
    m_store->setActiveDoc("D1", kTeacher, 2);
    // The same request as before is announced once more, but now that the pages exist it also
    // moves the page to 2.
    QCOMPARE(change.count(), 3);
    QCOMPARE(m_store->activeDocPage(), 2);
    m_store->setActiveDocPage(1, "D9"); // another document: nothing
    m_store->setActiveDocPage(5, QString()); // past the end: nothing
    QCOMPARE(m_store->activeDocPage(), 2);
}

void TestDocumentInfoManager::newDocumentReplacesTheOld()
{
    // D1 keeps polling while it waits for its conversion.
    m_server->setReply(kStatusPath, serviceAnswer(statusData("D1", 0, 0, 0)));
    QSignalSpy status(m_store.get(), &DocumentInfoManager::sigConvertDocStatus);
    m_store->setActiveDoc("D1", kTeacher, 0);
    QTRY_VERIFY_WITH_TIMEOUT(statusRequestsFor(*m_server, "D1") >= 2, 10000);
    // Replaced as it has just heard an answer: none of its requests is on its way.
    status.clear();
    QVERIFY(status.wait(10000));

    bool emptyWhileAnnounced = false;
    QString activeWhileAnnounced = "unset";
    connect(m_store.get(), &DocumentInfoManager::sigChangeActiveDoc, this, [&] {
        // The change is announced between the two documents: D1 has been let go and D2 is not in
        // place yet, so a listener that asks the store finds it empty.
        emptyWhileAnnounced = m_store->isNullActiveDoc();
        activeWhileAnnounced = m_store->activeDocFileId();
    });
    QSignalSpy change(m_store.get(), &DocumentInfoManager::sigChangeActiveDoc);
    m_server->setReply(kStatusPath, serviceAnswer(statusData("D2", 0, 0, 0)));
    m_store->setActiveDoc("D2", kTeacher, 0);
    QCOMPARE(change.count(), 1);
    QCOMPARE(change.first(), (QList<QVariant> {"D1", "D2"}));
    QVERIFY(emptyWhileAnnounced);
    QCOMPARE(activeWhileAnnounced, QString());
    QCOMPARE(m_store->activeDocFileId(), QStringLiteral("D2"));

    const int d1Requests = statusRequestsFor(*m_server, "D1");
    // Drops the reports heard before the switch; whatever comes from here on must be about D2.
    status.clear();
    // While D2 is polled twice more, D1 is not polled again.
    QTRY_VERIFY_WITH_TIMEOUT(statusRequestsFor(*m_server, "D2") >= 3, 10000);
    QCOMPARE(statusRequestsFor(*m_server, "D1"), d1Requests);
    for (const QList<QVariant> &signal : qAsConst(status))
        QCOMPARE(signal.at(0).toString(), QStringLiteral("D2"));
}

void TestDocumentInfoManager::replacedDocumentsDownloadEndsSilently()
{
    openConverted("D1", 2, 0);
    const QString page = pageServerPath("D1", 1);
    m_server->setReply(page, HttpReply::withBody("image/jpeg", kBody).withDelay(400));
    QSignalSpy active(m_store.get(), &DocumentInfoManager::sigDownActivePageResult);
    QSignalSpy other(m_store.get(), &DocumentInfoManager::sigDownPageResult);
    m_store->downDocPage(1, QString());
    // Opening asks only the first page for its size, so this address starts at zero and needs no
    // baseline.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(page), 1, 10000);

    m_server->setReply(kStatusPath, serviceAnswer(statusData("D2", 0, 0, 0)));
    m_store->setActiveDoc("D2", kTeacher, 0);
    // Longer than the 400 ms answer and the 300 ms deadline together, so neither can bring a late
    // report unnoticed.
    QTest::qWait(800);
    QCOMPARE(active.count() + other.count(), 0);
    // Neither the page nor its temporary file stays behind.
    QCOMPARE(pageFolderFiles("D1"), QStringList {});
}

void TestDocumentInfoManager::nestedOpen_data()
{
    QTest::addColumn<QStringList>("askedWhileAnnounced");
    QTest::addColumn<QString>("active");
    QTest::newRow("one request") << QStringList {"D2"} << "D2";
    // D2 is passed over without ever being announced: the listeners hear of D1 and then of the
    // change from D1 to D3.
    QTest::newRow("the latest request wins") << QStringList {"D2", "D3"} << "D3";
    // Asking for the document that is just being opened changes nothing and brings no second
    // announcement.
    QTest::newRow("the document being opened") << QStringList {"D1"} << "D1";
}

void TestDocumentInfoManager::nestedOpen()
{
    QFETCH(QStringList, askedWhileAnnounced);
    QFETCH(QString, active);
    QSignalSpy change(m_store.get(), &DocumentInfoManager::sigChangeActiveDoc);
    bool first = true;
    connect(m_store.get(), &DocumentInfoManager::sigChangeActiveDoc, this, [&] {
        // Only the first announcement is answered with new requests; the later one, for the
        // document that won, would otherwise start them again.
        if (!first)
            return;
        first = false;
        for (const QString &fileId : askedWhileAnnounced)
            m_store->setActiveDoc(fileId, kTeacher, 0);
    });

    m_store->setActiveDoc("D1", kTeacher, 0);
    // For the row with D2 and D3 this becomes {"", D1}, {D1, D3}; for the last row it stays at the
    // first entry.
    QList<QList<QVariant>> expected {{QString(), "D1"}};
    if (active != "D1")
        expected.append({"D1", active});
    QCOMPARE(QList<QList<QVariant>>(change), expected);
    QCOMPARE(m_store->activeDocFileId(), active);
    // No event loop has run since the call, so the documents that were replaced have to be gone
    // already and not merely marked for later deletion.
    QCOMPARE(m_store->findChildren<DocumentInfoClass *>().size(), 1);
}

void TestDocumentInfoManager::closingFromItsOwnReport_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("failed at the service") << answer(statusData("D1", 2, 0, 0));
    QTest::newRow("refused request") << QByteArray(R"({"code": 11104})");
    QTest::newRow("converted") << answer(statusData("D1", 3, 1, 1));
}

// The view closes a document whose conversion failed from inside the report.
void TestDocumentInfoManager::closingFromItsOwnReport()
{
    QFETCH(QByteArray, reply);
    m_server->setReply(kStatusPath, HttpReply::json(reply));
    m_server->setReply(pageServerPath("D1", 0), HttpReply::json(kImageInfo));
    QStringList closed;
    // Closes the document while it is still reporting, so the store must not rely on it after the
    // signal. Each report adds what clearActiveDoc() returned; a second one would add another
    // entry, even if only an empty string.
    connect(m_store.get(), &DocumentInfoManager::sigConvertDocStatus, this,
            [this, &closed] { closed << m_store->clearActiveDoc(); });
    m_store->setActiveDoc("D1", kTeacher, 0);
    QTRY_COMPARE_WITH_TIMEOUT(closed, QStringList {"D1"}, 10000);
    QTest::qWait(300);
    QCOMPARE(closed, QStringList {"D1"});
    QVERIFY(m_store->isNullActiveDoc());
    QCOMPARE(m_store->findChildren<DocumentInfoClass *>().size(), 0);
    // Closing also ends the polling: 300 ms would have had room for several more requests.
    QCOMPARE(m_server->requestCount(kStatusPath), 1);
}

void TestDocumentInfoManager::neutralAnswers()
{
    QVERIFY(m_store->isNullActiveDoc());
    QCOMPARE(m_store->activeDocFileId(), QString());
    // Without a document the page is -1 and not 0, which would be a real first page.
    QCOMPARE(m_store->activeDocPage(), -1);
    QCOMPARE(m_store->activeDocPageCount(), 0);
    QCOMPARE(m_store->activeDocImageSize(), QSize(0, 0));
    // The same value as for a document that waits for its conversion, so isNullActiveDoc() is
    // needed to tell the two apart.
    QCOMPARE(m_store->activeDocConvertStatus(), ConvertWaiting);
    QCOMPARE(m_store->getDocPagePath(0, QString()), QString());
    QCOMPARE(m_store->getDocPageUrl(0, QString()), QString());
    QVERIFY(!m_store->setDocPageUrl(0, "http://x/1.jpg", QString()));
    QVERIFY(!m_store->isActiveDocFileId(QString()));
    QCOMPARE(m_store->clearActiveDoc(), QString());

    openConverted("D1", 2, 0);
    QVERIFY(m_store->isActiveDocFileId("D1"));
    // An empty id is accepted as the active document by the page functions, but here it does not
    // count as a match.
    QVERIFY(!m_store->isActiveDocFileId(QString()));
    QCOMPARE(m_store->getDocPagePath(0, "D9"), QString());
    QCOMPARE(m_store->getDocPageUrl(0, "D9"), QString());
    QVERIFY(!m_store->setDocPageUrl(0, "http://x/1.jpg", "D9"));
    // Replaces the address the store had built for the page. With two pages the valid numbers are
    // 0 and 1, which is why page 2 is refused below.
    QVERIFY(m_store->setDocPageUrl(1, "http://x/2.jpg", "D1"));
    QCOMPARE(m_store->getDocPageUrl(1, QString()), QStringLiteral("http://x/2.jpg"));
    QVERIFY(!m_store->setDocPageUrl(2, "http://x/3.jpg", QString()));

    QCOMPARE(m_store->clearActiveDoc(), QStringLiteral("D1"));
    QVERIFY(m_store->isNullActiveDoc());
    QCOMPARE(m_store->getDocPagePath(0, QString()), QString());
}

// Runs on a QCoreApplication, so the test needs no display and must not create widgets. The moc
// file is included because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestDocumentInfoManager)
#include "tst_documentinfomanager.moc"
