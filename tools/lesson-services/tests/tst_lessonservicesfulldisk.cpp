/*
 * Runs the lesson services on a small disk, fills it, and checks that a change that cannot be
 * saved is refused, logged and leaves the records file as it was. One test sends each kind of
 * change first on the full disk and then with room again; the other checks that uids refused on a
 * full disk are not handed to two users after a restart. Both start the services on a folder of
 * the small disk and must take the guest's token before filling it, because making a token is
 * itself a change that needs saving. Where no small disk can be had, the tests are skipped.
 */
#include "lessonservices.h"
#include "loggedwarnings.h"
#include "servicetestkit.h"
#include "session/apppaths.h"
#include "smalldisk.h"
#include "testdatahome.h"
#include "testfiles.h"

#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {

const QString kTeacher = QStringLiteral("teacher01@orbi.example");
const QString kGuest = QStringLiteral("guest01@orbi.example");
const QString kRoom = QStringLiteral("R1001");
const QString kAdmin = QStringLiteral("/durazud/service_admin_platform/");
// Room for the services' files, and little more.
constexpr qint64 kDiskBytes = 256 * 1024;

// The system's own text for a full disk, in the current locale, so that it can be looked for in
// the logged warnings.
const QString kNoSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));

// The requests make() can send, one for each row of the refusal test.
enum class Change { Tokens, ClassStart, CheckIn, NewUsersUid, NewAccountsLogIn };

} // namespace

// Lets Change be a test data column; the macro has to stand at global scope, outside the namespace
// above.
Q_DECLARE_METATYPE(Change)

// The lesson services on a disk that fills while the lesson runs.
class TestLessonServicesFullDisk : public QObject
{
    Q_OBJECT
public:
    // Done in the constructor, so before any test function and before the first SmallDisk is made.
    // A reason left in m_noSmallDisk makes init() skip the tests.
    TestLessonServicesFullDisk() { SmallDisk::enterPrivateMounts(&m_noSmallDisk); }

private slots:
    void initTestCase();
    void init();
    void changesThatCannotBeKeptAreRefused_data();
    void changesThatCannotBeKeptAreRefused();
    void newUidsAreNeverGivenTwice();

private:
    // The services on the folder with the signing key; null when they do not start.
    std::unique_ptr<LessonServices> start(const QString &dataDir, const QString &appKey = QString());
    ServiceAnswer ask(const QString &route, RequestForm form, const nyHttpParams &params) const;
    QString signallingToken(const QString &account) const;
    // 0 when the change is made, else the code it was refused with; the
    // refusal's message in lastRefusalMessage().
    int make(Change change, const QString &guestToken);
    // The uid the services give the user or account; 0 when refused.
    quint32 rtcUidOf(const QString &userId) const;
    // Not const, unlike rtcUidOf: it keeps the code of the relay's answer for lastLoginRefusal().
    quint32 signallingUidOf(const QString &account, const QString &token);
    int lastLoginRefusal() const { return m_loginRefusal; }
    QString lastRefusalMessage() const { return m_refusalMessage; }

    TestDataHome m_home;
    QString m_noSmallDisk; // why there is none, when there is none
    std::unique_ptr<LessonServices> m_services;
    // The code in the last log-in answer, or -1 when that answer had none; a log-in that gets no
    // answer leaves it as it was.
    int m_loginRefusal = -1;
    QString m_refusalMessage;
};

void TestLessonServicesFullDisk::initTestCase()
{
    QVERIFY(m_home.isValid());
}

std::unique_ptr<LessonServices> TestLessonServicesFullDisk::start(const QString &dataDir, const QString &appKey)
{
    LessonServices::Options options;
    options.dataDir = dataDir;
    options.appKey = appKey;
    auto services = std::make_unique<LessonServices>(options);
    QString error;
    // The settings are written only once the services have started. The requests are signed with
    // the key found there, so services without them would count as not started here.
    if (!services->start(&error) || !services->writeClientSettings(userSettingsFile(), &error)) {
        qWarning().noquote() << "the services did not start:" << error;
        return nullptr;
    }
    return services;
}

ServiceAnswer TestLessonServicesFullDisk::ask(const QString &route, RequestForm form, const nyHttpParams &params) const
{
    return askService(m_services->httpUrl() + kAdmin + route, form, params);
}

QString TestLessonServicesFullDisk::signallingToken(const QString &account) const
{
    nyHttpParams params;
    params.addText("channelName", kRoom).addText("account", account).addText("uuidName", "10001");
    return textAt(ask("createSignalingToken", RequestForm::Json, params).document, "signalingToken");
}

// The first four changes are HTTP requests and share the code after the switch. The log-in goes
// over the relay's socket and returns from inside it.
int TestLessonServicesFullDisk::make(Change change, const QString &guestToken)
{
    nyHttpParams params;
    ServiceAnswer answer;
    switch (change) {
    case Change::Tokens:
        params.addText("channelName", kRoom).addText("account", kTeacher).addText("uuidName", "10001");
        answer = ask("createSignalingToken", RequestForm::Json, params);
        break;
    case Change::ClassStart:
        params.addText("roomId", kRoom).addText("type", "1").addText("userType", "1");
        answer = ask("realityClassTimeNew", RequestForm::Form, params);
        break;
    case Change::CheckIn:
        params.addText("roomId", kRoom).addText("roleId", "2");
        answer = ask("pushCard", RequestForm::Form, params);
        break;
    // G1 is a user the services have not met, so answering means giving out a new uid and saving
    // it.
    case Change::NewUsersUid:
        params.addText("userId", "G1").addText("roleId", "1");
        answer = ask("getAgoraMapping", RequestForm::Json, params);
        break;
    case Change::NewAccountsLogIn:
        m_refusalMessage.clear(); // the relay refuses with a code alone
        // Any uid but 0 means the log-in went through; otherwise the code signallingUidOf has just
        // kept is the answer.
        return signallingUidOf(kGuest, guestToken) ? 0 : lastLoginRefusal();
    }
    // Emptied on success, so that a message from an earlier refusal is not taken for this one's.
    m_refusalMessage = answer.ok ? QString() : textAt(answer.document, "message");
    return answer.ok ? 0 : answer.code;
}

quint32 TestLessonServicesFullDisk::rtcUidOf(const QString &userId) const
{
    nyHttpParams params;
    params.addText("userId", userId).addText("roleId", "1");
    const ServiceAnswer answer = ask("getAgoraMapping", RequestForm::Json, params);
    // toUInt gives 0 for text that is not a number, so such an answer counts as refused too.
    return answer.ok ? textAt(answer.document, "agoraId").toUInt() : 0;
}

quint32 TestLessonServicesFullDisk::signallingUidOf(const QString &account, const QString &token)
{
    // The link lives for this call only: each log-in is a new connection, closed on return.
    RelayLink link(m_services->wsUrl() + "/signalling");
    link.send("login", {{"account", account}, {"token", token}});
    if (!QTest::qWaitFor([&] { return !link.messages().isEmpty(); }, 10000))
        return 0;
    const QJsonObject answered = link.messages().value(0);
    // Read before looking at "op", so that the code is kept for a refusal; an answer without a
    // code gives -1.
    m_loginRefusal = answered.value("code").toInt(-1);
    return answered.value("op").toString() == "loginSuccess" ? quint32(answered.value("uid").toInt()) : 0;
}

void TestLessonServicesFullDisk::init()
{
    // A skip in init() skips the test function about to run, so neither test tries to make a disk
    // that cannot be had.
    if (!m_noSmallDisk.isEmpty())
        QSKIP(qPrintable(m_noSmallDisk));
}

void TestLessonServicesFullDisk::changesThatCannotBeKeptAreRefused_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("refusal"); // its code while the disk is full
    QTest::addColumn<QString>("message"); // what a client shows the person
    // In the system's language, and saying what to do.
    const QString later = QStringLiteral("服务器暂时无法保存，请稍后再试");
    // The HTTP services refuse with 102 and a message; the relay, in the last row, with 110 and no
    // message.
    QTest::newRow("tokens") << Change::Tokens << 102 << later;
    QTest::newRow("the class's start") << Change::ClassStart << 102 << later;
    QTest::newRow("a check-in") << Change::CheckIn << 102 << later;
    QTest::newRow("the uid of a new user") << Change::NewUsersUid << 102 << later;
    QTest::newRow("the log-in of a new account") << Change::NewAccountsLogIn << 110 << QString();
}

void TestLessonServicesFullDisk::changesThatCannotBeKeptAreRefused()
{
    QFETCH(Change, change);
    QFETCH(int, refusal);
    QFETCH(QString, message);
    SmallDisk disk(kDiskBytes);
    if (!disk.isValid())
        QSKIP(qPrintable(disk.reason()));
    const QString data = disk.filePath("data");
    m_services = start(data);
    QVERIFY(m_services);
    // Taken while there is room: with the disk full this request would be refused, as the "tokens"
    // row shows, and the log-in row needs the token.
    const QString guestToken = signallingToken(kGuest);
    QVERIFY(!guestToken.isEmpty());
    const QString records = data + "/lesson-records.json";
    // Read after the guest's token was made, so that the save of that token is not mistaken for a
    // trace of the refused change.
    const QByteArray before = readTestFile(records);

    // The disk fills while the lesson runs.
    QString error;
    {
        // Made before the disk fills and gone at the end of this block, so that it covers the
        // refused change and not the later one.
        const LoggedWarnings warnings;
        QVERIFY2(disk.fill(&error), qPrintable(error));
        QCOMPARE(make(change, guestToken), refusal);
        QCOMPARE(lastRefusalMessage(), message);
        // Left as it was, and the log says why.
        QCOMPARE(readTestFile(records), before);
        // Exactly one line: a refused change that logs nothing, or logs the same failure twice,
        // fails here.
        QVERIFY2(warnings.lines().filter(kNoSpace).size() == 1, qPrintable(warnings.lines().join('\n')));
        // Qt's text for a device with no error set; seeing it would mean the reason was lost
        // before it was logged.
        QCOMPARE(warnings.lines().filter("Unknown error"), QStringList());
        // The dot at the end matches files named after the records file plus a suffix, such as a
        // half-written save left behind, and not the records file itself.
        QCOMPARE(testFolderEntries(data).filter("lesson-records.json."), QStringList());
    }

    // Room again: the change is made, and kept across a restart.
    disk.makeRoom();
    // The same request with the same token, so the refusal must have left nothing that blocks a
    // second try.
    QCOMPARE(make(change, guestToken), 0);
    QVERIFY(readTestFile(records) != before);
    // Read before the services are ended, since the restart needs the same signing key.
    const QString appKey = m_services->appKey();
    m_services.reset();
    m_services = start(data, appKey);
    QVERIFY(m_services);
    // Ended before the disk their data folder is on goes out of scope.
    m_services.reset();
}

void TestLessonServicesFullDisk::newUidsAreNeverGivenTwice()
{
    SmallDisk disk(kDiskBytes);
    if (!disk.isValid())
        QSKIP(qPrintable(disk.reason()));
    const QString data = disk.filePath("data");
    m_services = start(data);
    QVERIFY(m_services);
    // Passed to the restart below, after which the guest token made before it is used again.
    const QString appKey = m_services->appKey();
    const QString guestToken = signallingToken(kGuest);
    QString error;
    QVERIFY2(disk.fill(&error), qPrintable(error));
    // 0 is what both helpers return for a refusal.
    QCOMPARE(rtcUidOf("G1"), 0u);
    QCOMPARE(signallingUidOf(kGuest, guestToken), 0u);

    // Room again, and a restart: the next new user and account get the uids
    // the full disk kept out, and those refused then get others.
    disk.makeRoom();
    // After this nothing the first services held in memory is left; the new ones know only what
    // reached the disk.
    m_services.reset();
    m_services = start(data, appKey);
    QVERIFY(m_services);
    const quint32 nextRtc = rtcUidOf("G2");
    const QString nextAccount = QStringLiteral("guest02@orbi.example");
    const quint32 nextSignalling = signallingUidOf(nextAccount, signallingToken(nextAccount));
    // Both were really given: two refusals would be two zeros, and the comparisons below would say
    // nothing.
    QVERIFY(nextRtc && nextSignalling);
    // G2 asked first and holds the next free uid. If G1's refused request had still left it with
    // that same uid, the two would be equal here.
    QVERIFY(rtcUidOf("G1") != nextRtc);
    QVERIFY(signallingUidOf(kGuest, guestToken) != nextSignalling);
    m_services.reset();
}

QTEST_GUILESS_MAIN(TestLessonServicesFullDisk)
#include "tst_lessonservicesfulldisk.moc"
