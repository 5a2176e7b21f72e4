// The RTC engine controller's lesson: the admin platform's mapping and
// tokens, the signalling login and channel, the engine's join, the engine's
// events as signals, the name exchange, leaving and being kicked.
#include "controllerfixture.h"
#include "controllersignals.h"
#include "formdata.h"
#include "loggedlines.h"
#include "testlog.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>

#include <atomic>

// Lets replies be stored in a QVariant, which the columns of the data tables need. Lists of
// replies become usable as columns through it as well. The macro has to stand outside any
// namespace and before the first use.
Q_DECLARE_METATYPE(TestHttpServer::Reply)

namespace {

// Reads the fields of a multipart form. A body that cannot be read gives an empty map, so the
// comparisons on single fields fail instead of crashing; of two parts with the same name the later
// one counts.
QMap<QString, QString> formFields(const TestHttpServer::Request &request)
{
    QList<FormPart> parts;
    QMap<QString, QString> fields;
    if (readFormData(request.header("Content-Type"), request.body, &parts))
        for (const FormPart &part : parts)
            fields.insert(QString::fromUtf8(part.name), QString::fromUtf8(part.body));
    return fields;
}

// A body that is not a JSON object comes out as an empty object, which then differs from what is
// expected.
QJsonObject jsonBody(const TestHttpServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// The n-th pair of tokens the admin platform gives.
TestHttpServer::Reply tokenReply(int n)
{
    // The number ties a token to the reply it came in: "rtc-token-2" and "sig-token-2" belong to
    // tokenReply(2). Tests read from it which answer was put to use.
    return serviceReply(QJsonObject {{"token", QStringLiteral("rtc-token-%1").arg(n)},
                                     {"signalingToken", QStringLiteral("sig-token-%1").arg(n)}});
}

// Fresh tokens are asked for after pauses a test can wait for.
void quickTokenPace(AgoraController::Collaborators &collaborators)
{
    // With these two values the pauses of a failing request run 50, 100, 200, 400 and then stay at
    // 400 ms.
    collaborators.tokenRetryFirstDelayMs = 50;
    collaborators.tokenRetryMaxDelayMs = 400;
}

// The pauses announced before token requests (or the entry's uid mapping
// requests), in ms, in order.
QList<int> announcedPauses(const QStringList &lines)
{
    // The first group tells the two kinds of request apart, the second holds the pause. The
    // expression is built once and shared by all calls.
    static const QRegularExpression announcement(
        QStringLiteral("asking for (tokens|the uid mapping) again in (\\d+) ms"));
    QList<int> pauses;
    for (const QString &line : lines) {
        // Lines without an announcement are passed over, so a whole log can be handed in. "asking
        // for tokens again in 50 ms" adds 50.
        const QRegularExpressionMatch match = announcement.match(line);
        if (match.hasMatch())
            pauses << match.captured(2).toInt();
    }
    return pauses;
}

// When the admin platform read each request to one path, in ms since this
// was made.
class RequestTimes : public QObject
{
public:
    // Starts its clock at once and listens from then on, so it has to be made before the requests
    // it should see. Requests to other paths are ignored.
    RequestTimes(TestHttpServer &server, const QString &path)
    {
        m_clock.start();
        connect(&server, &TestHttpServer::requestReceived, this, [this, path](const QString &received) {
            if (received == path)
                atMs << m_clock.elapsed();
        });
    }

    qint64 nowMs() const { return m_clock.elapsed(); }

    // Entry 0 is the first request since this object was made; the difference of two neighbours is
    // the pause between them plus the time the earlier one took to fail.
    QList<qint64> atMs;

private:
    QElapsedTimer m_clock;
};

// How the media relay channel reports a join the relay refused with code:
// an expired token is asked for anew; any other refusal fails the
// connection, for an unknown token with the reason that says so.
void raiseJoinRefusal(RtcEngineEventHandler &handler, int code)
{
    // Code 102 ends here: the engine asks for a token and reports neither an error nor a failed
    // connection.
    if (code == 102) {
        handler.onRequestToken();
        return;
    }
    // The text is a temporary, which lives until the call returns; the handler must not keep the
    // pointer.
    handler.onError(RtcErrRefused, qPrintable(QString("the media relay refused to join channel R1001: %1").arg(code)));
    // The error is raised before the state change. Code 101 gives the reason for an invalid token,
    // every other code that gets here the one for a failed join.
    handler.onConnectionStateChanged(RtcConnectionFailed, code == 101 ? RtcReasonInvalidToken : RtcReasonJoinFailed);
}

} // namespace

// Runs a controller against a fake engine, a fake signalling bus and a local HTTP server that
// plays the admin platform. Each test, and each row of a data table, gets a fixture and a recorder
// of its own from init(). Tests set the server's replies, drive the controller or raise events in
// the fakes, then compare calls, requests, signals and log lines. The server answers on the test's
// thread, so waiting must keep the event loop running.
class TestAgoraController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void initialisationSetsTheEngineUp();
    void initialisationFailures_data();
    void initialisationFailures();
    void joinSequenceInOrder();
    void withoutARoomNoLoginAndNoChannel();
    void entryRequestsAskedAgain_data();
    void entryRequestsAskedAgain();
    void missingMembersKeepWhatWasThere();
    void tokenWarningRenewsWithoutLoggingInAgain_data();
    void tokenWarningRenewsWithoutLoggingInAgain();
    void renewedSignallingTokenIsTheNextRelogins();
    void refusedTokensAreReplaced_data();
    void refusedTokensAreReplaced();
    void aNewLessonPacesItsTokenRequestsAnew();
    void tokensRefusedAgainAreAskedForAtAGrowingPace_data();
    void tokensRefusedAgainAreAskedForAtAGrowingPace();
    void anUnansweredTokenRequestIsAskedAgain_data();
    void anUnansweredTokenRequestIsAskedAgain();
    void requestsOfALeftLessonNeverAnswerTheNext_data();
    void requestsOfALeftLessonNeverAnswerTheNext();
    void refusedEngineJoinFailsWithTheTokenRedacted();
    void kickLeavesAndEndsTheSession();
    void leavingTwiceRepeatsOnlyTheCalls();
    void peerArrivingIsAskedItsNameAndToldTheMirror();
    void uidsFromTheCutoffChangeNothing_data();
    void uidsFromTheCutoffChangeNothing();
    void networkReports_data();
    void networkReports();
    void nameExchange_data();
    void nameExchange();
    void signallingEventsBecomeSignals();
    void speedTest();

private:
    // A fixture whose controller's collaborators adjust changed.
    void remakeFixture(const ControllerFixture::Adjustment &adjust);

    // Declared before the recorder, so that it is destroyed after it: the recorder listens to the
    // controller in here.
    std::unique_ptr<ControllerFixture> m_f;
    std::unique_ptr<ControllerSignals> m_signals;
};

void TestAgoraController::initTestCase()
{
    // Done before the first fixture exists, so that all controllers of the run log to the test's
    // own folder, where the tests read the lines back.
    startTestLog();
}

void TestAgoraController::init()
{
    // The fixture comes first, as the recorder connects to its controller. Nothing is initialised
    // yet: tests call the controller's init() themselves, some after changing the engine or the
    // server.
    m_f = std::make_unique<ControllerFixture>();
    m_signals = std::make_unique<ControllerSignals>(m_f->controller.get());
}

void TestAgoraController::cleanup()
{
    // The recorder is taken down while the controller it listens to still exists. A test may have
    // dropped it already, which makes this a no-op.
    m_signals.reset();
    m_f.reset();
}

void TestAgoraController::remakeFixture(const ControllerFixture::Adjustment &adjust)
{
    // The recorder goes before the controller it is tied to. The new fixture is then built while
    // the old one still exists, and the old one is destroyed by the assignment.
    m_signals.reset();
    m_f = std::make_unique<ControllerFixture>(2000, true, true, adjust);
    m_signals = std::make_unique<ControllerSignals>(m_f->controller.get());
}

void TestAgoraController::initialisationSetsTheEngineUp()
{
    // The camera is plugged in and the engine left to settle before init(), so that the device
    // count further down is 1 by the time it is read.
    m_f->engine->plugDevice(FakeRtcDeviceKind::Camera, "cam0", "Camera");
    m_f->engine->waitIdle();
    m_f->controller->init();
    FakeRtcEngine &engine = *m_f->engine;
    QVERIFY(engine.isInitialized());
    QCOMPARE(engine.channelProfile(), 0);
    QCOMPARE(engine.encoderConfiguration().width, 640);
    QCOMPARE(engine.encoderConfiguration().height, 480);
    QCOMPARE(engine.encoderConfiguration().frameRate, 15);
    QVERIFY(engine.isVideoEnabled());
    QCOMPARE(engine.eventHandler() != nullptr, true);

    // Every parameter text is a JSON object; the log file lies in this run's folder.
    QStringList keys;
    // Collects the keys in the order in which the parameters were set. The list compared below is
    // therefore also a check of that order, and a new parameter has to be added at its place.
    for (const std::string &text : engine.parameterTexts()) {
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
        QVERIFY2(document.isObject(), text.c_str());
        keys << document.object().keys();
    }
    QCOMPARE(keys,
             QStringList({"che.audio.volume_indication", "rtc.log_file", "che.video.enableLowBitRateStream",
                          "rtc.dual_stream_mode", "rtc.local_publish_fallback_option",
                          "rtc.remote_subscribe_fallback_option", "che.audio.current.bypassSystemAPO"}));
    // Index 1 is the log file parameter only because the comparison above has just proved the
    // order; that comparison leaves the test when it fails.
    const QString logFile = QJsonDocument::fromJson(QByteArray::fromStdString(engine.parameterTexts()[1]))
                                .object()["rtc.log_file"]
                                .toString();
    QVERIFY2(logFile.startsWith(appDataDir() + "/logs/" + TavroLog::instance()->globalKey() + "/"),
             qPrintable(logFile));
    QVERIFY(logFile.endsWith("-AgoraSDK.log"));

    // The device manager is bound, and the name handler listens.
    QCOMPARE(m_f->devices->GetVideoCount(), 1);
    // The dispatch returns true because a handler took the command. The payload is name and
    // gender, split at the comma, so "Ann,0" makes the nickname "Ann".
    QVERIFY(m_f->subject->dispatch(96, 0, "Ann,0"));
    QCOMPARE(m_f->controller->remoteNickName(), QString("Ann"));
}

void TestAgoraController::initialisationFailures_data()
{
    QTest::addColumn<bool>("withEngine");
    QTest::addColumn<int>("initializeResult");
    QTest::addColumn<QString>("line");
    // Without an engine there is nothing that could give a result, so the 0 in this row is not
    // used.
    QTest::newRow("no engine") << false << 0 << "[error]<AgoraController::init> #init AgoraController error";
    QTest::newRow("engine refuses") << true << -1
                                    << "[error]<AgoraController::init> #initialize AgoraController failed:-1";
}

void TestAgoraController::initialisationFailures()
{
    QFETCH(bool, withEngine);
    QFETCH(int, initializeResult);
    QFETCH(QString, line);
    // This test reads the log and not the signals, so the recorder is dropped and not made again
    // for the new fixture.
    m_signals.reset();
    m_f = std::make_unique<ControllerFixture>(2000, withEngine);
    // The engine pointer is null in the row without an engine. The result has to be set before
    // init(), which is what asks for it.
    if (m_f->engine)
        m_f->engine->setResult("initialize", initializeResult);
    const QStringList lines = loggedLines([&] { m_f->controller->init(); });
    QVERIFY2(lines.contains(line), qPrintable(lines.join('\n')));
    QVERIFY(!m_f->subject->dispatch(96, 1, QString())); // no name handler
    // What needs the engine does nothing, and nothing breaks.
    QWidget local;
    // These calls stand for a classroom that carries on after a failed start. They have no checks
    // of their own: getting past them is the test.
    m_f->controller->startPreview();
    m_f->controller->setVideoWidgets(&local, nullptr);
    m_f->controller->enableVideo(false);
    m_f->controller->startFilePlayout("/tmp/x.wav");
    m_f->controller->leaveRoom();
    // No parameter was set, so init() stopped at the refused initialisation and did not go on
    // configuring the engine.
    if (m_f->engine)
        QCOMPARE(m_f->engine->parameterTexts().size(), size_t(0));
}

void TestAgoraController::joinSequenceInOrder()
{
    m_f->controller->init();
    // Drops the calls made by init(), so that the names read below belong to the join alone.
    m_f->engine->clearCalls();
    QVERIFY(m_f->joinLesson());

    // The mapping is asked for with form fields, while the token request further down carries a
    // JSON body; hence the two different readers.
    const auto mapping = m_f->server.requests(adminPath("getAgoraMapping"));
    QCOMPARE(mapping.size(), 1);
    const QMap<QString, QString> fields = formFields(mapping.first());
    QCOMPARE(fields.value("userId"), QString("S20001"));
    QCOMPARE(fields.value("schoolId"), QString("-1"));
    QCOMPARE(fields.value("roleId"), QString("2"));
    QVERIFY(!mapping.first().header("sign").isEmpty()); // signed, as every admin platform request

    const auto token = m_f->server.requests(adminPath("createSignalingToken"));
    QCOMPARE(token.size(), 1);
    // The uid in this body is the one from the mapping's answer, which shows that the tokens are
    // asked for only after the mapping is known.
    QCOMPARE(jsonBody(token.first()),
             QJsonObject({{"channelName", "R1001"}, {"account", "S20001"}, {"uuidName", "900001"}}));

    const QList<FakeSignallingService::LoginCall> logins = m_f->signalling->loginCalls();
    QCOMPARE(logins.size(), 1);
    QCOMPARE(logins.first().account, QByteArray("S20001"));
    // Both tokens come in one answer but go separate ways: the signalling token to this login, the
    // other one to the engine's join.
    QCOMPARE(logins.first().token, QByteArray("sig-token-1"));
    QVERIFY(m_f->signalling->calls().contains("channelJoin R1001"));

    // The two blanks in a row enclose the empty info argument between channel and uid.
    QCOMPARE(m_f->callsNamed("joinChannel"), QStringList("joinChannel rtc-token-1 R1001  900001"));
    const std::vector<std::string> names = m_f->engine->callNames();
    // Video is switched on directly before the join, and nothing is called on the engine after it.
    // A call added to the join sequence behind these two breaks the test.
    QCOMPARE(names.back(), std::string("joinChannel"));
    QCOMPARE(names[names.size() - 2], std::string("enableVideo"));

    // The blank at the end belongs to the text: the message of a successful start is empty.
    QTRY_VERIFY(m_signals->texts.contains("startAll true "));
    QCOMPARE(m_signals->texts.indexOf("loginSuccess") < m_signals->texts.indexOf("startAll true "), true);
    QCOMPARE(m_f->controller->ownUidText(), QString("900001"));
    QVERIFY(m_f->controller->isStarted());
    QVERIFY(m_signals->startingWith("failed").isEmpty());
}

void TestAgoraController::withoutARoomNoLoginAndNoChannel()
{
    m_signals.reset();
    // The third argument leaves the session without a room record.
    m_f = std::make_unique<ControllerFixture>(2000, true, false);
    m_f->controller->init();
    const QStringList lines = loggedLines([&] {
        m_f->controller->startAll();
        QTRY_COMPARE(m_f->server.requests(adminPath("createSignalingToken")).size(), 1);
        // There is no event to wait for when something must not happen, so a login is given 200 ms
        // to show up.
        QTest::qWait(200);
        // Had the signalling login been made, its success would ask for the channel.
        m_f->controller->slotLoginSuccess();
    });
    // Two lines are expected over the whole run, which covers the start and the slot called by
    // hand.
    QCOMPARE(lines.filter("no session record").size(), 2);
    QVERIFY(m_f->signalling->loginCalls().isEmpty());
    QVERIFY(m_f->signalling->calls().filter("channelJoin").isEmpty());
}

// A lesson's entry asks again, paced, for the uid mapping or its first
// tokens when a request fails or is never answered, while the entry's time
// lasts; after it the join fails with the last failure.
void TestAgoraController::entryRequestsAskedAgain_data()
{
    // In the texts of failure a number stands for the failed request: a 500 answer ends as 401,
    // one without an answer as 19, a refusing service with its own code, here 102. An answer of
    // the wrong shape says "format err".
    QTest::addColumn<QString>("request");
    QTest::addColumn<QList<TestHttpServer::Reply>>("replies"); // the last one repeating
    QTest::addColumn<bool>("plainHttpAllowed");
    QTest::addColumn<QString>("failure"); // empty: the person gets in
    const TestHttpServer::Reply down = TestHttpServer::Reply::text(500, "down");
    const TestHttpServer::Reply silent = TestHttpServer::Reply::noAnswer();
    // A proper service reply whose data is a list where an object is expected, which makes it
    // malformed for both kinds of request.
    const TestHttpServer::Reply list = serviceReply(QJsonArray {1, 2});
    // The uid is converted to qint64 because QJsonValue has no constructor for an unsigned 32 bit
    // number and the call would be ambiguous.
    const TestHttpServer::Reply uid = serviceReply(QJsonObject {{"agoraId", qint64(kMappedUid)}});
    const TestHttpServer::Reply refused = TestHttpServer::Reply::json(R"({"code":102})");
    const QString mapping = "getAgoraMapping", tokens = "createSignalingToken";
    using Replies = QList<TestHttpServer::Reply>;
    QTest::newRow("mapping failing") << mapping << Replies {down} << true << "agora get uid err, 401";
    QTest::newRow("mapping malformed") << mapping << Replies {list} << true << "agora get uid err, format err";
    QTest::newRow("mapping never answered") << mapping << Replies {silent} << true << "agora get uid err, 19";
    // Three kinds of failure in a row, the last repeating until time is up: the text given to the
    // person is that of the last one, not the first.
    QTest::newRow("mapping, the last failure decides")
        << mapping << Replies {list, silent, down} << true << "agora get uid err, 401";
    QTest::newRow("mapping unanswered once") << mapping << Replies {silent, uid} << true << "";
    // Traced through the pauses, the three failures are followed by 0, 50 and 100 ms, and the
    // fourth request brings the uid.
    QTest::newRow("mapping, three failures, then a uid") << mapping << Replies {down, list, silent, uid} << true << "";
    // The reply would be good, but the request is refused on the client's side and never reaches
    // the server, so no request is counted in this row.
    QTest::newRow("plain http refused") << mapping << Replies {uid} << false << "agora get uid err, 301";
    QTest::newRow("tokens refused") << tokens << Replies {refused} << true << "agora get token err, 102";
    QTest::newRow("tokens malformed") << tokens << Replies {serviceReply(QJsonArray {"t1", "s1"})} << true
                                      << "agora get token err, format err";
    QTest::newRow("tokens never answered") << tokens << Replies {silent} << true << "agora get token err, 19";
    QTest::newRow("tokens unanswered once") << tokens << Replies {silent, tokenReply(1)} << true << "";
    QTest::newRow("tokens, three failures, then tokens")
        << tokens << Replies {refused, silent, down, tokenReply(1)} << true << "";
}

void TestAgoraController::entryRequestsAskedAgain()
{
    QFETCH(QString, request);
    QFETCH(QList<TestHttpServer::Reply>, replies);
    QFETCH(bool, plainHttpAllowed);
    QFETCH(QString, failure);
    // The test's server answers on this thread: a loaded machine must not
    // hold an answered request past its limit, or the request the server
    // never read would not be counted.
    constexpr int kTimeLimitMs = 1000;
    // Long enough for two requests that are never answered, each taking its full second to fail.
    constexpr int kEntryLimitMs = 2000;
    remakeFixture([](AgoraController::Collaborators &collaborators) {
        quickTokenPace(collaborators);
        collaborators.requestTimeoutMs = kTimeLimitMs;
        collaborators.entryRetryLimitMs = kEntryLimitMs;
    });
    const QString path = adminPath(request);
    // The replies are handed out one for each request, and the last one goes on repeating, so a
    // row with a single failure fails until the entry gives up.
    m_f->server.setReplies(path, replies);
    // The setting stays in the file from row to row, so it is written for both values; otherwise
    // the row that forbids plain HTTP would spoil those after it.
    writeSetting(userSettingsFile(), "Service", "allowPlainHttp", plainHttpAllowed ? 1 : 0);
    m_f->controller->init();
    // Its clock starts before the entry does, so times read from it are never shorter than the
    // time the entry itself has run.
    RequestTimes requested(m_f->server, path);
    qint64 endedAtMs = 0;
    const QStringList lines = loggedLines([&] {
        m_f->controller->startAll();
        // Either end will do here, the join or the failure; which one was right is checked after
        // the log has been gathered.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_f->engine->callCount("joinChannel") > 0 || !m_signals->startingWith("failed").isEmpty(), 20000);
        endedAtMs = requested.nowMs();
    });

    // Each request waited its pause after the one before had failed.
    const QList<int> pauses = announcedPauses(lines);
    // The first request has no announcement and each pause is followed by one request, hence one
    // more than there are pauses: pauses of 0, 50 and 100 mean four requests.
    QCOMPARE(requested.atMs.size(), plainHttpAllowed ? pauses.size() + 1 : 0);
    // The first failure is followed by a new request at once, later ones by the doubling pauses up
    // to 400 ms. The list is longer than an entry of two seconds can use.
    const QList<int> growing {0, 50, 100, 200, 400, 400, 400, 400, 400, 400, 400, 400};
    // Guards the indexing below: an empty list of pauses has no last one, and one longer than the
    // table would read past its end.
    QVERIFY2(pauses.size() >= 1 && pauses.size() <= growing.size(), qPrintable(QString::number(pauses.size())));
    // All pauses but the last have to match the table exactly.
    QCOMPARE(pauses.mid(0, pauses.size() - 1), growing.mid(0, pauses.size() - 1));
    // The last pause may be shorter than its place in the table says, as it may have to fit into
    // what is left of the entry's time.
    QVERIFY(pauses.last() <= growing[pauses.size() - 1]);
    // Only the lower bound is checked, since a busy machine can make the gap longer. The 1 ms
    // taken off allows for times cut to whole milliseconds. A request that ran out of time adds
    // its own second to the gap.
    for (int i = 1; i < requested.atMs.size(); ++i)
        QVERIFY2(requested.atMs[i] - requested.atMs[i - 1] >= pauses[i - 1] - 1,
                 qPrintable(QStringLiteral("request %1").arg(i + 1)));
    // A request asked again is the entry's way on: each failure is one
    // warning that says what failed and when it is asked again; only the
    // entry's end is an error.
    const QStringList warned = lines.filter("[warning]");
    // Compares the number of warnings with the number of pauses, so a failure logged twice, or a
    // pause without a warning, is noticed.
    QCOMPARE(warned.size(), pauses.size());
    QCOMPARE(warned.filter(QRegularExpression("getting (tokens|the uid mapping) failed: .+; asking for")).size(),
             pauses.size());
    QCOMPARE(lines.filter("[error]").size(), failure.isEmpty() ? 0 : 1);

    // The person got in: one login and one join, both with the first tokens, no matter how many
    // requests failed before.
    if (failure.isEmpty()) {
        QVERIFY(m_signals->startingWith("failed").isEmpty());
        QCOMPARE(m_f->signalling->loginCalls().size(), 1);
        QCOMPARE(m_f->signalling->loginCalls().first().token, QByteArray("sig-token-1"));
        QCOMPARE(m_f->callsNamed("joinChannel"), QStringList("joinChannel rtc-token-1 R1001  900001"));
        return;
    }
    QCOMPARE(m_signals->startingWith("failed"), QStringList("failed " + failure));
    // Not before the entry's time was up, and nothing is asked after.
    QVERIFY2(endedAtMs >= kEntryLimitMs, qPrintable(QString::number(endedAtMs)));
    const int requestsAtTheEnd = requested.atMs.size();
    // Twice the time limit of a request, so that one sent just before the end would have failed
    // and been asked for again by now.
    QTest::qWait(2 * kTimeLimitMs);
    QCOMPARE(requested.atMs.size(), requestsAtTheEnd);
    QCOMPARE(m_signals->startingWith("failed").size(), 1);
    QVERIFY(m_f->signalling->loginCalls().isEmpty());
    // A failed mapping must not lead on to the tokens. In the other rows the mapping was answered
    // and stays answered: asking again for tokens does not ask for the uid anew.
    if (request == "getAgoraMapping")
        QCOMPARE(m_f->server.requestCount(adminPath("createSignalingToken")), 0);
    else
        QCOMPARE(m_f->server.requestCount(adminPath("getAgoraMapping")), 1);
}

void TestAgoraController::missingMembersKeepWhatWasThere()
{
    m_f->controller->init();
    // First lesson: no "agoraId" yet, so uid 0 is asked for.
    m_f->server.setReplies(adminPath("getAgoraMapping"),
                           {serviceReply(QJsonObject {{"other", 1}}), serviceReply(QJsonObject {{"agoraId", 5}}),
                            serviceReply(QJsonObject {{"agoraId", "7"}})});
    // One answer for each of three lessons: the second lacks the signalling token, the third the
    // other one. The mapping's third answer carries its uid as a text, which does not count as a
    // number.
    m_f->server.setReplies(adminPath("createSignalingToken"),
                           {serviceReply(QJsonObject {{"token", "t1"}, {"signalingToken", "s1"}}),
                            serviceReply(QJsonObject {{"token", "t2"}}),
                            serviceReply(QJsonObject {{"signalingToken", "s3"}})});
    // One whole lesson. It waits for the n-th join before leaving, so that the answers are used up
    // in step with the lessons, and logs out so that the next lesson has to log in again.
    const auto lesson = [this](int n) {
        m_f->controller->startAll();
        QTRY_COMPARE(m_f->engine->callCount("joinChannel"), n);
        m_f->controller->leaveRoom();
        m_f->controller->logout();
    };
    lesson(1);
    lesson(2);
    lesson(3);
    // Lesson one joins with t1 and uid 0, lesson two with t2 and 5. Lesson three got neither a
    // token nor a usable uid, so both stay as they were.
    QCOMPARE(m_f->callsNamed("joinChannel"),
             QStringList({"joinChannel t1 R1001  0", "joinChannel t2 R1001  5", "joinChannel t2 R1001  5"}));
    QStringList tokens;
    for (const FakeSignallingService::LoginCall &login : m_f->signalling->loginCalls())
        tokens << QString::fromUtf8(login.token);
    // The second answer had no signalling token, so s1 is used twice before s3 replaces it.
    QCOMPARE(tokens, QStringList({"s1", "s1", "s3"}));
}

void TestAgoraController::tokenWarningRenewsWithoutLoggingInAgain_data()
{
    QTest::addColumn<bool>("expired");
    // The answer to the renewal can fail too; the running lesson must survive that without a word
    // to the person.
    QTest::addColumn<bool>("renewalFails");
    QTest::newRow("about to expire") << false << false;
    QTest::newRow("expired") << true << false;
    QTest::newRow("renewal fails") << false << true;
}

void TestAgoraController::tokenWarningRenewsWithoutLoggingInAgain()
{
    QFETCH(bool, expired);
    QFETCH(bool, renewalFails);
    m_f->controller->init();
    QVERIFY(m_f->joinLesson());
    // Set after the join, so that only the renewal gets this answer.
    m_f->server.setReply(adminPath("createSignalingToken"),
                         renewalFails ? TestHttpServer::Reply::text(500, "down")
                                      : serviceReply(QJsonObject {{"token", "rtc-token-2"}, {"signalingToken", "s2"}}));
    m_f->engine->raise([expired](RtcEngineEventHandler &handler) {
        // The engine has two ways of asking, a warning ahead of time and a request once the token
        // is void, and both must lead to the same renewal.
        if (expired)
            handler.onRequestToken();
        else
            handler.onTokenPrivilegeWillExpire("rtc-token-1");
    });
    // The lesson's own request was the first, the renewal is the second.
    QTRY_COMPARE(m_f->server.requestCount(adminPath("createSignalingToken")), 2);
    if (renewalFails) {
        // Gives a wrong renewal the time to happen; with a failed request there is no token that
        // could be handed on.
        QTest::qWait(200);
        QCOMPARE(m_f->engine->callCount("renewToken"), 0);
    } else {
        QTRY_COMPARE(m_f->callsNamed("renewToken"), QStringList("renewToken rtc-token-2"));
    }
    // The signalling connection keeps running with the token it has; fresh tokens alone are no
    // reason to log in again.
    QCOMPARE(m_f->signalling->loginCalls().size(), 1);
    QVERIFY(m_signals->startingWith("failed").isEmpty());
}

void TestAgoraController::renewedSignallingTokenIsTheNextRelogins()
{
    m_f->controller->init();
    QVERIFY(m_f->joinLesson());
    m_f->server.setReply(adminPath("createSignalingToken"),
                         serviceReply(QJsonObject {{"token", "rtc-token-2"}, {"signalingToken", "sig-token-2"}}));
    m_f->engine->raise([](RtcEngineEventHandler &handler) { handler.onTokenPrivilegeWillExpire("rtc-token-1"); });
    QTRY_COMPARE(m_f->callsNamed("renewToken"), QStringList("renewToken rtc-token-2"));
    // The new signalling token has arrived by now but is only put aside for later.
    QCOMPARE(m_f->signalling->loginCalls().size(), 1);

    // The service drops the login. The controller logs in again by itself, and has to take the
    // token put aside and not the one from the lesson's start.
    m_f->signalling->raise([](SignallingCallback *callback) { callback->onLogout(2); });
    QTRY_COMPARE(m_f->signalling->loginCalls().size(), 2);
    QCOMPARE(m_f->signalling->loginCalls().last().token, QByteArray("sig-token-2"));
}

// A login or an RTC join refused for its token gets fresh tokens through the
// token request, which is made again, paced, while it fails; any other
// refusal keeps the tokens it has.
void TestAgoraController::refusedTokensAreReplaced_data()
{
    QTest::addColumn<QString>("refused"); // "login" or "join"
    QTest::addColumn<int>("code"); // the service's answer
    QTest::addColumn<int>("failedRequests"); // token requests that fail before one answers
    QTest::addColumn<QStringList>("loginTokens"); // of every signalling login, the lesson's first included
    QTest::addColumn<QStringList>("joinTokens"); // of every RTC join, the lesson's first included
    QTest::addColumn<QStringList>("renewals"); // tokens handed to the engine's renewal
    const QString sig1 = "sig-token-1", sig2 = "sig-token-2", rtc1 = "rtc-token-1", rtc2 = "rtc-token-2";
    // Every case runs twice, once with a token request that succeeds at once and once with two
    // that fail first. The lists of tokens are the same both times, as failed requests only cost
    // time.
    for (int failedRequests : {0, 2}) {
        const char *pacing = failedRequests == 0 ? "" : ", token requests fail twice";
        for (int code : {101, 102}) {
            const char *why = code == 101 ? "unknown token" : "expired token";
            // The engine keeps the fresh token for its own next join.
            QTest::addRow("login, %s%s", why, pacing)
                << "login" << code << failedRequests << QStringList {sig1, sig1, sig2} << QStringList {rtc1, rtc2}
                << QStringList {rtc2};
        }
        // The signalling side is not touched by a refused RTC join, so its list keeps the one
        // login. The controller joins again itself and hands nothing to the renewal.
        QTest::addRow("join, unknown token%s", pacing)
            << "join" << 101 << failedRequests << QStringList {sig1} << QStringList {rtc1, rtc2} << QStringList {};
        // The engine waits for a renewal and joins with it by itself.
        QTest::addRow("join, expired token%s", pacing)
            << "join" << 102 << failedRequests << QStringList {sig1} << QStringList {rtc1} << QStringList {rtc2};
    }
    // The dropped login's first attempt is refused; the one after it, with the same token, is not.
    QTest::newRow("login refused for another reason")
        << "login" << 201 << 0 << QStringList {sig1, sig1, sig1} << QStringList {rtc1, rtc1} << QStringList {};
    QTest::newRow("join refused for another reason")
        << "join" << 107 << 0 << QStringList {sig1} << QStringList {rtc1} << QStringList {};
}

void TestAgoraController::refusedTokensAreReplaced()
{
    QFETCH(QString, refused);
    QFETCH(int, code);
    QFETCH(int, failedRequests);
    QFETCH(QStringList, loginTokens);
    QFETCH(QStringList, joinTokens);
    QFETCH(QStringList, renewals);
    // Only these two codes blame the token; the others leave it in use and cause no token request.
    const bool freshTokens = code == 101 || code == 102;
    remakeFixture(quickTokenPace);
    // With two failures the replies are: first tokens, a 500, a malformed list, second tokens.
    // Both kinds of failure are mixed in so that each is followed by a new request.
    QList<TestHttpServer::Reply> tokenReplies {
        serviceReply(QJsonObject {{"token", "rtc-token-1"}, {"signalingToken", "sig-token-1"}})};
    for (int i = 0; i < failedRequests; ++i)
        tokenReplies << (i % 2 == 0 ? TestHttpServer::Reply::text(500, "down") : serviceReply(QJsonArray {"t", "s"}));
    tokenReplies << serviceReply(QJsonObject {{"token", "rtc-token-2"}, {"signalingToken", "sig-token-2"}});
    m_f->server.setReplies(adminPath("createSignalingToken"), tokenReplies);
    m_f->controller->init();
    QVERIFY(m_f->joinLesson());
    // Reads all logins since the fixture was made, so the lesson's first login is always at the
    // front.
    const auto loginTokensSoFar = [this] {
        QStringList tokens;
        for (const FakeSignallingService::LoginCall &login : m_f->signalling->loginCalls())
            tokens << QString::fromUtf8(login.token);
        return tokens;
    };
    // The token is the second word of a recorded call: "joinChannel rtc-token-2 R1001  900001"
    // gives "rtc-token-2".
    const auto tokensOf = [this](const char *call) {
        QStringList tokens;
        for (const QString &text : m_f->callsNamed(call))
            tokens << text.section(' ', 1, 1);
        return tokens;
    };

    const QStringList lines = loggedLines([&] {
        if (refused == "login") {
            // The service drops the login; the next attempt with the old token is refused.
            m_f->signalling->failNextLogins(1, code);
            m_f->signalling->raise([](SignallingCallback *callback) { callback->onLogout(2); });
        } else {
            m_f->engine->raise([code](RtcEngineEventHandler &handler) { raiseJoinRefusal(handler, code); });
            // What the controller makes of it is queued to this thread by now.
            m_f->engine->waitIdle();
            // The rows without any reaction have nothing to wait for. Delivering the queued calls
            // here makes sure that the controller has seen the refusal before the lists are
            // compared.
            QCoreApplication::sendPostedEvents();
        }
        // Whole lists are compared, so a login or a join too many fails as surely as one missing.
        QTRY_COMPARE_WITH_TIMEOUT(loginTokensSoFar(), loginTokens, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(tokensOf("joinChannel"), joinTokens, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(tokensOf("renewToken"), renewals, 10000);
    });

    // One request for the lesson, the failed ones, and one that succeeds: with two failures that
    // makes four. A refusal for another reason leaves it at the first.
    QCOMPARE(m_f->server.requestCount(adminPath("createSignalingToken")), freshTokens ? 2 + failedRequests : 1);
    // An expired join token reaches the controller as the engine's own request for one.
    QCOMPARE(lines.filter("asking for fresh tokens").isEmpty(), !freshTokens || (code == 102 && refused == "join"));
    // Each failed request is made again after a pause that grows.
    QList<int> expected;
    // Two failures give 50 and 100; none gives an empty list.
    for (int i = 0, pause = 50; i < failedRequests; ++i, pause *= 2)
        expected << pause;
    QCOMPARE(announcedPauses(lines), expected);
    QVERIFY(m_signals->startingWith("failed").isEmpty());

    // Once the class is back, a later refusal starts over from the shortest pause.
    if (failedRequests > 0) {
        // After a refused join the engine has to report that it is back in the channel before the
        // pace starts over. A refused login needs no such help, since its later success has done
        // it.
        if (refused == "join")
            m_f->engine->raise(
                [](RtcEngineEventHandler &handler) { handler.onRejoinChannelSuccess("R1001", kMappedUid, 5); });
        // The replies already used are put in front again, because the server goes on counting.
        // After two failures requests 1 to 4 are past, so request 5 fails and request 6 gets
        // tokens.
        m_f->server.setReplies(adminPath("createSignalingToken"),
                               tokenReplies.mid(0, 2 + failedRequests)
                                   << TestHttpServer::Reply::text(500, "down") << tokenReplies.last());
        const int renewalsBefore = m_f->engine->callCount("renewToken");
        const QStringList again = loggedLines([&] {
            m_f->engine->raise([](RtcEngineEventHandler &handler) { handler.onRequestToken(); });
            QTRY_COMPARE(m_f->engine->callCount("renewToken"), renewalsBefore + 1);
        });
        // One failure, one pause, and it is the shortest: had the pace been kept, it would have
        // been longer than 50.
        QCOMPARE(announcedPauses(again), QList<int> {50});
    }
}

// A lesson left while its token requests failed does not hand its grown
// pause on to the next lesson's.
void TestAgoraController::aNewLessonPacesItsTokenRequestsAnew()
{
    remakeFixture(quickTokenPace);
    const auto tokens = [](const char *rtc) {
        return serviceReply(QJsonObject {{"token", rtc}, {"signalingToken", "sig-token"}});
    };
    const TestHttpServer::Reply down = TestHttpServer::Reply::text(500, "down");
    // After the lesson's first tokens nothing but failures, enough of them that the renewal cannot
    // succeed before the lesson is left.
    m_f->server.setReplies(adminPath("createSignalingToken"),
                           {tokens("rtc-token-1"), down, down, down, down, down, down, down, down});
    m_f->controller->init();
    QVERIFY(m_f->joinLesson());
    const QStringList failing = loggedLines([&] {
        m_f->engine->raise([](RtcEngineEventHandler &handler) { handler.onRequestToken(); });
        // The lesson's request and three failing ones. The third of these comes after pauses of 50
        // and 100 ms, so the pace has really grown.
        QTRY_COMPARE_WITH_TIMEOUT(m_f->server.requestCount(adminPath("createSignalingToken")), 4, 10000);
    });
    QVERIFY(announcedPauses(failing).size() >= 2);
    // Leaves while a renewal is still failing, with a longer pause due next.
    m_f->controller->leaveRoom();

    // The server counts replies from its first request on.
    QList<TestHttpServer::Reply> replies;
    // Fills the places of the requests already made, whatever their number is by now. The first
    // reply added after these is then the one the next lesson gets.
    for (int i = m_f->server.requestCount(adminPath("createSignalingToken")); i > 0; --i)
        replies << down;
    // The next lesson starts with the second tokens; its first renewal fails once and then gets
    // the third.
    m_f->server.setReplies(adminPath("createSignalingToken"),
                           replies << tokens("rtc-token-2") << down << tokens("rtc-token-3"));
    QVERIFY(m_f->joinLesson());
    const int renewalsBefore = m_f->engine->callCount("renewToken");
    const QStringList again = loggedLines([&] {
        m_f->engine->raise([](RtcEngineEventHandler &handler) { handler.onRequestToken(); });
        QTRY_COMPARE_WITH_TIMEOUT(m_f->engine->callCount("renewToken"), renewalsBefore + 1, 10000);
    });
    // The earlier lesson had got past 50 ms, so a pace handed on would show a longer pause here.
    QCOMPARE(announcedPauses(again), QList<int> {50});
}

// Services that refuse every login or join for its token, fresh ones
// included, are asked for tokens at a growing pace, not as fast as they
// refuse; the pace starts over once they take a login or a join again.
void TestAgoraController::tokensRefusedAgainAreAskedForAtAGrowingPace_data()
{
    QTest::addColumn<QString>("refused"); // "login" or "join"
    QTest::addColumn<int>("code");
    QTest::newRow("login, unknown token") << "login" << 101;
    QTest::newRow("login, expired token") << "login" << 102;
    QTest::newRow("join, unknown token") << "join" << 101;
    // The relay's refusal reaches the controller as the engine's request for a token.
    QTest::newRow("join, expired token") << "join" << 102;
}

void TestAgoraController::tokensRefusedAgainAreAskedForAtAGrowingPace()
{
    QFETCH(QString, refused);
    QFETCH(int, code);
    remakeFixture(quickTokenPace);
    QList<TestHttpServer::Reply> replies;
    // Every reply has its own number, so the token in use tells how many requests were answered.
    // Nine are needed, and twelve leave room for a fault to show as a wrong number.
    for (int n = 1; n <= 12; ++n)
        replies << tokenReply(n);
    const QString tokenPath = adminPath("createSignalingToken");
    m_f->server.setReplies(tokenPath, replies);
    RequestTimes requested(m_f->server, tokenPath);
    m_f->controller->init();
    QVERIFY(m_f->joinLesson());

    // The relay refuses the joins (or takes the tokens) the test lets it.
    auto joinRefusalsLeft = std::make_shared<std::atomic<int>>(0);
    // After code 101 the controller joins anew with the fresh token, after 102 it renews it. The
    // relay's verdict on the fresh token therefore has to hang on a different call in each case.
    const std::string refusedCall = code == 101 ? "joinChannel" : "renewToken";
    if (refused == "join") {
        // Set after the lesson was joined, so that its first join is not refused.
        m_f->engine->setAnswer(refusedCall, [joinRefusalsLeft, code](RtcEngineEventHandler &handler) {
            // The value before the subtraction counts: with 5 left the next five calls are refused
            // and the sixth is taken. The counter then runs below zero, which does no harm as it
            // is set anew for each series.
            if (joinRefusalsLeft->fetch_sub(1) > 0)
                raiseJoinRefusal(handler, code);
            else if (code == 101)
                handler.onJoinChannelSuccess("R1001", kMappedUid, 5);
            else
                handler.onRejoinChannelSuccess("R1001", kMappedUid, 5);
        });
    }
    // The services refuse the tokens the lesson holds, then those of the
    // next refusals - 1 token requests, and take the ones after.
    const auto refuseInARow = [&](int refusals) {
        if (refused == "login") {
            // Six refusals here mean that the logins with tokens 1 to 6 fail and the one with
            // token 7 is taken.
            m_f->signalling->failNextLogins(refusals, code);
            m_f->signalling->raise([](SignallingCallback *callback) { callback->onLogout(2); });
        } else {
            *joinRefusalsLeft = refusals - 1;
            // This refusal is raised by hand and is the first of the series, which is why the
            // counter was set to one less.
            m_f->engine->raise([code](RtcEngineEventHandler &handler) { raiseJoinRefusal(handler, code); });
        }
    };
    const auto lastTokenUsed = [&] {
        if (refused == "login")
            return QString::fromUtf8(m_f->signalling->loginCalls().last().token);
        const QStringList calls = m_f->callsNamed(refusedCall);
        // The engine may not have been asked to renew anything yet; an empty text then keeps the
        // waiting going.
        return calls.isEmpty() ? QString() : calls.last().section(' ', 1, 1);
    };
    const QString kind = refused == "login" ? "sig-token-%1" : "rtc-token-%1";
    const auto backWith = [&](int n) {
        // A failure in here leaves only this lambda, not the test; callers therefore look at
        // currentTestFailed() afterwards.
        QTRY_COMPARE_WITH_TIMEOUT(lastTokenUsed(), kind.arg(n), 20000);
        // What took it has reached the controller.
        m_f->engine->waitIdle();
        // The taken login or join is what resets the pace, so the test waits for it to arrive
        // before it refuses again.
        QTest::qWait(50);
    };

    const QStringList refusing = loggedLines([&] {
        refuseInARow(6);
        backWith(7);
    });
    if (QTest::currentTestFailed())
        return;
    // Six refusals but five pauses, as the first refusal is answered at once.
    QCOMPARE(announcedPauses(refusing), QList<int>({50, 100, 200, 400, 400}));
    // One request for the lesson and one for each of the six refusals.
    QCOMPARE(requested.atMs.size(), 7);
    // Each request waited its pause after the one before had been answered.
    for (int i = 0; i < 5; ++i)
        QVERIFY2(requested.atMs[i + 2] - requested.atMs[i + 1] >= announcedPauses(refusing)[i] - 1,
                 qPrintable(QStringLiteral("request %1").arg(i + 3)));
    // Longer than the longest pause of 400 ms, so a request still planned would have been made by
    // now.
    QTest::qWait(500);
    QCOMPARE(requested.atMs.size(), 7);
    QVERIFY(m_signals->startingWith("failed").isEmpty());

    // Taken again: the next refusal is answered at once, the one after it
    // after the shortest pause.
    const QStringList again = loggedLines([&] {
        // Tokens 7 and 8 are refused and token 9 is taken.
        refuseInARow(2);
        backWith(9);
    });
    if (QTest::currentTestFailed())
        return;
    // Not 400, where the first series ended.
    QCOMPARE(announcedPauses(again), QList<int> {50});
    QCOMPARE(requested.atMs.size(), 9);
}

// A token request the services never answer fails after its time limit and
// is made again, paced; a login or a join that waited for it then uses the
// tokens of the next one.
void TestAgoraController::anUnansweredTokenRequestIsAskedAgain_data()
{
    QTest::addColumn<QString>("refused"); // "login" or "join"
    // With true, the refusal comes while a renewal is already waiting for its answer, so login or
    // join has to wait for a request that was started for something else.
    QTest::addColumn<bool>("duringARenewal"); // the unanswered request renews the engine's token
    QTest::newRow("login") << "login" << false;
    QTest::newRow("join") << "join" << false;
    QTest::newRow("login refused during a renewal") << "login" << true;
    QTest::newRow("join refused during a renewal") << "join" << true;
}

void TestAgoraController::anUnansweredTokenRequestIsAskedAgain()
{
    QFETCH(QString, refused);
    QFETCH(bool, duringARenewal);
    // The test's server answers on this thread: an answered request must
    // not run out of time while a loaded machine holds the thread up.
    constexpr int kTimeLimitMs = 1000;
    remakeFixture([](AgoraController::Collaborators &collaborators) {
        quickTokenPace(collaborators);
        collaborators.requestTimeoutMs = kTimeLimitMs;
    });
    const QString tokenPath = adminPath("createSignalingToken");
    // The second request gets no answer, so the third one brings the tokens numbered 2: request
    // and token numbers are one apart from here on.
    m_f->server.setReplies(tokenPath, {tokenReply(1), TestHttpServer::Reply::noAnswer(), tokenReply(2)});
    RequestTimes requested(m_f->server, tokenPath);
    m_f->controller->init();
    QVERIFY(m_f->joinLesson());

    const qint64 askedAtMs = requested.nowMs(); // before the unanswered request left
    const QStringList lines = loggedLines([&] {
        if (duringARenewal) {
            m_f->engine->raise(
                [](RtcEngineEventHandler &handler) { handler.onTokenPrivilegeWillExpire("rtc-token-1"); });
            // The renewal has to be on its way before the refusal is raised; otherwise the refusal
            // would start the request itself and the row would repeat the one without a renewal.
            QTRY_COMPARE(requested.atMs.size(), 2);
        }
        if (refused == "login") {
            // Only the next login is refused. The one after it, with the tokens of the third
            // request, is taken.
            m_f->signalling->failNextLogins(1, 101);
            m_f->signalling->raise([](SignallingCallback *callback) { callback->onLogout(2); });
            QTRY_COMPARE_WITH_TIMEOUT(m_f->signalling->loginCalls().last().token, QByteArray("sig-token-2"), 20000);
        } else {
            m_f->engine->raise([](RtcEngineEventHandler &handler) { raiseJoinRefusal(handler, 101); });
            QTRY_COMPARE_WITH_TIMEOUT(m_f->callsNamed("joinChannel").last(),
                                      QStringLiteral("joinChannel rtc-token-2 R1001  900001"), 20000);
        }
    });
    if (QTest::currentTestFailed())
        return;
    // Lesson, unanswered request, answered request. A refusal during a renewal waits for the
    // running request and adds none of its own.
    QCOMPARE(requested.atMs.size(), 3);
    // Asked again after its time limit and the shortest pause.
    QVERIFY2(requested.atMs[2] - askedAtMs >= kTimeLimitMs + 50 - 1,
             qPrintable(QString::number(requested.atMs[2] - askedAtMs)));
    // One failure is logged even when both a renewal and a login were waiting for the request.
    QCOMPARE(lines.filter("getting tokens failed: errcode 19").size(), 1);
    QCOMPARE(announcedPauses(lines), QList<int> {50});
    QVERIFY(m_signals->startingWith("failed").isEmpty());
}

// A lesson left while one of its requests to the admin platform runs: its
// answer, or its failure, never reaches what comes after. Each way out drops
// what it leaves behind: leaving the lesson its mapping and renewal, a
// logout the tokens of a login refused for its token (which outlive the
// lesson), and a new entry whatever still runs.
void TestAgoraController::requestsOfALeftLessonNeverAnswerTheNext_data()
{
    QTest::addColumn<QString>("request");
    // Both kinds ask the same path, so the rows differ in what starts the request, not in where it
    // goes.
    QTest::addColumn<bool>("forALogin"); // the tokens of a login refused for its token, not a renewal
    QTest::addColumn<TestHttpServer::Reply>("lateAnswer");
    QTest::addColumn<QStringList>("steps"); // what the person does while the request runs
    const QString tokens = "createSignalingToken", mapping = "getAgoraMapping";
    const TestHttpServer::Reply down = TestHttpServer::Reply::text(500, "down");
    // A uid of its own, unlike the one the next lesson is given, so that a late answer put to use
    // would show in the join.
    const TestHttpServer::Reply uid = serviceReply(QJsonObject {{"agoraId", 777}});
    // The usual way from one lesson to the next; shorter lists leave out steps to show that each
    // way out does its part alone.
    const QStringList all {"leaveRoom", "logout", "startAll"};
    QTest::newRow("renewal answered, next lesson") << tokens << false << tokenReply(2) << all;
    QTest::newRow("renewal failing, next lesson") << tokens << false << down << all;
    QTest::newRow("mapping answered, next lesson") << mapping << false << uid << all;
    QTest::newRow("renewal answered, lesson left") << tokens << false << tokenReply(2) << QStringList {"leaveRoom"};
    QTest::newRow("mapping answered, lesson left") << mapping << false << uid << QStringList {"leaveRoom"};
    QTest::newRow("login's tokens answered, logged out")
        << tokens << true << tokenReply(2) << QStringList {"leaveRoom", "logout"};
    QTest::newRow("login's tokens answered, next lesson without a logout")
        << tokens << true << tokenReply(2) << QStringList {"leaveRoom", "startAll"};
    // No leaving at all: the new entry itself has to drop the mapping request that is still
    // running.
    QTest::newRow("mapping answered, entered again") << mapping << false << uid << QStringList {"startAll"};
}

void TestAgoraController::requestsOfALeftLessonNeverAnswerTheNext()
{
    QFETCH(QString, request);
    QFETCH(bool, forALogin);
    QFETCH(TestHttpServer::Reply, lateAnswer);
    QFETCH(QStringList, steps);
    const QString path = adminPath(request);
    const QString tokenPath = adminPath("createSignalingToken");
    m_f->controller->init();
    if (request == "getAgoraMapping") {
        m_f->server.setReplies(path, {lateAnswer, serviceReply(QJsonObject {{"agoraId", qint64(kMappedUid)}})});
        m_f->server.setReply(tokenPath, tokenReply(3));
        // The first reply is kept back, so the mapping request is still open while the steps are
        // carried out.
        m_f->server.holdReplyUntilNextRequest(path, 1);
        m_f->controller->startAll();
    } else {
        m_f->server.setReplies(path, {tokenReply(1), lateAnswer, tokenReply(3)});
        // The first reply belongs to the lesson and goes out normally; the second, for the renewal
        // or the refused login, is the one kept back.
        m_f->server.holdReplyUntilNextRequest(path, 2);
        QVERIFY(m_f->joinLesson());
        if (forALogin) {
            m_f->signalling->failNextLogins(1, 101);
            m_f->signalling->raise([](SignallingCallback *callback) { callback->onLogout(2); });
        } else {
            m_f->engine->raise(
                [](RtcEngineEventHandler &handler) { handler.onTokenPrivilegeWillExpire("rtc-token-1"); });
        }
    }
    // The server has read the request now. Steps taken earlier could stop it before it was ever
    // sent, and no late answer would exist.
    QTRY_VERIFY(m_f->server.requestCount(path) == (request == "getAgoraMapping" ? 1 : 2));
    // The counts are taken before the steps, so that everything compared at the end was caused by
    // them or by the late answer.
    const int loginsBefore = m_f->signalling->loginCalls().size();
    const int joinsBefore = m_f->engine->callCount("joinChannel");
    const int renewalsBefore = m_f->engine->callCount("renewToken");
    const int tokenRequestsBefore = m_f->server.requestCount(tokenPath);

    // The late answer goes out just before the next request to its path:
    // the next lesson's own, or else one the test makes.
    for (const QString &step : steps) {
        if (step == "leaveRoom")
            m_f->controller->leaveRoom();
        else if (step == "logout")
            m_f->controller->logout();
        else
            QVERIFY(m_f->joinLesson());
    }
    const bool nextLesson = steps.last() == "startAll";
    // No lesson follows, so nobody asks for this path again. The test sends a request of its own
    // to set the held reply free.
    if (!nextLesson) {
        QNetworkAccessManager network;
        QNetworkReply *after = network.post(QNetworkRequest(m_f->server.url(path)), QByteArray("{}"));
        QTRY_VERIFY(after->isFinished());
        // The reply is deleted before the manager it came from goes out of scope.
        delete after;
    }
    // Leaves the late answer time to do what it must not.
    QTest::qWait(300);

    QCOMPARE(m_signals->startingWith("failed"), QStringList());
    QStringList logins;
    for (const FakeSignallingService::LoginCall &login : m_f->signalling->loginCalls().mid(loginsBefore))
        logins << QString::fromUtf8(login.token);
    // The next lesson logs in once, with the third tokens; the number 2 here would mean that the
    // late answer was taken.
    QCOMPARE(logins, nextLesson ? QStringList("sig-token-3") : QStringList());
    // The uid is 900001 and not the 777 of the late mapping.
    QCOMPARE(m_f->callsNamed("joinChannel").mid(joinsBefore),
             nextLesson ? QStringList("joinChannel rtc-token-3 R1001  900001") : QStringList());
    // The late tokens must not be handed to the engine, which may already be in the next lesson.
    QCOMPARE(m_f->engine->callCount("renewToken"), renewalsBefore);
    // The next lesson asks for tokens once; a left one for none.
    QCOMPARE(m_f->server.requestCount(tokenPath) - tokenRequestsBefore,
             (nextLesson ? 1 : 0) + (!nextLesson && request == "createSignalingToken" ? 1 : 0));
}

void TestAgoraController::refusedEngineJoinFailsWithTheTokenRedacted()
{
    m_f->controller->init();
    // The engine refuses in the return value of the call itself, before any event. This is a
    // different path from a refusal that the relay reports later.
    m_f->engine->setResult("joinChannel", RtcErrRefused);
    const QStringList lines = loggedLines([&] {
        m_f->controller->startAll();
        QTRY_VERIFY(!m_signals->startingWith("failed").isEmpty());
    });
    // A refused call fails the lesson with the engine's own code, -5.
    QCOMPARE(m_signals->startingWith("failed"), QStringList("failed agora joinChannel err, -5"));
    const QStringList refusal = lines.filter("rtc joinChannel failed");
    QCOMPARE(refusal.size(), 1);
    // Checked before the exact pattern, so that a failure names the worse mistake first.
    QVERIFY2(!refusal.first().contains("rtc-token-1"), qPrintable(refusal.first()));
    // The log shows the length and eight hex digits of a hash: "rtc-token-1" has 11 characters.
    // Two lines can still be compared without the token being readable.
    QVERIFY2(refusal.first().contains(QRegularExpression(
                 R"(token: <11 chars, sha256 [0-9a-f]{8}>, channelId: R1001, info: , uuid: 900001, errCode: -5)")),
             qPrintable(refusal.first()));
    // The token must not stand in any other line of the join either.
    QVERIFY(!lines.join('\n').contains("rtc-token-1"));
}

void TestAgoraController::kickLeavesAndEndsTheSession()
{
    m_f->controller->init();
    QVERIFY(m_f->joinLesson());
    QWidget local;
    // Gives the controller a local view, so that there is something to clear away when the session
    // ends.
    m_f->controller->setVideoWidgets(&local, nullptr);
    // The same account logs in elsewhere.
    auto elsewhere = std::make_unique<CommandAdapterAgora>(m_f->bus.createService(), ControllerFixture::options());
    // Both adapters are on the same bus, so this login throws the first one out.
    elsewhere->login("S20001", "sig-token-1");
    // The checks after this one do not wait: the channel has been left and the view is gone by the
    // time the signal is recorded.
    QTRY_COMPARE(m_signals->count("sessionOff"), 1);
    QCOMPARE(m_f->engine->callCount("leaveChannel"), 1);
    QVERIFY(!m_f->controller->isStarted());
    QVERIFY(!m_f->controller->localView());
    QVERIFY(m_f->signalling->calls().contains("channelLeave R1001"));
}

void TestAgoraController::leavingTwiceRepeatsOnlyTheCalls()
{
    m_f->controller->init();
    QWidget local;
    QWidget remote;
    m_f->controller->setVideoWidgets(&local, &remote);
    m_f->controller->slotShowRemote();
    // Guarded pointers turn null when the widget is deleted, which lets the test watch views it
    // does not own.
    QPointer<VideoPlayWidget> localView = m_f->controller->localView();
    QPointer<VideoPlayWidget> remoteView = m_f->controller->remoteView();
    QVERIFY(localView && remoteView);
    // From here on only the calls of leaving are counted.
    m_f->engine->clearCalls();
    m_f->controller->leaveRoom();
    // The view outlives the call and already shows that the room was left. It goes later, from the
    // event loop, hence the waiting in the next line.
    QCOMPARE(localView->videoState(), int(VideoPlayWidget::RoomLeft));
    QTRY_VERIFY(localView.isNull() && remoteView.isNull());
    const std::vector<std::string> once = m_f->engine->callNames();
    QCOMPARE(once, (std::vector<std::string> {"disableVideo", "leaveChannel", "stopPreview"}));
    m_f->controller->leaveRoom();
    std::vector<std::string> twice = m_f->engine->callNames();
    // Three calls each time. The second half has to equal the first, so leaving again repeats the
    // engine's calls in the same order and skips none.
    QCOMPARE(twice.size(), 6u);
    QCOMPARE(std::vector<std::string>(twice.begin() + 3, twice.end()), once);
    QVERIFY(!m_f->controller->localView() && !m_f->controller->remoteView());
    // The deleted views must be gone from the host widget too, which itself lives on.
    QCOMPARE(local.findChildren<VideoPlayWidget *>().size(), 0);
}

void TestAgoraController::peerArrivingIsAskedItsNameAndToldTheMirror()
{
    m_f->controller->init();
    QVERIFY(m_f->joinLesson());
    // The peer is there to record the commands; the engine's user joining is raised separately
    // below.
    QVERIFY(m_f->addPeer());
    QWidget remote;
    m_f->controller->setVideoWidgets(nullptr, &remote);
    // Switched on before the peer's arrival in the engine, so the peer has to be told again when
    // it comes.
    m_f->controller->setMirror(true);
    m_f->engine->raise([](RtcEngineEventHandler &handler) { handler.onUserJoined(kPeerUid, 3); });
    QTRY_VERIFY(m_f->controller->remoteView());
    QCOMPARE(m_f->controller->remoteUid(), kPeerUid);
    QCOMPARE(m_f->controller->remoteUidText(), QString::number(kPeerUid));
    QCOMPARE(m_f->callsNamed("setupRemoteVideo"), QStringList("setupRemoteVideo null 1 900002"));
    // Command (96, 1) asks for the name. The mirror command (80, 0) appears on both sides of it,
    // and the last one is what a peer arriving late relies on.
    QTRY_COMPARE(m_f->peerLog->commands, QStringList({"80,0:", "96,1:", "80,0:"}));
    // The peer has joined, but no frame of it has come yet.
    QCOMPARE(m_f->controller->remoteView()->videoState(), int(VideoPlayWidget::NoVideo));
    QCOMPARE(m_signals->count("raiseLock"), 1);
    QVERIFY(m_signals->count("showRemote") >= 1);
}

void TestAgoraController::uidsFromTheCutoffChangeNothing_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<quint32>("uid");
    QTest::addColumn<bool>("changes");
    QTest::addColumn<QString>("logged"); // "" : nothing
    // Each kind of event gets three rows: the cutoff itself, the largest uid there is, and the
    // last uid below the cutoff. The first two must be ignored, so the cutoff belongs to the
    // ignored range.
    for (const char *event : {"joined", "offline", "frame"}) {
        const QString name = QString::fromLatin1(event);
        // Stays empty for frames, which are ignored without a line.
        QString line;
        if (name == "joined")
            line = "onUserJoined:%1";
        else if (name == "offline")
            line = "onUserOffline:%1";
        QTest::newRow(qPrintable(name + " at the cutoff"))
            << name << AgoraController::kUidCutoff << false << line.arg(AgoraController::kUidCutoff);
        QTest::newRow(qPrintable(name + " at the top"))
            << name << quint32(0xFFFFFFFF) << false << line.arg(quint32(0xFFFFFFFF));
        QTest::newRow(qPrintable(name + " just below")) << name << AgoraController::kUidCutoff - 1 << true << QString();
    }
}

void TestAgoraController::uidsFromTheCutoffChangeNothing()
{
    QFETCH(QString, event);
    QFETCH(quint32, uid);
    QFETCH(bool, changes);
    QFETCH(QString, logged);
    m_f->controller->init();
    m_f->controller->startPreview();
    QWidget remote;
    m_f->controller->setVideoWidgets(nullptr, &remote);
    // The count of setupRemoteVideo read below starts here.
    m_f->engine->clearCalls();
    const QStringList lines = loggedLines([&] {
        if (event == "joined")
            m_f->engine->raise([uid](RtcEngineEventHandler &handler) { handler.onUserJoined(uid, 1); });
        else if (event == "offline")
            m_f->engine->raise([uid](RtcEngineEventHandler &handler) { handler.onUserOffline(uid, 0); });
        else
            m_f->engine->raiseRenderedFrame(uid, FakeRtcFrame {64, 48});
        // The events have left the engine after this; the short wait lets what they queued arrive
        // before the log and the signals are read.
        m_f->engine->waitIdle();
        QTest::qWait(50);
    });
    // Any one of the three counts as a change: a signal, a remembered uid, or a view set up in the
    // engine. For an ignored uid all of them have to be missing.
    const bool changed = !m_signals->texts.isEmpty() || m_f->controller->remoteUid() != 0
        || m_f->engine->callCount("setupRemoteVideo") > 0;
    QCOMPARE(changed, changes);
    if (!changes) {
        // Other parts of the program may log in the meantime, so only the controller's lines are
        // counted.
        const QStringList own = lines.filter("AgoraController");
        QCOMPARE(own.size(), logged.isEmpty() ? 0 : 1);
        if (!logged.isEmpty())
            QVERIFY2(own.first().endsWith("#" + logged), qPrintable(own.first()));
    }
}

void TestAgoraController::networkReports_data()
{
    QTest::addColumn<quint32>("uid");
    QTest::addColumn<int>("tx");
    QTest::addColumn<int>("rx");
    QTest::addColumn<QStringList>("emitted");
    QTest::addColumn<bool>("logged");
    // Own reports come under uid 0 or the mapped uid. Of the two directions the higher number is
    // passed on: 1 and 2 give "quality 2", 3 and 1 give "quality 3".
    QTest::newRow("own, good") << 0u << 1 << 2 << QStringList("quality 2") << false;
    QTest::newRow("own uid, poor") << kMappedUid << 3 << 1 << QStringList("quality 3") << true;
    // A 0 in one direction does not hide the other, so 1 is passed on, but the report is logged.
    QTest::newRow("own, unknown") << 0u << 0 << 1 << QStringList("quality 1") << true;
    // The peer's quality never becomes a signal; at most it gets a line in the log, as the next
    // row shows.
    QTest::newRow("the peer's") << kPeerUid << 1 << 1 << QStringList() << false;
    QTest::newRow("the peer's, bad") << kPeerUid << 5 << 1 << QStringList() << true;
}

void TestAgoraController::networkReports()
{
    QFETCH(quint32, uid);
    QFETCH(int, tx);
    QFETCH(int, rx);
    QFETCH(QStringList, emitted);
    QFETCH(bool, logged);
    m_f->controller->init();
    QVERIFY(m_f->joinLesson());
    // Joining has left texts of its own, and the whole list is compared below.
    m_signals->texts.clear();
    const QStringList lines = loggedLines([&] {
        m_f->engine->raise([=](RtcEngineEventHandler &handler) { handler.onNetworkQuality(uid, tx, rx); });
        m_f->engine->waitIdle();
        QTest::qWait(50);
    });
    QCOMPARE(m_signals->texts, emitted);
    QCOMPARE(lines.filter("network quality:").size(), logged ? 1 : 0);

    // Statistics, volume and the last mile reach the classroom as they are.
    m_signals->texts.clear();
    // All three events are raised in one go, so they have to come out in this order as well.
    m_f->engine->raise([](RtcEngineEventHandler &handler) {
        RtcStats stats;
        stats.txKBitRate = 500;
        stats.rxKBitRate = 700;
        stats.txPacketLossRate = 3;
        // The two loss rates differ on purpose: the signal has room for one, and the 9 in the
        // expected text shows which of them it is.
        stats.rxPacketLossRate = 9;
        stats.lastmileDelay = 42;
        handler.onRtcStats(stats);
        // The entry has uid 0, like the own reports above.
        const RtcAudioVolumeInfo own {0, 80};
        handler.onAudioVolumeIndication(&own, 1, 80);
        handler.onLastmileQuality(4);
    });
    QTRY_COMPARE(m_signals->texts, QStringList({"state 500 700 9 42", "volume 80", "quality 4"}));
}

void TestAgoraController::nameExchange_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<int>("gender");
    QTest::newRow("name and gender") << QStringList("Ann,1") << "Ann" << 1;
    // Each text is applied on top of the one before. The second has no gender, so the 1 from
    // "Ann,1" remains.
    QTest::newRow("no comma keeps the gender") << QStringList({"Ann,1", "Bea"}) << "Bea" << 1;
    // An unreadable gender is treated like a missing one, while the name is still taken.
    QTest::newRow("gender not a number kept") << QStringList({"Ann,1", "Bea,x"}) << "Bea" << 1;
    // An empty text is a valid one: it leaves an empty name and the gender at 0.
    QTest::newRow("empty") << QStringList("") << "" << 0;
}

void TestAgoraController::nameExchange()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, nick);
    QFETCH(int, gender);
    m_f->controller->init();
    QWidget remote;
    m_f->controller->setVideoWidgets(nullptr, &remote);
    // Creates the remote view first, so that the names arrive while one is shown.
    m_f->controller->slotShowRemote();
    for (const QString &text : texts)
        QVERIFY(m_f->subject->dispatch(96, 0, text));
    QCOMPARE(m_f->controller->remoteNickName(), nick);
    QCOMPARE(m_f->controller->remoteGender(), gender);

    // Asked for ours, we send it to the peer.
    QVERIFY(m_f->joinLesson());
    QVERIFY(m_f->addPeer());
    QVERIFY(m_f->subject->dispatch(96, 1, QString()));
    // The answer goes out as command (96, 0), the same one that brought the peer's name above,
    // with name and gender joined by a comma.
    QTRY_VERIFY(m_f->peerLog->commands.contains("96,0:Stu,1"));
}

void TestAgoraController::signallingEventsBecomeSignals()
{
    m_f->controller->init();
    QVERIFY(m_f->joinLesson());
    QVERIFY(m_f->addPeer());
    // The signalling channel alone has to announce the peer; the engine has not reported anyone
    // yet.
    QTRY_COMPARE(m_signals->count("userIn"), 1);
    m_f->engine->raise([](RtcEngineEventHandler &handler) { handler.onUserJoined(kPeerUid, 1); });
    m_f->engine->raise([](RtcEngineEventHandler &handler) { handler.onUserOffline(kPeerUid, 0); });
    QTRY_COMPARE(m_signals->count("userOut"), 1);
    // With the peer gone from the engine its uid is back at 0, which stands for nobody.
    QCOMPARE(m_f->controller->remoteUid(), 0u);
    // Each channel tells of the peer's coming and going; the signalling
    // channel's leave too, which nothing else follows.
    m_f->peer->leaveChannel();
    // In order: arrival on the signalling channel, arrival in the engine, departure from the
    // engine, departure from the channel.
    QTRY_COMPARE(m_signals->startingWith("peer"), QStringList({"peerHere", "peerHere", "peerAway", "peerAway"}));
    m_f->signalling->raise([](SignallingCallback *callback) { callback->onReconnecting(1); });
    m_f->signalling->raise([](SignallingCallback *callback) { callback->onReconnected(3); });
    // The two signals may arrive in separate rounds of the event loop, so both are waited for
    // before their order is compared.
    QTRY_VERIFY(m_signals->count("disconnected") == 1 && m_signals->count("reconnected") == 1);
    QVERIFY(m_signals->texts.indexOf("disconnected") < m_signals->texts.indexOf("reconnected"));
}

void TestAgoraController::speedTest()
{
    m_f->controller->init();
    // No lesson is needed for this: init() alone has to be enough to run the test, and stopping
    // must end it in the engine.
    m_f->controller->startSpeedTest(true);
    QVERIFY(m_f->engine->isLastmileTesting());
    m_f->controller->stopSpeedTest();
    QVERIFY(!m_f->engine->isLastmileTesting());
}

// The tests create widgets, so the main function made here has to set up a full QApplication. The
// include after it brings in the meta-object code, which a class with Q_OBJECT in a source file
// needs.
QTEST_MAIN(TestAgoraController)
#include "tst_agoracontroller.moc"
