/*
 * Runs the document downloader (type 0) and the package downloader (type 1) against small HTTP
 * servers on the local machine and checks what they report, what they leave on disk and how many
 * requests they make. Before each test and data row, init() makes a fresh folder and a fresh
 * recording owner. start() then builds a downloader and sets it going, and the test spins the
 * event loop until the owner's ended() signal arrives. After that the owner's records, the
 * destination file and the server's request list are compared. Expected log messages must be
 * announced before the step that causes them.
 */
#include "downloader/downloader.h"
#include "downloader/packagedownloader.h"

#include "testfiles.h"
#include "testhttpserver.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

using downloader::Downloader;

namespace {

// The owner of a downloader, as a runner is: it records what it is told.
class Owner : public QObject, public Downloader::Delegate
{
    Q_OBJECT
public:
    void onDownloadProgress(qint64 received, qint64 total) override { progress.append({received, total}); }
    // The result is recorded before the signal goes out, so a test woken by ended() already finds
    // it in the list.
    void onDownloadComplete(bool success) override
    {
        completions.append(success);
        emit ended();
    }
    // Cancellation raises the same ended() signal as completion, so a test that waits for it still
    // has to look at the records to know which of the two happened.
    void onDownloadCancelled() override
    {
        ++cancellations;
        emit ended();
    }

    // A list rather than a flag: comparing it with a list of one entry also catches a result that
    // is reported twice.
    QList<bool> completions;
    int cancellations = 0;
    QList<QPair<qint64, qint64>> progress;

signals:
    void ended();
};

// Announces a longer body than it sends, then closes.
class ShortBodyServer : public QObject
{
public:
    // Listens without naming a port, so the system picks a free one and url() has to read it back.
    // The answer promises 100 bytes and carries 10. disconnectFromHost() closes only after the
    // pending bytes are written, so the client does receive those 10 before the connection ends
    // early.
    ShortBodyServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789");
                socket->disconnectFromHost();
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/short").arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
};

} // namespace

class TestDownloaders : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void transfers_data();
    void transfers();
    void shortBody();
    void silentServer();
    void writeFailureRemovesTheFile_data();
    void writeFailureRemovesTheFile();
    void reopenFailureAfterRedirect();
    void plainHttpRefusedUnlessAllowed();
    void cancelTwice_data();
    void cancelTwice();
    void goneOwnerIsNotCalled();
    void packageProgressAndPool();

private:
    // A downloader of the type, allowed plain http, set going for path.
    std::unique_ptr<Downloader> start(int type, const QUrl &url, const QString &path,
                                      Downloader::Options options = plainHttp());
    // The test servers speak plain http, so a transfer that should get going needs this option.
    // Tests that change another option start from this value, because passing options to start()
    // replaces the default argument as a whole.
    static Downloader::Options plainHttp()
    {
        Downloader::Options options;
        options.allowPlainHttp = true;
        return options;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    // The tests hold the owner through this pointer alone, which lets goneOwnerIsNotCalled()
    // destroy it in the middle of a transfer by resetting it.
    std::shared_ptr<Owner> m_owner;
    QThreadPool m_pool;
};

void TestDownloaders::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_owner = std::make_shared<Owner>();
    // The pool outlives the single test, and packageProgressAndPool() leaves it at two threads, so
    // the size package downloads need is set again each time.
    m_pool.setMaxThreadCount(1);
}

// Returns null when the downloader refuses to initialize or to run, and the refused downloader is
// destroyed on the way out. The tests of refusals rely on that null. The pool and the options go
// in first so that they already hold during initialize() and run(); run() is not tried after a
// failed initialize().
std::unique_ptr<Downloader> TestDownloaders::start(int type, const QUrl &url, const QString &path,
                                                   Downloader::Options options)
{
    std::unique_ptr<Downloader> downloader(Downloader::create(type));
    // Only the package downloader takes a pool; for the other type the cast gives null and the
    // step is skipped.
    if (auto *package = dynamic_cast<downloader::PackageDownloader *>(downloader.get()))
        package->setThreadPool(&m_pool);
    downloader->setOptions(options);
    if (!downloader->initialize(m_owner, url, path) || !downloader->run())
        return nullptr;
    return downloader;
}

void TestDownloaders::transfers_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QByteArray>("file"); // "<missing>" when none is left
    QTest::addColumn<int>("requests");
    // Zero means that the error code is not checked, not that there was none: the redirect loop
    // fails and still has 0 here.
    QTest::addColumn<int>("error");
    QTest::newRow("200") << 0 << "/doc" << true << QByteArray("document") << 1 << 0;
    QTest::newRow("302 once") << 0 << "/moved" << true << QByteArray("document") << 2 << 0;
    QTest::newRow("302 once, package") << 1 << "/moved" << true << QByteArray("document") << 2 << 0;
    // Eleven requests are the first one plus ten followed redirects; the next redirect ends the
    // transfer as a failure.
    QTest::newRow("redirect loop") << 0 << "/loop" << false << QByteArray("<missing>") << 11 << 0;
    // The target "doc" has no scheme and is not resolved against the address that sent it, so the
    // transfer fails without a second request reaching the server.
    QTest::newRow("302 to a relative target")
        << 0 << "/relative" << false << QByteArray("<missing>") << 1 << int(QNetworkReply::ProtocolUnknownError);
    QTest::newRow("302 to a refused scheme") << 0 << "/ftp" << false << QByteArray("<missing>") << 1 << 0;
    // The 301 counts as a plain answer: its own body is saved and the download succeeds after one
    // request.
    QTest::newRow("301 is not followed") << 0 << "/permanent" << true << QByteArray("old place") << 1 << 0;
    QTest::newRow("404") << 0 << "/gone" << false << QByteArray("<missing>") << 1
                         << int(QNetworkReply::ContentNotFoundError);
    QTest::newRow("404, package") << 1 << "/gone" << false << QByteArray("<missing>") << 1
                                  << int(QNetworkReply::ContentNotFoundError);
    // The update-information document is bounded, a package is not.
    QTest::newRow("document at the bound") << 0 << "/1MiB" << true << QByteArray(1 << 20, 'x') << 1 << 0;
    // The bound is 1 << 20 = 1048576 bytes. The row before has exactly that many and passes; one
    // byte more is refused and no file remains.
    QTest::newRow("document past the bound") << 0 << "/past" << false << QByteArray("<missing>") << 1 << 0;
    QTest::newRow("package past the bound") << 1 << "/past" << true << QByteArray((1 << 20) + 1, 'x') << 1 << 0;
}

void TestDownloaders::transfers()
{
    QFETCH(int, type);
    QFETCH(QString, path);
    QFETCH(bool, success);
    QFETCH(QByteArray, file);
    QFETCH(int, requests);
    QFETCH(int, error);
    TestHttpServer server;
    server.setReply("/doc", TestHttpServer::Reply::withBody("application/json", "document"));
    TestHttpServer::Reply moved = TestHttpServer::Reply::redirect(server.url("/doc"));
    // The redirect carries a body of its own so that the "302 once" rows show that it does not end
    // up in the file, which must hold "document" alone.
    moved.body = "redirect body";
    server.setReply("/moved", moved);
    server.setReply("/loop", TestHttpServer::Reply::redirect(server.url("/loop")));
    server.setReply("/relative", TestHttpServer::Reply::redirect(QUrl("doc")));
    server.setReply("/ftp", TestHttpServer::Reply::redirect(QUrl("ftp://127.0.0.1/doc")));
    TestHttpServer::Reply permanent = TestHttpServer::Reply::redirect(server.url("/doc"), 301);
    permanent.body = "old place";
    server.setReply("/permanent", permanent);
    server.setReply("/1MiB", TestHttpServer::Reply::withBody("application/json", QByteArray(1 << 20, 'x')));
    server.setReply("/past", TestHttpServer::Reply::withBody("application/json", QByteArray((1 << 20) + 1, 'x')));
    // Announced for this row only, since Qt Test fails a test whose announced message never comes.
    if (QTest::currentDataTag() == QByteArray("document past the bound"))
        QTest::ignoreMessage(QtCriticalMsg,
                             "updateinfo downloader transfer refused, the answer is larger than 1048576 bytes");
    const QString destination = m_dir->filePath("update_student.json");
    // An older file lies at the destination beforehand. Successful rows must replace its content
    // entirely, and failing rows must leave no file at all, not even the old one.
    QVERIFY(writeTestFile(destination, "stale content"));

    QSignalSpy ended(m_owner.get(), &Owner::ended);
    const auto downloader = start(type, server.url(path), destination);
    QVERIFY(downloader);
    // wait() counts only signals that arrive while it runs, so the result has to come from the
    // event loop and not from inside start().
    QVERIFY(ended.wait(30000));
    QCOMPARE(m_owner->completions, QList<bool> {success});
    QCOMPARE(readTestFile(destination), file);
    QCOMPARE(server.requests().size(), requests);
    if (error)
        QCOMPARE(downloader->error(), error);
}

// A connection that closes after 10 of 100 announced bytes must count as a failure, and the part
// already received must not stay on disk as if it were a whole file.
void TestDownloaders::shortBody()
{
    ShortBodyServer server;
    const QString destination = m_dir->filePath("short");
    QSignalSpy ended(m_owner.get(), &Owner::ended);
    const auto downloader = start(0, server.url(), destination);
    QVERIFY(ended.wait(30000));
    QCOMPARE(m_owner->completions, QList<bool> {false});
    QVERIFY(!QFile::exists(destination));
}

void TestDownloaders::silentServer()
{
    TestHttpServer server;
    server.setReply("/silent", TestHttpServer::Reply::noAnswer());
    Downloader::Options options = plainHttp();
    // Short enough to keep the test quick, and far below the 30 seconds the test waits. The same
    // number appears in the expected log message.
    options.inactivityTimeoutMs = 300;
    const QString destination = m_dir->filePath("silent");
    QSignalSpy ended(m_owner.get(), &Owner::ended);
    QTest::ignoreMessage(QtCriticalMsg, "updateinfo downloader no data for 300 ms, transfer given up");
    const auto downloader = start(0, server.url("/silent"), destination, options);
    QVERIFY(ended.wait(30000));
    QCOMPARE(m_owner->completions, QList<bool> {false});
    QVERIFY(!QFile::exists(destination));
}

void TestDownloaders::writeFailureRemovesTheFile_data()
{
    QTest::addColumn<bool>("fillsUpMidWrite");
    QTest::addColumn<QString>("reason");
    QTest::newRow("device full from the start") << false << "No space left on device";
    // The file may not grow past 100 kB: the first write goes in part only.
    QTest::newRow("room runs out in the middle of a write") << true << "File too large";
}

// The log says why the file could not be written.
void TestDownloaders::writeFailureRemovesTheFile()
{
    QFETCH(bool, fillsUpMidWrite);
    QFETCH(QString, reason);
    TestHttpServer server;
    server.setReply("/big", TestHttpServer::Reply::withBody("application/octet-stream", QByteArray(256 * 1024, 'x')));
    QString destination = m_dir->filePath("partial");
    rlimit saved {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // The size limit and the signal setting apply to the whole process, so they are put back by a
    // guard that also runs when a failed check leaves the function early. Otherwise later tests
    // would write under the limit.
    const auto restore = qScopeGuard([saved] {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, SIG_DFL);
    });
    if (fillsUpMidWrite) {
        // By default this signal ends the process when a write passes the size limit. Ignored, it
        // lets the write fail with the error "File too large", which the downloader can then
        // report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The soft limit becomes 102400 bytes, well below the 262144 bytes of the body. The hard
        // limit stays as it was, so that the guard may raise the soft one again.
        const rlimit limited {100 * 1024, saved.rlim_max};
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
    } else {
        // A link in the test's folder: the failure path removes the link, never /dev/full.
        destination = m_dir->filePath("full");
        // Writes to /dev/full fail with "No space left on device", which gives a full disk without
        // filling one.
        QVERIFY(::symlink("/dev/full", QFile::encodeName(destination).constData()) == 0);
    }
    QSignalSpy ended(m_owner.get(), &Owner::ended);
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression("^package downloader write failed, path:.*, error:" + reason + "$"));
    QTest::ignoreMessage(QtCriticalMsg, "package downloader transfer ended, the file could not be written");
    const auto downloader = start(1, server.url("/big"), destination);
    QVERIFY(ended.wait(30000));
    QCOMPARE(m_owner->completions, QList<bool> {false});
    // exists() follows links and would also say no for a link whose target is gone, so the link
    // itself is asked about separately.
    QVERIFY(!QFileInfo::exists(destination) && !QFileInfo(destination).isSymLink());
    QVERIFY(QFileInfo::exists("/dev/full"));
}

void TestDownloaders::reopenFailureAfterRedirect()
{
    TestHttpServer server;
    // The delay leaves 300 ms between the arrival of the request and the redirect, time enough to
    // remove the folder in between.
    server.setReply("/moved", TestHttpServer::Reply::redirect(server.url("/doc")).withDelay(300));
    const QString folder = m_dir->filePath("packages");
    QVERIFY(QDir().mkpath(folder));
    QSignalSpy requested(&server, &TestHttpServer::requestReceived);
    QSignalSpy ended(m_owner.get(), &Owner::ended);
    const auto downloader = start(1, server.url("/moved"), folder + "/package.zip");
    QVERIFY(requested.wait(30000));
    // The folder goes while the answer is on its way: the file cannot be opened again.
    QVERIFY(QDir(folder).removeRecursively());
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("open file failed, path:.*package.zip$"));
    QVERIFY(ended.wait(30000));
    QCOMPARE(m_owner->completions, QList<bool> {false});
    // Only the request for the redirecting address was made: once the file cannot be opened, the
    // redirect target is not asked for.
    QCOMPARE(server.requests().size(), 1);
}

void TestDownloaders::plainHttpRefusedUnlessAllowed()
{
    TestHttpServer server;
    server.setReply("/doc", TestHttpServer::Reply::withBody("application/json", "document"));
    for (const int type : {0, 1}) {
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("downloader refused url, only https is allowed"));
        // Default options are passed explicitly because start() would otherwise allow plain http.
        // Both types must refuse before any request goes out, which the empty request list
        // confirms.
        QVERIFY(!start(type, server.url("/doc"), m_dir->filePath("doc"), Downloader::Options()));
    }
    QCOMPARE(server.requests().size(), 0);
    QTest::ignoreMessage(QtCriticalMsg, "updateinfo downloader initialize failed");
    // With plain http allowed, an empty address and, below, an empty destination path are each
    // turned down by initialize() on their own.
    QVERIFY(!start(0, QUrl(), m_dir->filePath("doc")));
    QTest::ignoreMessage(QtCriticalMsg, "updateinfo downloader initialize failed");
    QVERIFY(!start(0, server.url("/doc"), QString()));
}

void TestDownloaders::cancelTwice_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("document") << 0;
    QTest::newRow("package") << 1;
}

void TestDownloaders::cancelTwice()
{
    QFETCH(int, type);
    TestHttpServer server;
    // The server never answers, so the transfer is still open when it is cancelled.
    server.setReply("/slow", TestHttpServer::Reply::noAnswer());
    QSignalSpy requested(&server, &TestHttpServer::requestReceived);
    const QString destination = m_dir->filePath("slow");
    const auto downloader = start(type, server.url("/slow"), destination);
    QVERIFY(requested.wait(30000));
    // The reply ends inside the abort, before the flag is set: a failed download.
    QVERIFY(downloader->cancel());
    // No event loop has run since cancel(), so the failure was reported from inside that call. The
    // second cancel() must succeed as well and add no further report.
    QCOMPARE(m_owner->completions, QList<bool> {false});
    QVERIFY(downloader->cancel());
    // Lets the event loop deliver anything still queued, so that a late second completion or a
    // cancellation report would show in the checks below.
    QTest::qWait(100);
    QCOMPARE(m_owner->completions, QList<bool> {false});
    QCOMPARE(m_owner->cancellations, 0);
    QVERIFY(!QFile::exists(destination));
}

void TestDownloaders::goneOwnerIsNotCalled()
{
    TestHttpServer server;
    server.setReply("/doc", TestHttpServer::Reply::withBody("application/json", "document").withDelay(200));
    QSignalSpy requested(&server, &TestHttpServer::requestReceived);
    const auto downloader = start(0, server.url("/doc"), m_dir->filePath("doc"));
    std::weak_ptr<Owner> watch = m_owner;
    m_owner.reset();
    // Proves that the downloader keeps no owning reference: with the test's pointer reset, the
    // owner is gone although the transfer is still going on.
    QVERIFY(watch.expired());
    // The announced message has to appear for the test to pass, so it also proves that the
    // transfer reached its end, the point where an owner would have been told. The answer comes
    // after 200 ms, and the last wait of a second leaves room for it.
    QTest::ignoreMessage(QtInfoMsg, "updateinfo downloader finished, errorcode:0");
    QVERIFY(requested.wait(30000));
    QTest::qWait(1000);
}

void TestDownloaders::packageProgressAndPool()
{
    TestHttpServer server;
    const QByteArray body(3 * 1024 * 1024, 'p');
    server.setReply("/package.zip", TestHttpServer::Reply::withBody("application/zip", body));
    QSignalSpy ended(m_owner.get(), &Owner::ended);
    const auto downloader = start(1, server.url("/package.zip"), m_dir->filePath("package.zip"));
    QVERIFY(ended.wait(30000));
    QCOMPARE(m_owner->completions, QList<bool> {true});
    QVERIFY(!m_owner->progress.isEmpty());
    // The last progress report must name the full size both as received and as total, here 3 *
    // 1024 * 1024 = 3145728 bytes.
    QCOMPARE(m_owner->progress.last(), (QPair<qint64, qint64> {body.size(), body.size()}));
    QCOMPARE(QFileInfo(m_dir->filePath("package.zip")).size(), qint64(body.size()));

    // The package downloads need a worker pool of exactly one thread.
    m_pool.setMaxThreadCount(2);
    QTest::ignoreMessage(QtCriticalMsg, "package downloader io thread error");
    QVERIFY(!start(1, server.url("/package.zip"), m_dir->filePath("again.zip")));
}

// Starts a core application without a graphical interface, which supplies the event loop that the
// network classes and the waits need, so no display is required.
QTEST_GUILESS_MAIN(TestDownloaders)
#include "tst_downloaders.moc"
