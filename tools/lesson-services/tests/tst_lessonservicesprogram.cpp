#include "servicetestkit.h"
#include "session/apppaths.h"
#include "testdatahome.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

// The lesson-services program as someone starts it by hand.
class TestLessonServicesProgram : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void servesUntilTerminated();
    void refusesToStart_data();
    void refusesToStart();

private:
    TestDataHome m_home;
};

void TestLessonServicesProgram::initTestCase()
{
    QVERIFY(m_home.isValid());
}

void TestLessonServicesProgram::servesUntilTerminated()
{
    QTemporaryDir data;
    QProcess program;
    program.start(LESSON_SERVICES, {"--data", data.path(), "--client-settings", userSettingsFile()});
    QVERIFY(program.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor([&] { return program.canReadLine(); }, 20000));
    const QString ready = QString::fromUtf8(program.readLine());
    const QRegularExpressionMatch match
        = QRegularExpression("^lesson-services ready http=(http://127\\.0\\.0\\.1:(\\d+)) "
                             "ws=ws://127\\.0\\.0\\.1:(\\d+)\\n$")
              .match(ready);
    QVERIFY2(match.hasMatch(), qPrintable(ready));
    const QString http = match.captured(1);
    QVERIFY(match.captured(2).toInt() > 0 && match.captured(3).toInt() > 0);

    // The settings file names both ports and the keys the services use.
    QSettings settings(userSettingsFile(), QSettings::IniFormat);
    QCOMPARE(settings.value("Service/host").toString(), http);
    QCOMPARE(settings.value("Service/imageHost").toString(), http + "/doc");
    QCOMPARE(settings.value("Service/allowPlainHttp").toInt(), 1);
    QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(settings.value("Service/appKey").toString()).hasMatch());
    QCOMPARE(settings.value("WebSocket/scheme").toString(), QStringLiteral("ws"));
    QCOMPARE(settings.value("WebSocket/host").toString(), "127.0.0.1:" + match.captured(3));
    QCOMPARE(settings.value("Rtc/host").toString(), "127.0.0.1:" + match.captured(3));
    QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(settings.value("Rtc/appId").toString()).hasMatch());

    // A client that read the file signs its requests right and joins.
    nyHttpParams params;
    params.addText("channelName", "R1001").addText("account", "S20001").addText("uuidName", "20001");
    const ServiceAnswer tokens
        = askService(http + "/durazud/service_admin_platform/createSignalingToken", RequestForm::Json, params);
    QVERIFY2(tokens.ok, qPrintable(tokens.error));
    RelayLink media("ws://127.0.0.1:" + match.captured(3) + "/media");
    media.send("join", {{"channel", "R1001"}, {"uid", 20001}, {"token", textAt(tokens.document, "token")}});
    QVERIFY(!media.next("joined").isEmpty());

    QNetworkAccessManager manager;
    QNetworkReply *state = manager.get(QNetworkRequest(QUrl(http + "/state")));
    QSignalSpy finished(state, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    const QJsonDocument shown = QJsonDocument::fromJson(state->readAll());
    QCOMPARE(textAt(shown, "media/channels/R1001/0"), QStringLiteral("20001"));

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestLessonServicesProgram::refusesToStart_data()
{
    QTest::addColumn<QString>("problem");
    QTest::newRow("busy HTTP port") << "busy http";
    QTest::newRow("busy websocket port") << "busy ws";
    QTest::newRow("data folder is a file") << "data file";
    QTest::newRow("settings file cannot be made") << "settings";
    QTest::newRow("port out of range") << "port";
    QTest::newRow("no data folder") << "no data";
}

void TestLessonServicesProgram::refusesToStart()
{
    QFETCH(QString, problem);
    QTemporaryDir folder;
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    const QString plainFile = folder.filePath("plain");
    QFile file(plainFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QStringList arguments {"--data", folder.filePath("data")};
    if (problem == "busy http")
        arguments << "--http-port" << QString::number(taken.serverPort());
    else if (problem == "busy ws")
        arguments << "--ws-port" << QString::number(taken.serverPort());
    else if (problem == "data file")
        arguments = QStringList {"--data", plainFile};
    else if (problem == "settings")
        arguments << "--client-settings" << plainFile + "/setting.ini";
    else if (problem == "port")
        arguments << "--http-port"
                  << "70000";
    else if (problem == "no data")
        arguments.clear();

    QProcess program;
    program.start(LESSON_SERVICES, arguments);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    const QByteArray error = program.readAllStandardError();
    QVERIFY2(error.startsWith("lesson-services: ") && error.endsWith("\n"), error.constData());
    QVERIFY(!program.readAllStandardOutput().contains("ready"));
}

QTEST_GUILESS_MAIN(TestLessonServicesProgram)
#include "tst_lessonservicesprogram.moc"
