/*
 * Runs the log uploader against an in-process HTTP server and checks what is sent, what stays on
 * disk and what is cleared away. A fresh data folder, server and proxy are built before every test
 * row. Most tests then lay out launch folders under the log root and call runPass, which makes one
 * uploader, waits for the proxy's answers and the thread pool, and returns how many answers came.
 * The assertions look at both ends: the requests the server recorded and the entries left in the
 * log root. The naming helpers are called directly, without a pass.
 */
#include "http/tavrohttpproxy.h"
#include "log/tavrolog.h"
#include "log/tavrouploadlog.h"
#include "session/apppaths.h"
#include "session/settings.h"
#include "testdatahome.h"
#include "testfiles.h"
#include "testhttpserver.h"

#include <JlCompress.h>

#include <QDir>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <utime.h>

namespace {
using Reply = TestHttpServer::Reply;
const QString kUploadPath = QStringLiteral("/durazud/service_admin_platform/uploadLog");
const QString kCurrentKey = QStringLiteral("current-launch-key");
// Code 100 is the answer after which the uploader removes the archive and its folder; the failure
// test sends 500 instead and expects both to stay.
const QByteArray kAccepted = R"({"code":100,"data":{}})";

void setModified(const QString &path, qint64 secondsSinceEpoch)
{
    // Access and modification time get the same value. A failed compare returns from this helper
    // only, so the calling test runs on, already marked as failed.
    utimbuf times {time_t(secondsSinceEpoch), time_t(secondsSinceEpoch)};
    QCOMPARE(utime(QFile::encodeName(path).constData(), &times), 0);
}

QStringList entries(const QString &dir, QDir::Filters filters)
{
    // Sorted by name, so results can be compared with plain lists. A folder that does not exist
    // also gives an empty list.
    return QDir(dir).entryList(filters | QDir::NoDotAndDotDot, QDir::Name);
}
} // namespace

class TestTavroUploadLog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void archiveBaseName_data();
    void archiveBaseName();
    void datePart_data();
    void datePart();

    void sixtyFoldersGiveFiftyArchives();
    void failedUploadKeepsEverything();
    void historyCleanup();
    void sizeLimit_data();
    void sizeLimit();
    void archiveInFlightBelongsToOneUploader_data();
    void archiveInFlightBelongsToOneUploader();

private:
    QString logRoot() const { return appDataDir() + "/logs"; }
    // Runs one pass, waits for the expected number of answers and a little
    // longer, and gives the number of archives that were answered.
    int runPass(int expectedUploads);

    std::unique_ptr<TestDataHome> m_data;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<TavroHttpProxy> m_proxy;
    // Kept across the data rows, so the second row starts from the overhead the first one
    // measured. The starting guess has to lie below the real overhead, because the search in
    // sizeLimit can only shorten its payload.
    qint64 m_archiveOverhead = 2000; // archive size minus payload, as last measured
};

void TestTavroUploadLog::initTestCase()
{
    // The process-wide writer (which the uploader logs through) keeps its
    // own launch folder apart from the log roots the tests build.
    static TestDataHome writerData;
    QVERIFY(writerData.isValid());
    TavroLog::instance();
}

void TestTavroUploadLog::init()
{
    // The order matters: the server's address must exist before it is put into the settings, and
    // the proxy is made last so that it finds the local service already set.
    m_data = std::make_unique<TestDataHome>();
    m_server = std::make_unique<TestHttpServer>();
    m_data->useLocalService(m_server->baseUrl());
    m_server->setReply(kUploadPath, Reply::json(kAccepted));
    m_proxy = std::make_unique<TavroHttpProxy>();
    // Tests create files under this folder and let the uploader delete there. A failure here makes
    // Qt Test skip the test function, so nothing runs against another data folder.
    QVERIFY(appDataDir().startsWith(m_data->dataHome()));
}

void TestTavroUploadLog::cleanup()
{
    // Taken down in the reverse order of init, so the proxy is gone before the server it talks to.
    m_proxy.reset();
    m_server.reset();
    m_data.reset(); // gives the data folder back to the writer's
}

int TestTavroUploadLog::runPass(int expectedUploads)
{
    // The uploader lives for this call only, so all its work has to be finished before the return.
    // The spy is connected before the pass starts and cannot miss an early answer.
    TavroUploadLog uploader(m_proxy.get(), kCurrentKey);
    QSignalSpy answers(m_proxy.get(), &TavroHttpProxy::uploadLogFinished);
    uploader.uploadLogFiles();
    // A spy's wait runs a real event loop, so the in-process server reads
    // large uploads at full speed.
    while (answers.count() < expectedUploads && answers.wait(20000)) { }
    // Let any further archive finish and the removals run.
    QThreadPool::globalInstance()->waitForDone();
    // Extra answers are counted too, so one upload too many makes the caller's compare fail just
    // as a missing one does. With zero expected uploads the loop above is skipped and this wait is
    // what would reveal an unwanted one.
    QTest::qWait(100);
    return answers.count();
}

void TestTavroUploadLog::archiveBaseName_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");
    QTest::newRow("only unregistered: the last one")
        << QStringList {"20240101_101010-ab-NoRegister.log", "20240101_111111-ab-NoRegister.log"}
        << "20240101_111111-ab-NoRegister_win";
    QTest::newRow("user file wins") << QStringList {"20240101_101010-ab-NoRegister.log", "20240101_121212-ab-ann.log"}
                                    << "20240101_121212-ab-ann_win";
    // The dump adds the _DMP ending, but the name itself still comes from the log file.
    QTest::newRow("dump") << QStringList {"20240101_121212-ab-ann.log", "crash.dmp"}
                          << "20240101_121212-ab-ann_win_DMP";
    QTest::newRow("other programs and rolling logs ignored")
        << QStringList {"AgoraSDK.log", "agora_1.log", "vqobs.log", "tcupdate.txt", "x-ab-bob.log"} << "x-ab-bob_win";
    // An empty name means the folder has nothing worth an archive; historyCleanup relies on such
    // folders being deleted unsent.
    QTest::newRow("only agora") << QStringList {"AgoraSDK.log", "agora_2.log"} << "";
    QTest::newRow("no extension") << QStringList {"README"} << "";
    QTest::newRow("empty folder") << QStringList {} << "";
}

void TestTavroUploadLog::archiveBaseName()
{
    QFETCH(QStringList, files);
    QTemporaryDir folder;
    for (const QString &name : files)
        QVERIFY(writeTestFile(folder.filePath(name)));
    QTEST(TavroUploadLog::archiveBaseName(folder.path()), "expected");
}

void TestTavroUploadLog::datePart_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("expected");
    const QString today = QDate::currentDate().toString("yyyyMMdd");
    QTest::newRow("log style") << "20240102_101010-ab-NoRegister_win.zip"
                               << "20240102";
    // Without a dash the first eight characters are taken. The next row's name has just seven, and
    // the last one has nothing before its dash, so both fall back to the current day.
    QTest::newRow("no dash, long") << "20240103backup.zip"
                                   << "20240103";
    QTest::newRow("no dash, short") << "abc.zip" << today;
    QTest::newRow("dash first") << "-ab.zip" << today;
}

void TestTavroUploadLog::datePart()
{
    QFETCH(QString, fileName);
    QTEST(TavroUploadLog::datePart(fileName), "expected");
}

void TestTavroUploadLog::sixtyFoldersGiveFiftyArchives()
{
    // Folder i is dated base + i * 60 seconds, so key00 is the oldest and key59 the newest, and
    // all of them lie in the past.
    const qint64 base = QDateTime::currentSecsSinceEpoch() - 100000;
    for (int i = 0; i < 60; ++i) {
        const QString folder = logRoot() + QStringLiteral("/key%1").arg(i, 2, 10, QLatin1Char('0'));
        // The folder number doubles as the day, 20240100 to 20240159. These are labels rather than
        // calendar dates, and they let the server's requests be traced back to folders.
        QVERIFY(writeTestFile(folder + QStringLiteral("/202401%1_101010-ab-user.log").arg(i, 2, 10, QLatin1Char('0'))));
        // Must come after the file is written, since creating a file in a folder renews the
        // folder's modification time.
        setModified(folder, base + i * 60);
    }
    QVERIFY(writeTestFile(logRoot() + "/" + kCurrentKey + "/20240201_101010-ab-user.log"));

    QCOMPARE(runPass(50), 50);
    QStringList sentDates;
    for (const TestHttpServer::Request &request : m_server->requests(kUploadPath)) {
        // The marker is 15 characters long, so the eight-digit date starts 15 past its position.
        const int at = request.body.indexOf("name=\"date\"\r\n\r\n");
        sentDates << QString::fromUtf8(request.body.mid(at + 15, 8));
    }
    // Arrival order is not part of the check. Fifty answers with 10 as the lowest and 59 as the
    // highest label point to the newest fifty folders.
    sentDates.sort();
    QCOMPARE(sentDates.first(), QStringLiteral("20240110"));
    QCOMPARE(sentDates.last(), QStringLiteral("20240159"));
    // Delivered folders and archives are gone; the ten oldest wait.
    QStringList expected;
    for (int i = 0; i < 10; ++i)
        expected << QStringLiteral("key%1").arg(i, 2, 10, QLatin1Char('0'));
    expected << kCurrentKey;
    expected.sort();
    QCOMPARE(entries(logRoot(), QDir::Dirs), expected);
    QCOMPARE(entries(logRoot(), QDir::Files), QStringList());
    QCOMPARE(entries(logRoot() + "/" + kCurrentKey, QDir::Files), QStringList {"20240201_101010-ab-user.log"});
}

void TestTavroUploadLog::failedUploadKeepsEverything()
{
    QVERIFY(writeTestFile(logRoot() + "/k1/20240105_101010-ab-ann.log"));
    // The refusal is in the code of the JSON answer. It still counts as an answer, so runPass
    // returns 1.
    m_server->setReply(kUploadPath, Reply::json(R"({"code":500})"));
    QCOMPARE(runPass(1), 1);
    QCOMPARE(entries(logRoot(), QDir::Files), QStringList {"20240105_101010-ab-ann_win.zip"});
    QVERIFY(QFileInfo::exists(logRoot() + "/k1/20240105_101010-ab-ann.log"));

    // The next start tries again and clears up once delivered.
    m_server->setReply(kUploadPath, Reply::json(kAccepted));
    QCOMPARE(runPass(1), 1);
    QCOMPARE(entries(logRoot(), QDir::Files), QStringList());
    QCOMPARE(entries(logRoot(), QDir::Dirs), QStringList());
    // The server keeps the requests of both passes: index 0 is the refused one, index 1 the retry,
    // which must carry the same archive name and date.
    const QByteArray body = m_server->requests(kUploadPath).value(1).body;
    QVERIFY(body.contains("filename=\"20240105_101010-ab-ann_win.zip\""));
    QVERIFY(body.contains("name=\"date\"\r\n\r\n20240105\r\n"));
}

void TestTavroUploadLog::historyCleanup()
{
    // One leftover of each kind: a loose log, an archive without its folder, two folders of other
    // programs, an empty folder and two holding just ignored logs. The keep folder is the one that
    // should produce an upload.
    QVERIFY(writeTestFile(logRoot() + "/stray.log"));
    QVERIFY(writeTestFile(logRoot() + "/old-ab-x_win.zip", "PK"));
    QVERIFY(writeTestFile(logRoot() + "/vqobs/recorder.log"));
    QVERIFY(writeTestFile(logRoot() + "/tcupdate_logs/update.log"));
    QVERIFY(QDir().mkpath(logRoot() + "/empty"));
    QVERIFY(writeTestFile(logRoot() + "/agora/AgoraSDK.log"));
    QVERIFY(writeTestFile(logRoot() + "/rolling/media_3.log"));
    QVERIFY(writeTestFile(logRoot() + "/keep/20240106_101010-ab-ann.log"));
    // Empty, but the running launch's: never cleaned.
    QVERIFY(QDir().mkpath(logRoot() + "/" + kCurrentKey));

    QCOMPARE(runPass(1), 1);
    QCOMPARE(entries(logRoot(), QDir::Dirs), QStringList {kCurrentKey});
    QCOMPARE(entries(logRoot(), QDir::Files), QStringList());
    QCOMPARE(m_server->requestCount(kUploadPath), 1);
}

void TestTavroUploadLog::sizeLimit_data()
{
    QTest::addColumn<qint64>("archiveBytes");
    QTest::addColumn<bool>("sent");
    // 10485760 is 10 * 1024 * 1024, and the limit itself still passes.
    QTest::newRow("at the limit") << qint64(10485760) << true;
    QTest::newRow("one byte over") << qint64(10485761) << false;
}

void TestTavroUploadLog::sizeLimit()
{
    QFETCH(qint64, archiveBytes);
    QFETCH(bool, sent);
    // Random bytes do not compress, so the archive grows with the file one
    // to one beside a small overhead; measuring that overhead and correcting
    // finds the file size that gives the wanted archive size in a round or two.
    const QString folder = logRoot() + "/big";
    const QString logFile = folder + "/20240107_101010-ab-ann.log";
    QByteArray bytes(int(archiveBytes), Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run, so the measured sizes repeat.
    QRandomGenerator random(7);
    // Fills whole 32-bit words. For 10485761 bytes one byte at the end stays unset, and the
    // truncation below cuts it off.
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    // The probe archive is built outside the log root, so the pass does not find it there.
    QTemporaryDir probeDir;
    const QString probe = probeDir.filePath("probe.zip");
    qint64 size = 0;
    for (int round = 0; round < 6 && size != archiveBytes; ++round) {
        // With the first guess of 2000 the payload is archiveBytes - 2000. If the archive then
        // comes out 500 bytes too large, the overhead becomes 2500 and the next round cuts the
        // payload by those 500.
        bytes.truncate(int(archiveBytes - m_archiveOverhead));
        QVERIFY(writeTestFile(logFile, bytes));
        QVERIFY(JlCompress::compressDir(probe, folder, true));
        size = QFileInfo(probe).size();
        m_archiveOverhead = size - bytes.size();
    }
    QCOMPARE(size, archiveBytes);

    QCOMPARE(runPass(sent ? 1 : 0), sent ? 1 : 0);
    QCOMPARE(m_server->requestCount(kUploadPath), sent ? 1 : 0);
    const QString archive = logRoot() + "/20240107_101010-ab-ann_win.zip";
    // An archive over the limit is built but not sent, and both it and the log stay on disk.
    QCOMPARE(QFileInfo::exists(archive), !sent);
    QCOMPARE(QFileInfo::exists(logFile), !sent);
    if (!sent)
        QCOMPARE(QFileInfo(archive).size(), archiveBytes);
}

void TestTavroUploadLog::archiveInFlightBelongsToOneUploader_data()
{
    QTest::addColumn<bool>("secondUploader");
    // The second pass starts while the first one still compresses the archive.
    QTest::newRow("two passes of one uploader") << false;
    // The second uploader starts while the first one's upload waits for its answer.
    QTest::newRow("two uploaders") << true;
}

void TestTavroUploadLog::archiveInFlightBelongsToOneUploader()
{
    QFETCH(bool, secondUploader);
    QVERIFY(writeTestFile(logRoot() + "/k1/20240108_101010-ab-ann.log", QByteArray(256 * 1024, 'l')));
    const QString archive = logRoot() + "/20240108_101010-ab-ann_win.zip";
    // The delay holds the upload open for a second, long enough for the second uploader to start
    // while the archive is still in use.
    m_server->setReply(kUploadPath, Reply::json(kAccepted).withDelay(1000));
    QSignalSpy answers(m_proxy.get(), &TavroHttpProxy::uploadLogFinished);
    QSignalSpy received(m_server.get(), &TestHttpServer::requestReceived);

    TavroUploadLog first(m_proxy.get(), kCurrentKey);
    TavroUploadLog second(m_proxy.get(), kCurrentKey);
    first.uploadLogFiles();
    if (secondUploader) {
        // Once the server has the request, the archive is surely in flight and not still being
        // compressed.
        QVERIFY(received.wait(10000));
        second.uploadLogFiles();
        QVERIFY(QFileInfo::exists(archive)); // not removed as old under the first one's upload
    } else {
        // Called again without returning to the event loop, so no result of the first call can
        // have been handled yet.
        first.uploadLogFiles();
    }
    QVERIFY(answers.wait(10000));
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(1500); // a second upload would be answered by now

    // One request and one answer show that the archive was not sent twice; the empty log root
    // below shows that the remaining owner still cleared up.
    QCOMPARE(m_server->requestCount(kUploadPath), 1);
    QCOMPARE(answers.count(), 1);
    QCOMPARE(entries(logRoot(), QDir::Files), QStringList());
    QCOMPARE(entries(logRoot(), QDir::Dirs), QStringList());
}

QTEST_MAIN(TestTavroUploadLog)
#include "tst_tavrouploadlog.moc"
