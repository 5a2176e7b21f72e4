#include "docimageinfo.h"
#include "documenttestkit.h"
#include "downloadfactory.h"
#include "httpdownloadfactory.h"
#include "poolinterface.h"
#include "singlefiledownload.h"
#include "tavrofiledownloaderhttp.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QtTest>

namespace {

const QByteArray kBody = QByteArray("page image ").repeated(2000);

// A pool that only counts what its tasks report.
class CountingPool : public PoolInterface
{
public:
    void addTask(TaskInfoBase *) override { ++added; }
    void taskFinished(TaskInfoBase *) override { ++finished; }
    void schedule() override { }
    int added = 0;
    int finished = 0;
};

// A transfer that writes the whole body into its file at once and reports
// success when the test says.
class HeldDownload : public SingleFileDownload
{
public:
    using SingleFileDownload::SingleFileDownload;
    void download(const QString &, const QString &localFile) override
    {
        m_file.setFileName(localFile);
        if (m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            m_file.write(kBody);
        m_file.close();
    }
    void abort() override { }
    void finish() { emit onFinished(true, QString()); }

private:
    QFile m_file;
};

// Makes held transfers and lists them.
class HeldDownloads : public DownloadFactory
{
public:
    SingleFileDownload *createDownload(QObject *parent) override
    {
        auto *download = new HeldDownload(parent);
        made.append(download);
        return download;
    }
    QList<QPointer<HeldDownload>> made;
};

// The replies of a row: "ok", "late" (ok after 400 ms), "404", "500",
// "silent" (no answer).
QList<HttpReply> replies(const QStringList &forms)
{
    QList<HttpReply> list;
    for (const QString &form : forms) {
        if (form == "ok")
            list << HttpReply::withBody("image/jpeg", kBody);
        else if (form == "late")
            list << HttpReply::withBody("image/jpeg", kBody).withDelay(400);
        else if (form == "silent")
            list << HttpReply::noAnswer();
        else
            list << HttpReply::text(form.toInt(), "no");
    }
    return list;
}

// "count:ok" or "count:fail:<pattern of the error>" for each result.
void compareResults(const QSignalSpy &spy, const QStringList &expected, const QString &id, int total)
{
    QCOMPARE(spy.count(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QList<QVariant> &result = spy.at(i);
        const QStringList parts = expected.at(i).split(':');
        QCOMPARE(result.at(0).toString(), id);
        QCOMPARE(result.at(1).toBool(), parts.at(1) == "ok");
        if (parts.at(1) == "ok")
            QCOMPARE(result.at(2).toString(), QString());
        else
            QVERIFY2(result.at(2).toString().contains(QRegularExpression(parts.mid(2).join(':'))),
                     qPrintable(result.at(2).toString()));
        QCOMPARE(result.at(3).toInt(), parts.at(0).toInt());
        QCOMPARE(result.at(4).toInt(), total);
    }
}

} // namespace

class TestFileDownloaders : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void attempts_data();
    void attempts();
    void noTimeOutAfterTheResult();
    void targetIsReplacedOnlyWhenWhole();
    void stopEmitsNothingAndStartCountsOn();
    void failingAtOnceRunsTheAttemptsNested();
    void twoTransfersOfOneTargetAtOnce();
    void pageTask_data();
    void pageTask();

private:
    std::unique_ptr<DocumentTestHome> m_home;
    std::unique_ptr<TestHttpServer> m_server;
    HttpDownloadFactory m_factory;
    QString m_folder;
};

void TestFileDownloaders::initTestCase()
{
    m_home = std::make_unique<DocumentTestHome>();
    QVERIFY(m_home->isValid());
    m_folder = m_home->root() + "/files";
}

void TestFileDownloaders::init()
{
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->isListening());
    m_home->useServer(*m_server);
    QVERIFY(QDir(m_folder).removeRecursively());
    QVERIFY(QDir().mkpath(m_folder));
    // A relative path that slipped through would land here.
    QDir::setCurrent(m_folder);
}

void TestFileDownloaders::cleanup()
{
    QDir::setCurrent(QDir::rootPath());
    m_server.reset();
}

void TestFileDownloaders::attempts_data()
{
    QTest::addColumn<QStringList>("serverReplies");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("total");
    QTest::addColumn<QStringList>("results");

    QTest::newRow("one attempt: its failure is final") << QStringList {"404"} << "p.jpg"
                                                       << "page-1" << 1 << QStringList {"1:fail:Not Found"};
    QTest::newRow("three attempts against a failing server")
        << QStringList {"500"} << "p.jpg"
        << "page-1" << 3 << QStringList {"1:fail:.", "2:fail:.", "3:fail:."};
    QTest::newRow("a later attempt succeeds") << QStringList {"500", "ok"} << "p.jpg"
                                              << "page-1" << 3 << QStringList {"1:fail:.", "2:ok"};
    QTest::newRow("an attempt that outlasts its time, then the next")
        << QStringList {"silent", "ok"} << "p.jpg"
        << "page-1" << 2 << QStringList {"1:fail:^timeout$", "2:ok"};
    QTest::newRow("an empty id comes back empty") << QStringList {"ok"} << "p.jpg"
                                                  << "" << 1 << QStringList {"1:ok"};
    QTest::newRow("no target") << QStringList {"ok"} << ""
                               << "page-1" << 1 << QStringList {"1:fail:^Invalid download parameters\\.$"};
}

void TestFileDownloaders::attempts()
{
    QFETCH(QStringList, serverReplies);
    QFETCH(QString, target);
    QFETCH(QString, id);
    QFETCH(int, total);
    QFETCH(QStringList, results);
    m_server->setReplies("/p.jpg", replies(serverReplies));
    const QString path = target.isEmpty() ? QString() : m_folder + "/" + target;

    TavroFileDownloaderHttp downloader(&m_factory, m_server->url("/p.jpg").toString(), path, id, total, 60);
    // An attempt the server answers keeps the downloader's minute: a loaded
    // machine may take longer than any short time to bring the answer, which
    // would then end as a time-out. Only an attempt left without an answer is
    // timed short, so that its time-out comes soon. Its request may not even
    // have reached the server by then: the server stays silent to every
    // request until that attempt has ended, and only then gives the next
    // replies, so that the next attempt is not the one left silent.
    if (serverReplies.first() == "silent") {
        m_server->setReplies("/p.jpg", replies({"silent"}));
        downloader.setAttemptTimeoutMs(300);
        connect(&downloader, &TavroFileDownloaderBase::sigFinished, &downloader, [&] {
            downloader.setAttemptTimeoutMs(60000);
            m_server->setReplies("/p.jpg", replies(serverReplies.mid(1)));
        });
    }
    QSignalSpy finished(&downloader, &TavroFileDownloaderBase::sigFinished);
    downloader.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), results.size(), 20000);
    // Long enough for an attempt too many to show.
    QTest::qWait(300);
    compareResults(finished, results, id, total);

    const bool succeeded = results.last().contains(":ok");
    QCOMPARE(m_home->entries().filter("files/"), succeeded ? QStringList {"files/p.jpg"} : QStringList {});
    if (succeeded)
        QCOMPARE(readTestFile(path), kBody);
}

// The result stops its attempt's time: no time-out follows it.
void TestFileDownloaders::noTimeOutAfterTheResult()
{
    HeldDownloads downloads;
    TavroFileDownloaderHttp downloader(&downloads, "http://127.0.0.1:9/p.jpg", m_folder + "/p.jpg", "page-1", 1, 60);
    downloader.setAttemptTimeoutMs(100);
    QSignalSpy finished(&downloader, &TavroFileDownloaderBase::sigFinished);
    downloader.start();
    QCOMPARE(downloads.made.size(), 1);
    // Before the event loop runs again, so surely within the attempt's time.
    downloads.made.first()->finish();
    QTest::qWait(300);
    compareResults(finished, {"1:ok"}, "page-1", 1);
}

void TestFileDownloaders::targetIsReplacedOnlyWhenWhole()
{
    const QString path = m_folder + "/p.jpg";
    QVERIFY(writeTestFile(path, "old page"));
    m_server->setReplies("/p.jpg", replies({"late"}));
    TavroFileDownloaderHttp downloader(&m_factory, m_server->url("/p.jpg").toString(), path, "page-1", 1, 60);
    QSignalSpy finished(&downloader, &TavroFileDownloaderBase::sigFinished);
    QSignalSpy asked(m_server.get(), &TestHttpServer::requestReceived);
    downloader.start();
    QVERIFY(asked.wait(10000));
    QCOMPARE(readTestFile(path), QByteArray("old page"));
    // The transfer goes into a file of its own beside the target.
    const QStringList beside = QDir(m_folder).entryList(QDir::Files);
    QCOMPARE(beside.size(), 2);
    QVERIFY2(beside.filter(QRegularExpression("^p\\.jpg\\.\\d{17}\\.\\d+$")).size() == 1, qPrintable(beside.join(' ')));

    QVERIFY(finished.wait(10000));
    compareResults(finished, {"1:ok"}, "page-1", 1);
    QCOMPARE(readTestFile(path), kBody);
    QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList {"p.jpg"});
}

void TestFileDownloaders::stopEmitsNothingAndStartCountsOn()
{
    const QString path = m_folder + "/p.jpg";
    m_server->setReplies("/p.jpg", replies({"silent", "ok"}));
    TavroFileDownloaderHttp downloader(&m_factory, m_server->url("/p.jpg").toString(), path, "page-1", 2, 60);
    QSignalSpy finished(&downloader, &TavroFileDownloaderBase::sigFinished);
    QSignalSpy asked(m_server.get(), &TestHttpServer::requestReceived);
    downloader.start();
    QVERIFY(asked.wait(10000));
    downloader.stop();
    QTest::qWait(200);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList {});

    downloader.start();
    QVERIFY(finished.wait(10000));
    compareResults(finished, {"2:ok"}, "page-1", 2);
}

void TestFileDownloaders::failingAtOnceRunsTheAttemptsNested()
{
    // A file where the target's folder should be: no attempt can open its file.
    QVERIFY(writeTestFile(m_folder + "/blocked"));
    const QString path = m_folder + "/blocked/p.jpg";
    m_server->setReplies("/p.jpg", replies({"ok"}));
    TavroFileDownloaderHttp downloader(&m_factory, m_server->url("/p.jpg").toString(), path, "page-1", 3, 60);
    downloader.setAttemptTimeoutMs(100);
    QSignalSpy finished(&downloader, &TavroFileDownloaderBase::sigFinished);
    downloader.start();
    // All three, before start returned.
    compareResults(finished,
                   {"1:fail:^Write .* file failed$", "2:fail:^Write .* file failed$", "3:fail:^Write .* file failed$"},
                   "page-1", 3);
    QSet<QString> names;
    for (const QList<QVariant> &result : finished)
        names.insert(result.at(2).toString());
    QCOMPARE(names.size(), 3); // each attempt had a temporary file of its own
    QTest::qWait(400);
    QCOMPARE(finished.count(), 3); // and no attempt times out afterwards
    QCOMPARE(m_server->requestCount("/p.jpg"), 0);
}

void TestFileDownloaders::twoTransfersOfOneTargetAtOnce()
{
    // Two downloaders of one target that begin within one millisecond, as two
    // views of one document in one process may: each writes a file of its
    // own, and both deliver the page.
    const QString path = m_folder + "/p.jpg";
    HeldDownloads downloads;
    for (int tries = 0; tries < 100; ++tries) {
        downloads.made.clear();
        TavroFileDownloaderHttp first(&downloads, "http://127.0.0.1:9/p.jpg", path, "first", 1, 60);
        TavroFileDownloaderHttp second(&downloads, "http://127.0.0.1:9/p.jpg", path, "second", 1, 60);
        QSignalSpy firstDone(&first, &TavroFileDownloaderBase::sigFinished);
        QSignalSpy secondDone(&second, &TavroFileDownloaderBase::sigFinished);
        const qint64 startedMs = QDateTime::currentMSecsSinceEpoch();
        first.start();
        second.start();
        if (QDateTime::currentMSecsSinceEpoch() != startedMs)
            continue; // begun in two milliseconds: the names differ anyway
        QCOMPARE(QDir(m_folder).entryList(QDir::Files).size(), 2);
        for (HeldDownload *download : downloads.made)
            download->finish();
        compareResults(firstDone, {"1:ok"}, "first", 1);
        compareResults(secondDone, {"1:ok"}, "second", 1);
        QCOMPARE(readTestFile(path), kBody);
        QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList {"p.jpg"});
        return;
    }
    QSKIP("no two transfers began within one millisecond");
}

void TestFileDownloaders::pageTask_data()
{
    QTest::addColumn<QStringList>("serverReplies");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requests");
    QTest::newRow("fetched") << QStringList {"ok"} << true << 3 << 1;
    QTest::newRow("fetched at the second attempt") << QStringList {"500", "ok"} << true << 3 << 2;
    QTest::newRow("three failed attempts") << QStringList {"404"} << false << 2 << 3;
}

void TestFileDownloaders::pageTask()
{
    QFETCH(QStringList, serverReplies);
    QFETCH(bool, success);
    m_server->setReplies("/4.jpg", replies(serverReplies));
    CountingPool pool;
    DocImageInfo task(&m_factory, "task-4", 3, 1, 0, &pool);
    QCOMPARE(pool.added, 1);
    const QString path = m_folder + "/4.jpg";
    task.setImageInfo("4.jpg", path, m_server->url("/4.jpg").toString());
    QSignalSpy done(&task, &DocImageInfo::sigDownFinish);
    task.start();
    QCOMPARE(task.status(), int(TaskInfoBase::Running));
    task.start(); // already on its way: nothing more
    QVERIFY(done.wait(20000));
    QTest::qWait(100);
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.first(), (QList<QVariant> {success, 3}));
    QTEST(task.status(), "status");
    QTEST(m_server->requestCount("/4.jpg"), "requests");
    // The task gives up its place in the pool once, with its final result.
    QCOMPARE(pool.finished, 1);
    QCOMPARE(readTestFile(path), success ? kBody : QByteArray("<missing>"));
}

QTEST_GUILESS_MAIN(TestFileDownloaders)
#include "tst_filedownloaders.moc"
