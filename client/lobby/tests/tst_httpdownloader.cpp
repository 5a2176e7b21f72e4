#include "httpdownloader.h"
#include "session/apppaths.h"
#include "session/settings.h"
#include "testdatahome.h"
#include "testhttpserver.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

class TestHttpDownloader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void downloads_data();
    void downloads();
    void fails_data();
    void fails();
    void busyLeavesTheRunningDownloadAlone();
    void reportsOneResultOnly();
    void idleAbortDoesNothing();
    void fileThatCannotGrowFails();

private:
    void allowPlainHttp(bool allowed);

    TestDataHome m_home;
    std::unique_ptr<QTemporaryDir> m_case;
    TestHttpServer m_server;
    QByteArray m_body;
};

void TestHttpDownloader::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(m_server.isListening());
    m_body.resize(3 << 20);
    for (int i = 0; i < m_body.size(); ++i)
        m_body[i] = char(i * 7 + (i >> 12));
    m_server.setReply("/installer.bin", TestHttpServer::Reply::withBody("application/octet-stream", m_body));
    m_server.setReply("/moved", TestHttpServer::Reply::redirect(m_server.url("/installer.bin")));
    m_server.setReply("/dropped", TestHttpServer::Reply::dropConnection());
}

void TestHttpDownloader::init()
{
    m_case = std::make_unique<QTemporaryDir>();
    allowPlainHttp(true);
}

void TestHttpDownloader::allowPlainHttp(bool allowed)
{
    writeSetting(userSettingsFile(), "Service", "allowPlainHttp", allowed ? 1 : 0);
}

static QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void TestHttpDownloader::downloads_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("fileThere");
    QTest::newRow("into a folder that exists") << "setup.bin" << false;
    QTest::newRow("folders made") << "new/deeper/setup.bin" << false;
    QTest::newRow("over an older file") << "setup.bin" << true;
}

void TestHttpDownloader::downloads()
{
    QFETCH(QString, target);
    QFETCH(bool, fileThere);
    const QString path = m_case->filePath(target);
    if (fileThere) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5 << 20, 'x'));
    }
    HttpDownloader downloader;
    QSignalSpy finished(&downloader, &HttpDownloader::onFinished);
    QSignalSpy progress(&downloader, &HttpDownloader::onProgress);

    downloader.download(m_server.url("/installer.bin").toString(), path);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.takeFirst(), (QList<QVariant> {true, QString()}));
    QVERIFY(contentOf(path) == m_body);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last(), (QList<QVariant> {qint64(m_body.size()), qint64(m_body.size())}));
}

void TestHttpDownloader::fails_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("plainHttp");
    QTest::addColumn<QString>("error"); // a pattern; <path> is the target's full path

    QTest::newRow("no address") << ""
                                << "f.bin" << true << "^Invalid download parameters\\.$";
    QTest::newRow("no file") << "/installer.bin"
                             << "" << true << "^Invalid download parameters\\.$";
    QTest::newRow("a folder in the way") << "/installer.bin"
                                         << "folder" << true << "^Write <path> file failed$";
    QTest::newRow("redirect") << "/moved"
                              << "f.bin" << true << "^Download failed with HTTP status 302$";
    QTest::newRow("not found") << "/nothing"
                               << "f.bin" << true << "Not Found";
    QTest::newRow("dropped connection") << "/dropped"
                                        << "f.bin" << true << ".";
    QTest::newRow("plain http not allowed") << "/installer.bin"
                                            << "f.bin" << false << "^Download refused, not an allowed address: http://";
    QTest::newRow("not a web address") << "file:///etc/hostname"
                                       << "f.bin" << true
                                       << "^Download refused, not an allowed address: file:///etc/hostname$";
}

void TestHttpDownloader::fails()
{
    QFETCH(QString, url);
    QFETCH(QString, target);
    QFETCH(bool, plainHttp);
    QFETCH(QString, error);
    allowPlainHttp(plainHttp);
    QVERIFY(QDir().mkpath(m_case->filePath("folder")));
    const QString path = target.isEmpty() ? QString() : m_case->filePath(target);
    if (url.startsWith('/'))
        url = m_server.url(url).toString();

    HttpDownloader downloader;
    QSignalSpy finished(&downloader, &HttpDownloader::onFinished);
    downloader.download(url, path);
    QVERIFY(!finished.isEmpty() || finished.wait(20000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toBool(), false);
    const QString text = finished.first().at(1).toString();
    const QString pattern = QString(error).replace("<path>", QRegularExpression::escape(path));
    QVERIFY2(text.contains(QRegularExpression(pattern)), qPrintable(text));
}

void TestHttpDownloader::busyLeavesTheRunningDownloadAlone()
{
    const QString path = m_case->filePath("setup.bin");
    const QString other = m_case->filePath("other.bin");
    const int requests = m_server.requestCount("/installer.bin");
    HttpDownloader downloader;
    QSignalSpy finished(&downloader, &HttpDownloader::onFinished);

    downloader.download(m_server.url("/installer.bin").toString(), path);
    downloader.download(m_server.url("/installer.bin").toString(), other);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst(), (QList<QVariant> {false, QString("Downloader is busy.")}));
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.takeFirst(), (QList<QVariant> {true, QString()}));
    QVERIFY(contentOf(path) == m_body);
    QVERIFY(!QFile::exists(other));
    QCOMPARE(m_server.requestCount("/installer.bin"), requests + 1);
}

void TestHttpDownloader::reportsOneResultOnly()
{
    const QString path = m_case->filePath("setup.bin");
    HttpDownloader downloader;
    QSignalSpy finished(&downloader, &HttpDownloader::onFinished);
    downloader.download(m_server.url("/dropped").toString(), path);
    QVERIFY(finished.wait(20000));
    const int requests = m_server.requests().size();

    downloader.download(m_server.url("/installer.bin").toString(), path);
    downloader.download(QString(), QString());
    QVERIFY(!finished.wait(300));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(m_server.requests().size(), requests);
}

void TestHttpDownloader::idleAbortDoesNothing()
{
    const QString path = m_case->filePath("setup.bin");
    HttpDownloader downloader;
    QSignalSpy finished(&downloader, &HttpDownloader::onFinished);
    downloader.abort();
    QCOMPARE(finished.count(), 0);

    // Still good for its one download.
    downloader.download(m_server.url("/installer.bin").toString(), path);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.takeFirst(), (QList<QVariant> {true, QString()}));
}

void TestHttpDownloader::fileThatCannotGrowFails()
{
    // The file may not grow past 1 MiB: its writes fail part-way (the signal
    // that would end the process is ignored for the test).
    const QString path = m_case->filePath("setup.bin");
    rlimit before {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 1 << 20;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);

    HttpDownloader downloader;
    QSignalSpy finished(&downloader, &HttpDownloader::onFinished);
    downloader.download(m_server.url("/installer.bin").toString(), path);
    const bool came = finished.wait(20000);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(came);
    QCOMPARE(finished.takeFirst(), (QList<QVariant> {false, QString("Write %1 file failed").arg(path)}));
    QVERIFY(!finished.wait(300));
}

QTEST_GUILESS_MAIN(TestHttpDownloader)
#include "tst_httpdownloader.moc"
