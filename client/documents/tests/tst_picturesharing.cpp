/*
 * Runs PictureSharingManager against a local HTTP server and judges it by its signals, by the
 * requests the server counted and by the files left in the user's temporary folder. Tests enter
 * either through getPicture, which asks the service again and again until an answer carries a
 * picture's address, or through downloadPicture, which starts from an address. The home folder,
 * the session and the download factory last for the whole run, so a test that changes the session
 * has to put it back. The server and the manager are new for each test and each data row, and the
 * temporary folder is emptied before it. The fileNames test needs none of this and checks
 * PictureFileName alone.
 */
#include "documenttestkit.h"
#include "httpdownloadfactory.h"
#include "picturefilename.h"
#include "picturesharingmanager.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "session/settings.h"
#include "testfiles.h"

#include <QDir>
#include <QtTest>

namespace {

const QString kInfoPath = QStringLiteral("/durazud/service_admin_platform/getQrImagesUrl");
// Eleven bytes repeated 300 times make 3300 bytes, so a comparison with the saved file would also
// show a cut or mixed body.
const QByteArray kPicture = QByteArray("\xff\xd8 picture ").repeated(300);
// The waits below are multiples or fractions of this interval, so changing it keeps their
// proportions: 3 intervals are 450 ms, a third of one is 50 ms.
constexpr int kRetryMs = 150;

// An empty url stands for "no picture yet" and keeps the manager asking; the code stays 100 in
// both cases.
HttpReply pictureAnswer(const QString &url)
{
    return HttpReply::json(QJsonDocument(QJsonObject {{"code", 100}, {"data", url}}).toJson(QJsonDocument::Compact));
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies the rows for the slot
// of the same name, which then runs once per row with init and cleanup around each.
class TestPictureSharing : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void askingForThePicture();
    void emptyTimeStampStopsTheCycle();
    void quickRequestsSendOne();
    void asksWhileAPictureIsOnItsWayMakeOneFetch_data();
    void asksWhileAPictureIsOnItsWayMakeOneFetch();
    void requestQueryIsEncoded();
    void scaling_data();
    void scaling();
    void pictureOnDiskIsNotFetched();
    void secondPictureWaitsForTheFirst();
    void asksDuringADownloadWaitAsOne();
    void newestAskIsShownLast_data();
    void newestAskIsShownLast();
    void sameLastSegmentSharesOneFile();
    void failedDownload();
    void hostileUrls_data();
    void hostileUrls();
    void fileNames_data();
    void fileNames();

private:
    // The name may hold folders, as in "x/c.jpg", to give two addresses the same last segment.
    QString pictureUrl(const QString &name) const { return m_server->baseUrl() + "/pictures/" + name; }
    // Sorted by name, so that a test can compare the whole folder with a literal list; a leftover
    // of a download would show up as an extra entry.
    QStringList tempFiles() const { return QDir(userTempDir()).entryList(QDir::Files, QDir::Name); }

    std::unique_ptr<DocumentTestHome> m_home;
    std::unique_ptr<TestHttpServer> m_server;
    SessionInfo m_session;
    HttpDownloadFactory m_factory;
    // Declared last and so destroyed first: it is given pointers to the session and the factory
    // above.
    std::unique_ptr<PictureSharingManager> m_manager;
};

void TestPictureSharing::initTestCase()
{
    m_home = std::make_unique<DocumentTestHome>();
    QVERIFY(m_home->isValid());
    // Has to come before the copy below, which takes its values from this session.
    setTestSession(m_session, "teacher01@orbi.example", SessionData::TeacherRole, "R1001");
    // The temporary folder follows the process's signed-in user.
    SessionInfo::instance()->setRoomData(new SessionData(*m_session.data()));
}

void TestPictureSharing::init()
{
    // A new server starts without replies and without counted requests, so each test can compare
    // absolute counts.
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->isListening());
    m_home->useServer(*m_server);
    // Written again for each test because the address belongs to the server just made, and done
    // before the manager exists.
    writeSetting(userSettingsFile(), "Service", "host", m_server->baseUrl());
    // A picture already on disk is announced without a fetch, so a file left by an earlier test
    // would change the counts. Removing a folder that does not exist also succeeds.
    QVERIFY(QDir(userTempDir()).removeRecursively());
    m_manager = std::make_unique<PictureSharingManager>(&m_session, &m_factory);
    m_manager->setRetryIntervalMs(kRetryMs);
    m_manager->setRequestTimeoutMs(1000);
    m_manager->setAttemptTimeoutMs(1000);
}

void TestPictureSharing::cleanup()
{
    // The manager goes first, so that nothing it still has under way outlives the server it talks
    // to.
    m_manager.reset();
    m_server.reset();
}

// Follows one getPicture call through the whole cycle. The first two answers, an empty address and
// a 500, each lead to another try; the third gives the address, which is announced, downloaded and
// saved under its last path segment.
void TestPictureSharing::askingForThePicture()
{
    // No picture yet, then an error, then the picture.
    m_server->setReplies(kInfoPath,
                         {pictureAnswer(""), HttpReply::text(500, "no"), pictureAnswer(pictureUrl("a.jpg"))});
    m_server->setReply("/pictures/a.jpg", HttpReply::withBody("image/jpeg", kPicture));
    QSignalSpy url(m_manager.get(), &PictureSharingManager::sigPictureUrl);
    QSignalSpy ready(m_manager.get(), &PictureSharingManager::sigReadyPicDown);
    QSignalSpy path(m_manager.get(), &PictureSharingManager::sigPicturePath);
    m_manager->getPicture("1700000000");
    // The path is announced once the file is there, so the counts and the file can be checked
    // without further waiting.
    QVERIFY(path.wait(10000));
    QCOMPARE(m_server->requestCount(kInfoPath), 3);
    QCOMPARE(url.count(), 1);
    QCOMPARE(url.first().first().toString(), pictureUrl("a.jpg"));
    QCOMPARE(ready.count(), 1);
    QCOMPARE(path.first().first().toString(), userTempDir() + "a.jpg");
    QCOMPARE(readTestFile(userTempDir() + "a.jpg"), kPicture);
    QCOMPARE(m_manager->pictureUrl(), pictureUrl("a.jpg")); // no view size: unscaled
    // Three intervals leave room for more tries to show up if the cycle were still running.
    QTest::qWait(kRetryMs * 3);
    QCOMPARE(m_server->requestCount(kInfoPath), 3); // the cycle has ended
}

// An empty time stamp is the stop sign. The test lets the cycle run, stops it, and then checks
// both that the count stands still and that a later time stamp starts it again.
void TestPictureSharing::emptyTimeStampStopsTheCycle()
{
    // Without an address in the answer the cycle has no end of its own.
    m_server->setReply(kInfoPath, pictureAnswer(""));
    m_manager->getPicture("1700000000");
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(kInfoPath), 2, 10000);
    m_manager->getPicture("");
    // Lets a try that was already under way arrive before the count is taken as final.
    QTest::qWait(kRetryMs * 4);
    const int asked = m_server->requestCount(kInfoPath);
    // Two tries were counted before the stop, and a third may have left by then, so 2 and 3 are
    // both right.
    QVERIFY(asked <= 3);
    QTest::qWait(kRetryMs * 3);
    QCOMPARE(m_server->requestCount(kInfoPath), asked);
    // Not requesting any more: a new time stamp is asked at once.
    m_manager->getPicture("1700000009");
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(kInfoPath), asked + 1, 10000);
}

// The second call does not send a request of its own; it only replaces the time stamp that the
// next try will carry.
void TestPictureSharing::quickRequestsSendOne()
{
    m_server->setReply(kInfoPath, pictureAnswer(""));
    m_manager->getPicture("1");
    m_manager->getPicture("2");
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(kInfoPath), 1, 10000);
    // 50 ms is well inside the 150 ms interval, so the regular second try is not yet due when the
    // count is checked.
    QTest::qWait(kRetryMs / 3);
    QCOMPARE(m_server->requestCount(kInfoPath), 1);
    // The next try asks for the newest time stamp.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->requestCount(kInfoPath) >= 2, 10000);
    QCOMPARE(m_server->requests(kInfoPath).at(1).query().queryItemValue("timeStamp"), QStringLiteral("2"));
}

void TestPictureSharing::asksWhileAPictureIsOnItsWayMakeOneFetch_data()
{
    QTest::addColumn<QString>("askedWhile"); // the path of the fetch on its way
    QTest::addColumn<int>("fetchesForTheAsks"); // of the picture's address
    // Asks made while the service is still being asked are covered by the running cycle and add
    // nothing: 4 info requests, 1 announced address, 1 path.
    QTest::newRow("the service is asked") << kInfoPath << 0;
    // Asks made during the download lead to one more round for all ten: 5 info requests, 2
    // announced addresses and 2 paths.
    QTest::newRow("the picture downloads") << QStringLiteral("/pictures/e.jpg") << 1;
}

// Ten repeated asks must not multiply the traffic. Which moment they fall into is chosen by the
// row, through the path whose first request the test waits for.
void TestPictureSharing::asksWhileAPictureIsOnItsWayMakeOneFetch()
{
    QFETCH(QString, askedWhile);
    QFETCH(int, fetchesForTheAsks);
    // The picture is there at the cycle's fourth try, and takes a while.
    m_server->setReplies(kInfoPath,
                         {pictureAnswer(""), pictureAnswer(""), pictureAnswer(""), pictureAnswer(pictureUrl("e.jpg"))});
    // The 450 ms delay keeps the download running while the ten asks are made.
    m_server->setReply("/pictures/e.jpg", HttpReply::withBody("image/jpeg", kPicture).withDelay(kRetryMs * 3));
    m_manager->setAttemptTimeoutMs(10000); // one attempt, however busy the machine
    QSignalSpy url(m_manager.get(), &PictureSharingManager::sigPictureUrl);
    QSignalSpy path(m_manager.get(), &PictureSharingManager::sigPicturePath);
    m_manager->getPicture("1700000000");
    QTRY_VERIFY_WITH_TIMEOUT(m_server->requestCount(askedWhile) >= 1, 10000);
    for (int i = 0; i < 10; ++i)
        m_manager->getPicture("1700000000");
    QTRY_VERIFY_WITH_TIMEOUT(!path.isEmpty(), 10000);
    // Four more intervals give surplus requests the time to show up before the counts are
    // compared.
    QTest::qWait(kRetryMs * 4);
    QCOMPARE(m_server->requestCount(kInfoPath), 4 + fetchesForTheAsks);
    QCOMPARE(url.count(), 1 + fetchesForTheAsks);
    // One download in both rows: in the second, the extra round finds e.jpg on disk and only
    // announces its path again.
    QCOMPARE(m_server->requestCount("/pictures/e.jpg"), 1);
    QCOMPARE(path.count(), 1 + fetchesForTheAsks);
}

// Both values hold characters that have a meaning in a query. Put in raw, the "&x=1" of the room
// id would become an item of its own and the "#" would end the query.
void TestPictureSharing::requestQueryIsEncoded()
{
    m_session.data()->roomId = "R1|2&x=1 #y";
    m_server->setReply(kInfoPath, pictureAnswer(""));
    m_manager->getPicture("17 00+00#0&a");
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(kInfoPath), 1, 10000);
    const QUrlQuery query = m_server->requests(kInfoPath).first().query();
    QCOMPARE(query.queryItemValue("roomId", QUrl::FullyDecoded), QStringLiteral("R1|2&x=1 #y"));
    QCOMPARE(query.queryItemValue("timeStamp", QUrl::FullyDecoded), QStringLiteral("17 00+00#0&a"));
    // Exactly roomId and timeStamp; a raw "&" would have produced a third item.
    QCOMPARE(query.queryItems().size(), 2);
    // The session is shared by all tests, so the room id is put back for the later ones.
    m_session.data()->roomId = "R1001";
}

void TestPictureSharing::scaling_data()
{
    QTest::addColumn<QString>("query"); // of the given URL
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QString>("fetched"); // the query the server sees
    QTest::newRow("scaled to the view's width")
        << "" << QSize(800, 600) << "x-oss-process=image/resize,w_800/sharpen,100";
    // An empty view leaves the address as it was given instead of asking for a width of 0.
    QTest::newRow("no layout yet") << "" << QSize(0, 0) << "";
    // A width alone is not enough: both sides have to be set before the picture is scaled.
    QTest::newRow("a view without height") << "" << QSize(800, 0) << "";
    // The address already has a processing query, so w_100 stays and the view's 800 is not used.
    QTest::newRow("already processed") << "?x-oss-process=image/resize,w_100" << QSize(800, 600)
                                       << "x-oss-process=image/resize,w_100";
}

void TestPictureSharing::scaling()
{
    QFETCH(QString, query);
    QFETCH(QSize, view);
    m_server->setReply("/pictures/s.jpg", HttpReply::withBody("image/jpeg", kPicture));
    // Set before the download, because the view's width goes into the address that is fetched.
    m_manager->setViewSize(view.width(), view.height());
    QSignalSpy path(m_manager.get(), &PictureSharingManager::sigPicturePath);
    m_manager->downloadPicture(pictureUrl("s.jpg") + query);
    QVERIFY(path.wait(10000));
    // Decoded fully, so that the rows can spell out slashes and commas whichever way they were
    // sent.
    QTEST(m_server->requests("/pictures/s.jpg").first().query().toString(QUrl::FullyDecoded), "fetched");
    // The query does not become part of the file name.
    QCOMPARE(tempFiles(), QStringList {"s.jpg"});
}

// A file of the right name is taken as the picture, whatever it contains.
void TestPictureSharing::pictureOnDiskIsNotFetched()
{
    QVERIFY(writeTestFile(userTempDir() + "b.jpg", "here"));
    QSignalSpy ready(m_manager.get(), &PictureSharingManager::sigReadyPicDown);
    QSignalSpy path(m_manager.get(), &PictureSharingManager::sigPicturePath);
    m_manager->downloadPicture(pictureUrl("b.jpg"));
    // Checked without running the event loop: for a file on disk the signal is sent inside the
    // downloadPicture call.
    QCOMPARE(path.count(), 1);
    QCOMPARE(path.first().first().toString(), userTempDir() + "b.jpg");
    // This signal belongs to a download, and there was none.
    QCOMPARE(ready.count(), 0);
    QCOMPARE(m_server->requests().size(), 0);
}

// Only one download runs at a time, and a different picture asked for meanwhile is put off rather
// than lost.
void TestPictureSharing::secondPictureWaitsForTheFirst()
{
    m_server->setReply("/pictures/first.jpg", HttpReply::withBody("image/jpeg", kPicture).withDelay(kRetryMs * 3));
    m_server->setReply("/pictures/second.jpg", HttpReply::withBody("image/jpeg", kPicture));
    QSignalSpy path(m_manager.get(), &PictureSharingManager::sigPicturePath);
    m_manager->downloadPicture(pictureUrl("first.jpg"));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("/pictures/first.jpg"), 1, 10000);
    m_manager->downloadPicture(pictureUrl("second.jpg"));
    // 200 ms is longer than one retry interval but shorter than the first picture's 450 ms, so the
    // second has had a chance to try and must still be waiting.
    QTest::qWait(kRetryMs + 50);
    QCOMPARE(m_server->requestCount("/pictures/second.jpg"), 0); // put off while the first runs
    QTRY_COMPARE_WITH_TIMEOUT(path.count(), 2, 10000);
    // Each announcement names the file its own download wrote.
    QCOMPARE(path.at(0).first().toString(), userTempDir() + "first.jpg");
    QCOMPARE(path.at(1).first().toString(), userTempDir() + "second.jpg");
    QCOMPARE(tempFiles(), (QStringList {"first.jpg", "second.jpg"}));
}

// Waiting asks are not queued: a newer one takes the place of the older one, so twenty of them
// leave a single ask behind.
void TestPictureSharing::asksDuringADownloadWaitAsOne()
{
    m_server->setReply("/pictures/first.jpg", HttpReply::withBody("image/jpeg", kPicture).withDelay(kRetryMs * 3));
    m_server->setReply("/pictures/second.jpg", HttpReply::withBody("image/jpeg", kPicture));
    QSignalSpy path(m_manager.get(), &PictureSharingManager::sigPicturePath);
    m_manager->downloadPicture(pictureUrl("first.jpg"));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("/pictures/first.jpg"), 1, 10000);
    // The loop ends with second.jpg, which makes that the ask that is kept.
    for (int i = 0; i < 10; ++i) {
        m_manager->downloadPicture(pictureUrl("first.jpg"));
        m_manager->downloadPicture(pictureUrl("second.jpg"));
    }
    // The download, then one answer for the newest of the twenty asks.
    QTRY_COMPARE_WITH_TIMEOUT(path.count(), 2, 10000);
    // An ask that had been queued as well would announce its picture in this time.
    QTest::qWait(kRetryMs * 4);
    QCOMPARE(path.count(), 2);
    QCOMPARE(path.last().first().toString(), userTempDir() + "second.jpg");
    QCOMPARE(m_server->requestCount("/pictures/first.jpg"), 1);
    QCOMPARE(m_server->requestCount("/pictures/second.jpg"), 1);
}

void TestPictureSharing::newestAskIsShownLast_data()
{
    // slow.jpg takes three retry intervals to arrive, quick.jpg none, and
    // disk.jpg is on disk before the first ask.
    QTest::addColumn<QStringList>("asks");
    // Every row begins with slow.jpg, because the test waits for that request before it makes the
    // remaining asks.
    QTest::newRow("slow, quick") << QStringList {"slow.jpg", "quick.jpg"};
    // Here the running download is also the newest wish again, so its end may be shown.
    QTest::newRow("slow, quick, slow again") << QStringList {"slow.jpg", "quick.jpg", "slow.jpg"};
    QTest::newRow("slow, on disk") << QStringList {"slow.jpg", "disk.jpg"};
    // The picture on disk could be announced at once, yet slow.jpg was asked for after it and has
    // to be the last one shown.
    QTest::newRow("slow, on disk, slow again") << QStringList {"slow.jpg", "disk.jpg", "slow.jpg"};
    QTest::newRow("slow, quick, on disk") << QStringList {"slow.jpg", "quick.jpg", "disk.jpg"};
}

// Whatever order the pictures arrive in, the view has to end on the one asked for last, and no
// older one may follow it.
void TestPictureSharing::newestAskIsShownLast()
{
    QFETCH(QStringList, asks);
    m_server->setReply("/pictures/slow.jpg", HttpReply::withBody("image/jpeg", kPicture).withDelay(kRetryMs * 3));
    m_server->setReply("/pictures/quick.jpg", HttpReply::withBody("image/jpeg", kPicture));
    QVERIFY(writeTestFile(userTempDir() + "disk.jpg", "here"));
    QSignalSpy path(m_manager.get(), &PictureSharingManager::sigPicturePath);
    m_manager->downloadPicture(pictureUrl(asks.first()));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("/pictures/slow.jpg"), 1, 10000);
    // These asks are made back to back without the event loop, so the slow download cannot end
    // between them.
    for (const QString &name : asks.mid(1))
        m_manager->downloadPicture(pictureUrl(name));
    const QString newest = userTempDir() + asks.last();
    // Once the newest has been shown, nothing else is.
    const auto shownAfterTheNewest = [&] {
        QStringList others;
        bool newestShown = false;
        // With quick.jpg as the newest, the paths slow, quick give an empty list, while quick,
        // slow give a list holding slow.jpg.
        for (const QList<QVariant> &signal : path) {
            const QString shown = signal.first().toString();
            newestShown = newestShown || shown == newest;
            if (newestShown && shown != newest)
                others << shown;
        }
        return others;
    };
    // The slow download's file is moved into place just before its end is
    // handled: from then on its picture is shown or left out.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(userTempDir() + "slow.jpg"), 10000);
    QCOMPARE(shownAfterTheNewest(), QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(!path.isEmpty() && path.last().first().toString() == newest, 10000);
    QTest::qWait(kRetryMs * 2); // a retry still pending is over
    QCOMPARE(shownAfterTheNewest(), QStringList());
    // An ask may be skipped, but none is answered twice.
    QVERIFY(path.count() <= asks.size());
}

// Files are told apart by the last path segment alone, so x/c.jpg and y/c.jpg share c.jpg and the
// second address gets the first one's picture.
void TestPictureSharing::sameLastSegmentSharesOneFile()
{
    m_server->setReply("/pictures/x/c.jpg", HttpReply::withBody("image/jpeg", kPicture));
    m_server->setReply("/pictures/y/c.jpg", HttpReply::withBody("image/jpeg", "other"));
    QSignalSpy path(m_manager.get(), &PictureSharingManager::sigPicturePath);
    m_manager->downloadPicture(pictureUrl("x/c.jpg"));
    QVERIFY(path.wait(10000));
    m_manager->downloadPicture(pictureUrl("y/c.jpg"));
    // The second path arrives inside the call, because c.jpg is already on disk.
    QCOMPARE(path.count(), 2);
    QCOMPARE(m_server->requestCount("/pictures/y/c.jpg"), 0);
    QCOMPARE(readTestFile(userTempDir() + "c.jpg"), kPicture);
}

// A 404 is tried three times and then reported as one failure, without a path and without a file
// left behind.
void TestPictureSharing::failedDownload()
{
    m_server->setReply("/pictures/d.jpg", HttpReply::text(404, "no"));
    QSignalSpy failed(m_manager.get(), &PictureSharingManager::sigGetPictureFailed);
    QSignalSpy path(m_manager.get(), &PictureSharingManager::sigPicturePath);
    m_manager->downloadPicture(pictureUrl("d.jpg"));
    QVERIFY(failed.wait(10000));
    // Time for a second failure signal or a late path to show up.
    QTest::qWait(200);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(path.count(), 0);
    QCOMPARE(m_server->requestCount("/pictures/d.jpg"), 3);
    QCOMPARE(tempFiles(), QStringList {});
    // The next picture starts afresh.
    m_server->setReply("/pictures/d.jpg", HttpReply::withBody("image/jpeg", kPicture));
    // The same address is used again, so the failure must not have been remembered against it.
    m_manager->downloadPicture(pictureUrl("d.jpg"));
    QVERIFY(path.wait(10000));
}

void TestPictureSharing::hostileUrls_data()
{
    QTest::addColumn<QString>("url"); // <base> is the test server
    QTest::newRow("dot dot") << "<base>/pictures/..";
    QTest::newRow("encoded dot dot") << "<base>/pictures/%2E%2E";
    // Decoded, the last segment would read "../../x.jpg" and lead out of the temporary folder.
    QTest::newRow("encoded separator") << "<base>/pictures/..%2F..%2Fx.jpg";
    QTest::newRow("encoded backslash") << "<base>/pictures/..%5Cx.jpg";
    // The path ends in a slash, so there is no last segment to name a file after.
    QTest::newRow("no name") << "<base>/pictures/";
    QTest::newRow("a local file") << "file:///etc/passwd";
    QTest::newRow("another scheme") << "ftp://127.0.0.1/x.jpg";
    QTest::newRow("plain http where it is not allowed") << "<plain>/pictures/p.jpg";
}

// Each of these addresses has to be refused before a request is sent or a file is made.
void TestPictureSharing::hostileUrls()
{
    QFETCH(QString, url);
    if (url.startsWith("<plain>")) {
        writeSetting(userSettingsFile(), "Service", "allowPlainHttp", 0);
        url.replace("<plain>", m_server->baseUrl());
    }
    url.replace("<base>", m_server->baseUrl());
    // Taken after the setting is written, so that only changes made by the download call could
    // make a difference. It covers the whole home folder, since a bad name could point outside the
    // temporary one.
    const QStringList before = m_home->entries();
    QSignalSpy failed(m_manager.get(), &PictureSharingManager::sigGetPictureFailed);
    QSignalSpy path(m_manager.get(), &PictureSharingManager::sigPicturePath);
    m_manager->downloadPicture(url);
    // Refusing happens inside the call, so the failure is already counted here.
    QCOMPARE(failed.count(), 1);
    QTest::qWait(200);
    QCOMPARE(path.count(), 0);
    QCOMPARE(m_server->requests().size(), 0);
    QCOMPARE(m_home->entries(), before);
    // A refused address is not kept as the current picture.
    QCOMPARE(m_manager->pictureUrl(), QString());
}

void TestPictureSharing::fileNames_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "https://h/p/a.jpg"
                           << "a.jpg";
    QTest::newRow("query left out") << "https://h/p/a.jpg?x-oss-process=image/resize,w_9"
                                    << "a.jpg";
    QTest::newRow("encoded blank") << "https://h/p/a%20b.jpg"
                                   << "a b.jpg";
    // Only a name that is exactly "." or ".." is refused; leading dots alone are fine.
    QTest::newRow("a name beginning with dots") << "https://h/p/..a.jpg"
                                                << "..a.jpg";
    QTest::newRow("dot dot") << "https://h/.."
                             << "";
    QTest::newRow("dot") << "https://h/p/."
                         << "";
    // Decoding would put a slash into the name, so no name is given at all.
    QTest::newRow("encoded separator") << "https://h/p/a%2Fb.jpg"
                                       << "";
    QTest::newRow("encoded NUL") << "https://h/p/a%00.jpg"
                                 << "";
    // 256 characters, one more than the 255 that common file systems accept for a name.
    QTest::newRow("too long") << "https://h/p/" + QString(256, 'a') << "";
    QTest::newRow("no path") << "https://h"
                             << "";
    // Qt reads a path that starts with ":" as a resource, but pathIn puts the folder in front,
    // giving "/t/temp/:x.jpg".
    QTest::newRow("a name that looks like a resource") << "https://h/p/:x.jpg"
                                                       << ":x.jpg";
}

void TestPictureSharing::fileNames()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(PictureFileName::fromUrl(url), name);
    // Without a usable name the path is empty too, not the bare folder, which a caller might
    // otherwise try to write to.
    QCOMPARE(PictureFileName::pathIn("/t/temp/", url), name.isEmpty() ? QString() : "/t/temp/" + name);
}

// Runs without a GUI application but still has the event loop that the spies and waits need.
QTEST_GUILESS_MAIN(TestPictureSharing)
#include "tst_picturesharing.moc"
