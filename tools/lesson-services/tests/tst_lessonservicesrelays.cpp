/*
 * Runs the lesson services inside the test process and plays their clients against them over HTTP
 * and websockets. A client first asks for tokens by HTTP, then presents one on the signalling or
 * media relay, whose JSON answers and state document the tests compare. Each test, and each data
 * row of it, gets its own data folder and services from init(), with a clock that stands at m_now
 * until the test moves it. Where something must not arrive, the tests mostly send a later message,
 * such as a ping or a marker text, and read its answer first, since a link's messages are handled
 * in order.
 */
#include "lessonservices.h"
#include "mediamessage.h"
#include "servicetestkit.h"
#include "session/apppaths.h"
#include "status/statusrequest.h"
#include "status/tavrowebsocket.h"
#include "testdatahome.h"
#include "testendpoint.h"
#include "tokenstore.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

const QString kTeacher = QStringLiteral("teacher01@orbi.example");
const QString kStudent = QStringLiteral("S20001");
const QString kRoom = QStringLiteral("R1001");
// The uids under which the two members join the media relay; the signalling relay answers a log-in
// with a uid of its own. Several tests spell these numbers, and the room, out in state paths such
// as "frames/10001/dropped" and "channels/R1001/0", so a change here has to be made there too.
constexpr quint32 kTeacherUid = 10001;
constexpr quint32 kStudentUid = 20001;

// Builds a whole media frame. A negative payloadBytes asks for the size that fits the picture, one
// and a half bytes a pixel: 640 by 480 gives 460800. Zero or more is taken as it stands, which is
// how the tests make frames whose payload and header disagree.
QByteArray videoFrame(quint32 uid, quint16 width, quint16 height, int payloadBytes = -1)
{
    MediaFrame frame;
    frame.uid = uid;
    frame.width = width;
    frame.height = height;
    frame.captureMs = 1234567;
    const int bytes = payloadBytes >= 0 ? payloadBytes : width * height * 3 / 2;
    QByteArray payload(bytes, Qt::Uninitialized);
    // The bytes vary along the payload, so a shifted or altered payload fails a comparison that
    // one repeated byte would pass.
    for (int i = 0; i < bytes; ++i)
        payload[i] = char(i * 7 + uid);
    return frame.encode(payload);
}

// This process's resident memory, the services' included.
qint64 residentBytes()
{
    // The second number in statm is the resident size in pages, counted here as 4096 bytes each.
    // When the file can't be opened the result is 0, so callers comparing two readings then see no
    // growth.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * 4096;
}

// The most that resident memory may grow in the two tests that flood a link. It has to stay below
// the 96 MiB that frameLongerThanAMessageEndsTheLink() writes, or buffering all of that would go
// unnoticed.
constexpr qint64 kGrowthLimit = 64LL * 1024 * 1024;

// The TCP_NODELAY setting of each connected socket of this process whose own
// port is `port`: the services' ends of their links on it.
QList<int> noDelayOfLinksOn(quint16 port)
{
    QList<int> settings;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // The entries are links whose targets, such as a socket, are not files that exist, and QDir
    // lists those only when QDir::System is given.
    for (const QString &name : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const int fd = name.toInt();
        sockaddr_in address {};
        socklen_t addressSize = sizeof address;
        int listening = 0;
        int noDelay = 0;
        socklen_t intSize = sizeof(int);
        // A descriptor that is no socket fails getsockname and is passed over. The clients' ends
        // live in this process too, but their own port is another one, the services' port being
        // their peer's. The listening socket does share the port, so SO_ACCEPTCONN is needed to
        // leave it out.
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &addressSize) != 0
            || address.sin_family != AF_INET || ntohs(address.sin_port) != port
            || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &intSize) != 0 || listening)
            continue;
        ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &intSize);
        settings.append(noDelay);
    }
    return settings;
}

} // namespace

// A helper that opens a link returns null on failure instead of using QVERIFY, which returns from
// a void function; the test must therefore check the pointer before using it.
class TestLessonServicesRelays : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void membersExchangeMessagesInOrder_data();
    void membersExchangeMessagesInOrder();
    void secondLogInTakesOver();
    void droppedLinkIsSeenByTheOtherMember_data();
    void droppedLinkIsSeenByTheOtherMember();
    void tokensAreChecked_data();
    void tokensAreChecked();
    void loginFailuresFollowTheControl();
    void sendRefusals_data();
    void sendRefusals();
    void repeatOfASessionsSendIsHandedOnOnce_data();
    void repeatOfASessionsSendIsHandedOnOnce();
    void linkDropsAfterTheSendThatHoldsAText_data();
    void linkDropsAfterTheSendThatHoldsAText();
    void framesArriveUnderTheSendersUid();
    void badFramesAreDroppedAndCounted_data();
    void badFramesAreDroppedAndCounted();
    void fullSendQueueDropsFrames();
    void tokenExpiryIsAnnounced();
    void renewedTokenKeepsTheMember();
    void restartContinuesTheLesson();
    void changeThatCannotBeKeptIsRefused();
    void statusChannelAnswersHeartbeatsAndKeepsReports();
    void unknownPathOrOpEndsTheLink_data();
    void unknownPathOrOpEndsTheLink();
    void everyPathAnswersAWebsocketPing_data();
    void everyPathAnswersAWebsocketPing();
    void memberThatDoesNotReadIsDropped();
    void linksWriteWithoutWaitingForAcknowledgements();
    void logsEachRequestAndRelaySession();
    void logsARequestCutOffBeforeItIsWhole();
    void frameLongerThanAMessageEndsTheLink_data();
    void frameLongerThanAMessageEndsTheLink();

private:
    // Both tokens come from one request, yet each relay takes its own kind only: "media" for a
    // join on /media, "signalling" for a log-in on /signalling.
    struct Tokens
    {
        QString media;
        QString signalling;
    };
    Tokens issue(const QString &account, const QString &channel, quint32 uid);
    // session: the log-in's session member, none when empty.
    std::unique_ptr<RelayLink> signIn(const QString &account, bool join = true, const QString &session = {});
    std::unique_ptr<RelayLink> joinMedia(const QString &account, quint32 uid);
    // Reads the address from the present m_services, so a link opened after a restart within a
    // test goes to the new services.
    QString relay(const QString &path) const { return m_services->wsUrl() + path; }

    TestDataHome m_home;
    // Declared before m_services, so that if both are still set at the end the services are
    // destroyed first, while their folder exists.
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<LessonServices> m_services;
    // The services' time in milliseconds since the epoch, read through the function init() hands
    // to setClock. Changing it is enough for a check made when a request comes in; for something
    // due at a set time, such as a token's expiry notice, the test also calls clockMoved().
    qint64 m_now = 0;
};

void TestLessonServicesRelays::initTestCase()
{
    QVERIFY(m_home.isValid());
}

// QtTest calls this before each test function and before each data row, so rows share no tokens,
// members or counters. The clock starts at the real time and then stands still, which lets the
// tests work out expiry to the millisecond.
void TestLessonServicesRelays::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    QString error;
    m_services = startForClient(m_data->path(), &error);
    QVERIFY2(m_services, qPrintable(error));
    m_now = QDateTime::currentMSecsSinceEpoch();
    m_services->setClock([this] { return m_now; });
}

// Called after a failed test as well. The services end here while their data folder is still
// there; the folder itself goes when the next init() replaces it.
void TestLessonServicesRelays::cleanup()
{
    m_services.reset();
}

// Asks over HTTP, as a client would, so a token bears the services' current clock and the lifetime
// last set with setTokenLifetime. Tests that need a special lifetime must set it before calling
// this.
TestLessonServicesRelays::Tokens TestLessonServicesRelays::issue(const QString &account, const QString &channel,
                                                                 quint32 uid)
{
    nyHttpParams params;
    params.addText("channelName", channel).addText("account", account).addText("uuidName", QString::number(uid));
    const ServiceAnswer answer = askService(
        m_services->httpUrl() + "/durazud/service_admin_platform/createSignalingToken", RequestForm::Json, params);
    return {textAt(answer.document, "token"), textAt(answer.document, "signalingToken")};
}

// Fetches a token, logs in and, if asked, joins kRoom, waiting for each answer before going on. On
// return the relay has therefore handled the log-in and the join, and loginSuccess is the first
// entry of messages(), where secondLogInTakesOver() looks for the uid.
std::unique_ptr<RelayLink> TestLessonServicesRelays::signIn(const QString &account, bool join, const QString &session)
{
    auto link = std::make_unique<RelayLink>(relay("/signalling"));
    // The log-in message carries no uid, so the 1 merely fills the token request.
    QJsonObject login {{"account", account}, {"token", issue(account, kRoom, 1).signalling}};
    if (!session.isEmpty())
        login.insert("session", session);
    link->send("login", login);
    if (link->next("loginSuccess").isEmpty())
        return nullptr;
    if (join) {
        link->send("join", {{"channel", kRoom}});
        if (link->next("joined").isEmpty())
            return nullptr;
    }
    return link;
}

std::unique_ptr<RelayLink> TestLessonServicesRelays::joinMedia(const QString &account, quint32 uid)
{
    auto link = std::make_unique<RelayLink>(relay("/media"));
    // QJsonValue has no constructor for an unsigned 32-bit number, and the choice among the others
    // would be ambiguous, hence the cast to qint64.
    link->send("join", {{"channel", kRoom}, {"uid", qint64(uid)}, {"token", issue(account, kRoom, uid).media}});
    const QJsonObject joined = link->next("joined");
    // A missing answer reads as uid 0, so this one comparison covers both a refused join and a
    // join under another uid.
    if (joined.value("uid").toInt() != int(uid))
        return nullptr;
    return link;
}

void TestLessonServicesRelays::membersExchangeMessagesInOrder_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::newRow("at once") << 0;
    QTest::newRow("delayed") << 150;
}

void TestLessonServicesRelays::membersExchangeMessagesInOrder()
{
    QFETCH(int, delayMs);
    m_services->setDeliveryDelay(delayMs);
    auto teacher = signIn(kTeacher);
    QVERIFY(teacher);
    auto student = signIn(kStudent);
    QVERIFY(student);
    // The teacher was in the room first and so is told of the student. The uid in that notice is
    // kept, as the student's messages must carry the same one.
    const QJsonObject joined = teacher->next("userJoined");
    QCOMPARE(joined.value("account").toString(), kStudent);
    const int studentUid = joined.value("uid").toInt();

    QStringList sent;
    for (int i = 0; i < 5; ++i) {
        // The teacher's ids are JSON numbers and the student's are strings: an id has to come back
        // in the type it was sent in.
        teacher->send("send", {{"channel", kRoom}, {"id", i}, {"text", QStringLiteral("t%1").arg(i)}});
        student->send(
            "send", {{"channel", kRoom}, {"id", QStringLiteral("s%1").arg(i)}, {"text", QStringLiteral("s%1").arg(i)}});
        sent << QStringLiteral("t%1").arg(i) << QStringLiteral("s%1").arg(i);
    }
    for (int i = 0; i < 5; ++i) {
        // The default of -1 matters for the first round, where a missing id would otherwise read
        // as 0 and match i.
        QCOMPARE(teacher->next("sent").value("id").toInt(-1), i);
        QCOMPARE(student->next("sent").value("id").toString(), QStringLiteral("s%1").arg(i));
    }
    // Both members, the senders included, get every text, each sender's in
    // the order it sent them, with the sender named.
    for (RelayLink *member : {teacher.get(), student.get()}) {
        QStringList fromTeacher;
        QStringList fromStudent;
        // Ten messages, five from each sender. How the two senders' texts interleave is left open,
        // so they are sorted by sender before the order is compared.
        for (int i = 0; i < 10; ++i) {
            const QJsonObject message = member->next("message");
            QCOMPARE(message.value("channel").toString(), kRoom);
            const bool byTeacher = message.value("account").toString() == kTeacher;
            if (!byTeacher)
                QCOMPARE(message.value("uid").toInt(), studentUid);
            (byTeacher ? fromTeacher : fromStudent) << message.value("text").toString();
        }
        QCOMPARE(fromTeacher, QStringList({"t0", "t1", "t2", "t3", "t4"}));
        QCOMPARE(fromStudent, QStringList({"s0", "s1", "s2", "s3", "s4"}));
    }
    const QJsonArray members
        = m_services->state().value("signalling").toObject().value("channels").toObject().value(kRoom).toArray();
    QCOMPARE(members.size(), 2);
}

void TestLessonServicesRelays::secondLogInTakesOver()
{
    auto first = signIn(kTeacher);
    QVERIFY(first);
    auto student = signIn(kStudent);
    QVERIFY(student);
    const int uid = first->messages().first().value("uid").toInt();
    // Logs in without joining: the takeover alone must remove the account from the room, with no
    // join of the new link to confuse what the student sees.
    auto second = signIn(kTeacher, false);
    QVERIFY(second);
    QCOMPARE(first->next("logout").value("code").toInt(), 103);
    QCOMPARE(student->next("userLeft").value("account").toString(), kTeacher);
    // The account keeps its uid on the new link.
    QCOMPARE(second->messages().first().value("uid").toInt(), uid);
    // The displaced link is still open after its logout notice, so a send on it gets an answer,
    // 104, and not silence.
    first->send("send", {{"channel", kRoom}, {"id", 1}, {"text", "late"}});
    QCOMPARE(first->next("sendError").value("code").toInt(), 104);
}

void TestLessonServicesRelays::droppedLinkIsSeenByTheOtherMember_data()
{
    QTest::addColumn<bool>("media");
    QTest::newRow("signalling") << false;
    QTest::newRow("media") << true;
}

void TestLessonServicesRelays::droppedLinkIsSeenByTheOtherMember()
{
    QFETCH(bool, media);
    auto teacher = media ? joinMedia(kTeacher, kTeacherUid) : signIn(kTeacher);
    QVERIFY(teacher);
    auto student = media ? joinMedia(kStudent, kStudentUid) : signIn(kStudent);
    QVERIFY(student);
    if (media) {
        // The media relay finds a link by uid and the signalling relay by account, and their
        // notices name the member in the same way.
        QVERIFY(m_services->dropMediaLink(kStudentUid));
        QCOMPARE(teacher->next("userOffline").value("uid").toInt(), int(kStudentUid));
    } else {
        QVERIFY(m_services->dropSignallingLink(kStudent));
        QCOMPARE(teacher->next("userLeft").value("account").toString(), kStudent);
    }
    QVERIFY(student->waitForClose());
    const QJsonObject relay = m_services->state().value(media ? "media" : "signalling").toObject();
    // One of the two members is left, so the dropped one is gone from the state and not merely
    // announced as gone.
    QCOMPARE(relay.value("channels").toObject().value(kRoom).toArray().size(), 1);
}

void TestLessonServicesRelays::tokensAreChecked_data()
{
    QTest::addColumn<bool>("media");
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("code");
    QTest::newRow("log-in, expired") << false << "expired" << 102;
    QTest::newRow("log-in, another account's") << false << "other account" << 101;
    QTest::newRow("log-in, media token") << false << "other kind" << 101;
    QTest::newRow("log-in, unknown") << false << "unknown" << 101;
    QTest::newRow("join, expired") << true << "expired" << 102;
    QTest::newRow("join, another uid's") << true << "other account" << 101;
    QTest::newRow("join, signalling token") << true << "other kind" << 101;
    // A join names a channel and a log-in does not, so this case exists for the media relay alone.
    QTest::newRow("join, another channel's") << true << "other channel" << 101;
}

void TestLessonServicesRelays::tokensAreChecked()
{
    QFETCH(bool, media);
    QFETCH(QString, which);
    // Has to come before the tokens are issued, since the expiry rows count on a life of exactly
    // 60000 ms.
    m_services->setTokenLifetime(60000);
    Tokens tokens
        = issue(which == "other account" ? kStudent : kTeacher, which == "other channel" ? QStringLiteral("R9") : kRoom,
                which == "other account" ? kStudentUid : kTeacherUid);
    // A token has ended once its age equals its lifetime: at 60000 ms it is refused with 102, and
    // at 59999 ms, tried further down, it passes.
    if (which == "expired")
        m_now += 60000;
    // Takes the kind the relay expects unless the row asks for the other. For a media join
    // "expired" gives true == true, the media token; "other kind" gives true == false, the
    // signalling token. For a log-in the same two rows give the signalling and the media token.
    QString token = media == (which != "other kind") ? tokens.media : tokens.signalling;
    if (which == "unknown")
        token = QStringLiteral("0123456789abcdef0123456789abcdef");
    RelayLink link(relay(media ? "/media" : "/signalling"));
    if (media)
        link.send("join", {{"channel", kRoom}, {"uid", qint64(kTeacherUid)}, {"token", token}});
    else
        link.send("login", {{"account", kTeacher}, {"token", token}});
    QTEST(link.next(media ? "joinFailed" : "loginFailed").value("code").toInt(), "code");
    // One millisecond less and the same token passes.
    if (which == "expired") {
        // The retry goes over the same link, so a refused token must not end it. The relay
        // compares against the clock when the message comes in, so no clockMoved() is needed.
        m_now -= 1;
        if (media)
            link.send("join", {{"channel", kRoom}, {"uid", qint64(kTeacherUid)}, {"token", token}});
        else
            link.send("login", {{"account", kTeacher}, {"token", token}});
        QVERIFY(!link.next(media ? "joined" : "loginSuccess").isEmpty());
    }
}

void TestLessonServicesRelays::loginFailuresFollowTheControl()
{
    m_services->failNextLogins(2, 201);
    const QString token = issue(kTeacher, kRoom, kTeacherUid).signalling;
    RelayLink link(relay("/signalling"));
    // All three go out before an answer is read. The scripted failures are used up in order, two
    // with code 201, and the third log-in is then judged by its token alone.
    for (int i = 0; i < 3; ++i)
        link.send("login", {{"account", kTeacher}, {"token", token}});
    QCOMPARE(link.next("loginFailed").value("code").toInt(), 201);
    QCOMPARE(link.next("loginFailed").value("code").toInt(), 201);
    QVERIFY(!link.next("loginSuccess").isEmpty());
}

void TestLessonServicesRelays::sendRefusals_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<int>("textBytes");
    QTest::addColumn<int>("scriptedCode");
    QTest::addColumn<int>("code"); // 0: sent
    // The limit includes its last byte: 65536 bytes pass and 65537 are refused with 106. The text
    // is made of one-byte characters, so its length in characters equals its size in bytes.
    QTest::newRow("64 KiB") << kRoom << 64 * 1024 << 0 << 0;
    QTest::newRow("over 64 KiB") << kRoom << 64 * 1024 + 1 << 0 << 106;
    QTest::newRow("channel not joined") << "R9" << 10 << 0 << 105;
    QTest::newRow("scripted failure") << kRoom << 10 << 301 << 301;
}

void TestLessonServicesRelays::sendRefusals()
{
    QFETCH(QString, channel);
    QFETCH(int, textBytes);
    QFETCH(int, scriptedCode);
    QFETCH(int, code);
    auto teacher = signIn(kTeacher);
    QVERIFY(teacher);
    // Armed after the log-in and for one send, so the second text further down must get through
    // again.
    if (scriptedCode != 0)
        m_services->failNextSends(1, scriptedCode);
    teacher->send("send", {{"channel", channel}, {"id", "m1"}, {"text", QString(textBytes, QLatin1Char('x'))}});
    if (code == 0) {
        QCOMPARE(teacher->next("sent").value("id").toString(), QStringLiteral("m1"));
        // The sender gets its own text back like any other member, which shows that a text of the
        // full size is delivered whole and not just acknowledged.
        QCOMPARE(teacher->next("message").value("text").toString().size(), textBytes);
        return;
    }
    const QJsonObject refused = teacher->next("sendError");
    QCOMPARE(refused.value("id").toString(), QStringLiteral("m1"));
    QCOMPARE(refused.value("code").toInt(), code);
    // The link goes on: the next text is sent.
    teacher->send("send", {{"channel", kRoom}, {"id", "m2"}, {"text", "next"}});
    QCOMPARE(teacher->next("sent").value("id").toString(), QStringLiteral("m2"));
}

void TestLessonServicesRelays::repeatOfASessionsSendIsHandedOnOnce_data()
{
    QTest::addColumn<QString>("firstSession");
    QTest::addColumn<QString>("secondSession"); // of a new link; empty: the same link
    QTest::addColumn<QString>("repeatText");
    QTest::addColumn<bool>("handedOnAgain");
    // A send is a repeat when session, id and text all match an earlier one. The rows change one
    // of these at a time, and the last names no session, in which case nothing is held back.
    QTest::newRow("repeat on the same link") << "s1"
                                             << ""
                                             << "16,7|-^-|a" << false;
    QTest::newRow("repeat on the session's next link") << "s1"
                                                       << "s1"
                                                       << "16,7|-^-|a" << false;
    QTest::newRow("same id in a new session") << "s1"
                                              << "s2"
                                              << "16,7|-^-|a" << true;
    QTest::newRow("same id, another text") << "s1"
                                           << ""
                                           << "16,7|-^-|b" << true;
    QTest::newRow("no session named") << ""
                                      << ""
                                      << "16,7|-^-|a" << true;
}

void TestLessonServicesRelays::repeatOfASessionsSendIsHandedOnOnce()
{
    QFETCH(QString, firstSession);
    QFETCH(QString, secondSession);
    QFETCH(QString, repeatText);
    QFETCH(bool, handedOnAgain);
    auto teacher = signIn(kTeacher, true, firstSession);
    QVERIFY(teacher);
    auto student = signIn(kStudent);
    QVERIFY(student);
    teacher->send("send", {{"channel", kRoom}, {"id", "1"}, {"text", "16,7|-^-|a"}});
    QCOMPARE(teacher->next("sent").value("id").toString(), QStringLiteral("1"));
    QCOMPARE(student->next("message").value("text").toString(), QStringLiteral("16,7|-^-|a"));
    if (!secondSession.isEmpty()) {
        // The old link is ended first, so the new log-in is a plain reconnect and not a takeover
        // of a live link.
        QVERIFY(m_services->dropSignallingLink(kTeacher));
        teacher = signIn(kTeacher, true, secondSession);
        QVERIFY(teacher);
    }

    // Answered either way; the next text shows whether the repeat went on.
    teacher->send("send", {{"channel", kRoom}, {"id", "1"}, {"text", repeatText}});
    // The marker text. If a repeat that should be held back had been passed on, the student's next
    // message would be that repeat and the last comparison would fail, with no need to wait for
    // silence.
    teacher->send("send", {{"channel", kRoom}, {"id", "2"}, {"text", "48,16|-^-|"}});
    QCOMPARE(teacher->next("sent").value("id").toString(), QStringLiteral("1"));
    QCOMPARE(teacher->next("sent").value("id").toString(), QStringLiteral("2"));
    if (handedOnAgain)
        QCOMPARE(student->next("message").value("text").toString(), repeatText);
    QCOMPARE(student->next("message").value("text").toString(), QStringLiteral("48,16|-^-|"));
}

void TestLessonServicesRelays::linkDropsAfterTheSendThatHoldsAText_data()
{
    QTest::addColumn<QString>("holding");
    QTest::addColumn<int>("droppedAfter"); // the id of the send the link goes after
    // A pointer step, then a batch that holds a shape's move.
    QTest::newRow("every text counts") << "" << 1;
    // The first text of the test begins "16,9", so it doesn't hold the wanted part and is answered
    // as usual. The second holds it after the "|+^+|", so the link goes after id 2; the match is
    // made anywhere in the text, not at its start alone.
    QTest::newRow("only a text that holds it") << "16,7|-^-|" << 2;
}

void TestLessonServicesRelays::linkDropsAfterTheSendThatHoldsAText()
{
    QFETCH(QString, holding);
    QFETCH(int, droppedAfter);
    auto teacher = signIn(kTeacher, true, "s1");
    QVERIFY(teacher);
    auto student = signIn(kStudent);
    QVERIFY(student);
    // Armed for one send that matches, and only once both members are in the room, so that the
    // student is there to receive the text whose answer is lost.
    m_services->dropSignallingLinkAfterSends(kTeacher, 1, holding);
    const QStringList texts {"16,9|-^-|p", "16,9|-^-|q|+^+|16,7|-^-|m"};
    // Each reaches the student; only one before the drop is answered.
    for (int id = 1; id <= droppedAfter; ++id) {
        teacher->send("send", {{"channel", kRoom}, {"id", QString::number(id)}, {"text", texts.at(id - 1)}});
        if (id < droppedAfter)
            QCOMPARE(teacher->next("sent").value("id").toString(), QString::number(id));
        QCOMPARE(student->next("message").value("text").toString(), texts.at(id - 1));
    }
    // The close has to be seen before the answers are counted, or a late "sent" could be missed.
    QVERIFY(teacher->waitForClose());
    QStringList answered;
    for (const QJsonObject &message : teacher->messages()) {
        if (message.value("op").toString() == "sent")
            answered << message.value("id").toString();
    }
    // The send that caused the drop has no answer: 0 answers when the link goes after id 1, and 1
    // when it goes after id 2. messages() still holds the ones that next() has handed out.
    QCOMPARE(answered.size(), droppedAfter - 1);
    QCOMPARE(student->next("userLeft").value("account").toString(), kTeacher);
    // Fetches the state anew on each call, so the same helper shows the journal both before and
    // after the repeat.
    const auto journal = [this](const QString &name) {
        return m_services->state().value("signalling").toObject().value(name).toArray();
    };
    // "handedOnTo" names the student alone, although a sender normally gets its own text as well.
    const QJsonObject dropped {
        {"account", kTeacher}, {"id", QString::number(droppedAfter)}, {"handedOnTo", QJsonArray {kStudent}}};
    QCOMPARE(journal("droppedAfterSends"), QJsonArray {dropped});
    QCOMPARE(journal("repeatsAnswered"), QJsonArray());

    // The next link of the session sends it again: answered, and kept in the
    // journal beside the drop; armed once, the relay answers from here on.
    teacher = signIn(kTeacher, true, "s1");
    QVERIFY(teacher);
    teacher->send("send",
                  {{"channel", kRoom}, {"id", QString::number(droppedAfter)}, {"text", texts.at(droppedAfter - 1)}});
    // This text holds the wanted part too, so its answer proves that the drop doesn't fire a
    // second time. As the student's next message it also proves that the repeat wasn't handed on
    // again.
    teacher->send("send", {{"channel", kRoom}, {"id", "3"}, {"text", "16,7|-^-|n"}});
    QCOMPARE(teacher->next("sent").value("id").toString(), QString::number(droppedAfter));
    QCOMPARE(teacher->next("sent").value("id").toString(), QStringLiteral("3"));
    QCOMPARE(student->next("message").value("text").toString(), QStringLiteral("16,7|-^-|n"));
    const QJsonObject repeat {{"account", kTeacher}, {"id", QString::number(droppedAfter)}};
    QCOMPARE(journal("repeatsAnswered"), QJsonArray {repeat});
}

void TestLessonServicesRelays::framesArriveUnderTheSendersUid()
{
    auto teacher = joinMedia(kTeacher, kTeacherUid);
    QVERIFY(teacher);
    auto student = joinMedia(kStudent, kStudentUid);
    QVERIFY(student);
    QCOMPARE(teacher->next("userJoined").value("uid").toInt(), int(kStudentUid));
    // The teacher joined before the student did, so a newcomer is also told of the members already
    // there.
    QCOMPARE(student->next("userJoined").value("uid").toInt(), int(kTeacherUid));

    // The frame claims uid 999. The relay must put the sender's own uid in its place, or a member
    // could send under another's name.
    const QByteArray video = videoFrame(999, 640, 480);
    teacher->sendBinary(video);
    MediaFrame audio;
    // Width and height are left at their defaults, and such a frame is read back as audio.
    audio.captureMs = 42;
    student->sendBinary(audio.encode(QByteArray(640, '\x05')));
    QVERIFY(student->waitForFrames(1));
    QVERIFY(teacher->waitForFrames(1));

    MediaFrame received;
    QCOMPARE(MediaFrame::read(student->frames().first(), &received), MediaFrame::Video);
    QCOMPARE(received.uid, kTeacherUid);
    // The uid fills the first four bytes and is the one part that may change; everything behind it
    // must arrive byte for byte.
    QCOMPARE(student->frames().first().mid(4), video.mid(4));
    QCOMPARE(MediaFrame::read(teacher->frames().first(), &received), MediaFrame::Audio);
    QCOMPARE(received.uid, kStudentUid);
    QCOMPARE(received.captureMs, quint64(42));

    const QJsonObject frames = m_services->state().value("media").toObject().value("frames").toObject();
    QCOMPARE(textAt(frames, "10001/video"), QStringLiteral("1"));
    QCOMPARE(textAt(frames, "20001/audio"), QStringLiteral("1"));
}

void TestLessonServicesRelays::badFramesAreDroppedAndCounted_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("joined");
    // The frame is well formed and is dropped because its link has not joined.
    QTest::newRow("before joining") << videoFrame(1, 640, 480) << false;
    // The payload fits 641 by 480 exactly, 461520 bytes, so the odd width is all that is wrong.
    QTest::newRow("odd width") << videoFrame(1, 641, 480) << true;
    // The picture has 2070224 pixels, fewer than the 2073600 of 1920 by 1080, so a limit on area
    // at that size would let it through; the width itself has to be checked.
    QTest::newRow("too wide") << videoFrame(1, 1924, 1076) << true;
    QTest::newRow("zero height") << videoFrame(1, 640, 0, 0) << true;
    // The payload must match the picture exactly: 460800 bytes are right for 640 by 480, while
    // 460799 here and 460801 in the next row are refused.
    QTest::newRow("a byte short") << videoFrame(1, 640, 480, 640 * 480 * 3 / 2 - 1) << true;
    QTest::newRow("a byte long") << videoFrame(1, 640, 480, 640 * 480 * 3 / 2 + 1) << true;
    QTest::newRow("audio of 639 bytes") << videoFrame(1, 0, 0, 639) << true;
    QTest::newRow("short header") << QByteArray(15, '\0') << true;
}

void TestLessonServicesRelays::badFramesAreDroppedAndCounted()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, joined);
    auto student = joinMedia(kStudent, kStudentUid);
    QVERIFY(student);
    std::unique_ptr<RelayLink> teacher;
    if (joined) {
        teacher = joinMedia(kTeacher, kTeacherUid);
        QVERIFY(teacher);
    } else {
        // This link opens /media and sends no join; the count must be kept per link, as there is
        // no uid yet to file it under.
        teacher = std::make_unique<RelayLink>(relay("/media"));
    }
    teacher->sendBinary(frame);
    // A ping is answered before a join too, with the link's dropped count.
    teacher->send("ping", {{"t", 12.5}});
    // The ping was sent after the frame and is handled after it, so its count already includes the
    // frame.
    const QJsonObject pong = teacher->next("pong");
    QCOMPARE(pong.value("t").toDouble(), 12.5);
    QCOMPARE(pong.value("dropped").toInt(), 1);
    if (!joined)
        return;
    // The next good frame is the first the other member sees.
    const QByteArray good = videoFrame(1, 320, 240);
    teacher->sendBinary(good);
    QVERIFY(student->waitForFrames(1));
    // One frame in all means that the bad one did not slip through ahead of the good one.
    QCOMPARE(student->frames().size(), 1);
    QCOMPARE(student->frames().first().size(), good.size());
    QCOMPARE(textAt(m_services->state().value("media"), "frames/10001/dropped"), QStringLiteral("1"));
}

void TestLessonServicesRelays::fullSendQueueDropsFrames()
{
    const QByteArray frame = videoFrame(1, 320, 240);
    // The delay keeps frames waiting in the student's queue. Without it they could leave as fast
    // as they come and the bound would never be reached.
    m_services->setDeliveryDelay(300);
    // Room for two frames and 100 bytes more, so a third doesn't fit. Of the five sent in one go,
    // two are kept and three dropped, provided that all five reach the relay within the delay.
    m_services->setMediaQueueBound(2 * frame.size() + 100);
    auto teacher = joinMedia(kTeacher, kTeacherUid);
    QVERIFY(teacher);
    auto student = joinMedia(kStudent, kStudentUid);
    QVERIFY(student);
    for (int i = 0; i < 5; ++i)
        teacher->sendBinary(frame);
    QVERIFY(student->waitForFrames(2));
    student->send("ping", {{"t", 1}});
    QCOMPARE(student->next("pong").value("dropped").toInt(), 3);
    QCOMPARE(student->frames().size(), 2);
    // A frame dropped for a full queue is filed under the receiver, 20001, whereas
    // badFramesAreDroppedAndCounted() finds a malformed one under its sender.
    QCOMPARE(textAt(m_services->state().value("media"), "frames/20001/dropped"), QStringLiteral("3"));
}

void TestLessonServicesRelays::tokenExpiryIsAnnounced()
{
    // The services follow the test's clock, which stands still until moved.
    auto student = joinMedia(kStudent, kStudentUid);
    QVERIFY(student);
    // Under 30 s to live: the warning comes at once, the end as soon as the
    // clock reaches it, not once the lifetime has passed for real.
    const qint64 lifetimeMs = 20000;
    // Set after the student has joined, so the student's token keeps the usual lifetime and the
    // student is still a member when the teacher's token ends.
    m_services->setTokenLifetime(lifetimeMs);
    auto teacher = joinMedia(kTeacher, kTeacherUid);
    QVERIFY(teacher);
    QVERIFY(!teacher->next("tokenWillExpire").isEmpty());
    m_now += lifetimeMs - 1;
    m_services->clockMoved();
    // The answer to a ping comes after anything the move sent.
    teacher->send("ping", {{"t", 1}});
    QVERIFY(!teacher->next("pong").isEmpty());
    // No waiting is needed: the pong has arrived, so a notice sent before it would be here
    // already.
    QVERIFY(teacher->next("tokenExpired", 0).isEmpty());
    // The token's age is now exactly 20000 ms, the first moment at which it counts as ended.
    m_now += 1;
    m_services->clockMoved();
    QVERIFY(!teacher->next("tokenExpired").isEmpty());
    QCOMPARE(student->next("userOffline").value("uid").toInt(), int(kTeacherUid));
    // The link stays; a frame now goes nowhere and is counted.
    teacher->sendBinary(videoFrame(1, 320, 240));
    teacher->send("ping", {{"t", 2}});
    QCOMPARE(teacher->next("pong").value("dropped").toInt(), 1);
}

void TestLessonServicesRelays::renewedTokenKeepsTheMember()
{
    // Applies to the token used for the join; the change to 60000 further down affects only tokens
    // issued after it, so the member's own still ends at 600 ms.
    m_services->setTokenLifetime(600);
    auto teacher = joinMedia(kTeacher, kTeacherUid);
    QVERIFY(teacher);
    m_services->setTokenLifetime(60000);
    // A token for another channel is refused, and the member keeps its place and its current
    // token.
    teacher->send("renewToken", {{"token", issue(kTeacher, "R9", kTeacherUid).media}});
    QCOMPARE(teacher->next("renewFailed").value("code").toInt(), 101);
    teacher->send("renewToken", {{"token", issue(kTeacher, kRoom, kTeacherUid).media}});
    // Once the renewal is handled, the first token's end passes.
    teacher->send("ping", {{"t", 1}});
    QVERIFY(!teacher->next("pong").isEmpty());
    m_now += 600;
    m_services->clockMoved();
    // Waits a while, since a notice that should not come has no answer to mark its absence. The
    // state is then checked as well, so a member removed without notice would also be found.
    QVERIFY(teacher->next("tokenExpired", 1500).isEmpty());
    QCOMPARE(textAt(m_services->state().value("media"), "channels/R1001/0"), QStringLiteral("10001"));
}

void TestLessonServicesRelays::restartContinuesTheLesson()
{
    // The services began ten minutes ago; the teacher started the class then
    // and checked in.
    m_now = QDateTime::currentMSecsSinceEpoch() - 10 * 60 * 1000;
    m_services->setClock([this] { return m_now; });
    // Issued before the lifetime is cut to one second. It has to outlive the ten-minute jump,
    // whereas the next pair has long ended by then.
    const Tokens valid = issue(kTeacher, kRoom, kTeacherUid);
    m_services->setTokenLifetime(1000);
    const Tokens expired = issue(kStudent, kRoom, kStudentUid);
    const QString admin = QStringLiteral("/durazud/service_admin_platform/");
    nyHttpParams started;
    started.addText("roomId", kRoom).addText("type", "1").addText("userType", "1");
    QVERIFY(askService(m_services->httpUrl() + admin + "realityClassTimeNew", RequestForm::Form, started).ok);
    nyHttpParams checkIn;
    checkIn.addText("roomId", kRoom).addText("roleId", "2");
    QVERIFY(askService(m_services->httpUrl() + admin + "pushCard", RequestForm::Form, checkIn).ok);
    nyHttpParams room;
    room.addText("roomId", kRoom);
    // Gathers what clients are told about the class from two requests, to be compared as one list.
    // It reaches the services through m_services, so after the restart the same helper asks the
    // new ones.
    const auto classNow = [&] {
        const ServiceAnswer status
            = askService(m_services->httpUrl() + admin + "getClassLiveStatus?roomId=" + kRoom, RequestForm::Get);
        const ServiceAnswer course
            = askService(m_services->httpUrl() + admin + "getCourseInfo", RequestForm::Form, room);
        return QStringList {textAt(status.document, "status"),    textAt(status.document, "start"),
                            textAt(course.document, "sectBegin"), textAt(course.document, "sectEnd"),
                            textAt(course.document, "pushed"),    textAt(course.document, "stuPushed")};
    };
    const QStringList before = classNow();
    // Makes sure that the class really runs; without it, two lists of empty answers would compare
    // as equal after the restart.
    QCOMPARE(before.value(0), QStringLiteral("1"));
    auto signalling = std::make_unique<RelayLink>(relay("/signalling"));
    signalling->send("login", {{"account", kTeacher}, {"token", valid.signalling}});
    const int teacherUid = signalling->next("loginSuccess").value("uid").toInt();
    QVERIFY(teacherUid > 0);
    signalling.reset();

    // Started again over the same data, on the real clock.
    LessonServices::Options options;
    options.dataDir = m_data->path();
    // Has to be read before the reset below, which destroys the object that knows it.
    options.appKey = m_services->appKey();
    // The first services must be gone before new ones start, as both use the same data folder.
    m_services.reset();
    // No setClock follows, so m_now has no further effect in this test.
    m_services = std::make_unique<LessonServices>(options);
    QString error;
    QVERIFY2(m_services->start(&error) && m_services->writeClientSettings(userSettingsFile(), &error),
             qPrintable(error));

    QCOMPARE(classNow(), before);
    // Each account keeps its uid, whoever logs in first.
    auto student = std::make_unique<RelayLink>(relay("/signalling"));
    // The student logs in first on purpose: if uids were handed out afresh in order of log-in, the
    // student could now get the teacher's.
    student->send("login", {{"account", kStudent}, {"token", issue(kStudent, kRoom, kStudentUid).signalling}});
    QVERIFY(student->next("loginSuccess").value("uid").toInt() != teacherUid);
    signalling = std::make_unique<RelayLink>(relay("/signalling"));
    signalling->send("login", {{"account", kTeacher}, {"token", valid.signalling}});
    QCOMPARE(signalling->next("loginSuccess").value("uid").toInt(), teacherUid);
    auto media = std::make_unique<RelayLink>(relay("/media"));
    media->send("join", {{"channel", kRoom}, {"uid", qint64(kTeacherUid)}, {"token", valid.media}});
    QCOMPARE(media->next("joined").value("uid").toInt(), int(kTeacherUid));
    // A token past its lifetime was not kept.
    auto late = std::make_unique<RelayLink>(relay("/signalling"));
    late->send("login", {{"account", kStudent}, {"token", expired.signalling}});
    // The code is 101, as for a token never issued, and not the 102 of one known to have ended:
    // its record is gone.
    QCOMPARE(late->next("loginFailed").value("code").toInt(), 101);

    // Kept for its owner only, and without a token anyone could use.
    QFile kept(m_data->filePath("lesson-records.json"));
    // The mask covers the read, write and execute bits of the group and of others; none of them
    // may be set.
    QCOMPARE(kept.permissions() & 0x0077, QFileDevice::Permissions());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    const QByteArray content = kept.readAll();
    // The store keeps a hash in place of the token. A client's token can still be checked by
    // hashing it again, while the file holds nothing that could be presented.
    QVERIFY(content.contains(TokenStore::hashOf(valid.signalling)));
    for (const QString &token : {valid.signalling, valid.media, expired.signalling, expired.media})
        QVERIFY(!content.contains(token.toUtf8()));
    QVERIFY(!content.contains(TokenStore::hashOf(expired.signalling)));
}

void TestLessonServicesRelays::changeThatCannotBeKeptIsRefused()
{
    // A folder where the records file goes: no write of it can succeed.
    const QString records = m_data->filePath("lesson-records.json");
    // The services wrote the file when they started, so a failed remove would mean that the test
    // has the wrong name and proves nothing.
    QVERIFY(QFile::remove(records) && QDir().mkdir(records));
    const QString admin = m_services->httpUrl() + QStringLiteral("/durazud/service_admin_platform/");
    nyHttpParams tokens;
    tokens.addText("channelName", kRoom).addText("account", kTeacher).addText("uuidName", "10001");
    const ServiceAnswer refused = askService(admin + "createSignalingToken", RequestForm::Json, tokens);
    QVERIFY(!refused.ok);
    QCOMPARE(refused.code, 102);
    nyHttpParams started;
    started.addText("roomId", kRoom).addText("type", "1").addText("userType", "1");
    QCOMPARE(askService(admin + "realityClassTimeNew", RequestForm::Form, started).code, 102);
    const ServiceAnswer status = askService(admin + "getClassLiveStatus?roomId=" + kRoom, RequestForm::Get);
    // The refused start must not linger in memory either: the status still reads as not started,
    // so clients don't see a class that a restart would forget.
    QCOMPARE(textAt(status.document, "status"), QStringLiteral("0"));
}

void TestLessonServicesRelays::statusChannelAnswersHeartbeatsAndKeepsReports()
{
    TestEndpoint endpoint(m_services->wsPort(), 60000, 3, 60000);
    TavroWebSocket channel(&endpoint, false, false);
    QSignalSpy connected(&channel, &TavroSocket::sigConnected);
    QSignalSpy received(&channel, &TavroSocket::sigReceivedData);
    channel.socketConnect();
    QVERIFY(connected.wait(10000));

    channel.sendHeartbeat();
    QVERIFY(received.wait(10000));
    statusproto::MessageWebsocketResponse answer;
    const QByteArray payload = received.takeFirst().at(0).toByteArray();
    QVERIFY(answer.ParseFromArray(payload.constData(), payload.size()));
    QCOMPARE(answer.code(), statusproto::success);

    // The JSON given here has no requestId, so the one checked in the stored report was added on
    // the way.
    const QByteArray report = serializeRequest(buildCpuMonitorRequest(R"({"roomId": "R1001", "sysCpuOccupy": 7})"));
    channel.sendBinary(report.constData(), report.size());
    QVERIFY(received.wait(10000));
    // The length leaves out the closing zero byte of the literal.
    channel.sendBinary("not a request", 13); // framed, but no message of the schema
    RelayLink raw(relay("/chat"));
    // The explicit length is needed because the bytes contain zeros, at which a plain string would
    // end.
    raw.sendBinary(QByteArray("\x00\xef\x00", 3)); // no frame at all
    // One refusal came over the channel and one over the raw link. Neither brings an answer to
    // wait for, so the state is polled until both are counted.
    QTRY_COMPARE(textAt(m_services->state().value("status"), "refused"), QStringLiteral("2"));
    const QJsonValue reports = m_services->state().value("loadReports");
    QCOMPARE(textAt(reports, "0/sysCpuOccupy"), QStringLiteral("7"));
    QVERIFY(textAt(reports, "0/requestId").startsWith('{'));
    QCOMPARE(textAt(m_services->state().value("status"), "heartbeats"), QStringLiteral("1"));
}

void TestLessonServicesRelays::unknownPathOrOpEndsTheLink_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    // No text is sent in this row: the path alone has to end the link.
    QTest::newRow("unknown path") << "/nothing" << QString();
    QTest::newRow("unknown op") << "/signalling"
                                << R"({"op":"dance"})";
    QTest::newRow("not JSON") << "/media"
                              << "join R1001";
    QTest::newRow("no op") << "/signalling"
                           << R"({"account":"a"})";
}

void TestLessonServicesRelays::unknownPathOrOpEndsTheLink()
{
    QFETCH(QString, path);
    QFETCH(QString, text);
    RelayLink link(relay(path));
    if (!text.isEmpty())
        link.sendText(text);
    QVERIFY(link.waitForClose());
    // Checking the code and the reason tells a deliberate refusal from a link that merely broke,
    // and gives the client something to log.
    QCOMPARE(link.socket().closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    QVERIFY(!link.socket().closeReason().isEmpty());
}

void TestLessonServicesRelays::everyPathAnswersAWebsocketPing_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("signalling") << "/signalling";
    QTest::newRow("media") << "/media";
    QTest::newRow("status") << "/chat";
}

// A client's link counts a relay that answers nothing as gone: a websocket
// ping is answered on every path, before a log-in or join too.
void TestLessonServicesRelays::everyPathAnswersAWebsocketPing()
{
    QFETCH(QString, path);
    RelayLink link(relay(path));
    // A ping can't go out before the handshake is done, so the link must be open first.
    QTRY_VERIFY(link.isOpen());
    QSignalSpy pongs(&link.socket(), &QWebSocket::pong);
    link.socket().ping("beat");
    QTRY_COMPARE(pongs.count(), 1);
    // The signal's first argument is the round-trip time and its second the payload, which must
    // come back unchanged.
    QCOMPARE(pongs.first().at(1).toByteArray(), QByteArray("beat"));
}

// A member that sends long texts and never reads what comes back is dropped
// once its queue is full, with a log line; the other member is told and
// served on.
void TestLessonServicesRelays::memberThatDoesNotReadIsDropped()
{
    auto student = signIn(kStudent);
    QVERIFY(student);
    // A plain websocket client would read by itself whenever the event loop runs; this one can be
    // told to stop, which the test depends on.
    RawWebSocket teacher;
    QVERIFY(teacher.open(m_services->wsPort(), "/signalling"));
    const auto text = [](const QJsonObject &message) {
        return QJsonDocument(message).toJson(QJsonDocument::Compact);
    };
    // Opcode 1 marks a text frame. The steps are those of signIn(), written out by hand, since
    // that helper returns a RelayLink.
    QVERIFY(teacher.sendFrame(
        1, text({{"op", "login"}, {"account", kTeacher}, {"token", issue(kTeacher, kRoom, 1).signalling}})));
    QVERIFY(teacher.sendFrame(1, text({{"op", "join"}, {"channel", kRoom}})));
    // Shows that the join has been handled, so reading stops only once the teacher is a member
    // whose queue will fill.
    QCOMPARE(student->next("userJoined").value("account").toString(), kTeacher);
    teacher.stopReading();
    const qint64 before = residentBytes();

    // The test also fails if this warning never appears, so the log line is checked and not just
    // tolerated.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^link /signalling from port \\d+ reads too slowly"));
    // At 60000 characters the text stays under the 65536-byte limit. Each one is accepted and sent
    // back to its sender, up to 24 million characters over the 400 rounds.
    const QByteArray longText
        = text({{"op", "send"}, {"channel", kRoom}, {"id", "t"}, {"text", QString(60000, QLatin1Char('x'))}});
    for (int i = 0; i < 400 && teacher.isOpen(); ++i) {
        // A send may fail once the relay has closed the link, which is the result wanted; a
        // failure while it is open is an error.
        QVERIFY(teacher.sendFrame(1, longText) || !teacher.isOpen());
        // Lets the event loop run so that the services can take the text in and the student can
        // read.
        QTest::qWait(1);
    }
    const bool dropped = teacher.waitForClose(30000);
    const qint64 grown = residentBytes() - before;
    // Printed before the checks, so the figure is in the log when one of them fails too.
    qInfo("slow member: dropped %s, resident memory grew by %lld KiB", dropped ? "yes" : "no", grown / 1024);
    QVERIFY2(dropped, "the member that reads nothing was never dropped");
    QCOMPARE(student->next("userLeft", 30000).value("account").toString(), kTeacher);
    QVERIFY(grown < kGrowthLimit);
    student->send("send", {{"channel", kRoom}, {"id", "s1"}, {"text", "still here"}});
    QCOMPARE(student->next("sent").value("id").toString(), QStringLiteral("s1"));
}

void TestLessonServicesRelays::frameLongerThanAMessageEndsTheLink_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("opcode");
    QTest::newRow("signalling") << "/signalling" << 1;
    QTest::newRow("media") << "/media" << 2;
    QTest::newRow("status") << "/chat" << 2;
    // The limit holds for a path that no service answers as well, where the refusal of the path
    // and the flood meet.
    QTest::newRow("no service") << "/nothing" << 2;
}

// A frame announced at 1 GiB is refused at its header, not read whole.
void TestLessonServicesRelays::frameLongerThanAMessageEndsTheLink()
{
    QFETCH(QString, path);
    QFETCH(int, opcode);
    RawWebSocket link;
    const qint64 before = residentBytes();
    // The frame follows the handshake at once, as a hostile peer sends it.
    QVERIFY(link.open(m_services->wsPort(), path));
    QVERIFY(link.sendHeader(quint8(opcode), 1ULL << 30));
    const QByteArray chunk(1024 * 1024, 'g');
    // Up to 96 MiB are written, more than kGrowthLimit allows, so a relay that stored the frame
    // while waiting for the rest would fail the memory check below. The loop ends early once the
    // link is closed.
    for (int i = 0; i < 96 && link.isOpen(); ++i) {
        link.write(chunk);
        QTest::qWait(5);
    }
    QVERIFY2(link.waitForClose(), "a 1 GiB frame was being read");
    QVERIFY(residentBytes() - before < kGrowthLimit);
}

// A person whose lesson failed reads what happened from the log: each
// request with its answer and member, each relay session's start and end.
void TestLessonServicesRelays::linksWriteWithoutWaitingForAcknowledgements()
{
    auto teacher = signIn(kTeacher);
    QVERIFY(teacher);
    auto student = joinMedia(kStudent, kStudentUid);
    QVERIFY(student);
    // One signalling and one media link, both with TCP_NODELAY on. Without it TCP may hold a small
    // write back until earlier data is acknowledged, which would delay short messages and audio.
    // The token requests use the HTTP port and so don't appear here.
    QCOMPARE(noDelayOfLinksOn(m_services->wsPort()), QList<int>({1, 1}));
}

void TestLessonServicesRelays::logsEachRequestAndRelaySession()
{
    const QList<QString> lines = {
        "^HTTP POST /durazud/service_admin_platform/createSignalingToken -> 200 code \\d+ member S20001$",
        "^signalling: S20001 logged in as uid \\d+ from port \\d+$",
        "^media: uid 20001 joined channel R1001 from port \\d+$",
        "^media: uid 20001 left channel R1001 after 0 video and 0 audio frames, 0 dropped for it$",
        "^signalling: link from port \\d+ closed \\(S20001\\)$",
    };
    // Registered before anything happens; a line that never appears fails the test. A second token
    // request logs another HTTP line, which is simply printed.
    for (const QString &line : lines)
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(line));
    auto signalling = signIn(kStudent, false);
    QVERIFY(signalling);
    auto media = joinMedia(kStudent, kStudentUid);
    QVERIFY(media);
    // No answer is awaited for the leave, so the pause gives the relay time to handle and log it
    // before the test goes on.
    media->send("leave");
    QTest::qWait(200);
    signalling->socket().close();
    QVERIFY(signalling->waitForClose());
    QTest::qWait(200);
}

// A client that gives up on a request before it is whole (its own time
// limit, say) leaves a line too, without the query's sign.
void TestLessonServicesRelays::logsARequestCutOffBeforeItIsWhole()
{
    QTest::ignoreMessage(QtInfoMsg,
                         QRegularExpression("^HTTP request cut off: the connection closed after \\d+ bytes of "
                                            "POST /durazud/service_admin_platform/realityClassTimeNew$"));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, m_services->httpPort());
    QVERIFY(client.waitForConnected(10000));
    // The header promises 100 bytes of body and only the seven of "roomId=" follow, so the request
    // stays incomplete. The expected line ends right after the path, so a logged query would fail
    // the match.
    client.write("POST /durazud/service_admin_platform/realityClassTimeNew?sign=secret HTTP/1.1\r\n"
                 "Host: 127.0.0.1\r\nContent-Length: 100\r\n\r\nroomId=");
    QVERIFY(client.waitForBytesWritten(10000));
    // The waits on the socket above don't run the event loop. This pause lets the services read
    // the part that was sent, and the one after the disconnect lets them notice the close and log
    // it.
    QTest::qWait(200);
    client.disconnectFromHost();
    QTest::qWait(300);
}

// Runs the tests with a core application and no GUI, so they need no display.
QTEST_GUILESS_MAIN(TestLessonServicesRelays)
#include "tst_lessonservicesrelays.moc"
