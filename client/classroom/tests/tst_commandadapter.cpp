/*
 * Runs command adapters against fake signalling services joined by a bus, and checks how commands
 * are batched, cut, resent and filtered and how logins and channel joins recover. A fresh teacher
 * and student are built for each test; typically the teacher's adapter sends, the fake's list
 * shows what went out and the student's log shows what arrived. Faults are set in the fake before
 * the call they should hit, while service events are raised by hand as callbacks. Results come
 * through the event loop, so they are awaited with QTRY macros, and a plain wait comes before
 * checks that nothing more happens.
 */
#include "commandadapteragora.h"
#include "commandsender.h"
#include "commandwire.h"
#include "session/sessioninfo.h"
#include "signallingpeers.h"

#include <QtTest>

namespace {

const QString kTeacher = QStringLiteral("teacher01");
const QString kStudent = QStringLiteral("student01");
// With the longest pause below, the pauses run 40, 80, 160, 160 ms and so on. The longest case
// here, seven resends, takes 920 ms, well within the five seconds a QTRY macro waits by default.
constexpr int kFirstResendPauseMs = 40;
constexpr int kLongestResendPauseMs = 160;

// Resends paced short enough for a test to see several of them.
CommandAdapterOptions quickResends()
{
    CommandAdapterOptions options;
    options.resendFirstPauseMs = kFirstResendPauseMs;
    options.resendLongestPauseMs = kLongestResendPauseMs;
    return options;
}

// Makes a payload so that the whole command text, not just the payload, has batchLength
// characters. The head "16,7|-^-|" takes nine, so 6000 gives 5991 times "x". batchLength must not
// be below the head's length.
QString payloadFor(int batchLength)
{
    return QString(batchLength - CommandWire::commandText(16, 7, QString()).size(), QLatin1Char('x'));
}

// Lists the messages in sending order. A resend is an entry of its own, so the same text can
// appear more than once.
QStringList sentTexts(const FakeSignallingService *fake)
{
    QStringList texts;
    for (const auto &sent : fake->sentMessages())
        texts << QString::fromUtf8(sent.message);
    return texts;
}

} // namespace

// The slots run in the order declared, each between init() and cleanup(), and a slot with a _data
// partner runs once per row.
class TestCommandAdapter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandsOfOnePeriodGoAsOneMessage();
    void commandsWaitForTheJoin();
    void pendingListKeepsTheNewest();
    void classOverGoesAheadOfPending();
    void longBatchesAreCut_data();
    void longBatchesAreCut();
    void chunksSurviveTheWire_data();
    void chunksSurviveTheWire();
    void sendErrorsResendFourTimesAtMost_data();
    void sendErrorsResendFourTimesAtMost();
    void resendsArePacedAndWaitForTheLink_data();
    void resendsArePacedAndWaitForTheLink();
    void newerCommandsWaitBehindAResendForTheLink();
    void linkBackSendsWhatWaitedAtOnce();
    void recordingRoomSendsNothingThroughTheSender();
    void ownEchoAndGuestsAreDropped();
    void invalidCommandIsLogged();

    void kickedByASecondLogin();
    void logoutCallbackAfterLogoutStartsNoLogin();
    void logoutCallbackWhileWantedLogsInAgain();
    void failedLoginsAreRetriedWithTheSameAccount_data();
    void failedLoginsAreRetriedWithTheSameAccount();
    void loginRefusedForItsTokenWaitsForAFreshOne_data();
    void loginRefusedForItsTokenWaitsForAFreshOne();
    void joinFailureIsReported();
    void joinAfterReconnectingReportsTheReconnection();
    void leaveBeforeAnyJoinCallsNothing();
    void logoutClearsSentListAndIds();
    void kickReloginReconnectRejoin();

private:
    Peer &teacher() { return *m_teacher; }
    Peer &student() { return *m_student; }
    bool joinBoth();

    // Owns the peers; the two pointers below only refer to them. Tests add further peers and go on
    // using teacher() and student(), so adding one must leave the existing peers at their
    // addresses.
    std::unique_ptr<SignallingPeers> m_peers;
    Peer *m_teacher = nullptr;
    Peer *m_student = nullptr;
};

void TestCommandAdapter::initTestCase()
{
    startTestLog();
}

// New adapters and fakes for each test and row, so batch counters, message ids and recorded calls
// start afresh. The checks for exact counter values rely on this.
void TestCommandAdapter::init()
{
    m_peers = std::make_unique<SignallingPeers>();
    m_teacher = &m_peers->add(kTeacher, quickResends());
    m_student = &m_peers->add(kStudent, quickResends());
}

// Leaves m_teacher and m_student dangling until the next init() sets them again.
void TestCommandAdapter::cleanup()
{
    m_peers.reset();
}

// The teacher joins first and so is present to be told of the student's join, but not the other
// way round; ownEchoAndGuestsAreDropped depends on this order. If the teacher fails, the student
// is not tried.
bool TestCommandAdapter::joinBoth()
{
    return SignallingPeers::join(teacher()) && SignallingPeers::join(student());
}

// Both commands are queued in one turn of the event loop, before the sending tick can run, so they
// leave together with "|+^+|" between them.
void TestCommandAdapter::commandsOfOnePeriodGoAsOneMessage()
{
    QVERIFY(joinBoth());
    teacher().adapter->sendCommand(16, 1, "a");
    teacher().adapter->sendCommand(16, 2, "b");
    QTRY_COMPARE(student().log->commands, QStringList({"16,1:a", "16,2:b"}));
    QCOMPARE(sentTexts(teacher().fake), QStringList {"16,1|-^-|a|+^+|16,2|-^-|b"});
    QCOMPARE(teacher().log->commands, QStringList()); // its own echo came back and was dropped
}

// A command given before the login is kept through login and waiting, and goes out only once the
// channel is joined. The student joins first so that it is there to receive it.
void TestCommandAdapter::commandsWaitForTheJoin()
{
    QVERIFY(SignallingPeers::join(student()));
    teacher().adapter->sendCommand(32, 24, "page");
    teacher().adapter->login(kTeacher, "t");
    QTRY_VERIFY(teacher().log->events.contains("loginSuccess"));
    QTest::qWait(100); // several ticks' worth, yet no channel
    QCOMPARE(teacher().adapter->pendingCount(), 1);
    QVERIFY(sentTexts(teacher().fake).isEmpty());

    teacher().adapter->joinChannel(SignallingPeers::kChannel);
    QTRY_COMPARE(student().log->commands, QStringList {"32,24:page"});
    QCOMPARE(teacher().adapter->pendingCount(), 0);
}

// When the pending list is full the oldest command makes room: with a limit of 3, commands 1 and 2
// of five are dropped and 3, 4 and 5 arrive in order.
void TestCommandAdapter::pendingListKeepsTheNewest()
{
    CommandAdapterOptions options;
    options.pendingLimit = 3;
    // Not joined until further down, so the five commands pile up instead of being sent.
    Peer &small = m_peers->add("teacher02", options);
    QVERIFY(SignallingPeers::join(student()));
    for (int i = 1; i <= 5; ++i)
        small.adapter->sendCommand(16, 9, QString::number(i));
    QCOMPARE(small.adapter->pendingCount(), 3);
    QVERIFY(SignallingPeers::join(small));
    QTRY_COMPARE(student().log->commands, QStringList({"16,9:3", "16,9:4", "16,9:5"}));
    QTRY_VERIFY(testLogText().contains("[warning]") && testLogText().contains("3 commands wait for the channel"));
}

void TestCommandAdapter::classOverGoesAheadOfPending()
{
    QVERIFY(joinBoth());
    // All within one turn of the event loop: no tick can come between them.
    teacher().adapter->sendCommand(16, 1, "stroke1");
    teacher().adapter->sendCommand(16, 1, "stroke2");
    teacher().adapter->sendCommand(48, 17, QString());
    QTRY_COMPARE(student().log->commands, QStringList({"48,17:", "16,1:stroke1", "16,1:stroke2"}));
    // The class-over command also travels alone: the first message holds nothing else, although
    // two strokes were waiting before it.
    QCOMPARE(sentTexts(teacher().fake).first(), QString("48,17|-^-|"));
}

// The two sides of the limit: a batch of 6000 characters still fits into one message, one more
// character makes it two.
void TestCommandAdapter::longBatchesAreCut_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("messages");
    QTest::newRow("6000") << 6000 << 1;
    QTest::newRow("6001") << 6001 << 2;
}

void TestCommandAdapter::longBatchesAreCut()
{
    QFETCH(int, length);
    QFETCH(int, messages);
    QVERIFY(joinBoth());
    const QString payload = payloadFor(length);
    teacher().adapter->sendCommand(16, 7, payload);
    // The student gets a single command with the full payload, whether it came whole or in two
    // pieces.
    QTRY_COMPARE(student().log->commands, QStringList {"16,7:" + payload});

    const auto sent = teacher().fake->sentMessages();
    QCOMPARE(sent.size(), messages);
    // A set, so two pieces with the same message id would make it smaller than the number of
    // messages.
    QSet<QByteArray> ids;
    for (int i = 0; i < messages; ++i) {
        ids << sent[i].messageId;
        QCOMPARE(sent[i].channel, QByteArray(SignallingPeers::kChannel));
        if (messages > 1) {
            // Counter 1: the first batch this adapter sent.
            QVERIFY(sent[i].message.startsWith(QStringLiteral("2,1,1,%1,2|~^~|").arg(i).toUtf8()));
        }
    }
    QCOMPARE(ids.size(), messages);
    // The counter goes by batches, not messages: it is 1 even when the batch left in two pieces.
    QCOMPARE(teacher().adapter->batchCounter(), 1u);
}

void TestCommandAdapter::chunksSurviveTheWire_data()
{
    QTest::addColumn<QString>("fate");
    QTest::newRow("in order") << "";
    QTest::newRow("reversed") << "reverse";
    QTest::newRow("each twice") << "duplicate";
    QTest::newRow("first overtaken") << "delay";
}

// Pieces may arrive out of order, twice or late, and the receiver must still put them together to
// exactly one command.
void TestCommandAdapter::chunksSurviveTheWire()
{
    QFETCH(QString, fate);
    QVERIFY(joinBoth());
    // Ten characters short of four full pieces, so the fourth is nearly full and the count stays
    // at four.
    const QString payload = payloadFor(4 * CommandWire::kChunkChars - 10); // four pieces
    FakeSignallingService *fake = teacher().fake;
    // Has to be set before the command is sent, as it applies to the fake's next sends. An empty
    // fate leaves them alone.
    if (fate == "reverse")
        fake->reverseNextSends(4);
    else if (fate == "duplicate")
        fake->duplicateNextSends(4);
    else if (fate == "delay")
        fake->delayNextSends(1, 200);
    teacher().adapter->sendCommand(16, 7, payload);
    QTRY_COMPARE(student().log->commands.size(), 1);
    // Longer than the 200 ms by which the first piece is held back in the "delay" row.
    QTest::qWait(300); // a duplicate or a late piece would show now
    QCOMPARE(student().log->commands, QStringList {"16,7:" + payload});
}

void TestCommandAdapter::sendErrorsResendFourTimesAtMost_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<bool>("answerInline");
    QTest::addColumn<int>("sends");
    QTest::addColumn<bool>("delivered");
    // One send plus at most four resends: with n failures there are n + 1 sends up to n = 4, and
    // the message arrives. From five failures on it stays at five sends and the message is given
    // up.
    QTest::newRow("one failure") << 1 << false << 2 << true;
    QTest::newRow("four failures, the last resend arrives") << 4 << false << 5 << true;
    QTest::newRow("five failures, lost") << 5 << false << 5 << false;
    // Here the error is reported while the send call is still running, so the adapter must be
    // ready for the result before that call returns. The limit stays the same.
    QTest::newRow("ten failures, answered inside the send") << 10 << true << 5 << false;
    QTest::newRow("two failures, answered inside the send") << 2 << true << 3 << true;
}

// Sends one command into a set number of failures, then checks the number of sends, the emptied
// list and what the student received.
void TestCommandAdapter::sendErrorsResendFourTimesAtMost()
{
    QFETCH(int, failures);
    QFETCH(bool, answerInline);
    QFETCH(int, sends);
    QFETCH(bool, delivered);
    QVERIFY(joinBoth());
    teacher().fake->setAnswerSendsInline(answerInline);
    teacher().fake->failNextSends(failures, 7);
    teacher().adapter->sendCommand(16, 1, "p");
    QTRY_COMPARE(teacher().fake->sentMessages().size(), sends);
    QVERIFY(m_peers->bus().waitIdle());
    QTest::qWait(2 * kLongestResendPauseMs); // a fifth resend would show now
    // The entry leaves the list in both outcomes, when the message was delivered and when it was
    // given up.
    QCOMPARE(teacher().adapter->sentCount(), 0);

    const auto sent = teacher().fake->sentMessages();
    QCOMPARE(sent.size(), sends);
    for (const auto &message : sent) {
        // A resend keeps its message id and its bytes, so it is the same message again and not a
        // new one.
        QCOMPARE(message.messageId, sent.first().messageId);
        QCOMPARE(message.message, QByteArray("16,1|-^-|p"));
    }
    // One command even after several sends: failed attempts do not reach the student.
    QCOMPARE(student().log->commands, delivered ? QStringList {"16,1:p"} : QStringList());
    QTRY_VERIFY(testLogText().contains(QStringLiteral("Agora message send error, messageId: %1, ecode: 7")
                                           .arg(QString::fromUtf8(sent.first().messageId))));
}

void TestCommandAdapter::resendsArePacedAndWaitForTheLink_data()
{
    QTest::addColumn<int>("ecode");
    QTest::addColumn<int>("sends");
    QTest::addColumn<bool>("delivered");
    // The link's troubles never use up the resends: the message waits for it.
    QTest::newRow("link down") << int(SignallingService::ErrorLinkDown) << 8 << true;
    QTest::newRow("queue full") << int(SignallingService::ErrorQueueFull) << 8 << true;
    QTest::newRow("not logged in") << int(SignallingService::ErrorNotLoggedIn) << 8 << true;
    QTest::newRow("not joined") << int(SignallingService::ErrorNotJoined) << 8 << true;
    // The counterpart: an error that is not about the link counts, so the message is given up
    // after five sends although the fake would fail seven.
    QTest::newRow("refused by the service") << 7 << 5 << false;
}

// Seven failures are more than the four resends allowed. The link rows therefore reach the eighth
// send only if their errors are not counted.
void TestCommandAdapter::resendsArePacedAndWaitForTheLink()
{
    QFETCH(int, ecode);
    QFETCH(int, sends);
    QFETCH(bool, delivered);
    QVERIFY(joinBoth());
    teacher().fake->failNextSends(7, ecode);
    teacher().adapter->sendCommand(16, 1, "p");
    QTRY_COMPARE(teacher().fake->sentMessages().size(), sends);
    // Waited for separately, because the result of the last send may come after the send itself
    // has been recorded.
    QTRY_COMPARE(teacher().adapter->sentCount(), 0);
    QVERIFY(m_peers->bus().waitIdle());
    QTRY_COMPARE(student().log->commands, delivered ? QStringList {"16,1:p"} : QStringList());

    // Each pause twice the one before, up to the longest; a timer may fire
    // up to 5 % early.
    const auto sent = teacher().fake->sentMessages();
    QCOMPARE(sent.size(), sends);
    // The least gap expected before the next send: 40, 80, then 160 ms for the rest. With the
    // allowance that means at least 38, 76 and 152 ms.
    int pauseMs = kFirstResendPauseMs;
    for (int i = 1; i < sent.size(); ++i) {
        QCOMPARE(sent[i].messageId, sent.first().messageId);
        // Measured between the times the fake stamped on the sends, so the test's own polling does
        // not blur the gaps.
        const auto gapMs = std::chrono::duration_cast<std::chrono::milliseconds>(sent[i].at - sent[i - 1].at).count();
        QVERIFY2(gapMs >= pauseMs * 95 / 100, qPrintable(QStringLiteral("resend %1 after %2 ms").arg(i).arg(gapMs)));
        pauseMs = qMin(2 * pauseMs, kLongestResendPauseMs);
    }
}

// Order must hold across a link failure: a command given while an older message waits for its
// resend may not overtake it.
void TestCommandAdapter::newerCommandsWaitBehindAResendForTheLink()
{
    CommandAdapterOptions options;
    // Long enough for "second" to be given while "first" is still waiting.
    options.resendFirstPauseMs = 300;
    Peer &sender = m_peers->add("teacher02", options);
    QVERIFY(SignallingPeers::join(student()));
    QVERIFY(SignallingPeers::join(sender));
    sender.fake->failNextSends(1, SignallingService::ErrorLinkDown);
    sender.adapter->sendCommand(16, 1, "first");
    // Makes sure that the failure has been taken in and "first" is parked before the next command
    // is given.
    QTRY_COMPARE(sender.adapter->linkWaitCount(), 1);
    sender.adapter->sendCommand(16, 1, "second");
    QTRY_COMPARE(student().log->commands, QStringList({"16,1:first", "16,1:second"}));
    // "first" appears twice, the failed send and its resend, and "second" only after both.
    QCOMPARE(sentTexts(sender.fake), QStringList({"16,1|-^-|first", "16,1|-^-|first", "16,1|-^-|second"}));
}

// A message parked for the link goes out as soon as the channel is reported joined, without
// waiting for its pause to end.
void TestCommandAdapter::linkBackSendsWhatWaitedAtOnce()
{
    CommandAdapterOptions options;
    // Ten minutes, far beyond the test's patience, so the delivery below can only come from the
    // join callback.
    options.resendFirstPauseMs = 600000;
    Peer &patient = m_peers->add("teacher02", options);
    QVERIFY(SignallingPeers::join(student()));
    QVERIFY(SignallingPeers::join(patient));
    patient.fake->failNextSends(1, SignallingService::ErrorLinkDown);
    patient.adapter->sendCommand(16, 1, "p");
    QTRY_COMPARE(patient.adapter->linkWaitCount(), 1);
    patient.fake->raise([](SignallingCallback *cb) { cb->onChannelJoined("room42"); });
    QTRY_COMPARE(student().log->commands, QStringList {"16,1:p"});
    // The failed send and one more: the message is sent once on the link's return, not again.
    QCOMPARE(patient.fake->sentMessages().size(), 2);
}

// The teacher has not joined, so what reaches the adapter stays pending and pendingCount() shows
// whether the sender let it through.
void TestCommandAdapter::recordingRoomSendsNothingThroughTheSender()
{
    SessionInfo session;
    auto *data = new SessionData;
    data->mode = RecordingRoom;
    session.setRoomData(data);
    CommandSender sender(&session, teacher().adapter.get());
    sender.send(16, 1, "p");
    QCOMPARE(teacher().adapter->pendingCount(), 0);
    // The pen-tablet pointer and the name commands go to the adapter directly.
    teacher().adapter->sendCommand(16, 9, "0.5,0.5");
    QCOMPARE(teacher().adapter->pendingCount(), 1);

    // Changed on the record already in the session: the sender looks at the mode at each send, so
    // the same sender now lets commands pass.
    data->mode = LiveClass;
    sender.send(16, 1, "p");
    QCOMPARE(teacher().adapter->pendingCount(), 2);
}

// The guest is in the same channel and sends two commands that would end the class and lock the
// student, so dropping them matters.
void TestCommandAdapter::ownEchoAndGuestsAreDropped()
{
    QVERIFY(joinBoth());
    // A guest account here is the teacher's name with a suffix, so it must not be taken for the
    // teacher itself.
    Peer &guest = m_peers->add("teacher01_vodururaz");
    QVERIFY(SignallingPeers::join(guest));
    guest.adapter->sendCommand(48, 17, QString());
    guest.adapter->sendCommand(48, 34, "close");
    // Sent after the guest's commands as a marker: once it has arrived, theirs have had their
    // chance to show up.
    teacher().adapter->sendCommand(16, 10, QString());
    QTRY_COMPARE(student().log->commands, QStringList {"16,10:"});
    QVERIFY(m_peers->bus().waitIdle());
    QTest::qWait(50);
    QCOMPARE(student().log->commands, QStringList {"16,10:"});
    QCOMPARE(teacher().log->commands, QStringList());
    // The guest's joining was not reported either; the student's was, to the teacher.
    QVERIFY(!student().log->events.contains("userJoined"));
    // The teacher was in the channel for both joins, the student's and the guest's, so a count of
    // 1 shows that the guest's was left out.
    QCOMPARE(teacher().log->events.count("userJoined"), 1);
}

// One text has no marker at all, the other begins with a command whose head "16" lacks its second
// number. Each is logged once, and the good command after the broken one is still carried out.
void TestCommandAdapter::invalidCommandIsLogged()
{
    QVERIFY(joinBoth());
    teacher().fake->raise([](SignallingCallback *cb) { cb->onMessageChannelReceive("room42", "x", 5, "no marker"); });
    student().fake->raise([](SignallingCallback *cb) {
        cb->onMessageChannelReceive("room42", "teacher01", 1001, "16|-^-|x|+^+|99,1|-^-|x");
    });
    QTRY_COMPARE(student().log->commands, QStringList {"99,1:x"});
    // The log format includes the function and its line number, so the number is matched by
    // pattern and moving the code does not break the test.
    const QRegularExpression line(R"(\[error\]<CommandAdapterAgora::receiveText \(\d+\)> #invalid command\n)");
    QTRY_COMPARE(testLogText().count(line), 2);
}

// The service allows one login per account, so the second one throws the first out. The adapter
// reports it and must not log in again by itself, or two copies would go on kicking each other.
void TestCommandAdapter::kickedByASecondLogin()
{
    QVERIFY(joinBoth());
    Peer &second = m_peers->add(kTeacher);
    second.adapter->login(kTeacher, "t2");
    QTRY_VERIFY(teacher().log->events.contains("kicked"));
    const QStringList events = teacher().log->events;
    // The logout is reported before the reason for it, and nothing else comes in between or after.
    QCOMPARE(events.mid(events.indexOf("logout")), QStringList({"logout", "kicked"}));
    QVERIFY(!teacher().adapter->isJoined());
    QVERIFY(m_peers->bus().waitIdle());
    QTest::qWait(50);
    QCOMPARE(teacher().fake->loginCalls().size(), 1);
}

// A logout callback may still come after the user has logged out. It is passed on as an event, but
// since the connection is no longer wanted no login follows.
void TestCommandAdapter::logoutCallbackAfterLogoutStartsNoLogin()
{
    QVERIFY(SignallingPeers::join(teacher()));
    teacher().adapter->logout();
    teacher().fake->raise([](SignallingCallback *cb) { cb->onLogout(1); });
    QTRY_COMPARE(teacher().log->events.count("logout"), 2);
    QTest::qWait(50);
    QCOMPARE(teacher().fake->loginCalls().size(), 1);
}

// The same callback while the connection is still wanted counts as a loss: the adapter logs in
// again by itself, with the token it already has, and reports no kick.
void TestCommandAdapter::logoutCallbackWhileWantedLogsInAgain()
{
    QVERIFY(SignallingPeers::join(teacher()));
    teacher().fake->raise([](SignallingCallback *cb) { cb->onLogout(2); });
    QTRY_COMPARE(teacher().fake->loginCalls().size(), 2);
    QTRY_COMPARE(teacher().log->events.count("loginSuccess"), 2);
    QVERIFY(!teacher().log->events.contains("kicked"));
    QCOMPARE(teacher().fake->loginCalls().last().token, QByteArray("teacher01-token"));
}

void TestCommandAdapter::failedLoginsAreRetriedWithTheSameAccount_data()
{
    QTest::addColumn<int>("ecode");
    QTest::newRow("link down") << int(SignallingService::ErrorLinkDown);
    QTest::newRow("a refusal not about the token") << 201;
}

// Three refusals and then success make four login calls. The retries need no help from the caller,
// and no loginFailed is reported on the way.
void TestCommandAdapter::failedLoginsAreRetriedWithTheSameAccount()
{
    QFETCH(int, ecode);
    teacher().fake->failNextLogins(3, ecode);
    teacher().adapter->login(kTeacher, "secret");
    QTRY_COMPARE(teacher().log->events.count("loginSuccess"), 1);
    const auto logins = teacher().fake->loginCalls();
    QCOMPARE(logins.size(), 4);
    // Each try must carry the same account, token and retry settings as the first.
    for (const auto &login : logins) {
        QCOMPARE(login.account, QByteArray("teacher01"));
        QCOMPARE(login.token, QByteArray("secret"));
        QCOMPARE(login.appId, QByteArray("0123456789abcdef0123456789abcdef"));
        QCOMPARE(login.uid, 0u);
        QCOMPARE(login.deviceId, QByteArray());
        QCOMPARE(login.retryTimeSec, 60);
        QCOMPARE(login.retryCount, 10);
    }
    QVERIFY(!teacher().log->events.contains("loginFailed"));
    // The vendor id is configuration, never written to the log.
    QTRY_VERIFY(testLogText().contains("login Agora Signal, account: teacher01"));
    // These two checks mean something only after the wait above has found the login line, since an
    // empty log would pass them as well.
    QVERIFY(!testLogText().contains("0123456789abcdef0123456789abcdef"));
    QVERIFY(!testLogText().contains("secret"));
}

void TestCommandAdapter::loginRefusedForItsTokenWaitsForAFreshOne_data()
{
    QTest::addColumn<int>("ecode");
    QTest::newRow("unknown token") << int(SignallingService::ErrorTokenInvalid);
    QTest::newRow("expired token") << int(SignallingService::ErrorTokenExpired);
}

// Repeating a refused token would only be refused again, so the adapter asks for a new one and
// waits for it instead of retrying.
void TestCommandAdapter::loginRefusedForItsTokenWaitsForAFreshOne()
{
    QFETCH(int, ecode);
    // Two refusals, one for "old" and one for "fresh", so that "fresher" is the token that gets
    // in.
    teacher().fake->failNextLogins(2, ecode);
    teacher().adapter->login(kTeacher, "old");
    QTRY_COMPARE(teacher().log->events, QStringList(QStringLiteral("tokenRefused %1").arg(ecode)));
    // Time for an automatic retry to show itself; the count of 1 below proves that none came.
    QTest::qWait(100);
    QCOMPARE(teacher().fake->loginCalls().size(), 1);

    // A second refusal of a fresh token is reported again; the third one logs in.
    teacher().adapter->setToken("fresh");
    // The token has to be set first, for the login carries the one held at that moment.
    teacher().adapter->doLogin();
    QTRY_COMPARE(teacher().log->events.count(QStringLiteral("tokenRefused %1").arg(ecode)), 2);
    teacher().adapter->setToken("fresher");
    teacher().adapter->doLogin();
    QTRY_COMPARE(teacher().log->events.count("loginSuccess"), 1);
    QStringList tokens;
    for (const auto &login : teacher().fake->loginCalls())
        tokens << QString::fromUtf8(login.token);
    // Three logins with three different tokens: no token was tried twice.
    QCOMPARE(tokens, QStringList({"old", "fresh", "fresher"}));

    // After a logout a refusal asks for nothing.
    const QString failedLine = QStringLiteral("onLoginFailed ecode:%1").arg(ecode);
    // The refusals above may already have written this line, so only its growth by one is checked.
    // That growth also tells that the late callback has been handled before the events are
    // counted.
    const int failedBefore = writtenTestLogText().count(failedLine);
    teacher().adapter->logout();
    teacher().fake->raise([ecode](SignallingCallback *cb) { cb->onLoginFailed(ecode); });
    QTRY_COMPARE(testLogText().count(failedLine), failedBefore + 1);
    QTest::qWait(100);
    QCOMPARE(teacher().log->events.count(QStringLiteral("tokenRefused %1").arg(ecode)), 2);
}

// The login works and only the join is refused. The service's code 6 is handed on inside the
// reported text, and the adapter does not count as joined.
void TestCommandAdapter::joinFailureIsReported()
{
    teacher().adapter->login(kTeacher, "t");
    QTRY_VERIFY(teacher().log->events.contains("loginSuccess"));
    teacher().fake->failNextJoins(1, 6);
    teacher().adapter->joinChannel("room42");
    QTRY_VERIFY(teacher().log->events.contains("joinFailed agora joinChannel err, 6"));
    QVERIFY(!teacher().adapter->isJoined());
}

// A join that follows a reconnecting notice is reported twice, first as "joined" and then as
// "reconnected", and it clears the reconnecting state.
void TestCommandAdapter::joinAfterReconnectingReportsTheReconnection()
{
    QVERIFY(SignallingPeers::join(teacher()));
    teacher().fake->raise([](SignallingCallback *cb) { cb->onReconnecting(1); });
    QTRY_VERIFY(teacher().log->events.contains("reconnecting"));
    QVERIFY(teacher().adapter->isReconnecting());
    teacher().fake->raise([](SignallingCallback *cb) { cb->onChannelJoined("room42"); });
    QTRY_COMPARE(teacher().log->events.mid(teacher().log->events.indexOf("reconnecting")),
                 QStringList({"reconnecting", "joined", "reconnected"}));
    QVERIFY(!teacher().adapter->isReconnecting());
    QVERIFY(teacher().adapter->isJoined());
}

// Leaving is passed to the service only if a channel was joined; before that the call must have no
// effect there.
void TestCommandAdapter::leaveBeforeAnyJoinCallsNothing()
{
    teacher().adapter->leaveChannel();
    QVERIFY(m_peers->bus().waitIdle());
    // The calls are joined into one text, so a leave would be found whatever channel name follows
    // it.
    QVERIFY(!teacher().fake->calls().join(' ').contains("channelLeave"));

    QVERIFY(SignallingPeers::join(teacher()));
    teacher().adapter->leaveChannel();
    QTRY_VERIFY(teacher().log->events.contains("left"));
    QVERIFY(teacher().fake->calls().contains("channelLeave room42"));
    QVERIFY(!teacher().adapter->isJoined());
}

// Fills the sent list and moves the counters on, then checks which of them a logout resets.
void TestCommandAdapter::logoutClearsSentListAndIds()
{
    QVERIFY(joinBoth());
    // A lost message keeps its entry listed: no result ever comes for it.
    teacher().fake->dropNextSends(1);
    teacher().adapter->sendCommand(16, 1, "a");
    QTRY_COMPARE(teacher().fake->sentMessages().size(), 1);
    // With its nine-character head the batch has 7009 characters, over the 6000 limit, so it is
    // cut and uses up more than one message id.
    teacher().adapter->sendCommand(16, 1, QString(7000, 'b'));
    QTRY_COMPARE(student().log->commands.size(), 1);
    QVERIFY(m_peers->bus().waitIdle());
    // Only the dropped message is still listed; the later pieces were answered and left the list.
    QCOMPARE(teacher().adapter->sentCount(), 1);
    // Two batches, although the second went out in pieces.
    QCOMPARE(teacher().adapter->batchCounter(), 2u);
    QCOMPARE(teacher().adapter->nextMessageId(), 4);

    teacher().adapter->logout();
    // Message ids start again from 0 and the list is emptied, but the batch counter checked below
    // keeps its value of 2.
    QCOMPARE(teacher().adapter->nextMessageId(), 0);
    QCOMPARE(teacher().adapter->sentCount(), 0);
    QCOMPARE(teacher().adapter->batchCounter(), 2u);
    QVERIFY(!teacher().adapter->isJoined());
    QVERIFY(!teacher().adapter->isConnectionWanted());
}

// Goes through the states in a row, as a long lesson might: kicked, logged in again, link lost,
// joined again. What one step leaves behind must not disturb the next.
void TestCommandAdapter::kickReloginReconnectRejoin()
{
    QVERIFY(joinBoth());
    // Another copy takes the teacher's account, and the teacher takes it back.
    Peer &second = m_peers->add(kTeacher);
    QVERIFY(SignallingPeers::join(second));
    QTRY_VERIFY(teacher().log->events.contains("kicked"));
    // The adapter that was kicked is used again, so a kick must not keep a later login by the user
    // from working.
    QVERIFY(SignallingPeers::join(teacher()));
    QTRY_VERIFY(second.log->events.contains("kicked"));

    // The link drops and comes back: the channel is joined again.
    teacher().fake->raise([](SignallingCallback *cb) { cb->onReconnecting(1); });
    QTRY_VERIFY(teacher().adapter->isReconnecting());
    // Given while the link is away, so it has to be kept and delivered once the channel is joined
    // again.
    teacher().adapter->sendCommand(16, 1, "during");
    teacher().adapter->joinChannel("room42");
    QTRY_VERIFY(teacher().log->events.contains("reconnected"));
    teacher().adapter->sendCommand(16, 1, "after");
    QTRY_VERIFY(student().log->commands.contains("16,1:after"));
    // "after" has arrived by now, and the earlier command must not have been lost on the way.
    QVERIFY(student().log->commands.contains("16,1:during"));
    // The second copy shares the teacher's account but had been kicked before these commands were
    // sent, so none may show up in its log.
    QCOMPARE(second.log->commands, QStringList());
}

// Supplies main() with an application object, which the adapters' timers and the QTRY waits need
// for their event loop.
QTEST_MAIN(TestCommandAdapter)
#include "tst_commandadapter.moc"
