// The scripting bridge's construction, login, logout and the upload wiring,
// with fake upload objects and a scripted pen tablet.
#include "boardchangequeues.h"
#include "extensiabledrawingmanager.h"
#include "fakerobotpenlibrary.h"
#include "fakeuploads.h"
#include "log/tavrolog.h"
#include "olmowebenginebridge.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "testdatahome.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Waits until the log writer has opened a file for the user, and gives its name.
QString logFileAfterWriting()
{
    // The file opens when a line is written, so each call writes one. Inside QTRY_VERIFY every try
    // therefore gives the writer another chance to change files.
    TLOG_INFO(QStringLiteral("a line that opens the file"));
    QString file;
    const bool opened = QTest::qWaitFor(
        [&] {
            file = TavroLog::instance()->currentFile();
            return !file.isEmpty();
        },
        5000);
    return opened ? file : QString();
}

} // namespace

class TestOlmoWebEngineBridge : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void constructionOpensTheTabletOnce();
    void login_data();
    void login();
    void loginTextThatIsNotJson_data();
    void loginTextThatIsNotJson();
    void logFileOfTheUser_data();
    void logFileOfTheUser();
    void logoutClearsTheAccountAndKeepsTheRest();
    void loginStartsAndLogoutStopsTheUploads();
    void uploadSignalsAreRelayed();
    void isUploading_data();
    void isUploading();
    void versionAtAnyTime();

private:
    QTemporaryDir m_home;
    std::unique_ptr<SessionInfo> m_session;
    FakeRobotPenLibrary m_tablet;
    // Shared by all slots and not reset by init(). The queue it points to is a child of the bridge
    // and goes with it.
    FakeUploads m_uploads;
    std::unique_ptr<QWidget> m_shell;
    QStringList m_boardChangesTakenUp; // the accounts whose kept changes were looked for
    std::unique_ptr<BoardChangeQueues> m_boardChanges;
    OlmoWebEngineBridge *m_bridge = nullptr; // a child of the shell
};

// The data and application folders are pointed at the temporary home before the log writer starts,
// so that it starts with the redirected paths.
void TestOlmoWebEngineBridge::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
    removeAtExit(m_home.path());
    setAppDirOverride(m_home.path());
    TavroLog::instance()->start();
}

// Runs before every slot and every data row, so each gets a session with no record and a fresh
// bridge. The tablet's call list is cleared before the bridge is made, since the construction
// itself records connectOpen. The collaborators are lent as plain pointers and stay owned by the
// fixture.
void TestOlmoWebEngineBridge::init()
{
    m_session = std::make_unique<SessionInfo>();
    m_tablet.clearCalls();
    m_shell = std::make_unique<QWidget>();
    OlmoWebEngineBridge::Collaborators collaborators;
    collaborators.penLibrary = &m_tablet;
    collaborators.uploads = &m_uploads;
    collaborators.session = m_session.get();
    m_boardChangesTakenUp.clear();
    // The callback runs when the changes kept for an account are looked for; noting the account is
    // how the login slots see that it happened.
    m_boardChanges
        = std::make_unique<BoardChangeQueues>(nullptr, BoardChangeQueue::Limits(), [this](const QString &userId) {
              m_boardChangesTakenUp << userId;
              return QString();
          });
    collaborators.boardChanges = m_boardChanges.get();
    m_bridge = new OlmoWebEngineBridge(m_shell.get(), collaborators);
}

// The shell goes first because it deletes the bridge, which was lent plain pointers to the board
// changes and the session. Waiting for the tablet lets outstanding calls finish before the next
// init() clears the list.
void TestOlmoWebEngineBridge::cleanup()
{
    m_shell.reset();
    m_boardChanges.reset();
    m_tablet.waitIdle();
    m_session.reset();
}

// Waiting for the tablet to be idle comes before the count: otherwise the list could be read
// before the first connectOpen is in it, or before a second one that should fail the check.
void TestOlmoWebEngineBridge::constructionOpensTheTabletOnce()
{
    QVERIFY(m_tablet.waitIdle());
    QCOMPARE(m_tablet.calls().filter("connectOpen").size(), 1);
    QCOMPARE(m_bridge->parent(), m_shell.get());
    QVERIFY(m_bridge->penManager());
    QCOMPARE(m_bridge->penManager()->parent(), m_bridge);
    QVERIFY(!m_bridge->uploadQueue()); // made by initUploadTasks only
    QCOMPARE(m_bridge->busyState(), 0);
}

// A non-empty teacherEmail makes a teacher, role 1, with the e-mail as user id and teacherName as
// nickname. An empty or missing one makes a student, role 2, with account and studentName. Gender
// 0 and 1 pass through and 5 becomes 2, while a missing one or the text "1" gives 0.
void TestOlmoWebEngineBridge::login_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("nickName");
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("gender");
    QTest::newRow("student") << R"({"teacherEmail":"","account":"S20001","studentName":"小明","gender":1})"
                             << "S20001"
                             << "小明" << 2 << 1;
    QTest::newRow("student without a teacher key") << R"({"account":"S2","studentName":"Li"})"
                                                   << "S2"
                                                   << "Li" << 2 << 0;
    QTest::newRow("teacher") << R"({"teacherEmail":"t@orbi.example","teacherName":"Ms Wu","account":"x","gender":0})"
                             << "t@orbi.example"
                             << "Ms Wu" << 1 << 0;
    QTest::newRow("gender missing") << R"({"account":"S3","studentName":"Bo"})"
                                    << "S3"
                                    << "Bo" << 2 << 0;
    QTest::newRow("gender 5") << R"({"account":"S4","studentName":"Al","gender":5})"
                              << "S4"
                              << "Al" << 2 << 2;
    QTest::newRow("gender as text") << R"({"account":"S5","studentName":"Cy","gender":"1"})"
                                    << "S5"
                                    << "Cy" << 2 << 0;
    QTest::newRow("keys missing") << "{}"
                                  << ""
                                  << "" << 2 << 0;
}

void TestOlmoWebEngineBridge::login()
{
    QFETCH(QString, json);
    QFETCH(QString, userId);
    QFETCH(QString, nickName);
    QFETCH(int, role);
    QFETCH(int, gender);
    QSignalSpy loggedIn(m_bridge, &OlmoWebEngineBridge::sigLogin);
    QCOMPARE(m_bridge->login(json), QVariant(QString()));
    QVERIFY(m_session->data());
    QCOMPARE(m_session->data()->userId, userId);
    QCOMPARE(m_session->data()->nickName, nickName);
    QCOMPARE(m_session->data()->role, role);
    QCOMPARE(m_session->data()->gender, gender);
    // An empty user id still gives the signal, but no account to look for kept board changes
    // under.
    QCOMPARE(loggedIn.count(), 1);
    // The board changes an earlier run of the account left go on.
    QCOMPARE(m_boardChangesTakenUp, userId.isEmpty() ? QStringList() : QStringList {userId});

    // A second login overwrites the record without a logout.
    m_bridge->login(R"({"teacherEmail":"a@b.c","teacherName":"T"})");
    QCOMPARE(m_session->data()->userId, QString("a@b.c"));
    QCOMPARE(m_session->data()->role, 1);
    QCOMPARE(m_boardChangesTakenUp.value(m_boardChangesTakenUp.size() - 1), QString("a@b.c"));
}

void TestOlmoWebEngineBridge::loginTextThatIsNotJson_data()
{
    QTest::addColumn<bool>("withRecord");
    QTest::newRow("after a record") << true;
    QTest::newRow("before any record") << false;
}

// Text that does not parse still emits sigLogin, but leaves the record alone and takes up no board
// changes. The log then goes by whatever record there is: S20001 from the earlier login, or the
// anonymous file if there is none.
void TestOlmoWebEngineBridge::loginTextThatIsNotJson()
{
    QFETCH(bool, withRecord);
    if (withRecord)
        m_bridge->login(R"({"account":"S20001","studentName":"Li","gender":1})");
    // An earlier login has already named the log file; going back to the anonymous one first makes
    // a renaming by the unreadable login visible.
    TavroLog::instance()->clearUserId();
    QTRY_VERIFY(logFileAfterWriting().endsWith("-NoRegister.log"));
    const QString before = logFileAfterWriting();
    QSignalSpy loggedIn(m_bridge, &OlmoWebEngineBridge::sigLogin);
    const int takenUp = m_boardChangesTakenUp.size();
    m_bridge->login("not json {");
    QCOMPARE(loggedIn.count(), 1);
    QCOMPARE(m_boardChangesTakenUp.size(), takenUp);
    QCOMPARE(m_session->data() != nullptr, withRecord);
    if (withRecord) {
        QCOMPARE(m_session->data()->userId, QString("S20001"));
        QCOMPARE(m_session->data()->gender, 1);
        QTRY_VERIFY(logFileAfterWriting().endsWith("-S20001.log"));
    } else {
        // No user to name the file after: the anonymous file goes on.
        QTest::qWait(50);
        // Nothing signals that a name did not change, so the pause before this gives an unwanted
        // switch time to show.
        QCOMPARE(logFileAfterWriting(), before);
    }
}

void TestOlmoWebEngineBridge::logFileOfTheUser_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("fileEnd");
    QTest::newRow("e-mail address") << R"({"teacherEmail":"teacher01@orbi.example","teacherName":"T"})"
                                    << "-teacher01_orbi_example.log";
    QTest::newRow("plain account") << R"({"account":"S20001"})"
                                   << "-S20001.log";
    // The page's text never leads the log file out of its folder.
    QTest::newRow("path separators") << R"({"account":"../up/..\\x"})"
                                     << "-___up____x.log";
}

void TestOlmoWebEngineBridge::logFileOfTheUser()
{
    QFETCH(QString, json);
    QFETCH(QString, fileEnd);
    // Taken before the login, so that a separator left in the file name would show as a different
    // path.
    const QString folder = QFileInfo(logFileAfterWriting()).path();
    m_bridge->login(json);
    QTRY_VERIFY2(logFileAfterWriting().endsWith(fileEnd), qPrintable(logFileAfterWriting()));
    QCOMPARE(QFileInfo(logFileAfterWriting()).path(), folder);
    m_bridge->logout();
    QTRY_VERIFY(logFileAfterWriting().endsWith("-NoRegister.log"));
}

// Logout works on the record in place: names, ids and lesson fields are emptied, role goes to 1
// and mode to LiveClass, while gender, classDuration and roomDir stay.
void TestOlmoWebEngineBridge::logoutClearsTheAccountAndKeepsTheRest()
{
    m_bridge->login(R"({"account":"S20001","studentName":"Li","gender":1})");
    SessionData *record = m_session->data();
    record->loginName = "li";
    record->schoolId = "9";
    record->roomId = "R1001";
    record->classCode = "C1";
    record->lessonNum = "3";
    record->mode = MockClass;
    record->classDuration = 45;
    record->roomDir = "/tmp/r";
    QSignalSpy loggedOut(m_bridge, &OlmoWebEngineBridge::sigLogout);
    QCOMPARE(m_bridge->logout(), QVariant(QString()));
    QCOMPARE(loggedOut.count(), 1);
    // The same object has to survive, as the checks below read through the old pointer; a failure
    // here returns before they do.
    QCOMPARE(m_session->data(), record);
    for (const QString &cleared : {record->loginName, record->userId, record->nickName, record->schoolId,
                                   record->roomId, record->classCode, record->lessonNum})
        QVERIFY(cleared.isEmpty());
    QCOMPARE(record->role, 1); // even after a student's session
    QCOMPARE(int(record->mode), int(LiveClass));
    QCOMPARE(record->gender, 1);
    QCOMPARE(record->classDuration, 45);
    QCOMPARE(record->roomDir, QString("/tmp/r"));
}

// init() leaves m_uploads as it is, but this is the first slot to call initUploadTasks(), so the
// count of two covers just the queue and the committer made here.
void TestOlmoWebEngineBridge::loginStartsAndLogoutStopsTheUploads()
{
    m_bridge->login("{}"); // before the upload objects exist: nothing to start
    m_bridge->initUploadTasks();
    m_bridge->initUploadTasks(); // once only
    QCOMPARE(m_uploads.made, 2);
    QVERIFY(m_uploads.queue && m_uploads.committer);
    QCOMPARE(m_uploads.queue->parent(), m_bridge);
    m_bridge->login(R"({"account":"S1"})");
    m_bridge->logout();
    // The list is exact: neither the login before the objects existed nor the repeated
    // initUploadTasks() leaves a start in it.
    QCOMPARE(m_uploads.queue->calls, QStringList({"start 1000", "stop"}));
}

// The spies are read without waiting, so each relay has to run within its emit. That also fixes
// the order of the two retries.
void TestOlmoWebEngineBridge::uploadSignalsAreRelayed()
{
    m_bridge->initUploadTasks();
    QSignalSpy speed(m_bridge, &OlmoWebEngineBridge::sigShowSpeed);
    QSignalSpy state(m_bridge, &OlmoWebEngineBridge::sigTaskState);
    QSignalSpy stop(m_bridge, &OlmoWebEngineBridge::sigCommiteStop);
    QSignalSpy retry(m_bridge, &OlmoWebEngineBridge::sigRetryCommite);
    QSignalSpy file(m_bridge, &OlmoWebEngineBridge::sigCommiteFile);
    emit m_uploads.queue->sigShowSpeed("a.flv", 10, 100);
    emit m_uploads.queue->sigTaskState("a.flv", true);
    emit m_uploads.queue->sigStop(true);
    emit m_uploads.queue->sigRetry();
    emit m_uploads.committer->sigRetry();
    // This one is relayed and also acted on: the bridge adds the file to the queue, which the last
    // check reads from the queue's calls.
    emit m_uploads.committer->sigStartCommitFile("R1", "b.flv", "/v/", 42);
    QCOMPARE(speed.takeFirst(), QVariantList({"a.flv", qint64(10), qint64(100)}));
    QCOMPARE(state.takeFirst(), QVariantList({"a.flv", true}));
    QCOMPARE(stop.takeFirst(), QVariantList({true}));
    QCOMPARE(retry.size(), 2);
    QCOMPARE(retry.at(0), QVariantList({true})); // the queue's
    QCOMPARE(retry.at(1), QVariantList({false})); // the committer's
    QCOMPARE(file.takeFirst(), QVariantList({"R1", "b.flv", "/v/", qint64(42)}));
    QCOMPARE(m_uploads.queue->calls, QStringList("add R1 b.flv /v/"));
}

void TestOlmoWebEngineBridge::isUploading_data()
{
    QTest::addColumn<QStringList>("files"); // in the video folder
    QTest::addColumn<QStringList>("unfinished"); // as the queue answers
    QTest::addColumn<bool>("committerDone");
    QTest::addColumn<bool>("uploading");
    QTest::newRow("no files, committer busy") << QStringList() << QStringList() << false << false;
    QTest::newRow("a file still uploading")
        << QStringList {"R1@1.flv", "R1@2.flv"} << QStringList {"R1@2.flv"} << true << true;
    QTest::newRow("files done, committer busy") << QStringList {"R1@1.flv"} << QStringList() << false << true;
    QTest::newRow("all done") << QStringList {"R1@1.flv"} << QStringList() << true << false;
    QTest::newRow("other files do not count")
        << QStringList {"notes.flv", "R1@1.mp4"} << QStringList {"notes.flv", "R1@1.mp4"} << false << false;
}

void TestOlmoWebEngineBridge::isUploading()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, unfinished);
    QFETCH(bool, committerDone);
    QFETCH(bool, uploading);
    QCOMPARE(m_bridge->isUploading(), false); // nothing made yet
    m_bridge->initUploadTasks();
    QDir videos(videoDir());
    // The rows share one video folder, so files left by the row before are cleared.
    // removeRecursively() also succeeds when the folder does not exist yet.
    QVERIFY(videos.removeRecursively() && QDir().mkpath(videoDir()));
    for (const QString &name : files) {
        QFile file(videos.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_uploads.queue->unfinished = QSet<QString>(unfinished.begin(), unfinished.end());
    m_uploads.committer->allFinished = committerDone;
    QCOMPARE(m_bridge->isUploading(), uploading);
}

// The first check runs while the session has no record, so the version must not depend on a login.
// The expected text is fixed here and has to change along with what version() returns.
void TestOlmoWebEngineBridge::versionAtAnyTime()
{
    QCOMPARE(m_bridge->version(), QVariant(QString("1.3.0")));
    m_bridge->login(R"({"account":"S1"})");
    QCOMPARE(m_bridge->version(), QVariant(QString("1.3.0")));
}

QTEST_MAIN(TestOlmoWebEngineBridge)
#include "tst_olmowebenginebridge.moc"
