/*
 * These tests run the lesson-services executable as a child process and judge it from outside: by
 * its ready line, its answers over HTTP and websocket, its exit code, its error output and the
 * files it leaves. The ready line carries the ports, so a test reads it before it can send
 * anything. Answers to test controls come on the same output, one line for each control, so the
 * ready line has to be taken off first. A served run ends with SIGTERM and exit code 0, a refused
 * start with exit code 2. The settings file and the account name in nyHttpApi are shared between
 * tests; the tests that change the account put it back.
 */
#include "currentdocumentfile.h"
#include "http/nyhttpapi.h"
#include "http/tavrohttp.h"
#include "servicetestkit.h"
#include "session/apppaths.h"
#include "smalldisk.h"
#include "testcontrols.h"
#include "testdatahome.h"
#include "testfiles.h"
#include "treesnapshot.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <signal.h>

// The lesson-services program as someone starts it by hand.
class TestLessonServicesProgram : public QObject
{
    Q_OBJECT
public:
    // Runs before Qt Test calls the first slot, with both members already built. A failure here is
    // kept as text and doesn't stop the run: the tests that need a small disk skip themselves with
    // that text as the reason.
    TestLessonServicesProgram() { SmallDisk::enterPrivateMounts(&m_noSmallDisk); }

private slots:
    // Qt Test finds these slots by name and runs them in this order; a slot ending in _data fills
    // the table of rows for the slot it is named after, which then runs once for each row.
    void initTestCase();
    void servesUntilTerminated();
    void stagesClients();
    void testControlsAnswerEachLine();
    void boardFetchAnsweredLateHoldsTheBoardAsAsked_data();
    void boardFetchAnsweredLateHoldsTheBoardAsAsked();
    void savesOfARefusedShapeAreNeverKept();
    void answeredSavesOutliveAKill_data();
    void answeredSavesOutliveAKill();
    void refusesToStart_data();
    void refusesToStart();
    void startsWithoutRoomForItsRecords_data();
    void startsWithoutRoomForItsRecords();
    void stagingOnAFullDiskLeavesEveryFileWhole();

private:
    TestDataHome m_home;
    QString m_noSmallDisk; // why there is none, when there is none
};

namespace {
// The ready line's HTTP address and websocket port; empty when it is not one.
QStringList readReadyLine(QProcess &program)
{
    // canReadLine() turns true only when a whole line has arrived, so half a ready line is never
    // matched. The wait runs the event loop, which is what lets the child's output come in.
    if (!QTest::qWaitFor([&] { return program.canReadLine(); }, 20000))
        return {};
    // The pattern is anchored at both ends and includes the newline, so extra words on the line
    // make it fail. The first capture is the full HTTP base address, the second the bare port:
    // callers put the websocket address together themselves and take a list of two as the sign of
    // success.
    const QRegularExpressionMatch match
        = QRegularExpression("^lesson-services ready http=(http://127\\.0\\.0\\.1:\\d+) "
                             "ws=ws://127\\.0\\.0\\.1:(\\d+)\\n$")
              .match(QString::fromUtf8(program.readLine()));
    return match.hasMatch() ? QStringList {match.captured(1), match.captured(2)} : QStringList();
}

// Starts the program on the data folder with its test controls, and the
// control line armed at start if any: the ready line's addresses, empty when
// it did not start.
QStringList startWithTestControls(QProcess &program, const QString &dataDir, const QByteArray &armedAtStart = {})
{
    // The program writes its addresses and keys to this settings file.
    QStringList arguments {"--data", dataDir, "--client-settings", userSettingsFile(), "--test-controls"};
    // The control line goes in as a single argument with no shell between, so its spaces reach the
    // program as they are.
    if (!armedAtStart.isEmpty())
        arguments << "--test-control" << QString::fromUtf8(armedAtStart);
    program.start(LESSON_SERVICES, arguments);
    return program.waitForStarted(10000) ? readReadyLine(program) : QStringList();
}

// The program's answer line to a test control line; empty when none came.
QByteArray control(QProcess &program, const QByteArray &line)
{
    // Answers are matched to controls by order alone: the next line read is taken as the answer to
    // this one. A line left unread by an earlier step would shift every later answer. The returned
    // line keeps its newline, which is why the expected texts end in one.
    program.write(line + '\n');
    return QTest::qWaitFor([&] { return program.canReadLine(); }, 10000) ? program.readLine() : QByteArray();
}

// The command that runs the services with their files limited to this many
// bytes: a write past it fails with EFBIG rather than ending the program.
// Empty when this machine has no prlimit program.
QStringList servicesWithFileSizeLimit(int bytes)
{
    // An empty list tells the caller to skip its test instead of failing it.
    const QString prlimit = QStandardPaths::findExecutable("prlimit");
    if (prlimit.isEmpty())
        return {};
    // An ignored signal stays ignored across exec, so the trap set in the shell still holds in the
    // services. In the script, $0 is the prlimit path and $@ is the services' path with whatever
    // arguments the caller appends. Because of exec, no shell is left in between: the process id
    // and exit code that QProcess sees belong to the program that was run.
    return {"/bin/sh", "-c", QString("trap '' XFSZ; exec \"$0\" --fsize=%1 \"$@\"").arg(bytes), prlimit,
            LESSON_SERVICES};
}

// The services' "/state"; empty when they do not answer.
QJsonDocument stateOf(const QString &http)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(http + "/state")));
    // The request is sent from the event loop, which first runs in the wait below, so a spy made
    // after get() still sees the signal.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The HTTP status is not looked at. A timeout gives a null document, and so does a body that
    // isn't JSON; the lookups of the callers then find nothing and their comparisons fail.
    const QJsonDocument state = finished.wait(10000) ? QJsonDocument::fromJson(reply->readAll()) : QJsonDocument();
    reply->deleteLater();
    return state;
}

// Reads the JSON object out of a staged client's start script by cutting from the first opening
// brace to the last closing one. For the text x = {"a":1}; the braces are at 4 and 10, so 10 - 4 +
// 1 = 7 characters are parsed. A file that can't be opened gives an empty object, which fails the
// caller's comparisons.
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

// When a check fails here, Qt Test runs none of the test functions.
void TestLessonServicesProgram::initTestCase()
{
    QVERIFY(m_home.isValid());
}

void TestLessonServicesProgram::servesUntilTerminated()
{
    // The folder is declared before the process, so it is destroyed after it: when a failed check
    // leaves the function early, QProcess kills the program first and its data folder goes
    // afterwards. The other tests keep the same order.
    QTemporaryDir data;
    QProcess program;
    program.start(LESSON_SERVICES, {"--data", data.path(), "--client-settings", userSettingsFile()});
    QVERIFY(program.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor([&] { return program.canReadLine(); }, 20000));
    const QString ready = QString::fromUtf8(program.readLine());
    // Unlike readReadyLine(), this pattern captures the HTTP port on its own as well, so that both
    // ports can be checked as numbers above 0, ports a client can connect to.
    const QRegularExpressionMatch match
        = QRegularExpression("^lesson-services ready http=(http://127\\.0\\.0\\.1:(\\d+)) "
                             "ws=ws://127\\.0\\.0\\.1:(\\d+)\\n$")
              .match(ready);
    QVERIFY2(match.hasMatch(), qPrintable(ready));
    const QString http = match.captured(1);
    QVERIFY(match.captured(2).toInt() > 0 && match.captured(3).toInt() > 0);

    // The settings file names both ports and the keys the services use.
    QSettings settings(userSettingsFile(), QSettings::IniFormat);
    // The settings are read after the ready line, by which time the program has to have written
    // them. Service/host includes the scheme, while the two websocket hosts below are a bare host
    // and port.
    QCOMPARE(settings.value("Service/host").toString(), http);
    QCOMPARE(settings.value("Service/imageHost").toString(), http + "/doc");
    QCOMPARE(settings.value("Service/allowPlainHttp").toInt(), 1);
    // No key is given on the command line, so the program has to supply one itself: 32 lowercase
    // hexadecimal digits.
    QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(settings.value("Service/appKey").toString()).hasMatch());
    QCOMPARE(settings.value("WebSocket/scheme").toString(), QStringLiteral("ws"));
    QCOMPARE(settings.value("WebSocket/host").toString(), "127.0.0.1:" + match.captured(3));
    QCOMPARE(settings.value("Rtc/host").toString(), "127.0.0.1:" + match.captured(3));
    QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(settings.value("Rtc/appId").toString()).hasMatch());

    // A client that read the file signs its requests right and joins.
    nyHttpParams params;
    params.addText("channelName", "R1001").addText("account", "S20001").addText("uuidName", "20001");
    // The token comes from the HTTP side and is used on the websocket side, so a successful join
    // shows that the two ports work on the same records.
    const ServiceAnswer tokens
        = askService(http + "/durazud/service_admin_platform/createSignalingToken", RequestForm::Json, params);
    QVERIFY2(tokens.ok, qPrintable(tokens.error));
    RelayLink media("ws://127.0.0.1:" + match.captured(3) + "/media");
    media.send("join", {{"channel", "R1001"}, {"uid", 20001}, {"token", textAt(tokens.document, "token")}});
    QVERIFY(!media.next("joined").isEmpty());

    QNetworkAccessManager manager;
    QNetworkReply *state = manager.get(QNetworkRequest(QUrl(http + "/state")));
    QSignalSpy finished(state, &QNetworkReply::finished);
    // The media link is still open while the state is asked for, so the joined user has to appear
    // in its channel.
    QVERIFY(finished.wait(10000));
    const QJsonDocument shown = QJsonDocument::fromJson(state->readAll());
    QCOMPARE(textAt(shown, "media/channels/R1001/0"), QStringLiteral("20001"));

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    // A program that died of the signal would be reported as CrashExit. NormalExit with code 0
    // shows that it handled SIGTERM and ended by itself.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestLessonServicesProgram::stagesClients()
{
    QTemporaryDir folder;
    const QString teacher = folder.filePath("run/teacher");
    const QString student = folder.filePath("run/student");
    QProcess program;
    // Two clients are staged in one start. A client setting without a prefix goes to both of them,
    // and one that begins with "student:" to the student alone; the loop below checks both cases.
    program.start(LESSON_SERVICES,
                  {"--data", folder.filePath("services"), "--stage-client", teacher + ":teacher", "--stage-client",
                   student + ":student", "--client-program", ORBI_CLIENT, "--page-package", LOBBY_DIST,
                   "--client-setting", "Rtc/maxFps=5", "--client-setting", "student:Rtc/camera=testpattern"});
    QVERIFY(program.waitForStarted(10000));
    const QStringList ready = readReadyLine(program);
    QVERIFY2(ready.size() == 2, program.readAllStandardError().constData());

    // What differs between the two clients. The teacher's camera is empty because the testpattern
    // setting was meant for the student.
    const struct
    {
        QString dir;
        QString account;
        QString camera;
    } clients[] = {{teacher, "teacher01@orbi.example", QString()}, {student, "S20001", "testpattern"}};
    for (const auto &client : clients) {
        // A staged folder has to be complete: the program itself, its sound file, the unpacked
        // page package and a data folder of its own.
        QVERIFY(QFileInfo(client.dir + "/OrbiClient").isExecutable());
        QVERIFY(QFileInfo(client.dir + "/cup.wav").isFile());
        QVERIFY(QFileInfo(client.dir + "/config/dist/index.html").isFile());
        QVERIFY(QFileInfo(client.dir + "/data").isDir());
        QSettings settings(client.dir + "/config/setting.ini", QSettings::IniFormat);
        // It holds the run's signing key: nobody else may read it.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        // The mask leaves out the owner's bits and the execute bits. Mode 0600 gives 0 here, while
        // 0640 leaves the group's read bit and fails.
        QCOMPARE(int(QFile::permissions(settings.fileName()) & others), 0);
        QCOMPARE(settings.value("Service/host").toString(), ready.at(0));
        QCOMPARE(settings.value("WebSocket/host").toString(), "127.0.0.1:" + ready.at(1));
        QCOMPARE(settings.value("Rtc/host").toString(), "127.0.0.1:" + ready.at(1));
        QCOMPARE(settings.value("Rtc/maxFps").toString(), QStringLiteral("5"));
        // A missing key reads as empty text, which equals the teacher's empty value. This is how a
        // student setting written into the teacher's file would be noticed.
        QCOMPARE(settings.value("Rtc/camera").toString(), client.camera);
        // The start script carries the account and the page to enter, so a staged client needs
        // neither typed in.
        const QJsonObject start = startScript(client.dir);
        QCOMPARE(start.value("account").toString(), client.account);
        QCOMPARE(start.value("enter").toString(), QStringLiteral("lesson"));
    }

    // The teacher's class opens on the ready document, read back as the
    // client reads it; the student has no such file.
    const QString dataDir = teacher + "/data/TavroClient";
    // The path depends on the client's data folder, the account and the class. Taking it from
    // CurrentDocumentFile keeps the test at the place that code would use.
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

void TestLessonServicesProgram::testControlsAnswerEachLine()
{
    QTemporaryDir data;
    QProcess program;
    const QStringList ready = startWithTestControls(program, data.path());
    QVERIFY2(ready.size() == 2, program.readAllStandardError().constData());

    // The refusals are compared word for word, newline included, so a change to a usage text in
    // the program has to be made here too.
    const QByteArray usage = "test-control refused: drop-signalling-link-after-sends ACCOUNT COUNT [TEXT], COUNT "
                             "from 1\n";
    const QByteArray delayUsage = "test-control refused: delay-board-fetch ACCOUNT MS, MS from 1 to 600000\n";
    const QByteArray refuseUsage = "test-control refused: refuse-board-saves ACCOUNT [SHAPE_ID]\n";
    // Each row is a control line and its whole answer. The delays 0 and 600001 lie just outside
    // the allowed 1 to 600000, and the long line is ten bytes over the limit.
    const struct
    {
        QByteArray line;
        QByteArray answer;
    } lines[] = {
        {"drop-signalling-link-after-sends S20001 0", usage},
        {"drop-signalling-link-after-sends S20001 one", usage},
        {"drop-signalling-link-after-sends", usage},
        {"delay-board-fetch S20001 0", delayUsage},
        {"delay-board-fetch S20001 600001", delayUsage},
        {"delay-board-fetch S20001", delayUsage},
        {"delay-board-fetch S20001 10 more", delayUsage},
        {"refuse-board-saves", refuseUsage},
        {"refuse-board-saves S20001 a/b", refuseUsage},
        {"refuse-board-saves S20001 s1 s2", refuseUsage},
        {"keep-board-saves", "test-control refused: keep-board-saves ACCOUNT\n"},
        {"keep-board-saves S20001 s1", "test-control refused: keep-board-saves ACCOUNT\n"},
        {"end-the-class R1001", "test-control refused: unknown control \"end-the-class\"\n"},
        {QByteArray(TestControls::kMaxLineBytes + 10, 'x'), "test-control refused: a line of over 4096 bytes\n"},
        // Armed last: the text, spaces and all, is what a send must hold.
        {"drop-signalling-link-after-sends S20001 1 16,7|-^-|a b", "test-control ok\n"},
    };
    // One link takes all the rows in turn. The row after the overlong line also shows that the
    // rest of that line was dropped: if it were read as a further control, its refusal would come
    // back in place of the last row's ok.
    for (const auto &line : lines)
        QCOMPARE(control(program, line.line), line.answer);

    nyHttpParams params;
    params.addText("channelName", "R1001").addText("account", "S20001").addText("uuidName", "20001");
    // The order is fixed by what each step needs: the token for the login, the login for the join,
    // and the join for the sends.
    const ServiceAnswer tokens
        = askService(ready.at(0) + "/durazud/service_admin_platform/createSignalingToken", RequestForm::Json, params);
    QVERIFY2(tokens.ok, qPrintable(tokens.error));
    RelayLink link("ws://127.0.0.1:" + ready.at(1) + "/signalling");
    link.send("login", {{"account", "S20001"}, {"token", textAt(tokens.document, "signalingToken")}});
    QVERIFY(!link.next("loginSuccess").isEmpty());
    link.send("join", {{"channel", "R1001"}});
    QVERIFY(!link.next("joined").isEmpty());
    // This text stops short of the armed one by " b", so it doesn't count and is answered as
    // usual. Had the control cut its text at the space, the armed text would be equal to this one
    // and the link would close here already.
    link.send("send", {{"channel", "R1001"}, {"id", "1"}, {"text", "16,7|-^-|a"}});
    QCOMPARE(link.next("sent").value("id").toString(), QStringLiteral("1"));
    // This send holds the whole armed text and the count was 1, so the services close the link.
    link.send("send", {{"channel", "R1001"}, {"id", "2"}, {"text", "16,7|-^-|a b"}});
    QVERIFY(link.waitForClose());

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
}

void TestLessonServicesProgram::boardFetchAnsweredLateHoldsTheBoardAsAsked_data()
{
    // The same delay is given in two ways, as a line on standard input and as a start argument,
    // and has to act the same.
    QTest::addColumn<bool>("armedAtStart");
    QTest::newRow("armed on standard input") << false;
    QTest::newRow("armed at start") << true;
}

// The student's next board fetch is answered late, with the board as it
// was when asked: a stroke stored meanwhile is in the next answer only.
void TestLessonServicesProgram::boardFetchAnsweredLateHoldsTheBoardAsAsked()
{
    QFETCH(bool, armedAtStart);
    QTemporaryDir data;
    QProcess program;
    constexpr int kDelayMs = 1500;
    const QByteArray delay = "delay-board-fetch S20001 " + QByteArray::number(kDelayMs);
    const QStringList ready = startWithTestControls(program, data.path(), armedAtStart ? delay : QByteArray());
    QVERIFY2(ready.size() == 2, program.readAllStandardError().constData());
    if (!armedAtStart)
        QCOMPARE(control(program, delay), QByteArray("test-control ok\n"));

    // Requests name their account as the client's do.
    const QString ownUserId = nyHttpApi::userId();
    // The account is held for the whole process. The guard puts it back even when a failed check
    // returns early; otherwise later tests would send their requests as this student.
    const auto restoreUserId = qScopeGuard([&] { nyHttpApi::setUserId(ownUserId); });
    nyHttpApi::setUserId("S20001");
    const QString board = ready.at(0) + "/durazud/service_admin_platform/blackboard/";
    nyHttpParams key;
    key.addText("roomId", "R1001").addText("type", "0").addText("fileId", "D1001");
    TavroHttp api;
    QElapsedTimer sinceAsked;
    // Started before the request goes out, so the time measured covers the services' whole delay
    // and can't come out shorter than it.
    sinceAsked.start();
    nyReply *late = api.postMultipart(board + "get", key);
    QSignalSpy lateAnswer(late, &nyReply::finished);
    // The services list a fetch they are holding back under lateBoardFetches. Seeing it there is
    // the sign that the request has arrived and its board has been read.
    const auto lateFetchRead = [&] {
        return textAt(stateOf(ready.at(0)), "lateBoardFetches/0/account") == "S20001";
    };
    // The stroke may be sent only after this. If it overtook the fetch, the late answer would
    // rightly hold it, and the test could not tell when the board was read.
    QVERIFY(QTest::qWaitFor(lateFetchRead, 10000));
    nyHttpParams stroke = key;
    stroke.addText("pageNum", "0").addText("id", "s1").addText("content", R"({"v": 1})");
    QVERIFY(askService(board + "add", RequestForm::Form, stroke).ok);
    // The delayed answer has to come once, with room for a slow machine: 20 seconds for a delay of
    // 1.5.
    QTRY_COMPARE_WITH_TIMEOUT(lateAnswer.count(), 1, 20000);
    QVERIFY2(sinceAsked.elapsed() >= kDelayMs, qPrintable(QString::number(sinceAsked.elapsed())));
    QVERIFY(lateAnswer.first().at(0).toBool());
    // The signal's first argument says whether the request succeeded and its fourth is the
    // document. The board was empty when asked for, so the object has to be empty although s1 was
    // stored before the answer left.
    QCOMPARE(lateAnswer.first().at(3).value<QJsonDocument>().object(), QJsonObject());
    // Once only.
    const ServiceAnswer next = askService(board + "get", RequestForm::Form, key);
    // The path reads as page 0, first shape on it, the shape's id.
    QCOMPARE(textAt(next.document, "0/0/s1"), QStringLiteral(R"({"v": 1})"));

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
}

// The shape of the teacher's next board save, and a shape named, are
// refused at every save from then on, as by a store that cannot keep them,
// until the teacher's saves are kept again; the teacher's other shapes, and
// the student's save of a refused id, are kept.
void TestLessonServicesProgram::savesOfARefusedShapeAreNeverKept()
{
    QTemporaryDir data;
    QProcess program;
    const QStringList ready = startWithTestControls(program, data.path());
    QVERIFY2(ready.size() == 2, program.readAllStandardError().constData());
    const QByteArray teacher = "teacher01@orbi.example";
    // Without a shape id the control waits for whichever shape the teacher saves next; the line
    // after it names s3 outright. Both are in force together.
    QCOMPARE(control(program, "refuse-board-saves " + teacher), QByteArray("test-control ok\n"));
    QCOMPARE(control(program, "refuse-board-saves " + teacher + " s3"), QByteArray("test-control ok\n"));

    const QString ownUserId = nyHttpApi::userId();
    const auto restoreUserId = qScopeGuard([&] { nyHttpApi::setUserId(ownUserId); });
    const QString board = ready.at(0) + "/durazud/service_admin_platform/blackboard/";
    nyHttpParams key;
    key.addText("roomId", "R1001").addText("type", "0").addText("fileId", "D1001");
    // "kept", or the refusal's code and message.
    const auto save = [&](const QByteArray &account, const QString &id) {
        // Whose save it is depends on this process-wide name and not on the parameters, so it is
        // set again for every save.
        nyHttpApi::setUserId(QString::fromUtf8(account));
        nyHttpParams stroke = key;
        stroke.addText("pageNum", "0").addText("id", id).addText("content", R"({"v": 1})");
        const ServiceAnswer answer = askService(board + "add", RequestForm::Form, stroke);
        return answer.ok ? QStringLiteral("kept")
                         : QString::number(answer.code) + ' ' + textAt(answer.document, "message");
    };
    // Made up as save() makes it: the code, a space, then the message.
    const QString refusal = QStringLiteral("102 服务器暂时无法保存，请稍后再试");
    // Step by step: s1 is the teacher's next save and takes up the open refusal, so s2 goes
    // through. The second s1 shows that the refusal lasts, and s3 is refused at its first try
    // because it was named. The student's s1 is kept, since a refusal goes by account and shape
    // together. After keep-board-saves, s3 goes through as well.
    QCOMPARE(save(teacher, "s1"), refusal);
    QCOMPARE(save(teacher, "s2"), QStringLiteral("kept"));
    QCOMPARE(save(teacher, "s1"), refusal);
    QCOMPARE(save(teacher, "s3"), refusal);
    QCOMPARE(save("S20001", "s1"), QStringLiteral("kept"));
    QCOMPARE(control(program, "keep-board-saves " + teacher), QByteArray("test-control ok\n"));
    QCOMPARE(save(teacher, "s3"), QStringLiteral("kept"));

    // A page is an array of objects with one key each, the shape's id, so collecting the keys
    // gives the ids stored on it.
    const QJsonArray page = askService(board + "get", RequestForm::Form, key).document.object().value("0").toArray();
    QStringList stored;
    for (const QJsonValue &shape : page)
        stored += shape.toObject().keys();
    stored.sort();
    // The s1 found here is the student's; both of the teacher's attempts at it were refused.
    QCOMPARE(stored, QStringList({"s1", "s2", "s3"}));
    QStringList refusals;
    for (const QJsonValue &refused : stateOf(ready.at(0)).object().value("refusedBoardSaves").toArray())
        refusals << textAt(refused, "account") + ' ' + textAt(refused, "id");
    // One entry for each refused attempt, in order, so s1 appears twice. The list is still there
    // after the teacher's saves are kept again.
    QCOMPARE(refusals,
             QStringList({"teacher01@orbi.example s1", "teacher01@orbi.example s1", "teacher01@orbi.example s3"}));

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
}

void TestLessonServicesProgram::answeredSavesOutliveAKill_data()
{
    // The count covers the snapshot written by the test; the journal adds more records to it. The
    // second row needs a large board so that a fold lasts long enough to be cut.
    QTest::addColumn<int>("storedRecords"); // on the board before the services start
    QTest::addColumn<bool>("duringAFold"); // the kill comes while the board's journal is folded
    // Past the size at which a board's journal is first folded.
    QTest::newRow("a new board") << 0 << false;
    // A board of 4 MB, its journal a few saves short of its fold.
    QTest::newRow("a board folded meanwhile") << 4000 << true;
}

// Kills the services in the middle of saving, starts them again on the same folder and checks that
// each save they had answered is on the board, whole and once. In the second row the test first
// writes a board to disk by hand, just short of the size at which the services fold its journal
// into a new snapshot.
void TestLessonServicesProgram::answeredSavesOutliveAKill()
{
    QFETCH(int, storedRecords);
    QFETCH(bool, duringAFold);
    QTemporaryDir data;
    // A record of about 1 KB that names its own number, so after the restart each one can be
    // checked against its id.
    const auto content = [](int n) {
        return QString(R"({"n": %1, "points": "%2"})").arg(n).arg(QString(1000, 'p'));
    };
    // The common start of the board's files: .json is the snapshot, .journal the changes since,
    // and a further .next marks a file that a fold is still writing.
    const QString boardFile = data.filePath("boards/R1001/0-D1001");
    int savesBeforeFold = 0;
    if (storedRecords > 0) {
        QJsonArray stored;
        // Numbers from 100000 up keep these ids apart from those of the live saves, which count
        // from 0.
        for (int n = 0; n < storedRecords; ++n)
            stored.append(QJsonObject {{QString("s%1").arg(100000 + n), content(100000 + n)}});
        const QByteArray snapshot = QJsonDocument(QJsonObject {{"0", stored}}).toJson();
        // The journal's first line names the snapshot it follows by the MD5 of its bytes. The hash
        // is taken from the same byte array that is written to the file below; a different layout
        // of the same JSON would no longer match.
        QByteArray journal
            = R"({"follows":")" + QCryptographicHash::hash(snapshot, QCryptographicHash::Md5).toHex() + "\"}\n";
        // One journal entry: an added shape as compact JSON on a line of its own.
        const auto line = [&content](int n) {
            return QJsonDocument(QJsonObject {{"page", 0}, {"add", QString("s%1").arg(n)}, {"content", content(n)}})
                       .toJson(QJsonDocument::Compact)
                + '\n';
        };
        // Adds entries of about 1073 bytes until the journal is at most 8800 bytes short of twice
        // the snapshot. The loop also raises storedRecords, which from here on counts the
        // journal's records along with the snapshot's.
        for (int n = storedRecords; journal.size() < 2 * snapshot.size() - 8 * 1100; ++n) {
            journal += line(100000 + n);
            storedRecords = n + 1;
        }
        // The saves that take the journal past twice the snapshot.
        for (qint64 bytes = journal.size(); bytes <= 2 * snapshot.size(); bytes += line(savesBeforeFold).size())
            ++savesBeforeFold;
        QVERIFY(QDir().mkpath(QFileInfo(boardFile).absolutePath()));
        const QMap<QString, QByteArray> files {{boardFile + ".json", snapshot}, {boardFile + ".journal", journal}};
        // Each file is closed at the end of its turn, so both are fully written out before the
        // services start and read them.
        for (auto file = files.constBegin(); file != files.constEnd(); ++file) {
            QFile written(file.key());
            QVERIFY(written.open(QIODevice::WriteOnly) && written.write(file.value()) == file.value().size());
        }
    }
    const QStringList arguments {"--data", data.path(), "--client-settings", userSettingsFile()};
    QProcess program;
    program.start(LESSON_SERVICES, arguments);
    QStringList ready = readReadyLine(program);
    QVERIFY2(ready.size() == 2, program.readAllStandardError().constData());

    // Saves sent as the client sends them (its HTTP layer has several on
    // their way at once): a burst of them cut by a kill once half are
    // answered, or a stream of them cut by a kill once a fold is under way
    // and saves were answered beside it.
    const auto boardUrl = [&ready](const QString &operation) {
        // The ready list is held by reference: after the restart the same helper gives addresses
        // with the new port.
        return ready.at(0) + "/durazud/service_admin_platform/blackboard/" + operation;
    };
    const auto shape = [&content](int n) {
        nyHttpParams params;
        params.addText("roomId", "R1001").addText("type", "0").addText("fileId", "D1001").addText("pageNum", "0");
        params.addText("id", QString("s%1").arg(n)).addText("content", content(n));
        return params;
    };
    TavroHttp api;
    QSet<int> answered;
    int sent = 0;
    int finished = 0;
    // Sends save number n, counting from 0, without waiting for its answer. Each reply carries its
    // own n, and a failed reply counts as finished but not as answered.
    const auto send = [&] {
        const int n = sent++;
        nyReply *reply = api.postMultipart(boardUrl("add"), shape(n));
        connect(reply, &nyReply::finished, this, [&answered, &finished, n](bool ok) {
            ++finished;
            if (ok)
                answered.insert(n);
        });
    };
    QTimer stream;
    connect(&stream, &QTimer::timeout, this, send);
    if (duringAFold) {
        // The fold writes its snapshot once it has read and built the board.
        stream.start(5);
        // The wait runs the event loop, so the timer goes on sending and answers go on arriving
        // while the test watches for the fold's first file.
        QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(boardFile + ".json.next"); }, 60000), "no fold began");
    } else {
        // No answer can be handled inside this loop, so all 600 saves are handed over before the
        // first is counted. The kill then comes once 300 have been answered.
        while (sent < 600)
            send();
        QVERIFY(QTest::qWaitFor([&] { return answered.size() >= sent / 2; }, 30000));
    }
    ::kill(pid_t(program.processId()), SIGKILL);
    // Without this the timer would go on adding saves during the later wait, and that wait needs
    // finished to catch up with sent.
    stream.stop();
    QVERIFY(program.waitForFinished(10000));
    if (duringAFold) {
        // Looked at once the process is gone: a .next file left behind shows that the kill came
        // inside the fold. With neither there, the fold was complete and the row would have proved
        // nothing.
        QVERIFY2(QFileInfo::exists(boardFile + ".json.next") || QFileInfo::exists(boardFile + ".journal.next"),
                 "the fold had ended");
        // The first saves were needed just to set the fold off. Ten more than that show that saves
        // were also answered while it ran: after a fold due at 8, at least 18.
        QVERIFY2(
            answered.size() >= savesBeforeFold + 10,
            qPrintable(QString("%1 saves answered, the fold came after %2").arg(answered.size()).arg(savesBeforeFold)));
    }
    // Answers already on their way count too.
    QVERIFY(QTest::qWaitFor([&] { return finished == sent; }, 30000));
    // At least one save has to be left without a good answer, or the kill cut nothing short.
    QVERIFY2(answered.size() < sent, "the kill came after the saves");

    // The same arguments, so the program finds the folder as the kill left it.
    program.start(LESSON_SERVICES, arguments);
    ready = readReadyLine(program);
    QVERIFY2(ready.size() == 2, program.readAllStandardError().constData());
    nyHttpParams board;
    board.addText("roomId", "R1001").addText("type", "0").addText("fileId", "D1001");
    // A board of megabytes, read and folded at once, on a busy machine.
    const ServiceAnswer stored = askService(boardUrl("get"), RequestForm::Form, board, 60000);
    QVERIFY2(stored.ok, qPrintable(stored.error));
    QSet<int> found;
    const QJsonArray records = stored.document.object().value("0").toArray();
    for (const QJsonValue &record : records) {
        // Each record has the id as its single key; s100003 gives the number 100003, and from that
        // the exact content it must hold.
        const QString id = record.toObject().keys().value(0);
        const int n = id.mid(1).toInt();
        QCOMPARE(record.toObject().value(id).toString(), content(n));
        found.insert(n);
    }
    QCOMPARE(found.size(), records.size()); // none doubled
    // The records written by the test must survive like the answered ones, so they join the set to
    // look for, the journal's included.
    for (int n = 0; n < storedRecords; ++n)
        answered.insert(100000 + n);
    // The board may hold more than was answered: a save can reach the disk and lose its answer to
    // the kill. So the test is that nothing answered is missing, not that the two sets are equal.
    QVERIFY2(found.contains(answered),
             qPrintable(QString("%1 answered, %2 found").arg(answered.size()).arg(found.size())));

    // The end folds the board.
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
}

void TestLessonServicesProgram::refusesToStart_data()
{
    // The text picks the branches in the test that set up this one obstacle.
    QTest::addColumn<QString>("problem");
    QTest::newRow("busy HTTP port") << "busy http";
    QTest::newRow("busy websocket port") << "busy ws";
    QTest::newRow("data folder is a file") << "data file";
    QTest::newRow("settings file cannot be made") << "settings";
    QTest::newRow("settings file past a file-size limit") << "settings limit";
    QTest::newRow("port out of range") << "port";
    QTest::newRow("no data folder") << "no data";
    QTest::newRow("client folder cannot be made") << "client folder";
    QTest::newRow("client role unknown") << "client role";
    QTest::newRow("client without program") << "client program";
    QTest::newRow("client setting of another form") << "client setting";
    QTest::newRow("board file that does not read") << "board file";
    QTest::newRow("kept records that do not read") << "records file";
    QTest::newRow("test control refused") << "test control";
}

// Sets up one obstacle for each row and expects the same end: exit code 2, a message on standard
// error that begins with the program's name, and no ready line.
void TestLessonServicesProgram::refusesToStart()
{
    QFETCH(QString, problem);
    QTemporaryDir folder;
    QTcpServer taken;
    // Port 0 lets the system choose a free port. The server holds it for the whole test, so the
    // services can't listen on it.
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    // An ordinary file serves several rows: as the data folder itself, and as a parent folder
    // under which nothing can be created.
    const QString plainFile = folder.filePath("plain");
    QFile file(plainFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    // The data folder is good unless the row is about it, so that each row fails for its own
    // reason.
    QStringList arguments {"--data", folder.filePath("data")};
    if (problem == "busy http")
        arguments << "--http-port" << QString::number(taken.serverPort());
    else if (problem == "busy ws")
        arguments << "--ws-port" << QString::number(taken.serverPort());
    else if (problem == "data file")
        arguments = QStringList {"--data", plainFile};
    else if (problem == "settings" || problem == "settings limit")
        arguments << "--client-settings" << (problem == "settings" ? plainFile + "/setting.ini" : plainFile);
    else if (problem == "port")
        arguments << "--http-port"
                  << "70000";
    else if (problem == "no data")
        arguments.clear();
    // Shared by the staging rows, so each of them has one thing wrong. The row without a client
    // program leaves this list out and gives the page package alone.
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
    else if (problem == "test control")
        arguments << "--test-control"
                  << "delay-board-fetch S20001 0";

    if (problem == "board file") {
        QVERIFY(QDir().mkpath(folder.filePath("data/boards/R1001")));
        QFile board(folder.filePath("data/boards/R1001/0-D1001.json"));
        QVERIFY(board.open(QIODevice::WriteOnly));
        // This is valid JSON, but an array where a board is an object, so parsing alone doesn't
        // find the fault.
        board.write("[\"not a board\"]");
    }
    // The other fields have their places filled, so the error has to name the token's hash, which
    // is not 64 hexadecimal digits.
    const QByteArray unreadableRecords
        = R"({"startMs": 1, "classes": {}, "rtcUids": {}, "signallingUids": {}, "tokens": [{"hash": "secret"}]})";
    if (problem == "records file") {
        QVERIFY(QDir().mkpath(folder.filePath("data")));
        QFile records(folder.filePath("data/lesson-records.json"));
        QVERIFY(records.open(QIODevice::WriteOnly));
        records.write(unreadableRecords);
    }

    // Room for the services' records (128 bytes), not for the settings (over 400).
    QStringList command = problem == "settings limit" ? servicesWithFileSizeLimit(256) : QStringList {LESSON_SERVICES};
    if (command.isEmpty())
        QSKIP("no prlimit program to limit the size of the services' files");
    const QByteArray otherSettings = "[Other]\nkept=1\n";
    // Written for every row, but compared again in the row with the file-size limit, where this
    // file is the settings file and a failed write must not have touched it.
    QVERIFY(writeTestFile(plainFile, otherSettings));

    QProcess program;
    // For a plain start, mid(1) is empty and the arguments follow the program directly. With the
    // limit, the shell, its script and the prlimit path come first.
    program.start(command.first(), command.mid(1) + arguments);
    QVERIFY(program.waitForFinished(20000));
    // A crash would also end the program, so the test asks for a normal exit before it looks at
    // the code.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    const QByteArray error = program.readAllStandardError();
    QVERIFY2(error.startsWith("lesson-services: ") && error.endsWith("\n"), error.constData());
    QVERIFY(!program.readAllStandardOutput().contains("ready"));
    if (problem == "settings limit") {
        QVERIFY2(error.contains("settings did not reach the disk whole"), error.constData());
        QCOMPARE(readTestFile(plainFile), otherSettings); // left as it was
    }
    if (problem == "records file") {
        QVERIFY2(error.contains("lesson-records.json does not read: token 0: \"hash\" must be 64 hexadecimal digits"),
                 error.constData());
        QFile records(folder.filePath("data/lesson-records.json"));
        QVERIFY(records.open(QIODevice::ReadOnly));
        QCOMPARE(records.readAll(), unreadableRecords); // left as it was
    }
}

void TestLessonServicesProgram::startsWithoutRoomForItsRecords_data()
{
    QTest::addColumn<bool>("fullDisk"); // else a file-size limit of 64 bytes
    QTest::newRow("a full disk") << true;
    QTest::newRow("a file-size limit") << false;
}

// Three starts on one data folder: with room, to get a lesson under way; without room, where
// reading has to work and new records are refused; and with room again, to show that the lesson
// came through.
void TestLessonServicesProgram::startsWithoutRoomForItsRecords()
{
    QFETCH(bool, fullDisk);
    // Made only for the row with the full disk. It is declared before the process, so a program
    // left running by a failed check is killed before the disk goes.
    std::unique_ptr<SmallDisk> disk;
    QTemporaryDir folder;
    QStringList limited; // the program and its first arguments, run without room
    if (fullDisk) {
        if (!m_noSmallDisk.isEmpty())
            QSKIP(qPrintable(m_noSmallDisk));
        disk = std::make_unique<SmallDisk>(256 * 1024);
        if (!disk->isValid())
            QSKIP(qPrintable(disk->reason()));
        limited << LESSON_SERVICES;
    } else {
        // 64 bytes are less than the services' records need, so even the first write of them
        // fails.
        limited = servicesWithFileSizeLimit(64);
        if (limited.isEmpty())
            QSKIP("no prlimit program to limit the size of the services' files");
    }
    const QString data = disk ? disk->filePath("data") : folder.filePath("data");
    const QString records = data + "/lesson-records.json";
    // Only the first start writes the client settings. Giving the same key to all three keeps
    // those settings right for the later ones.
    const QString appKey = QStringLiteral("fulldisk0123456789abcdef01234567");
    const QStringList arguments {"--data", data, "--app-key", appKey};
    const auto admin = [](const QStringList &ready, const QString &route) {
        return ready.at(0) + "/durazud/service_admin_platform/" + route;
    };
    nyHttpParams tokens;
    tokens.addText("channelName", "R1001").addText("account", "S20001").addText("uuidName", "20001");
    const auto classStatus = [&](const QStringList &ready) {
        return textAt(askService(admin(ready, "getClassLiveStatus?roomId=R1001"), RequestForm::Get).document, "status");
    };
    // True only if the program ended by itself with code 0 within 20 seconds; one that is killed
    // or hangs fails the check around it.
    const auto stop = [](QProcess &program) {
        ::kill(pid_t(program.processId()), SIGTERM);
        return program.waitForFinished(20000) && program.exitStatus() == QProcess::NormalExit
            && program.exitCode() == 0;
    };

    // A lesson under way: the class started, tokens given.
    QProcess program;
    program.start(LESSON_SERVICES, arguments + QStringList {"--client-settings", userSettingsFile()});
    QStringList ready = readReadyLine(program);
    QVERIFY2(ready.size() == 2, program.readAllStandardError().constData());
    nyHttpParams started;
    started.addText("roomId", "R1001").addText("type", "1").addText("userType", "1");
    QVERIFY(askService(admin(ready, "realityClassTimeNew"), RequestForm::Form, started).ok);
    QVERIFY(askService(admin(ready, "createSignalingToken"), RequestForm::Json, tokens).ok);
    QVERIFY(stop(program));
    // Read after the program has ended, so these are the final bytes of the records, which the
    // start without room must leave alone.
    const QByteArray kept = readTestFile(records);

    // Started again without room: the lesson goes on, and what cannot be
    // kept is refused.
    QString error;
    // The disk is filled after the first run has written its files, so there is a lesson to read
    // and no space to write another.
    if (disk)
        QVERIFY2(disk->fill(&error), qPrintable(error));
    program.start(limited.first(), limited.mid(1) + arguments);
    ready = readReadyLine(program);
    // Reading takes the text out of the process, so it is kept here and added to after the stop;
    // the message may arrive in either part.
    QByteArray logged = program.readAllStandardError();
    QVERIFY2(ready.size() == 2, logged.constData());
    QCOMPARE(classStatus(ready), QStringLiteral("1"));
    // A token that could not be written down would be unknown after a restart, so the request is
    // answered with code 102 instead.
    QCOMPARE(askService(admin(ready, "createSignalingToken"), RequestForm::Json, tokens).code, 102);
    QVERIFY(stop(program));
    // Compared byte for byte: a failed write must not have shortened or replaced the old records.
    QCOMPARE(readTestFile(records), kept);
    // The log says why, from the start on.
    logged += program.readAllStandardError();
    // The two rows fail with different errors: no space left on a full disk, file too large under
    // the limit.
    const QByteArray cause = std::strerror(fullDisk ? ENOSPC : EFBIG);
    QVERIFY2(logged.contains("records are not written at the start: cannot write " + QFile::encodeName(records) + ": "
                             + cause),
             logged.constData());

    // Room again: the next start goes on with the lesson.
    if (disk)
        disk->makeRoom();
    // Started directly this time, without the limiting command, so in that row too there is room
    // again.
    program.start(LESSON_SERVICES, arguments);
    ready = readReadyLine(program);
    QVERIFY2(ready.size() == 2, program.readAllStandardError().constData());
    QCOMPARE(classStatus(ready), QStringLiteral("1"));
    QVERIFY(askService(admin(ready, "createSignalingToken"), RequestForm::Json, tokens).ok);
    QVERIFY(stop(program));
}

// Stages a client, fills the disk and stages the same client again. The second start has to fail
// and leave the folder exactly as the first one made it.
void TestLessonServicesProgram::stagingOnAFullDiskLeavesEveryFileWhole()
{
    if (!m_noSmallDisk.isEmpty())
        QSKIP(qPrintable(m_noSmallDisk));
    // Room for one staged client, and a little more.
    SmallDisk disk(2 * QFileInfo(ORBI_CLIENT).size() + 1024 * 1024);
    if (!disk.isValid())
        QSKIP(qPrintable(disk.reason()));
    // The data folder is not on the small disk, so the second start fails over the client's files
    // and not over the services' own records.
    QTemporaryDir data;
    const QStringList arguments {
        "--data",           data.path(), "--stage-client", disk.filePath("teacher") + ":teacher",
        "--client-program", ORBI_CLIENT, "--page-package", LOBBY_DIST};
    QProcess program;
    program.start(LESSON_SERVICES, arguments);
    QVERIFY2(readReadyLine(program).size() == 2, program.readAllStandardError().constData());
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(20000));
    // Taken after the program has ended, when nothing can still be writing to the folder.
    const QMap<QString, QString> staged = treeSnapshot(disk.path());

    QString error;
    QVERIFY2(disk.fill(&error), qPrintable(error));
    program.start(LESSON_SERVICES, arguments);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 2);
    const QByteArray refused = program.readAllStandardError();
    // The message has to give the system's own reason, so that whoever runs the program sees that
    // the disk is full.
    QVERIFY2(refused.contains(std::strerror(ENOSPC)), refused.constData());
    disk.makeRoom();
    // The two maps are compared whole: an entry that is missing, changed or new fails the test,
    // which includes a half-written file left beside the good ones.
    QCOMPARE(treeSnapshot(disk.path()), staged);
}

// The guiless main makes a QCoreApplication: the event loop that processes, timers and network
// replies need, with no display. The .moc include after it is required because a class with
// Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestLessonServicesProgram)
#include "tst_lessonservicesprogram.moc"
