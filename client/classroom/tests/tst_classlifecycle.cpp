// Where the lesson stands: status replies, the teacher's start report, the
// class clock with its end notice, grace period and forced end, the peer's
// class-state commands, leaving, the network loss and restore, and the room
// folder removed at the end. The admin platform is a test HTTP server.
#include "classclock.h"
#include "classlifecycle.h"
#include "classroomdoubles.h"
#include "formdata.h"
#include "http/servicesclock.h"
#include "http/tavrohttpproxy.h"
#include "irequestcoursestate.h"
#include "loggedlines.h"
#include "machinezone.h"
#include "session/sessioninfo.h"
#include "session/settings.h"
#include "testhttpserver.h"
#include "testlog.h"
#include "treesnapshot.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

// The room each Classroom's session is in, and the default room of Classroom::reply(). A reply for
// a different id, such as the "R9" row of statusReplies, has to be ignored by the lifecycle.
const QString kRoom = QStringLiteral("R1001");

// Replies are set and requests counted under the string built here, so both sides of a test have
// to go through this helper with the same operation name; a misspelt one would simply count 0
// requests.
QString adminPath(const QString &operation)
{
    return QStringLiteral("/durazud/service_admin_platform/") + operation;
}

// Builds the body the admin service answers with. These tests use code 100 with data for an
// accepted request and 500 without data for a refused one; envelope(500) gives
// {"code":500,"data":{}}.
TestHttpServer::Reply envelope(int code, const QJsonObject &data = QJsonObject())
{
    return TestHttpServer::Reply::json(
        QJsonDocument(QJsonObject {{QStringLiteral("code"), code}, {QStringLiteral("data"), data}}).toJson());
}

// "type/userType" of each class-time report the server got.
QStringList classTimeReports(const TestHttpServer &server)
{
    // One entry is added per request, even if its form cannot be read: the fields stay empty then
    // and the entry is "/". The list's size therefore equals the number of requests, and a broken
    // body shows up as a mismatch instead of vanishing. A teacher's start report reads "1/1", a
    // student's "1/2".
    QStringList reports;
    for (const TestHttpServer::Request &request : server.requests(adminPath("realityClassTimeNew"))) {
        QList<FormPart> parts;
        QMap<QString, QString> fields;
        if (readFormData(request.header("Content-Type"), request.body, &parts))
            for (const FormPart &part : parts)
                fields.insert(QString::fromUtf8(part.name), QString::fromUtf8(part.body));
        reports << fields.value("type") + "/" + fields.value("userType");
    }
    return reports;
}

// Notes that the course state was asked for and never answers by itself. A test that wants an
// answer emits sigCourseState on this object, so it decides when the answer comes relative to the
// other events.
class FakeCourseState : public IRequestCourseState
{
public:
    FakeCourseState(QObject *parent, QStringList *events)
        : IRequestCourseState(parent)
        , m_events(events)
    { }
    void request(const QString &roomId) override { *m_events << "courseState " + roomId; }

private:
    // Not owned: it points at Classroom::events, which has to outlive this object.
    QStringList *m_events;
};

// One classroom's lifecycle over recording doubles and the test server.
struct Classroom
{
    // The one log that the host, the engine, the sender, the course-state double and the signal
    // handlers all append to. Because they share it, comparing the list checks the order of steps
    // across collaborators, not just that each step took place. It is declared first since the
    // members below are given its address.
    QStringList events;
    TestHttpServer server;
    TavroHttpProxy proxy;
    RecordingHost host {&events};
    NotingEngine engine {&events};
    // Null until the lifecycle calls makeCourseStateQuery for the first time, so a test must bring
    // that about (a student's network restore does) before emitting a signal on it. It belongs to
    // the parent the lifecycle passes, not to this struct.
    FakeCourseState *courseState = nullptr;
    // Calls of the factory, not requests. It tells a query object that is used again from one made
    // anew for each restore.
    int courseStatesMade = 0;
    // The values of sigRemainSec in order of arrival, kept out of events because the grace period
    // alone yields well over a thousand of them.
    QList<int> remain;
    // Declared last so that it is destroyed first: members go in reverse order, and the lifecycle
    // holds pointers to the proxy, the engine and the host, and callbacks that write to events.
    // Moving it up would leave it alive with those already gone.
    std::unique_ptr<ClassLifecycle> lifecycle;

    // Leaves a classroom ready for its first status reply: nothing has been asked of the server
    // and no clock runs. classDuration is in seconds, so the default 3000 is a lesson of 50
    // minutes.
    explicit Classroom(int role, ClassLifecycle::Timings timings = slowClock(), int mode = LiveClass,
                       qint64 classDuration = 3000)
    {
        // The settings are pointed at this object's own server before any request is made. As each
        // Classroom has a server of its own, request counts start at 0 in each test row.
        const QString settings = userSettingsFile();
        TestDataHome::useLocalService(settings, server.baseUrl());
        writeSetting(settings, "Service", "appKey", "lifecycle-test-key");
        // By default the services are well: a status query finds a class running for 5 seconds,
        // and a start report is accepted. Tests of failure replace these replies before the
        // request is sent; the others may rely on a status query ending in a running clock.
        server.setReply(adminPath("getClassLiveStatus"), envelope(100, {{"status", 1}, {"duration", 5}}));
        server.setReply(adminPath("realityClassTimeNew"), envelope(100, {{"status", 1}}));
        // The record goes into the process-wide SessionInfo, which session() reads back. Two
        // Classrooms alive at once would therefore share the later one's record, so a test keeps
        // to one at a time.
        auto *record = new SessionData;
        record->userId = "U1";
        record->roomId = kRoom;
        record->role = role;
        record->mode = mode;
        // The planned start. reply() derives the real start from it, so what the tests expect does
        // not depend on the time of day they run at.
        record->startTime = QDateTime::currentDateTime();
        record->classDuration = classDuration;
        SessionInfo::instance()->setRoomData(record);

        ClassLifecycle::Collaborators collaborators;
        collaborators.session = SessionInfo::instance();
        collaborators.proxy = &proxy;
        collaborators.engine = &engine;
        collaborators.host = &host;
        // Commands to the peer are logged as "send 48,32,open". One without an argument keeps its
        // last comma, as in "send 48,33,", and the expected lists have to spell it that way.
        collaborators.send = sendingInto(&events);
        collaborators.startRealtimeReport = [this] {
            events << "report start";
        };
        collaborators.stopRealtimeReport = [this] {
            events << "report stop";
        };
        // Called by the lifecycle when it first needs the query. The double is kept here for the
        // test to answer through, and the call is counted so that networkLossAndRestore can tell
        // that a second restore makes no second object.
        collaborators.makeCourseStateQuery = [this](QObject *parent) {
            ++courseStatesMade;
            courseState = new FakeCourseState(parent, &events);
            return courseState;
        };
        lifecycle = std::make_unique<ClassLifecycle>(std::move(collaborators), timings);
        // These handlers capture this and have no context object. That holds because the sender is
        // a member destroyed before events and remain, which they write to. They are connected
        // after construction, so a signal emitted by the constructor itself would not be logged.
        QObject::connect(lifecycle.get(), &ClassLifecycle::sigClassOver, [this] { events << "sigClassOver"; });
        QObject::connect(lifecycle.get(), &ClassLifecycle::sigUploadRecord,
                         [this](bool over) { events << QStringLiteral("upload %1").arg(over); });
        QObject::connect(lifecycle.get(), &ClassLifecycle::sigReload, [this] { events << "sigReload"; });
        QObject::connect(lifecycle.get(), &ClassLifecycle::sigRemainSec, [this](int sec) { remain << sec; });
    }

    // Timings for tests that drive the class by hand: with an hour between ticks none comes during
    // a test, and a test that wants one calls onClassTimeout(). The end watch also waits an hour
    // before asking again. Only the late step of a network restore comes by itself, after 20 ms.
    static ClassLifecycle::Timings slowClock()
    {
        ClassLifecycle::Timings timings;
        timings.tickIntervalMs = 3600 * 1000;
        timings.classOverWaitMs = 0;
        timings.restoreSyncDelayMs = 20;
        timings.endWatchFirstMs = 3600 * 1000;
        timings.endWatchLongestMs = 3600 * 1000;
        return timings;
    }
    // A tick counts as one second of class whatever the interval, so at 1 ms a tick the 1800
    // seconds of grace can pass in a few real seconds. Such a test must not expect the duration to
    // stand still between two of its own steps while the event loop runs.
    static ClassLifecycle::Timings fastClock()
    {
        ClassLifecycle::Timings timings = slowClock();
        timings.tickIntervalMs = 1;
        return timings;
    }

    SessionData *session() const { return SessionInfo::instance()->data(); }
    // A reply of the status service as the proxy hands it on; the real
    // start lies `ranSeconds` before the scheduled start when positive.
    void reply(int status, int duration, const QString &room = kRoom, int earlySeconds = 0)
    {
        // Emitted on the proxy itself, with no HTTP request: the server's counts do not change,
        // and what the lifecycle does directly is done when this returns, so a test can compare
        // events on its next step. With earlySeconds 60 the real start is a minute before the
        // planned one.
        emit proxy.classStatus(room, session()->startTime.addSecs(-earlySeconds), QDateTime(), status, duration);
    }
    // What leaving the classroom does, in order.
    static QStringList quitEvents()
    {
        // The engine loses its owner and its widgets before it leaves and logs out, and the window
        // closes last. Tests append this list to what must come before leaving, or take its first
        // four entries where the window stays open for a message.
        return {"engine owner null", "engine widgets null null", "engine leave", "engine logout", "close"};
    }
};

} // namespace

// Each test builds a Classroom, feeds it a proxy signal, a server reply or a direct slot call, and
// then compares the shared event list. Qt Test runs a slot once per row of the slot with the same
// name and _data, so the two have to be renamed together and the columns fetched with the types
// they were added with.
class TestClassLifecycle : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void statusReplies_data();
    void statusReplies();
    void unreadableStatusAsksAgainOrLeaves();
    void secondRunningReplyKeepsTheOneClock();
    void refusedStartReportsEndInThePopup();
    void acceptedStartReportStartsTheClass();
    void otherReportResultsChangeNothing_data();
    void otherReportResultsChangeNothing();

    void clockRunsToTheForcedEnd();
    void forcedEndButtonByRole_data();
    void forcedEndButtonByRole();
    void plannedDurationOfZeroOnlyCounts_data();
    void plannedDurationOfZeroOnlyCounts();
    void timeLeftFromTheServicesTimes_data();
    void timeLeftFromTheServicesTimes();
    void lateEntry_data();
    void lateEntry();
    void statusOverAtEntry_data();
    void statusOverAtEntry();

    void classControllerByRole_data();
    void classControllerByRole();
    void leaving_data();
    void leaving();
    void exitPopups_data();
    void exitPopups();

    void loadingPopupLeavesAtTheSecondReadyStep_data();
    void loadingPopupLeavesAtTheSecondReadyStep();
    void signallingLoginAsksForTheState();
    void teacherEntersAClassThatIsOver_data();
    void teacherEntersAClassThatIsOver();
    void networkLossAndRestore_data();
    void networkLossAndRestore();
    void coverStaysUntilAStatusIsReadThoughTheNetworkComesBack_data();
    void coverStaysUntilAStatusIsReadThoughTheNetworkComesBack();
    void coverStaysWhileNoStatusCanBeRead_data();
    void coverStaysWhileNoStatusCanBeRead();
    void lostAgainBeforeTheMaskGoes();
    void courseStateAfterRestore_data();
    void courseStateAfterRestore();
    void statusFailureGoesWhenTheClassIsBack_data();
    void statusFailureGoesWhenTheClassIsBack();
    void studentWatchesForTheEndWithoutTheTeacher_data();
    void studentWatchesForTheEndWithoutTheTeacher();
    void studentToldWhenTheStatusSaysOver_data();
    void studentToldWhenTheStatusSaysOver();

    void roomFolderStaysInsideTheUserFolder_data();
    void roomFolderStaysInsideTheUserFolder();
};

void TestClassLifecycle::initTestCase()
{
    startTestLog();
}

void TestClassLifecycle::statusReplies_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("room");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("duration");
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("classStatus");
    QTest::addColumn<bool>("clock");

    const int teacher = SessionData::TeacherRole;
    const int student = SessionData::StudentRole;
    const QStringList none;
    // An expected class status of 7 means untouched: statusReplies() sets 7 before the reply. Here
    // the reply is for another room and nothing at all may happen. In the next row, -1 for both
    // numbers is a status that could not be read, which opens a popup and also leaves the 7.
    QTest::newRow("another room") << student << "R9" << 1 << 5 << none << none << 7 << false;
    QTest::newRow("unreadable") << student << kRoom << -1 << -1 << none
                                << QStringList {"popup 失败|网络开小差，获取课程状态失败！"} << 7 << false;
    // A status of -1 that comes with a duration is a real answer, unlike -1 with -1: it is stored
    // and the check-in card is pushed. The student reports its entry; the teacher does not, and
    // neither gets a clock.
    QTest::newRow("-1 with a duration, student")
        << student << kRoom << -1 << 30 << QStringList {"1/2"} << QStringList {"pushCard"} << -1 << false;
    QTest::newRow("-1 with a duration, teacher")
        << teacher << kRoom << -1 << 30 << none << QStringList {"pushCard"} << -1 << false;
    // Status 0 makes both roles report, the teacher as "1/1" and the student as "1/2". No clock
    // starts yet: the teacher's begins with the status asked for again after the report is
    // accepted, as acceptedStartReportStartsTheClass shows.
    QTest::newRow("0 teacher") << teacher << kRoom << 0 << 0 << QStringList {"1/1"} << QStringList {"pushCard"} << 0
                               << false;
    QTest::newRow("0 student") << student << kRoom << 0 << 0 << QStringList {"1/2"} << QStringList {"pushCard"} << 0
                               << false;
    // With status 1 the clock starts for both roles. The teacher sends no report for a class
    // already running, while the student still reports its entry.
    QTest::newRow("1 teacher") << teacher << kRoom << 1 << 5 << none << QStringList {"pushCard"} << 1 << true;
    QTest::newRow("1 student") << student << kRoom << 1 << 5 << QStringList {"1/2"} << QStringList {"pushCard"} << 1
                               << true;
}

void TestClassLifecycle::statusReplies()
{
    QFETCH(int, role);
    QFETCH(QString, room);
    QFETCH(int, status);
    QFETCH(int, duration);
    QFETCH(QStringList, reports);
    QFETCH(QStringList, events);
    QFETCH(int, classStatus);
    QFETCH(bool, clock);

    Classroom c(role);
    // A value none of the rows sends, so a status left alone can be told from one that was
    // written.
    c.session()->classStatus = 7;
    c.reply(status, duration, room);
    // What the reply does at once; the teacher's accepted report goes on later.
    QCOMPARE(c.events, events);
    // All of this is compared before the event loop runs again, so it shows what the reply did
    // directly. Reports travel over HTTP and are waited for further down.
    QCOMPARE(c.session()->classStatus, classStatus);
    QCOMPARE(c.lifecycle->hasClock(), clock);
    QCOMPARE(c.lifecycle->isClockRunning(), clock);
    // The other two kinds of reply carry no duration to take over: one is for another room, and
    // the other holds -1 because nothing could be read.
    if (room == kRoom && duration != -1)
        QCOMPARE(c.lifecycle->curDuration(), duration);
    // An absent report can only be shown by waiting a while; an expected one is waited for until
    // it arrives. Comparing at once would pass the empty rows without giving a wrong report time
    // to reach the server.
    if (reports.isEmpty())
        QTest::qWait(100);
    else
        QTRY_VERIFY_WITH_TIMEOUT(c.server.requestCount(adminPath("realityClassTimeNew")) >= reports.size(), 10000);
    // The contents are compared first and the number after, so an extra report fails on the size
    // with the expected ones already confirmed.
    QCOMPARE(classTimeReports(c.server).mid(0, reports.size()), reports);
    QCOMPARE(classTimeReports(c.server).size(), reports.size());
}

void TestClassLifecycle::unreadableStatusAsksAgainOrLeaves()
{
    Classroom c(SessionData::StudentRole);
    c.reply(-1, -1);
    // A copy, since the popup list may grow when the retry below is answered. The popup covers the
    // classroom and has no close button: the two answers, try again and leave, are the ways out of
    // it.
    const ClassroomHost::Popup popup = c.host.popups.last().popup;
    QCOMPARE(popup.okText, QString("再试一次"));
    QCOMPARE(popup.cancelText, QString("直接退出"));
    QVERIFY(popup.closeButtonHidden);
    QVERIFY(popup.coversClassroom);

    c.host.pressOk();
    // reply() did not go through the server, so the one request counted here is the retry made by
    // the button.
    QTRY_COMPARE_WITH_TIMEOUT(c.server.requestCount(adminPath("getClassLiveStatus")), 1, 10000);
    // Cleared so that the next comparison holds just what cancel does. The test runs no event loop
    // in between, so the retry's answer, if still on its way, cannot slip its own events in.
    c.events.clear();
    c.host.pressCancel();
    QCOMPARE(c.events, Classroom::quitEvents());
}

void TestClassLifecycle::secondRunningReplyKeepsTheOneClock()
{
    Classroom c(SessionData::TeacherRole);
    c.reply(1, 5);
    c.reply(1, 40, kRoom, 60);
    // The clock is a child of the lifecycle, which is how it is found here. A second clock beside
    // the first would count each second twice.
    QCOMPARE(c.lifecycle->findChildren<ClassClock *>().size(), 1);
    QVERIFY(c.lifecycle->isClockRunning());
    // The times are those of the second reply.
    QCOMPARE(c.lifecycle->curDuration(), 40);
    // The second reply puts the real start 60 seconds before the planned one. The class still ends
    // at its planned time, so its length from the real start is 60 + 3000 = 3060 seconds.
    QCOMPARE(c.lifecycle->totalDuration(), 60 + 3000);
}

void TestClassLifecycle::refusedStartReportsEndInThePopup()
{
    Classroom c(SessionData::TeacherRole);
    // Replaced before the status reply below, because that reply is what sends the first report.
    c.server.setReply(adminPath("realityClassTimeNew"), envelope(500));
    c.reply(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(c.host.popups.size(), 1, 20000);
    // A refused start is reported three times in all before the teacher is told. The start command
    // "send 48,16," must not have gone out on the way, or the peer would begin a class the
    // services refused.
    QCOMPARE(classTimeReports(c.server), QStringList({"1/1", "1/1", "1/1"}));
    QCOMPARE(c.host.popups.last().popup.text, QString("该课程无法进行，请稍后重试或联系教务查询！"));
    QVERIFY(c.host.popups.last().popup.closeButtonHidden);
    QVERIFY(!c.events.contains("send 48,16,"));
    c.events.clear();
    c.host.pressOk();
    QCOMPARE(c.events, Classroom::quitEvents());
}

void TestClassLifecycle::acceptedStartReportStartsTheClass()
{
    Classroom c(SessionData::TeacherRole);
    c.reply(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(c.server.requestCount(adminPath("getClassLiveStatus")), 1, 10000);
    // The chain runs from status 0 to the report, its acceptance, the start command to the peer
    // and a new status query. The command is counted, not merely looked for, since sending it
    // twice would start the class twice for the peer.
    QCOMPARE(classTimeReports(c.server), QStringList({"1/1"}));
    QCOMPARE(c.events.count("send 48,16,"), 1);
    // The status asked again says the class runs: the clock starts.
    QTRY_VERIFY_WITH_TIMEOUT(c.lifecycle->isClockRunning(), 10000);
}

void TestClassLifecycle::otherReportResultsChangeNothing_data()
{
    QTest::addColumn<bool>("succeeded");
    QTest::newRow("failed class-over report") << false;
    QTest::newRow("accepted class-over report") << true;
}

void TestClassLifecycle::otherReportResultsChangeNothing()
{
    QFETCH(bool, succeeded);
    Classroom c(SessionData::TeacherRole);
    // The result is not that of a start report. If it were taken for one, a failure would count as
    // a refused start and be sent again, and a success would send the start command and ask for
    // the status; hence no request, no event and a start count of 0.
    emit c.proxy.realtyClassTimeResult(succeeded, 2, kRoom, false);
    QTest::qWait(100);
    QCOMPARE(c.server.requests().size(), 0);
    QCOMPARE(c.events, QStringList());
    QCOMPARE(c.lifecycle->startReportCount(), 0);
}

void TestClassLifecycle::clockRunsToTheForcedEnd()
{
    // Planned 3 s from the real start; the grace period follows.
    Classroom c(SessionData::TeacherRole, Classroom::fastClock(), LiveClass, 3);
    // -1 stands for no notice at all. The duration is read inside the callback because the clock
    // ticks on every millisecond and would be well past 3 by the time the test could look.
    int noticeAt = -1;
    c.host.onNotice = [&](const QString &) {
        noticeAt = c.lifecycle->curDuration();
    };
    c.reply(1, 0);
    // The popup comes at the tick that reaches 3 + 1800 = 1803 seconds, so at least 1.8 real
    // seconds pass here; the long limit leaves room for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(c.host.popups.size(), 1, 60000);

    QCOMPARE(noticeAt, 3);
    QCOMPARE(c.events.mid(1, 2), QStringList({"toolbar 0 1", "notice 已到下课时间\n该教室将为您延续30min后解散 5000"}));
    // Every second of the grace period, counted down, and never 0.
    QCOMPARE(c.remain.size(), ClassLifecycle::kGraceSeconds - 1);
    // The notice comes at second 3 and the countdown starts on the next tick: second 4 gives 1799,
    // second 1802 gives 1. Second 1803 is the forced end, which opens the popup and sends no 0.
    // That makes 1799 values.
    QCOMPARE(c.remain.first(), ClassLifecycle::kGraceSeconds - 1);
    QCOMPARE(c.remain.last(), 1);
    for (int i = 1; i < c.remain.size(); ++i)
        QCOMPARE(c.remain.at(i), c.remain.at(i - 1) - 1);
    QCOMPARE(c.lifecycle->curDuration(), 3 + ClassLifecycle::kGraceSeconds);

    const ClassroomHost::Popup popup = c.host.popups.last().popup;
    QCOMPARE(popup.kind, ClassroomHost::Popup::Image);
    QCOMPARE(popup.title, QString("退出"));
    QCOMPARE(popup.okText, QString("直接退出"));
    QCOMPARE(popup.countdownSeconds, 10);
    QCOMPARE(popup.imagePath, QString(":/images/timeout.png"));
    QVERIFY(popup.closeButtonHidden);
    QVERIFY(popup.text.contains("学生接下来还有其他课程哦~"));
    QVERIFY(popup.text.contains("color:#FF4645FF;\">10s</span>"));

    // No tick after the forced end.
    QVERIFY(!c.lifecycle->isClockRunning());
    // The count of label updates is taken once the clock has stopped. A tick still queued would
    // raise it, or open a second popup, during the wait below.
    const int updates = c.host.classTimeUpdates;
    QTest::qWait(100);
    QCOMPARE(c.host.classTimeUpdates, updates);
    QCOMPARE(c.host.popups.size(), 1);
    QCOMPARE(c.host.classTimeText, QString("00:30:03 已下课"));
}

void TestClassLifecycle::forcedEndButtonByRole_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("events");
    // The teacher's button ends the class for all and leaves: the end is signalled and sent to the
    // peer, the record is uploaded as over and the report stopped, all before the engine goes. The
    // student's button just opens the class-over popup, and nothing of leaving happens until that
    // one is answered.
    QTest::newRow("teacher") << int(SessionData::TeacherRole) << "学生接下来还有其他课程哦~"
                             << QStringList({"sigClassOver", "send 48,17,", "upload 1", "report stop"})
            + Classroom::quitEvents();
    QTest::newRow("student") << int(SessionData::StudentRole) << "老师接下来还有其他课程哦~"
                             << QStringList({"popup 下课|本节课程已结束，你可以在网页上收看课程回放"});
}

void TestClassLifecycle::forcedEndButtonByRole()
{
    QFETCH(int, role);
    QFETCH(QString, text);
    QFETCH(QStringList, events);
    Classroom c(role, Classroom::slowClock(), LiveClass, 60);
    // Past the grace period already: the first tick is the forced end.
    c.reply(1, 60 + ClassLifecycle::kGraceSeconds - 1);
    // With 60 seconds planned the reply stands at 1859. This one tick, made by hand, brings it to
    // 1860 = 60 + 1800, the end of the grace period.
    c.lifecycle->onClassTimeout();
    QCOMPARE(c.host.popups.size(), 1);
    QVERIFY(c.host.popups.last().popup.text.contains(text));
    c.events.clear();
    c.host.pressOk();
    QCOMPARE(c.events, events);
}

void TestClassLifecycle::timeLeftFromTheServicesTimes_data()
{
    QTest::addColumn<QByteArray>("zone"); // the machine's
    // As the services give them: the lesson's planned start and the class's real one.
    QTest::addColumn<QString>("plannedStart");
    QTest::addColumn<QString>("realStart");
    QTest::addColumn<int>("ranSeconds");
    QTest::addColumn<qint64>("classDuration");
    QTest::addColumn<qint64>("secondsLeft"); // -1: none
    // Seconds left are the time from the real start to the planned start, plus the planned length,
    // plus the 1800 of grace, minus what has run. On time this is 0 + 1800 + 1800 - 1200 = 2400.
    // Started five minutes early, as in the next row, it is 300 + 1800 + 1800 - 1500 = 2400.
    QTest::newRow("on time") << QByteArray("Asia/Tokyo") << "2026-12-17 10:00:00"
                             << "2026-12-17 10:00:00" << 1200 << qint64(1800) << qint64(600 + 1800);
    QTest::newRow("started early") << QByteArray("Europe/Berlin") << "2026-12-17 10:00:00"
                                   << "2026-12-17 09:55:00" << 1500 << qint64(1800) << qint64(2400);
    // 80 minutes on the services' clock, 20 on the machine's.
    QTest::newRow("started early, the machine's clocks going forward between")
        << QByteArray("America/Los_Angeles") << "2026-03-08 03:10:00"
        << "2026-03-08 01:50:00" << 600 << qint64(1800) << qint64(4800 + 1800 + 1800 - 600);
    // Neither is a time on the machine's clock, which skips from 02:00 to 03:00 that night.
    QTest::newRow("started early, both starts in the machine's spring-forward hour")
        << QByteArray("Europe/Berlin") << "2026-03-29 02:50:00"
        << "2026-03-29 02:10:00" << 600 << qint64(1800) << qint64(2400 + 1800 + 1800 - 600);
    QTest::newRow("planned to start in the machine's spring-forward hour, started early")
        << QByteArray("Europe/Berlin") << "2026-03-29 02:30:00"
        << "2026-03-29 01:50:00" << 600 << qint64(1800) << qint64(2400 + 1800 + 1800 - 600);
    // 1800 + 1800 - 4000 = -400: time past the grace period is kept as a negative number, not cut
    // off at 0.
    QTest::newRow("past its grace period") << QByteArray("Australia/Sydney") << "2026-12-17 10:00:00"
                                           << "2026-12-17 10:00:00" << 4000 << qint64(1800) << qint64(-400);
    // Without a planned length there is no end to count towards, so the value is absent. The table
    // writes that as -1, which means no row can expect a real -1 second.
    QTest::newRow("no planned length") << QByteArray("Asia/Tokyo") << "2026-12-17 10:00:00"
                                       << "2026-12-17 10:00:00" << 1200 << qint64(0) << qint64(-1);
}

// What is left of the class, as its clock counts it, bounds the lobby's
// kept end of it: counted from the services' times alone, whatever the
// machine's zone, and a second less with each tick.
void TestClassLifecycle::timeLeftFromTheServicesTimes()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, plannedStart);
    QFETCH(QString, realStart);
    QFETCH(int, ranSeconds);
    QFETCH(qint64, classDuration);
    QFETCH(qint64, secondsLeft);
    // Made before the Classroom and so destroyed after it: the session's times are set, read and
    // compared wholly under the row's zone.
    const MachineZone machineZone(zone);
    Classroom c(SessionData::TeacherRole, Classroom::slowClock(), LiveClass, classDuration);
    // As the lobby reads the page's text.
    c.session()->startTime = ServicesClock::read(plannedStart);
    // This goes through the server, unlike reply(), because the services send the real start as
    // text and reading that text independently of the machine's zone is part of what is tested.
    c.server.setReply(adminPath("getClassLiveStatus"),
                      envelope(100, {{"status", 1}, {"duration", ranSeconds}, {"start", realStart}}));
    c.lifecycle->requestClassLiveStatus();
    QTRY_COMPARE_WITH_TIMEOUT(c.session()->classStatus, 1, 10000);
    // Turns the table's -1 into an absent value, so that the comparison tells "none" from a number
    // of seconds.
    const auto left = [](qint64 seconds) {
        return seconds == -1 ? std::nullopt : std::optional<qint64>(seconds);
    };
    QVERIFY2(c.session()->classSecondsLeft == left(secondsLeft),
             qPrintable(QString::number(c.session()->classSecondsLeft.value_or(-1))));
    // The clock's own tick is an hour away, so this single tick must take exactly one second off:
    // 2400 becomes 2399, -400 becomes -401, and an absent value stays absent.
    c.lifecycle->onClassTimeout();
    QVERIFY(c.session()->classSecondsLeft == left(secondsLeft == -1 ? -1 : secondsLeft - 1));
}

void TestClassLifecycle::plannedDurationOfZeroOnlyCounts_data()
{
    QTest::addColumn<qint64>("classDuration");
    QTest::newRow("0") << qint64(0);
    QTest::newRow("negative") << qint64(-5);
}

void TestClassLifecycle::plannedDurationOfZeroOnlyCounts()
{
    QFETCH(qint64, classDuration);
    Classroom c(SessionData::StudentRole, Classroom::fastClock(), LiveClass, classDuration);
    // Starts at 1795 and runs past 1820. Were a planned length of 0 or -5 taken as real, the grace
    // period would end at 1800 or 1795, inside that stretch, with a countdown or the forced-end
    // popup. None may show, and the label keeps saying that the class runs.
    c.reply(1, ClassLifecycle::kGraceSeconds - 5);
    QTRY_VERIFY_WITH_TIMEOUT(c.lifecycle->curDuration() > ClassLifecycle::kGraceSeconds + 20, 20000);
    QVERIFY(c.lifecycle->isClockRunning());
    QCOMPARE(c.remain, QList<int>());
    QCOMPARE(c.host.popups.size(), 0);
    QVERIFY(!c.events.join('\n').contains("notice"));
    QVERIFY(c.host.classTimeText.endsWith(" 上课中"));
}

void TestClassLifecycle::lateEntry_data()
{
    QTest::addColumn<int>("behindEnd"); // seconds past the scheduled end at entry
    QTest::addColumn<int>("firstRemain"); // 0: none, the first tick ends the class
    // The reply stands at 610 of 600 planned seconds and the first tick makes it 611, so 600 +
    // 1800 - 611 = 1789 are left, which is 1800 - 11. In the next row the first tick is at 2401,
    // beyond 2400, and ends the class with no countdown value.
    QTest::newRow("past the end") << 10 << ClassLifecycle::kGraceSeconds - 11;
    QTest::newRow("past the grace") << ClassLifecycle::kGraceSeconds << 0;
}

void TestClassLifecycle::lateEntry()
{
    QFETCH(int, behindEnd);
    QFETCH(int, firstRemain);
    Classroom c(SessionData::StudentRole, Classroom::fastClock(), LiveClass, 600);
    c.reply(1, 600 + behindEnd);
    if (firstRemain > 0) {
        QTRY_VERIFY_WITH_TIMEOUT(!c.remain.isEmpty(), 10000);
        QCOMPARE(c.remain.first(), firstRemain);
        c.lifecycle->onClassOver(false);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(c.host.popups.size(), 1, 10000);
        QCOMPARE(c.lifecycle->curDuration(), 600 + behindEnd + 1);
        QVERIFY(c.remain.isEmpty());
    }
    // The end-of-class notice belongs to the moment the planned end is passed with the window
    // open. A student entering later gets the countdown or the forced end without it.
    QVERIFY(!c.events.join('\n').contains("notice"));
}

void TestClassLifecycle::statusOverAtEntry_data()
{
    QTest::addColumn<int>("duration");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("popups");
    // The planned 600 seconds and the 1800 of grace end at 2400. A class over at 700 seconds needs
    // no popup; one at 3725 is beyond it and gets the forced-end popup from the single tick the
    // reply runs.
    QTest::newRow("inside the grace period") << 700 << "00:11:40 已下课" << 0;
    QTest::newRow("past the grace period") << 3725 << "01:02:05 已下课" << 1;
}

void TestClassLifecycle::statusOverAtEntry()
{
    QFETCH(int, duration);
    QFETCH(QString, label);
    QFETCH(int, popups);
    Classroom c(SessionData::StudentRole, Classroom::slowClock(), LiveClass, 600);
    c.reply(2, duration);
    // One tick ran, then the label shows the server's duration.
    QCOMPARE(c.lifecycle->curDuration(), duration + 1);
    // The tick moved the count to 701 or 3726, yet the label shows the duration the server gave:
    // 700 seconds is 00:11:40 and 3725 is 01:02:05.
    QCOMPARE(c.host.classTimeText, label);
    QVERIFY(!c.lifecycle->hasClock());
    QCOMPARE(c.host.popups.size(), popups);
}

void TestClassLifecycle::classControllerByRole_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("locked"); // operationLocked before
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("statusAsked");

    const int teacher = SessionData::TeacherRole;
    const int student = SessionData::StudentRole;
    // Start and stop concern the student's window: a start makes it ask for the status, and a stop
    // tells it that the class is over. The teacher's window gives these commands itself, so
    // receiving one changes nothing there.
    QTest::newRow("teacher start") << teacher << 1 << "ClassStart"
                                   << "" << false << QStringList() << false;
    QTest::newRow("student start") << student << 1 << "ClassStart"
                                   << "" << false << QStringList() << true;
    QTest::newRow("teacher stop") << teacher << 1 << "ClassStop"
                                  << "" << false << QStringList() << false;
    QTest::newRow("student stop, live") << student << 1 << "ClassStop"
                                        << "" << false
                                        << QStringList({"popup 下课|本节课程已结束，你可以在网页上收看课程回放"})
                                        << false;
    // Mode 2 differs from mode 1 in the text, which does not offer a replay of the lesson.
    QTest::newRow("student stop, mock") << student << 2 << "ClassStop"
                                        << "" << false << QStringList({"popup 下课|课程已结束，请退出教室"}) << false;
    for (int role : {teacher, student}) {
        const QString who = role == teacher ? "teacher " : "student ";
        QTest::newRow(qPrintable(who + "mini board open")) << role << 1 << "SwtichMiniBoard"
                                                           << "open" << false << QStringList({"miniBoard 1"}) << false;
        QTest::newRow(qPrintable(who + "mini board close"))
            << role << 1 << "SwtichMiniBoard"
            << "close" << false << QStringList({"miniBoard 0"}) << false;
        // The words run opposite to the flag: "close" locks the peer's operation and sets
        // operationLocked, "open" clears it. For the mini board "open" sets the flag. The state
        // sent back on request uses the same words, so a locked classroom answers "close".
        QTest::newRow(qPrintable(who + "lock")) << role << 1 << "SwtichOperation"
                                                << "close" << false << QStringList({"lock 1"}) << false;
        QTest::newRow(qPrintable(who + "unlock")) << role << 1 << "SwtichOperation"
                                                  << "open" << true << QStringList({"lock 0"}) << false;
        QTest::newRow(qPrintable(who + "lock state asked, locked"))
            << role << 1 << "RequestOperationStatus"
            << "" << true << QStringList({"send 48,34,close"}) << false;
        QTest::newRow(qPrintable(who + "lock state asked, open"))
            << role << 1 << "RequestOperationStatus"
            << "" << false << QStringList({"send 48,34,open"}) << false;
    }
    // For this operation the argument is not passed to the call but used as the board's state
    // beforehand: "open" sets miniBoardOpen, an empty one leaves the board closed. The answer sent
    // to the peer has to match it.
    QTest::newRow("mini board state asked, closed") << student << 1 << "RequestMiniBoardStatus"
                                                    << "" << false << QStringList({"send 48,32,close"}) << false;
    QTest::newRow("mini board state asked, open") << teacher << 1 << "RequestMiniBoardStatus"
                                                  << "open" << false << QStringList({"send 48,32,open"}) << false;
}

void TestClassLifecycle::classControllerByRole()
{
    QFETCH(int, role);
    QFETCH(int, mode);
    QFETCH(QString, operation);
    QFETCH(QString, argument);
    QFETCH(bool, locked);
    QFETCH(QStringList, events);
    QFETCH(bool, statusAsked);

    Classroom c(role, Classroom::slowClock(), mode);
    c.session()->operationLocked = locked;
    // The commands are called through the ClassController interface, so the test keeps to what
    // that interface offers and runs the lifecycle's overrides of it.
    ClassController *controller = c.lifecycle.get();
    if (operation == "ClassStart")
        controller->ClassStart();
    else if (operation == "ClassStop")
        controller->ClassStop();
    else if (operation == "SwtichMiniBoard")
        controller->SwtichMiniBoard(argument);
    else if (operation == "RequestMiniBoardStatus") {
        c.session()->miniBoardOpen = argument == "open";
        controller->RequestMiniBoardStatus();
    } else if (operation == "SwtichOperation")
        controller->SwtichOperation(argument);
    else
        controller->RequestOperationStatus();
    QCOMPARE(c.events, events);
    if (operation == "SwtichMiniBoard")
        QCOMPARE(c.session()->miniBoardOpen, argument == "open");
    if (operation == "SwtichOperation")
        QCOMPARE(c.session()->operationLocked, argument == "close");
    if (statusAsked)
        QTRY_COMPARE_WITH_TIMEOUT(c.server.requestCount(adminPath("getClassLiveStatus")), 1, 10000);
    // The pause lets a stray request arrive, so the count after it shows exactly one status query
    // for a student's start and none for the other operations.
    QTest::qWait(20);
    QCOMPARE(c.server.requestCount(adminPath("getClassLiveStatus")), statusAsked ? 1 : 0);
    // A class-over popup has to lead out of the classroom: its button must run the whole leaving
    // sequence.
    if (!events.isEmpty() && events.first().startsWith("popup")) {
        c.events.clear();
        c.host.pressOk();
        QCOMPARE(c.events, Classroom::quitEvents());
    }
}

void TestClassLifecycle::leaving_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("events");
    const int teacher = SessionData::TeacherRole;
    const int student = SessionData::StudentRole;
    // The buttons mean different things by role. For the teacher, ok ends the class and cancel
    // leaves it running: the second has no end signal and no "send 48,17,", and uploads with 0.
    // For the student, ok leaves and cancel stays.
    QTest::newRow("teacher ends the class")
        << teacher << "ok"
        << QStringList({"sigClassOver", "send 48,17,", "upload 1", "report stop"}) + Classroom::quitEvents();
    QTest::newRow("teacher leaves for now")
        << teacher << "cancel" << QStringList({"upload 0", "report stop"}) + Classroom::quitEvents();
    QTest::newRow("student leaves for now") << student << "ok" << Classroom::quitEvents();
    QTest::newRow("student stays") << student << "cancel" << QStringList();
    QTest::newRow("teacher closes the popup") << teacher << "close" << QStringList();
    QTest::newRow("student closes the popup") << student << "close" << QStringList();
}

void TestClassLifecycle::leaving()
{
    QFETCH(int, role);
    QFETCH(QString, button);
    QFETCH(QStringList, events);
    Classroom c(role);
    c.reply(1, 5);
    // Set so that leaving has something to reset: the mini board counts as closed once the window
    // has left, and stays open if the person stays.
    c.session()->miniBoardOpen = true;
    c.events.clear();
    c.lifecycle->onButtonCloseClicked();
    QCOMPARE(c.host.popups.size(), 1);
    // Unlike the popups of a failed status or a refused start, this one can be closed with its own
    // button, which changes nothing.
    QVERIFY(!c.host.popups.last().popup.closeButtonHidden);
    QCOMPARE(c.host.popups.last().popup.okText, QString(role == SessionData::TeacherRole ? "确认下课" : "暂时离开"));
    QCOMPARE(c.host.popups.last().popup.cancelText,
             QString(role == SessionData::TeacherRole ? "暂时退出" : "留在教室"));
    c.events.clear();
    if (button == "ok")
        c.host.pressOk();
    else if (button == "cancel")
        c.host.pressCancel();
    QCOMPARE(c.events, events);
    const bool left = events.contains("close");
    QCOMPARE(c.session()->miniBoardOpen, !left);
    // The clock stops together with the realtime report, which is part of the teacher's leaving. A
    // student leaving for now stops neither of them here, so its clock still runs after "close".
    QCOMPARE(c.lifecycle->isClockRunning(), !events.contains("report stop"));
}

void TestClassLifecycle::exitPopups_data()
{
    QTest::addColumn<bool>("reload");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("quit") << false << Classroom::quitEvents();
    // The reload is asked for before the window closes.
    QTest::newRow("reload") << true << QStringList({"sigReload", "upload 0", "report stop"}) + Classroom::quitEvents();
}

void TestClassLifecycle::exitPopups()
{
    QFETCH(bool, reload);
    QFETCH(QStringList, events);
    Classroom c(SessionData::StudentRole);
    c.lifecycle->showExitPopup("text", reload);
    const ClassroomHost::Popup popup = c.host.popups.last().popup;
    QCOMPARE(popup.title, QString());
    QCOMPARE(popup.okText, QString("确定"));
    QCOMPARE(popup.cancelText, QString());
    // A popup that asks for a reload cannot be closed away, so the reload is sure to be asked for
    // once the person answers. A plain exit popup keeps its close button.
    QCOMPARE(popup.closeButtonHidden, reload);
    c.events.clear();
    c.host.pressOk();
    QCOMPARE(c.events, events);
}

void TestClassLifecycle::loadingPopupLeavesAtTheSecondReadyStep_data()
{
    QTest::addColumn<bool>("loginFirst");
    QTest::newRow("login, then the board") << true;
    QTest::newRow("board, then login") << false;
}

void TestClassLifecycle::loadingPopupLeavesAtTheSecondReadyStep()
{
    QFETCH(bool, loginFirst);
    // A student, because its window needs just the two steps. A teacher's also waits for a status,
    // which would hide what the order of the steps does.
    Classroom c(SessionData::StudentRole);
    if (loginFirst)
        c.lifecycle->onSignallingLogin();
    else
        c.lifecycle->onReadyStep();
    QVERIFY(!c.events.contains("loading hidden"));
    if (loginFirst)
        c.lifecycle->onReadyStep();
    else
        c.lifecycle->onSignallingLogin();
    // Counted, so that the cover goes once, at the second step, whichever of the two comes last.
    QCOMPARE(c.events.count("loading hidden"), 1);
}

void TestClassLifecycle::signallingLoginAsksForTheState()
{
    for (int role : {SessionData::TeacherRole, SessionData::StudentRole}) {
        Classroom c(role);
        // Makes the teacher's late message "send 48,32,open" and not "close", which shows that the
        // real state of the board is sent. The student has no state to give and asks with "send
        // 48,33,".
        c.session()->miniBoardOpen = true;
        c.lifecycle->onSignallingLogin();
        const bool teacher = role == SessionData::TeacherRole;
        // The teacher's document waits for the status that says the class is not over.
        QCOMPARE(c.events,
                 teacher ? QStringList({"send 80,3,", "send 48,35,", "report start"})
                         : QStringList({"send 80,3,", "send 48,35,", "syncDocument student", "report start"}));
        QTRY_VERIFY_WITH_TIMEOUT(c.events.contains(teacher ? "send 48,32,open" : "send 48,33,"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(c.server.requestCount(adminPath("getClassLiveStatus")), 1, 10000);
        // For the teacher this is the sync held back until the status said the class runs. For the
        // student it is the one made at login, and the count of 1 shows that the status does not
        // bring a second.
        QTRY_COMPARE_WITH_TIMEOUT(c.events.count(teacher ? "syncDocument teacher" : "syncDocument student"), 1, 10000);
    }
}

void TestClassLifecycle::teacherEntersAClassThatIsOver_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("refused");
    QTest::newRow("teacher, over") << int(SessionData::TeacherRole) << 2 << true;
    QTest::newRow("teacher, running") << int(SessionData::TeacherRole) << 1 << false;
    QTest::newRow("student, over") << int(SessionData::StudentRole) << 2 << false;
}

// A teacher's window entering a class that was over before it ran it leaves
// the class at once, having told the peer nothing of its board or document
// (which show nothing of the lesson now), and says why, with its classroom
// still under the loading cover and no check-in card made; a window whose
// class runs shows its classroom once the status says so, a student's once
// it is ready.
void TestClassLifecycle::teacherEntersAClassThatIsOver()
{
    QFETCH(int, role);
    QFETCH(int, status);
    QFETCH(bool, refused);
    Classroom c(role);
    // The class ran 40 seconds, far inside its planned length, so the popup that may follow comes
    // from the status saying over and not from the forced end.
    c.server.setReply(adminPath("getClassLiveStatus"), envelope(100, {{"status", status}, {"duration", 40}}));
    // The board synced first: the signalling login is the second ready step.
    c.lifecycle->onReadyStep();
    c.lifecycle->onSignallingLogin();
    const QString told = "popup 下课|本节课程已结束，无法再进入课堂";
    const QString synced = role == SessionData::TeacherRole ? "syncDocument teacher" : "syncDocument student";
    // Whichever of the two events the row expects is waited for; the checks below then show that
    // the other one did not happen.
    QTRY_VERIFY_WITH_TIMEOUT(c.events.contains(refused ? told : synced), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(c.session()->classStatus, status, 10000);
    QCOMPARE(c.events.contains(told), refused);
    QCOMPARE(c.events.contains(synced), !refused);
    QCOMPARE(c.events.contains("engine leave"), refused);
    QCOMPARE(c.events.contains("pushCard"), !refused);
    QCOMPARE(c.events.count("loading hidden"), refused ? 0 : 1);
    // The card is pushed before the cover goes. This is checked for the teacher alone, as a
    // student's cover goes at the second ready step, which may be before any status arrives.
    if (role == SessionData::TeacherRole && !refused)
        QVERIFY(c.events.indexOf("loading hidden") > c.events.indexOf("pushCard"));
    if (!refused)
        return;
    // Left before the question is answered; nothing goes to the peer after.
    const QStringList leaving = c.events.mid(c.events.indexOf("engine owner null"));
    // The first four leaving steps come with no click, before the popup is answered; "close" is
    // held back until then, or the message would go with its window. With the engine left already,
    // the button has just the window to close, as the last comparison shows.
    QCOMPARE(leaving.mid(0, 4), Classroom::quitEvents().mid(0, 4));
    QCOMPARE(leaving.filter("send ").size(), 0);
    c.events.clear();
    c.host.pressOk();
    QCOMPARE(c.events, QStringList {"close"});
}

void TestClassLifecycle::networkLossAndRestore_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QStringList>("atOnce");
    QTest::addColumn<QStringList>("later");
    // The teacher holds the lock and mini board states and sends them after a restore: 48,34 with
    // "close" since the operation is locked, and 48,32 later. The student asks for both with 48,35
    // and 48,33, and asks the services for the course state too, since the class may have ended
    // while it was away.
    QTest::newRow("teacher") << int(SessionData::TeacherRole)
                             << QStringList({"reSyncBoards", "send 96,1,", "send 80,3,", "send 48,34,close",
                                             "syncDocument teacher"})
                             << QStringList({"send 48,32,close", "loading hidden", "connectionLost 0"});
    QTest::newRow("student") << int(SessionData::StudentRole)
                             << QStringList({"reSyncBoards", "send 96,1,", "send 80,3,", "send 48,35,",
                                             "courseState R1001", "syncDocument student"})
                             << QStringList({"send 48,33,", "loading hidden", "connectionLost 0"});
}

void TestClassLifecycle::networkLossAndRestore()
{
    QFETCH(int, role);
    QFETCH(QStringList, atOnce);
    QFETCH(QStringList, later);
    Classroom c(role);
    c.session()->operationLocked = true;
    // The class runs and shows: the teacher's document may go to the peer.
    if (role == SessionData::TeacherRole)
        c.reply(1, 5);
    // Both ready steps are done beforehand, so the classroom is already uncovered. Otherwise the
    // restore would return to the preparing text and the "loading hidden" expected later would not
    // come.
    c.lifecycle->onReadyStep();
    c.lifecycle->onReadyStep();
    c.events.clear();
    c.lifecycle->slotNetworkDown();
    QCOMPARE(
        c.events,
        QStringList({"linkLost", "connectionLost 1", "loading 与服务器连接中断，正在尝试重新连接教室，请稍候..."}));
    c.events.clear();
    c.lifecycle->slotNetworkRestore();
    QCOMPARE(c.events, atOnce);
    // The later events follow restoreSyncDelayMs, 20 ms here. The cover goes before the connection
    // is reported back, and the mini board message is sent before either.
    QTRY_COMPARE_WITH_TIMEOUT(c.events, atOnce + later, 10000);
    // A second restore asks the same course-state query again.
    c.lifecycle->slotNetworkRestore();
    // The teacher's window never makes the query. The student's makes it at its first restore and
    // keeps it for the second.
    QCOMPARE(c.courseStatesMade, role == SessionData::StudentRole ? 1 : 0);
}

void TestClassLifecycle::coverStaysUntilAStatusIsReadThoughTheNetworkComesBack_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("status");
    // Read while the network is away the second time, else once it is back.
    QTest::addColumn<bool>("readWhileAway");
    // How often the two returns uncover the classroom. A teacher with no status read gets 0. With
    // a status read during the second loss only the second return does it, giving 1. A student's
    // window is uncovered at both, giving 2.
    QTest::addColumn<int>("uncoveredWhenBack"); // of the two times the network comes back
    QTest::addColumn<bool>("uncoveredByTheStatus");
    const int teacher = SessionData::TeacherRole;
    QTest::newRow("teacher, over") << teacher << 2 << false << 0 << false;
    QTest::newRow("teacher, running") << teacher << 1 << false << 0 << true;
    QTest::newRow("teacher, running, read while the network is away") << teacher << 1 << true << 1 << false;
    QTest::newRow("student") << int(SessionData::StudentRole) << 1 << false << 2 << false;
}

// The connection is lost and back, twice, while a teacher's window that is
// otherwise ready waits for the status: its classroom stays under the cover,
// which says again that the class is being prepared, until a status says
// the class is not over and the connection is back; a class over is refused
// under it. A student's window does not wait for the status.
void TestClassLifecycle::coverStaysUntilAStatusIsReadThoughTheNetworkComesBack()
{
    QFETCH(int, role);
    QFETCH(int, status);
    QFETCH(bool, readWhileAway);
    QFETCH(int, uncoveredWhenBack);
    QFETCH(bool, uncoveredByTheStatus);
    Classroom c(role);
    // The board synced and the signalling joined; the status not read yet.
    c.lifecycle->onReadyStep();
    c.lifecycle->onReadyStep();
    c.events.clear();
    for (int loss = 1; loss <= 2; ++loss) {
        c.lifecycle->slotNetworkDown();
        if (readWhileAway && loss == 2) {
            // The class is known to run now, but the connection is still away, so the cover has to
            // stay until the restore: both conditions are needed, in either order.
            c.reply(status, 40);
            QCOMPARE(c.events.count("loading hidden"), 0);
        }
        c.lifecycle->slotNetworkRestore();
        // Once the restore's late step is done.
        QTRY_COMPARE_WITH_TIMEOUT(c.events.count("connectionLost 0"), loss, 10000);
    }
    QCOMPARE(c.events.count("loading hidden"), uncoveredWhenBack);
    // While the status is missing, a return swaps the connection-lost text for the preparing one
    // and still reports the connection as back. The link is fine; the classroom is just not ready
    // to be shown.
    if (uncoveredWhenBack == 0)
        QCOMPARE(c.events.mid(c.events.size() - 2),
                 QStringList({"loading 正在为您准备课程内容，请稍候", "connectionLost 0"}));
    if (!readWhileAway) {
        c.events.clear();
        // The status arrives with the connection already back. A running class uncovers the
        // teacher's window at this point, a class that is over does not, and the student's has
        // nothing left to uncover.
        c.reply(status, 40);
        QCOMPARE(c.events.count("loading hidden"), uncoveredByTheStatus ? 1 : 0);
    }
    QCOMPARE(c.host.popups.size(), role == SessionData::TeacherRole && status == 2 ? 1 : 0);
}

void TestClassLifecycle::coverStaysWhileNoStatusCanBeRead_data()
{
    QTest::addColumn<bool>("answers"); // else the service never answers, and the request's time limit ends it
    QTest::newRow("the service refuses") << true;
    QTest::newRow("the service never answers") << false;
}

// A teacher back from a network loss before any status was read: whatever
// the status service does, the cover stays until a status says the class
// runs, and the person is asked whether to try again, not left waiting.
void TestClassLifecycle::coverStaysWhileNoStatusCanBeRead()
{
    QFETCH(bool, answers);
    Classroom c(SessionData::TeacherRole);
    const QString path = adminPath("getClassLiveStatus");
    // A failed or timed-out query also ends in classStatus, so this spy tells when the proxy has
    // given up, whichever way the service fails.
    QSignalSpy statuses(&c.proxy, &TavroHttpProxy::classStatus);
    c.lifecycle->onReadyStep();
    c.lifecycle->onReadyStep();
    c.lifecycle->slotNetworkDown();
    c.lifecycle->slotNetworkRestore();
    QTRY_COMPARE_WITH_TIMEOUT(c.events.count("connectionLost 0"), 1, 10000);
    if (answers)
        c.server.setReply(path, envelope(500));
    else
        c.server.holdReplyUntilNextRequest(path, 1);
    c.lifecycle->requestClassLiveStatus();
    // The long limit is for the row without an answer, where the proxy's own time limit has to run
    // out first.
    QTRY_COMPARE_WITH_TIMEOUT(statuses.count(), 1, 60000);
    QCOMPARE(c.events.count("loading hidden"), 0);
    QCOMPARE(c.host.popups.size(), 1);
    QCOMPARE(c.host.popups.last().popup.okText, QString("再试一次"));

    // The working reply is in place before the click that asks again. In the row without an
    // answer, that second request is also what releases the reply held back.
    c.server.setReply(path, envelope(100, {{"status", 1}, {"duration", 5}}));
    c.host.pressOk();
    QTRY_COMPARE_WITH_TIMEOUT(c.events.count("loading hidden"), 1, 20000);
    // One request from the test and one from the button. The restore before them asked for no
    // status, as no query had failed by then.
    QCOMPARE(c.server.requestCount(path), 2);
}

void TestClassLifecycle::lostAgainBeforeTheMaskGoes()
{
    Classroom c(SessionData::TeacherRole);
    c.lifecycle->slotNetworkDown();
    c.lifecycle->slotNetworkRestore();
    // No event loop has run since the restore, so its 20 ms step is still pending when the
    // connection goes again. That step may not take the second loss for a return.
    c.lifecycle->slotNetworkDown();
    c.events.clear();
    // The restore's late step still asks for the board's state, but the
    // window keeps saying the connection is lost.
    QTRY_VERIFY_WITH_TIMEOUT(c.events.contains("send 48,32,close"), 10000);
    QVERIFY(!c.events.contains("loading hidden"));
    QVERIFY(!c.events.contains("connectionLost 0"));
}

void TestClassLifecycle::courseStateAfterRestore_data()
{
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("stops");
    // An answer counts only if the query succeeded: state 2 ends the class when it did and is
    // ignored when it failed, so a service in trouble cannot end a running lesson.
    QTest::newRow("over") << true << 2 << true;
    QTest::newRow("running") << true << 1 << false;
    QTest::newRow("failed") << false << 2 << false;
}

void TestClassLifecycle::courseStateAfterRestore()
{
    QFETCH(bool, success);
    QFETCH(int, state);
    QFETCH(bool, stops);
    Classroom c(SessionData::StudentRole);
    // A student's restore is what creates the course-state query, so it has to come before the
    // answer is emitted on it.
    c.lifecycle->slotNetworkRestore();
    QVERIFY(c.courseState);
    emit c.courseState->sigCourseState(success, kRoom, state);
    QCOMPARE(c.host.popups.size(), stops ? 1 : 0);
}

void TestClassLifecycle::statusFailureGoesWhenTheClassIsBack_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("relogin"); // back through a signalling login, else a restored connection
    QTest::addColumn<bool>("answering"); // the status service answers again by then
    const int teacher = SessionData::TeacherRole;
    const int student = SessionData::StudentRole;
    QTest::newRow("teacher, connection restored") << teacher << false << true;
    QTest::newRow("student, connection restored") << student << false << true;
    QTest::newRow("teacher, logged in again") << teacher << true << true;
    QTest::newRow("service still failing") << teacher << false << false;
}

// The status could not be read while the services were away; once the class
// is back the status is asked for again without a click, and the popup
// with its retry goes when it is read.
void TestClassLifecycle::statusFailureGoesWhenTheClassIsBack()
{
    QFETCH(int, role);
    QFETCH(bool, relogin);
    QFETCH(bool, answering);
    Classroom c(role);
    // Counts answers, failed ones included, so the test can wait until the second query is
    // finished and not merely sent.
    QSignalSpy answers(&c.proxy, &TavroHttpProxy::classStatus);
    c.server.setReply(adminPath("getClassLiveStatus"), envelope(500));
    c.lifecycle->slotNetworkDown();
    c.lifecycle->requestClassLiveStatus();
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, 20000);
    QCOMPARE(c.host.popups.size(), 1);
    // The host's list records each popup ever shown and does not shrink when one goes. This
    // guarded pointer turns null when the popup object is deleted, which is how its going is seen.
    const QPointer<QObject> failure = c.host.popups.last().shown;
    QCOMPARE(c.host.popups.last().popup.okText, QString("再试一次"));

    if (answering)
        c.server.setReply(adminPath("getClassLiveStatus"), envelope(100, {{"status", 1}, {"duration", 5}}));
    if (relogin)
        c.lifecycle->onSignallingLogin();
    else
        c.lifecycle->slotNetworkRestore();
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 2, 20000);
    // Two requests: the failed one and the one made by the return. A third would mean that the
    // failure and the return had each started a query of their own.
    QCOMPARE(c.server.requestCount(adminPath("getClassLiveStatus")), 2);
    // Still failing: the one popup stays, no second one over it.
    QCOMPARE(c.host.popups.size(), 1);
    // Waited for, as the popup may be deleted only when the event loop runs again.
    if (answering)
        QTRY_VERIFY(!failure);
    else
        QVERIFY(failure);
    QCOMPARE(c.lifecycle->isClockRunning(), answering);
}

void TestClassLifecycle::studentWatchesForTheEndWithoutTheTeacher_data()
{
    QTest::addColumn<int>("role");
    // What happens, in order: "status N" (a status reply), "here" and "away"
    // (the teacher joins or leaves the class's channel), "down" and
    // "restore" (the student's connection).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("asksAtOnce");
    QTest::addColumn<bool>("watching");
    const int student = SessionData::StudentRole;
    // asksAtOnce counts the queries made by the time the steps are done. Here the teacher's
    // leaving makes one and starts the watch. In the next row the restore asks, and the teacher,
    // not seen again since the loss, counts as away.
    QTest::newRow("teacher leaves the running class")
        << student << QStringList {"status 1", "here", "away"} << 1 << true;
    QTest::newRow("back without the teacher")
        << student << QStringList {"status 1", "here", "down", "restore"} << 1 << true;
    // The teacher is found in the channel before the restore: the restore still asks once, as it
    // does for a student, but no watch follows.
    QTest::newRow("back with the teacher found in the channel first")
        << student << QStringList {"status 1", "here", "down", "here", "restore"} << 1 << false;
    // The class was just read as running, so nothing is asked at once. The watch starts all the
    // same, with its first query after the first pause.
    QTest::newRow("running class entered without the teacher") << student << QStringList {"status 1"} << 0 << true;
    QTest::newRow("teacher comes back") << student << QStringList {"status 1", "here", "away", "here"} << 1 << false;
    QTest::newRow("teacher leaves a class not started")
        << student << QStringList {"status 0", "here", "away"} << 0 << false;
    QTest::newRow("teacher leaves a class that is over")
        << student << QStringList {"status 2", "here", "away"} << 0 << false;
    // The watch stops with the student's own connection, since no query could get through; the one
    // query is that of the teacher's leaving.
    QTest::newRow("lost while the teacher is away")
        << student << QStringList {"status 1", "here", "away", "down"} << 1 << false;
    QTest::newRow("teacher's own window")
        << int(SessionData::TeacherRole) << QStringList {"status 1", "here", "away", "down", "restore"} << 0 << false;
}

// A student in a running class whose teacher is away cannot hear the class
// being ended (the command may have gone while the links were down, or from
// a window that has closed since): it asks the services, at once and then on
// a growing pause, and its class ends when they say it is over.
void TestClassLifecycle::studentWatchesForTheEndWithoutTheTeacher()
{
    QFETCH(int, role);
    QFETCH(QStringList, steps);
    QFETCH(int, asksAtOnce);
    QFETCH(bool, watching);
    ClassLifecycle::Timings timings = Classroom::slowClock();
    // Short pauses so that several fit into the test: 100 ms at first and 400 ms at the longest.
    timings.endWatchFirstMs = 100;
    timings.endWatchLongestMs = 400;
    Classroom c(role, timings);
    const auto asks = [&c] {
        return c.events.count("courseState " + kRoom);
    };
    // Started before the steps, so the time measured is never shorter than the time the pauses
    // took, and the lower bound checked below cannot fail just because the steps were slow.
    QElapsedTimer sinceSteps;
    sinceSteps.start();
    for (const QString &step : steps) {
        if (step.startsWith("status "))
            c.reply(step.section(' ', 1).toInt(), 5);
        else if (step == "here" || step == "away")
            c.lifecycle->onPeerPresence(step == "here");
        else if (step == "down")
            c.lifecycle->slotNetworkDown();
        else
            c.lifecycle->slotNetworkRestore();
    }
    QCOMPARE(asks(), asksAtOnce);
    QCOMPARE(c.lifecycle->isWatchingForTheEnd(), watching);
    if (!watching) {
        // Longer than the longest pause of 400 ms, so a watch wrongly left running would ask at
        // least once in it.
        QTest::qWait(500);
        QCOMPARE(asks(), asksAtOnce);
        return;
    }

    // Asked again and again, each pause at least as long as the one before
    // (a coarse timer may end 5% early).
    QTRY_COMPARE_WITH_TIMEOUT(asks(), asksAtOnce + 3, 10000);
    // Three further queries need pauses of at least 100, 200 and 400 ms, 700 together, and 95% of
    // that is 665. Only a lower bound is checked, since a busy machine can make the pauses longer.
    QVERIFY2(sinceSteps.elapsed() >= (100 + 200 + 400) * 95 / 100, qPrintable(QString::number(sinceSteps.elapsed())));
    QVERIFY(c.lifecycle->isClockRunning());
    QVERIFY(c.host.popups.isEmpty());

    // The services say the class is over, as both the status reply and the
    // query deliver it; the teacher's late command tells of the same end.
    c.reply(2, 40);
    // The end reaches the student three ways in a row, and whichever comes first does the work;
    // the popup count of 1 below shows that the other two add nothing.
    emit c.courseState->sigCourseState(true, kRoom, 2);
    c.lifecycle->ClassStop();
    QVERIFY(!c.lifecycle->isClockRunning());
    QVERIFY(!c.lifecycle->isWatchingForTheEnd());
    QVERIFY2(c.host.classTimeText.endsWith(" 已下课"), qPrintable(c.host.classTimeText));
    QCOMPARE(c.host.popups.size(), 1);
    QCOMPARE(c.host.popups.last().popup.text, QString("本节课程已结束，你可以在网页上收看课程回放"));
    // No query may follow the end. The wait again exceeds the longest pause, so one still
    // scheduled would be noticed.
    const int asked = asks();
    QTest::qWait(500);
    QCOMPARE(asks(), asked);
}

void TestClassLifecycle::studentToldWhenTheStatusSaysOver_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<bool>("told");
    const int student = SessionData::StudentRole;
    // The student is told if its window saw the class running and then over. One that enters when
    // it is over already sees that from the label, and a teacher is the one who ended it. A
    // repeated 2 adds no second popup.
    QTest::newRow("over after it ran") << student << QList<int> {1, 2} << true;
    QTest::newRow("told once") << student << QList<int> {1, 2, 2} << true;
    QTest::newRow("over when entered") << student << QList<int> {2} << false;
    QTest::newRow("teacher's own window") << int(SessionData::TeacherRole) << QList<int> {1, 2} << false;
}

// After a return the student's course-state ask may be answered before the
// teacher's end is taken and the status reply after: the reply tells.
void TestClassLifecycle::studentToldWhenTheStatusSaysOver()
{
    QFETCH(int, role);
    QFETCH(QList<int>, statuses);
    QFETCH(bool, told);
    Classroom c(role, Classroom::slowClock());
    // 40 seconds is far below the planned 3000 and the grace period, so a popup counted here
    // cannot be that of the forced end.
    for (int status : statuses)
        c.reply(status, 40);
    QVERIFY(!c.lifecycle->isClockRunning());
    QVERIFY2(c.host.classTimeText.endsWith(" 已下课"), qPrintable(c.host.classTimeText));
    QCOMPARE(c.host.popups.size(), told ? 1 : 0);
    if (told)
        QCOMPARE(c.host.popups.last().popup.text, QString("本节课程已结束，你可以在网页上收看课程回放"));
}

void TestClassLifecycle::roomFolderStaysInsideTheUserFolder_data()
{
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<QString>("removed"); // the folder under the user's that goes, if any
    QTest::addColumn<QString>("line");
    QTest::newRow("room") << "R1001"
                          << "R1001"
                          << "[info]<ClassLifecycle::removeRoomFolder> #room folder ";
    // A room id is not used as a folder name unchanged: "|" becomes "-", so room "R|7" owns the
    // folder "R-7", and that is the one that must go.
    QTest::newRow("pipe") << "R|7"
                          << "R-7"
                          << "[info]<ClassLifecycle::removeRoomFolder> #room folder ";
    // Joined to the user's folder, ".." would name the folder of all users and "." the user's
    // whole folder. Either would take far more than one room, so nothing may be removed. An empty
    // id would also end at the user's folder, and has a warning of its own.
    QTest::newRow("parent") << ".."
                            << ""
                            << "#room folder ";
    QTest::newRow("dot") << "."
                         << ""
                         << "#room folder ";
    QTest::newRow("separator") << "../keep"
                               << ""
                               << "#room folder ";
    QTest::newRow("empty") << ""
                           << ""
                           << "[warning]<ClassLifecycle::removeRoomFolder> #no room folder to remove for room id \"\"";
}

void TestClassLifecycle::roomFolderStaysInsideTheUserFolder()
{
    QFETCH(QString, roomId);
    QFETCH(QString, removed);
    QFETCH(QString, line);
    const QString users = appDataDir() + "/User";
    // Each row starts from the same tree, whatever the row before it removed.
    QDir(users).removeRecursively();
    // Apart from the two rooms that may go, the tree holds what must stay: another folder of the
    // same user, and a room of the same id under a different user.
    for (const char *folder : {"U1/R1001/document", "U1/R-7", "U1/keep", "U2/R1001"})
        QVERIFY(QDir().mkpath(users + "/" + QString(folder)));
    QFile file(users + "/U1/keep/shapes.json");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{}");
    file.close();

    // The expected tree is the one from before the call minus the removed folder and what lies in
    // it, so any other loss shows as a difference. The "/" in the prefix keeps a folder whose name
    // merely begins alike. keys() gives a copy of the list, which is why entries can be removed
    // inside the loop.
    QMap<QString, QString> expected = treeSnapshot(users);
    for (const QString &entry : expected.keys())
        if (!removed.isEmpty() && (entry == "U1/" + removed || entry.startsWith("U1/" + removed + "/")))
            expected.remove(entry);
    // The call returns true just when a folder is to go. It runs inside loggedLines() so that what
    // it logs can be checked along with what it did to the disk.
    const QStringList lines
        = loggedLines([&] { QCOMPARE(ClassLifecycle::removeRoomFolder("U1", roomId), !removed.isEmpty()); });
    QCOMPARE(treeSnapshot(users), expected);
    QVERIFY2(lines.join('\n').contains(line), qPrintable(lines.join('\n')));
}

// Supplies main(). The test class is declared in this source file, so the code moc generates for
// it has to be included after the class.
QTEST_MAIN(TestClassLifecycle)
#include "tst_classlifecycle.moc"
