// A real tcupdate check run, as the client starts it: the document comes from
// the local lesson services, the result goes to a stand-in of the client.
#include "app/historyconfig.h"

#include "clientstandin.h"
#include "lessonservices.h"
#include "testfiles.h"
#include "testhttpserver.h"
#include "updatedocument.h"
#include "updaterfixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using namespace updatedocument;

class TestTcupdateCheck : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void checkRunReportsTheOffer_data();
    void checkRunReportsTheOffer();
    void proxyCarriesTheDownload();

private:
    std::unique_ptr<UpdaterFixture> m_fixture;
};

void TestTcupdateCheck::init()
{
    // The old fixture goes first: the new one's folders must not lie in it.
    m_fixture.reset();
    m_fixture = std::make_unique<UpdaterFixture>();
    QVERIFY(m_fixture->isValid());
    QVERIFY(m_fixture->installProduct(QStringLiteral(STANDIN_1_3_0)));
    m_fixture->writeConfig("[config]\nCheckInterval=3600\nCheckIntervalAfterUserCancel=86400\nAllowPlainHttp=true\n");
}

void TestTcupdateCheck::checkRunReportsTheOffer_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("content");
    QTest::newRow("cn") << "cn"
                        << "新版本 1.4.0";
    QTest::newRow("en") << "en"
                        << "New in 1.4.0";
}

void TestTcupdateCheck::checkRunReportsTheOffer()
{
    QFETCH(QString, lang);
    QFETCH(QString, content);
    LessonServices::Options options;
    options.dataDir = m_fixture->root() + "/services";
    const QByteArray document = text(make("1.4.0", fullPackage("http://127.0.0.1:9/files/full.pkg")));
    QVERIFY(writeTestFile(options.dataDir + "/files/update.json", document));
    LessonServices services(options);
    QString error;
    QVERIFY2(services.startOnThread(&error), qPrintable(error));
    ClientStandIn client;
    QVERIFY(client.isListening());

    const QStringList arguments
        = m_fixture->arguments({{"lang", lang},
                                {"updateUrl", UpdaterFixture::base64(services.httpUrl() + "/files/update.json")},
                                {"masterLocalServer", UpdaterFixture::base64(client.name())}});
    QCOMPARE(m_fixture->run(arguments), 255);
    QVERIFY2(m_fixture->allLogs().contains("main runner run complete, ret:0"), qPrintable(m_fixture->allLogs()));

    QTRY_COMPARE_WITH_TIMEOUT(client.received().size(), 1, 10000);
    const QJsonObject message = QJsonDocument::fromJson(client.received().first().toUtf8()).object();
    QVERIFY(message.value("needUpdate").toBool());
    QVERIFY(!message.value("isManual").toBool());
    QCOMPARE(message.value("targetVersion").toString(), QStringLiteral("1.4.0"));
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(message.value("updateInfoContent").toString().toLatin1())),
             content);
    // The document is kept for the upgrade run, and the delivery is on record.
    QCOMPARE(readTestFile(m_fixture->dataDir() + "/update_student.json"), document);
    HistoryConfig history;
    history.load(m_fixture->dataDir() + "/tcupdate_history_student.ini");
    QVERIFY(history.notified() && history.cancelled());
    QCOMPARE(history.destVersion(), QStringLiteral("1.4.0"));
    QCOMPARE(history.preVersion(), QStringLiteral("1.3.0"));
}

void TestTcupdateCheck::proxyCarriesTheDownload()
{
    // A stand-in of the proxy: it records the request line and answers nothing.
    QTcpServer proxy;
    QVERIFY(proxy.listen(QHostAddress::LocalHost));
    QByteArray requestLine;
    connect(&proxy, &QTcpServer::newConnection, &proxy, [&] {
        QTcpSocket *socket = proxy.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
            if (requestLine.isEmpty() && socket->canReadLine())
                requestLine = socket->readLine().trimmed();
        });
    });
    m_fixture->writeConfig(QStringLiteral("[config]\nCheckInterval=3600\nCheckIntervalAfterUserCancel=86400\n"
                                          "AllowPlainHttp=true\nEnableProxy=true\nProxyHost=127.0.0.1\nProxyPort=%1\n"
                                          "DownloadTimeoutSec=2\n")
                               .arg(proxy.serverPort())
                               .toUtf8());
    QProcess updater;
    updater.setProcessEnvironment(m_fixture->environment());
    updater.start(m_fixture->updater(),
                  m_fixture->arguments({{"updateUrl", UpdaterFixture::base64("http://orbi.invalid/update.json")}}));
    QTRY_VERIFY_WITH_TIMEOUT(!requestLine.isEmpty(), 30000);
    QCOMPARE(requestLine, QByteArray("GET http://orbi.invalid/update.json HTTP/1.1"));
    QVERIFY(updater.waitForFinished(30000));
}

QTEST_GUILESS_MAIN(TestTcupdateCheck)
#include "tst_tcupdatecheck.moc"
