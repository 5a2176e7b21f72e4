#include "currentdocumentfile.h"
#include "http/tavrohttp.h"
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
    void stagesClients();
    void answeredSavesOutliveAKill();
    void refusesToStart_data();
    void refusesToStart();

private:
    TestDataHome m_home;
};

namespace {
// The ready line's HTTP address and websocket port; empty when it is not one.
QStringList readReadyLine(QProcess &program)
{
    if (!QTest::qWaitFor([&] { return program.canReadLine(); }, 20000))
        return {};
    const QRegularExpressionMatch match
        = QRegularExpression("^lesson-services ready http=(http://127\\.0\\.0\\.1:\\d+) "
                             "ws=ws://127\\.0\\.0\\.1:(\\d+)\\n$")
              .match(QString::fromUtf8(program.readLine()));
    return match.hasMatch() ? QStringList {match.captured(1), match.captured(2)} : QStringList();
}

QJsonObject startScript(const QString &dir)
{
    QFile file(dir + "/config/dist/start.js");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    const int from = text.indexOf('{');
    return QJsonDocument::fromJson(text.mid(from, text.lastIndexOf('}') - from + 1)).object();
}
} // namespace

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

void TestLessonServicesProgram::stagesClients()
{
    QTemporaryDir folder;
    const QString teacher = folder.filePath("run/teacher");
    const QString student = folder.filePath("run/student");
    QProcess program;
    program.start(LESSON_SERVICES,
                  {"--data", folder.filePath("services"), "--stage-client", teacher + ":teacher", "--stage-client",
                   student + ":student", "--client-program", ORBI_CLIENT, "--page-package", LOBBY_DIST,
                   "--client-setting", "Rtc/maxFps=5", "--client-setting", "student:Rtc/camera=testpattern"});
    QVERIFY(program.waitForStarted(10000));
    const QStringList ready = readReadyLine(program);
    QVERIFY2(ready.size() == 2, program.readAllStandardError().constData());

    const struct
    {
        QString dir;
        QString account;
        QString camera;
    } clients[] = {{teacher, "teacher01@orbi.example", QString()}, {student, "S20001", "testpattern"}};
    for (const auto &client : clients) {
        QVERIFY(QFileInfo(client.dir + "/OrbiClient").isExecutable());
        QVERIFY(QFileInfo(client.dir + "/cup.wav").isFile());
        QVERIFY(QFileInfo(client.dir + "/config/dist/index.html").isFile());
        QVERIFY(QFileInfo(client.dir + "/data").isDir());
        QSettings settings(client.dir + "/config/setting.ini", QSettings::IniFormat);
        // It holds the run's signing key: nobody else may read it.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        QCOMPARE(int(QFile::permissions(settings.fileName()) & others), 0);
        QCOMPARE(settings.value("Service/host").toString(), ready.at(0));
        QCOMPARE(settings.value("WebSocket/host").toString(), "127.0.0.1:" + ready.at(1));
        QCOMPARE(settings.value("Rtc/host").toString(), "127.0.0.1:" + ready.at(1));
        QCOMPARE(settings.value("Rtc/maxFps").toString(), QStringLiteral("5"));
        QCOMPARE(settings.value("Rtc/camera").toString(), client.camera);
        const QJsonObject start = startScript(client.dir);
        QCOMPARE(start.value("account").toString(), client.account);
        QCOMPARE(start.value("enter").toString(), QStringLiteral("lesson"));
    }

    // The teacher's class opens on the ready document, read back as the
    // client reads it; the student has no such file.
    const QString dataDir = teacher + "/data/TavroClient";
    QFile current(CurrentDocumentFile::path(dataDir, "teacher01@orbi.example", "R1001"));
    QVERIFY2(current.open(QIODevice::ReadOnly), qPrintable(current.fileName()));
    QString parseError;
    const std::optional<StoredDocumentState> state = CurrentDocumentFile::read(current.readAll(), &parseError);
    QVERIFY(state.has_value());
    QCOMPARE(state->fileId, QStringLiteral("D1001"));
    QCOMPARE(state->teacherId, QStringLiteral("teacher01@orbi.example"));
    QVERIFY(!QFileInfo::exists(CurrentDocumentFile::path(student + "/data/TavroClient", "S20001", "R1001")));

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
}

void TestLessonServicesProgram::answeredSavesOutliveAKill()
{
    QTemporaryDir data;
    const QStringList arguments {"--data", data.path(), "--client-settings", userSettingsFile()};
    QProcess program;
    program.start(LESSON_SERVICES, arguments);
    QStringList ready = readReadyLine(program);
    QVERIFY2(ready.size() == 2, program.readAllStandardError().constData());

    // A burst of saves, sent as the client sends them (its HTTP layer has
    // several on their way at once), cut by a kill once half are answered:
    // past the size at which a board's journal is first folded.
    const auto boardUrl = [&ready](const QString &operation) {
        return ready.at(0) + "/durazud/service_admin_platform/blackboard/" + operation;
    };
    const auto content = [](int n) {
        return QString(R"({"n": %1, "points": "%2"})").arg(n).arg(QString(1000, 'p'));
    };
    const auto shape = [&content](int n) {
        nyHttpParams params;
        params.addText("roomId", "R1001").addText("type", "0").addText("fileId", "D1001").addText("pageNum", "0");
        params.addText("id", QString("s%1").arg(n)).addText("content", content(n));
        return params;
    };
    constexpr int kSaves = 600;
    TavroHttp api;
    QSet<int> answered;
    int finished = 0;
    for (int n = 0; n < kSaves; ++n) {
        nyReply *reply = api.postMultipart(boardUrl("add"), shape(n));
        connect(reply, &nyReply::finished, this, [&answered, &finished, n](bool ok) {
            ++finished;
            if (ok)
                answered.insert(n);
        });
    }
    QVERIFY(QTest::qWaitFor([&] { return answered.size() >= 300; }, 30000));
    ::kill(pid_t(program.processId()), SIGKILL);
    QVERIFY(program.waitForFinished(10000));
    // Answers already on their way count too.
    QVERIFY(QTest::qWaitFor([&] { return finished == kSaves; }, 30000));
    QVERIFY2(answered.size() < kSaves, "the kill came after the burst");

    program.start(LESSON_SERVICES, arguments);
    ready = readReadyLine(program);
    QVERIFY2(ready.size() == 2, program.readAllStandardError().constData());
    nyHttpParams board;
    board.addText("roomId", "R1001").addText("type", "0").addText("fileId", "D1001");
    const ServiceAnswer stored = askService(boardUrl("get"), RequestForm::Form, board);
    QVERIFY2(stored.ok, qPrintable(stored.error));
    QSet<int> found;
    for (const QJsonValue &record : stored.document.object().value("0").toArray()) {
        const QString id = record.toObject().keys().value(0);
        const int n = id.mid(1).toInt();
        QCOMPARE(record.toObject().value(id).toString(), content(n));
        found.insert(n);
    }
    QVERIFY2(found.contains(answered),
             qPrintable(QString("%1 answered, %2 found").arg(answered.size()).arg(found.size())));

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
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
    QTest::newRow("client folder cannot be made") << "client folder";
    QTest::newRow("client role unknown") << "client role";
    QTest::newRow("client without program") << "client program";
    QTest::newRow("client setting of another form") << "client setting";
    QTest::newRow("board file that does not read") << "board file";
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
    const QStringList staging {"--client-program", ORBI_CLIENT, "--page-package", LOBBY_DIST};
    if (problem == "client folder")
        arguments << "--stage-client" << plainFile + "/teacher:teacher" << staging;
    else if (problem == "client role")
        arguments << "--stage-client" << folder.filePath("t") + ":parent" << staging;
    else if (problem == "client program")
        arguments << "--stage-client" << folder.filePath("t") + ":teacher"
                  << "--page-package" << LOBBY_DIST;
    else if (problem == "client setting")
        arguments << "--stage-client" << folder.filePath("t") + ":teacher" << staging << "--client-setting"
                  << "maxFps=5";

    if (problem == "board file") {
        QVERIFY(QDir().mkpath(folder.filePath("data/boards/R1001")));
        QFile board(folder.filePath("data/boards/R1001/0-D1001.json"));
        QVERIFY(board.open(QIODevice::WriteOnly));
        board.write("[\"not a board\"]");
    }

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
