// The classroom's video side: the two camera windows by role, their geometry
// sent to and taken from the peer, the teacher's lock, mirroring, the RTC
// engine's signals and the start of the join.
#include "classlifecycle.h"
#include "classroomdoubles.h"
#include "classroomvideocontroller.h"
#include "loggedlines.h"
#include "session/sessioninfo.h"
#include "testlog.h"
#include "videomovablewidget.h"

#include <QtTest>

#include <memory>

namespace {

// The screen each test controller believes it runs on. Payloads naming a 1920x1080 sender
// therefore keep their numbers, and other sender sizes are scaled against this one.
const QRect kScreen(0, 0, 1920, 1080);

// One classroom with its doubles. The host, the engine, the send functions and the connected
// lambdas write to the same list, so a test can compare order across them. The member order
// matters: events is declared first because the others hold its address, and since members die in
// reverse order the video controller goes before the lifecycle, the content widget and the
// doubles.
struct Classroom
{
    QStringList events;
    RecordingHost host {&events};
    NotingEngine engine {&events};
    QWidget content;
    std::unique_ptr<ClassLifecycle> lifecycle;
    std::unique_ptr<ClassroomVideoController> video;

    // Builds the parts in order of dependence: session record, lifecycle, then the controller that
    // takes the lifecycle's address. SessionInfo is one instance for the whole process, so a fresh
    // record and an empty picture id are set each time to keep one test's state out of the next.
    explicit Classroom(int role, int peerPictureDelayMs = 20)
    {
        auto *record = new SessionData;
        record->userId = "U1";
        record->roomId = "R1001";
        record->role = role;
        record->mode = LiveClass;
        SessionInfo::instance()->setRoomData(record);
        SessionInfo::instance()->setPictureId(QString());
        // Shows up as "engine owner window" in joinStartsInOrder, just as the camera widgets
        // appear there by name.
        host.windowWidget.setObjectName("window");
        // The height decides where a window is stopped at the bottom edge; see the row "below the
        // minimum, at the bottom".
        content.resize(1600, 900);

        ClassLifecycle::Collaborators lifecycleParts;
        lifecycleParts.session = SessionInfo::instance();
        lifecycleParts.engine = &engine;
        lifecycleParts.host = &host;
        lifecycleParts.send = sendingInto(&events);
        ClassLifecycle::Timings lifecycleTimings;
        lifecycleTimings.classOverWaitMs = 0;
        lifecycle = std::make_unique<ClassLifecycle>(std::move(lifecycleParts), lifecycleTimings);
        // The lifecycle's signals join the same list as the engine's calls. The bool prints as a
        // digit, so false gives "upload 0".
        QObject::connect(lifecycle.get(), &ClassLifecycle::sigUploadRecord,
                         [this](bool over) { events << QStringLiteral("upload %1").arg(over); });
        QObject::connect(lifecycle.get(), &ClassLifecycle::sigReload, [this] { events << "sigReload"; });

        ClassroomVideoController::Collaborators parts;
        parts.session = SessionInfo::instance();
        parts.engine = &engine;
        parts.host = &host;
        parts.lifecycle = lifecycle.get();
        parts.send = sendingInto(&events);
        parts.screenRect = kScreen;
        ClassroomVideoController::Timings timings;
        timings.peerPictureDelayMs = peerPictureDelayMs;
        video = std::make_unique<ClassroomVideoController>(std::move(parts), timings);
        // Creates the two camera windows as children of content, so local() and remote() are
        // usable only from here on.
        video->initCameraView(&content);
    }

    VideoMovableWidget *local() const { return video->localCamera(); }
    VideoMovableWidget *remote() const { return video->remoteCamera(); }
    // Returns the live record, not a snapshot: teachersLock writes to it before the signal and
    // reads the controller's change from it afterwards.
    SessionData *session() const { return SessionInfo::instance()->data(); }
};

} // namespace

class TestClassroomVideoController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void firstPlacesByRole_data();
    void firstPlacesByRole();
    void geometryGoesToThePeer();
    void geometryFromThePeer_data();
    void geometryFromThePeer();
    void hiddenByTheTeacherSwitchesTheCameraOff();
    void hiddenTwiceComesBackWhole();
    void teachersLock_data();
    void teachersLock();
    void peerAsksForTheLayout();
    void mirroring();
    void joinStartsInOrder();
    void engineFailuresEndInTheExitPopup_data();
    void engineFailuresEndInTheExitPopup();
    void peerJoins_data();
    void peerJoins();
    void engineEventsReachTheWindow();
};

// Runs once before the first test, so the log is already started when teachersLock captures lines.
void TestClassroomVideoController::initTestCase()
{
    startTestLog();
}

void TestClassroomVideoController::firstPlacesByRole_data()
{
    QTest::addColumn<int>("role");
    QTest::newRow("teacher") << int(SessionData::TeacherRole);
    QTest::newRow("student") << int(SessionData::StudentRole);
}

// The teacher's picture is on top on both sides: the teacher sees it in the local window, a
// student in the remote one.
void TestClassroomVideoController::firstPlacesByRole()
{
    QFETCH(int, role);
    Classroom c(role);
    VideoMovableWidget *top = role == SessionData::TeacherRole ? c.local() : c.remote();
    VideoMovableWidget *below = role == SessionData::TeacherRole ? c.remote() : c.local();
    QCOMPARE(c.local()->parentWidget(), &c.content);
    QCOMPARE(c.remote()->parentWidget(), &c.content);
    QCOMPARE(top->pos(), QPoint(0, 0));
    // The lower window starts exactly where the upper one ends, so the two neither overlap nor
    // leave a gap.
    QCOMPARE(below->pos(), QPoint(0, top->height()));
    // The peer's window waits for the peer's picture.
    QVERIFY(c.remote()->isHidden());
    // A second set-up makes no second pair.
    c.video->initCameraView(&c.content);
    QCOMPARE(c.content.findChildren<VideoMovableWidget *>().size(), 2);
}

// The size signals are emitted by hand, so no dragging is needed. After "80,2" comes the window, 1
// for the sender's local and 2 for its remote one, then the signal's nine numbers unchanged.
void TestClassroomVideoController::geometryGoesToThePeer()
{
    Classroom c(SessionData::TeacherRole);
    emit c.local()->sigSizeChange(1, 10, 20, 300, 200, 1920, 1080, 1532, 900);
    emit c.remote()->sigSizeChange(0, 5, 6, 86, 98, 1920, 1080, 1532, 900);
    QCOMPARE(
        c.events,
        QStringList({"send 80,2,1,1,10,20,300,200,1920,1080,1532,900", "send 80,2,2,0,5,6,86,98,1920,1080,1532,900"}));
}

// A payload is window, shown flag, x, y, width, height, then the sender's screen width and height,
// then two more numbers. The window is named from the sender's side, so 1, the sender's own
// camera, is the receiver's remote window.
void TestClassroomVideoController::geometryFromThePeer_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("target"); // "local", "remote" or "" for none
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QRect>("geometry"); // null: unchanged

    const QRect same;
    // Too short a payload is dropped whole, shown flag included; the next row shows that nine
    // parts are enough.
    QTest::newRow("8 parts") << "1,1,100,50,400,300,1920,1080"
                             << "" << true << same;
    QTest::newRow("9 parts") << "1,1,100,50,400,300,1920,1080,1532"
                             << "remote" << true << QRect(100, 50, 400, 300);
    QTest::newRow("10 parts") << "1,1,100,50,400,300,1920,1080,1532,900"
                              << "remote" << true << QRect(100, 50, 400, 300);
    QTest::newRow("kind 2") << "2,1,100,50,400,300,1920,1080,1532,900"
                            << "local" << true << QRect(100, 50, 400, 300);
    // Only 1 picks the remote window. Another number, or text that is no number as in the next
    // row, falls to the local one.
    QTest::newRow("kind 0") << "0,1,100,50,400,300,1920,1080,1532,900"
                            << "local" << true << QRect(100, 50, 400, 300);
    QTest::newRow("kind not a number") << "x,1,100,50,400,300,1920,1080,1532,900"
                                       << "local" << true << QRect(100, 50, 400, 300);
    // Positions and sizes are scaled by receiver screen over sender screen: 1920/3840 and
    // 1080/2160 are both one half, so 400,200,800,600 becomes 200,100,400,300. The last two parts,
    // 3000 and 2000, have no influence on the result.
    QTest::newRow("wider sender") << "1,1,400,200,800,600,3840,2160,3000,2000"
                                  << "remote" << true << QRect(200, 100, 400, 300);
    // The same rule upwards: 1920/960 and 1080/540 are 2, so 100,50,200,150 doubles to
    // 200,100,400,300.
    QTest::newRow("narrower sender") << "1,1,100,50,200,150,960,540,900,500"
                                     << "remote" << true << QRect(200, 100, 400, 300);
    // 100x75 is raised to the minimum of 264x198. At y 800 that would reach 998, below the
    // content's 900, so the window is moved up to 900 - 198 = 702.
    QTest::newRow("below the minimum, at the bottom") << "1,1,100,800,100,75,1920,1080,1532,900"
                                                      << "remote" << true << QRect(100, 702, 264, 198);
    // From here on one bad number voids the geometry but not the message: the window stays where
    // it was and the shown flag still counts.
    QTest::newRow("negative x") << "1,1,-1,50,400,300,1920,1080,1532,900"
                                << "remote" << true << same;
    QTest::newRow("negative y") << "1,1,100,-1,400,300,1920,1080,1532,900"
                                << "remote" << true << same;
    QTest::newRow("zero width") << "1,1,100,50,0,300,1920,1080,1532,900"
                                << "remote" << true << same;
    QTest::newRow("zero height") << "1,1,100,50,400,0,1920,1080,1532,900"
                                 << "remote" << true << same;
    // The sender's screen size is the divisor of the scaling, so zero has to be caught before the
    // division.
    QTest::newRow("zero screen width") << "1,1,100,50,400,300,0,1080,1532,900"
                                       << "remote" << true << same;
    QTest::newRow("zero screen height") << "1,1,100,50,400,300,1920,0,1532,900"
                                        << "remote" << true << same;
    // The flag is obeyed although the geometry is unusable. The null rectangle means that this row
    // checks no geometry for the moved window.
    QTest::newRow("hidden, bad geometry") << "1,0,100,50,400,300,1920,0,1532,900"
                                          << "remote" << false << same;
    // With a good geometry a hidden window still takes the position, but its size becomes the
    // fixed hidden one instead of 400x300.
    QTest::newRow("hidden") << "1,0,100,50,400,300,1920,1080,1532,900"
                            << "remote" << false
                            << QRect(100, 50, VideoMovableWidget::kHiddenWidth, VideoMovableWidget::kHiddenHeight);
}

// Sends one payload to a student's controller and checks both windows, so a row also fails if the
// wrong window moves.
void TestClassroomVideoController::geometryFromThePeer()
{
    QFETCH(QString, payload);
    QFETCH(QString, target);
    QFETCH(bool, shown);
    QFETCH(QRect, geometry);
    Classroom c(SessionData::StudentRole);
    const QRect localBefore = c.local()->geometry();
    const QRect remoteBefore = c.remote()->geometry();
    // Called through the base class, so the row also proves that the call gets to this controller
    // by that route.
    static_cast<VideoController *>(c.video.get())->VideoSize(payload);

    VideoMovableWidget *moved = target == "local" ? c.local() : target == "remote" ? c.remote() : nullptr;
    // With no target, moved is null and this picks the local window; the remote one is then
    // checked separately below.
    VideoMovableWidget *other = moved == c.local() ? c.remote() : c.local();
    QCOMPARE(other->geometry(), other == c.local() ? localBefore : remoteBefore);
    QVERIFY(other->isVideoShown());
    if (!moved) {
        QCOMPARE(c.remote()->geometry(), remoteBefore);
        return;
    }
    QCOMPARE(moved->isVideoShown(), shown);
    // A null rectangle with the window shown means "as before". Null and hidden, as in "hidden,
    // bad geometry", matches neither branch.
    if (geometry.isNull() && shown)
        QCOMPARE(moved->geometry(), moved == c.local() ? localBefore : remoteBefore);
    else if (!geometry.isNull())
        QCOMPARE(moved->geometry(), geometry);
}

// Window 2 in the teacher's message is the student's own camera, so hiding it must stop the
// student's video and showing it must start it again.
void TestClassroomVideoController::hiddenByTheTeacherSwitchesTheCameraOff()
{
    Classroom c(SessionData::StudentRole);
    c.video->VideoSize("2,0,0,0,264,198,1920,1080,1532,900");
    QVERIFY(!c.local()->isVideoShown());
    QCOMPARE(c.local()->size(), QSize(VideoMovableWidget::kHiddenWidth, VideoMovableWidget::kHiddenHeight));
    c.video->VideoSize("2,1,0,0,300,225,1920,1080,1532,900");
    QVERIFY(c.local()->isVideoShown());
    // The list is compared whole, so it also proves that a geometry taken from the peer is not
    // sent back to it.
    QCOMPARE(c.events, QStringList({"engine video 0", "engine video 1"}));
}

// The size to come back to must be saved on the change from shown to hidden only. If the second
// hide saved again, it would store the small hidden size and 300x225 would be lost.
void TestClassroomVideoController::hiddenTwiceComesBackWhole()
{
    Classroom c(SessionData::StudentRole);
    c.video->VideoSize("2,1,1290,0,300,225,1920,1080,1532,900");
    // The teacher's layout comes again while the window is hidden.
    c.video->VideoSize("2,0,1290,0,300,225,1920,1080,1532,900");
    c.video->VideoSize("2,0,1290,0,300,225,1920,1080,1532,900");
    // Shown again without a usable geometry: back to the size before the hide.
    c.video->VideoSize("2,1,0,0,0,0,0,0,0,0");
    QCOMPARE(c.local()->geometry(), QRect(1290, 0, 300, 225));
}

void TestClassroomVideoController::teachersLock_data()
{
    QTest::addColumn<bool>("lock");
    QTest::addColumn<QString>("payload");
    QTest::newRow("lock") << true << "close";
    QTest::newRow("unlock") << false << "open";
}

// Drives the lock from the signal of the student's window and checks its three results: log line,
// session flag and command.
void TestClassroomVideoController::teachersLock()
{
    QFETCH(bool, lock);
    QFETCH(QString, payload);
    Classroom c(SessionData::TeacherRole);
    // Starting from the opposite state makes the later comparison prove that the flag was changed.
    // It is also why the log line is expected to hold !lock, the value before the change.
    c.session()->operationLocked = !lock;
    const QStringList lines = loggedLines([&] { emit c.remote()->sigLockStudent(lock); });
    QVERIFY2(lines.join('\n').contains(QStringLiteral("Teacher Change Student Lock Status, locked: %1").arg(!lock)),
             qPrintable(lines.join('\n')));
    QCOMPARE(c.session()->operationLocked, lock);
    QCOMPARE(c.events, QStringList({"send 48,34," + payload}));
}

// A request for the layout is answered with one geometry command for each window, the local one
// first.
void TestClassroomVideoController::peerAsksForTheLayout()
{
    Classroom c(SessionData::TeacherRole);
    c.remote()->show();
    c.video->NeedSyncVideo();
    QCOMPARE(c.events.size(), 2);
    // Only the beginning is compared, since the sizes come from the widgets. The local window is
    // at 0,0; the remote one has x 0 and, lying below, a y that is left open.
    QVERIFY(c.events.at(0).startsWith("send 80,2,1,1,0,0,"));
    QVERIFY(c.events.at(1).startsWith("send 80,2,2,1,0,"));
}

void TestClassroomVideoController::mirroring()
{
    Classroom c(SessionData::StudentRole);
    c.video->MirrorOn();
    c.video->MirrorOff();
    QCOMPARE(c.events, QStringList({"engine remoteMirror 1", "engine remoteMirror 0"}));
}

// The picture size, the two widgets and the owner window must reach the engine before startAll,
// and the loading text comes after it. The whole list is compared, so building the classroom must
// record nothing.
void TestClassroomVideoController::joinStartsInOrder()
{
    Classroom c(SessionData::TeacherRole);
    c.video->initVideoController();
    QCOMPARE(c.events,
             QStringList({"engine pixel 640x480", "engine widgets localCamera remoteCamera", "engine owner window",
                          "engine startAll", "loading 正在为您准备课程内容，请稍候"}));
}

void TestClassroomVideoController::engineFailuresEndInTheExitPopup_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reload");
    // reload is true just for the login on another device, where OK also reloads and the popup has
    // no close button.
    QTest::newRow("recording stream") << "sigStartRtmpFailed"
                                      << "录制视频失败，请点击“确定”退出房间" << false;
    QTest::newRow("other device") << "signalSessionOff"
                                  << "您已在其他设备登录，请点击“确定”退出房间" << true;
    QTest::newRow("signalling") << "sigSessionFailed"
                                << "信令服务访问失败，请点击“确定”退出房间" << false;
    QTest::newRow("login") << "sigLoginResult"
                           << "加入房间失败，请点击“确定”退出房间" << false;
    QTest::newRow("video stream") << "sigVideoStreamResult"
                                  << "建立视频连接失败，请点击“确定”退出房间" << false;
    QTest::newRow("join") << "sigJoinRoomFailed"
                          << "教室加载失败，请退出重试:no channel" << false;
}

// Each failure must open exactly one popup, and the room must stay as it is until OK is pressed.
void TestClassroomVideoController::engineFailuresEndInTheExitPopup()
{
    QFETCH(QString, signal);
    QFETCH(QString, text);
    QFETCH(bool, reload);
    Classroom c(SessionData::StudentRole);
    c.video->initVideoController();
    c.events.clear();
    VideoEngineBase &engine = c.engine;
    // The last branch takes whatever name is left, so a new row needs its own branch here or it
    // would emit sigJoinRoomFailed. That signal's reason ends up in the popup, while "refused" and
    // "no stream" do not.
    if (signal == "sigStartRtmpFailed")
        emit engine.sigStartRtmpFailed();
    else if (signal == "signalSessionOff")
        emit engine.signalSessionOff();
    else if (signal == "sigSessionFailed")
        emit engine.sigSessionFailed();
    else if (signal == "sigLoginResult")
        emit engine.sigLoginResult("refused");
    else if (signal == "sigVideoStreamResult")
        emit engine.sigVideoStreamResult(-1, "no stream");
    else
        emit engine.sigJoinRoomFailed("no channel");
    QCOMPARE(c.host.popups.size(), 1);
    QCOMPARE(c.host.popups.last().popup.text, text);
    QCOMPARE(c.host.popups.last().popup.closeButtonHidden, reload);
    // Drops what the failure itself recorded, so the comparison below covers only what pressing OK
    // does.
    c.events.clear();
    c.host.pressOk();
    // The engine lets go of the owner and the widgets before it leaves and logs out, and the
    // window closes last.
    const QStringList quit {"engine owner null", "engine widgets null null", "engine leave", "engine logout", "close"};
    QCOMPARE(c.events, reload ? QStringList({"sigReload", "upload 0"}) + quit : quit);
}

void TestClassroomVideoController::peerJoins_data()
{
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<QString>("pictureId");
    QTest::addColumn<QStringList>("later");
    // later lists what may be sent only after the delay; the command sent at once depends on the
    // mirror flag alone.
    QTest::newRow("mirrored, no picture") << true << "" << QStringList();
    QTest::newRow("not mirrored, no picture") << false << "" << QStringList();
    QTest::newRow("picture shown") << false << "P7" << QStringList({"send 32,32,http://pictures/P7.png"});
}

void TestClassroomVideoController::peerJoins()
{
    QFETCH(bool, mirror);
    QFETCH(QString, pictureId);
    QFETCH(QStringList, later);
    // 300 ms leaves room to look at the list before the delayed picture is sent; the wait of 600
    // ms further down is twice that.
    Classroom c(SessionData::TeacherRole, 300);
    c.video->initVideoController();
    c.events.clear();
    c.engine.mirror = mirror;
    SessionInfo::instance()->setPictureId(pictureId);
    c.host.pictureUrl = "http://pictures/P7.png";
    // Made after the cameras, so it is the last child and lies above them until the peer's window
    // is raised. As a local declared after c it is destroyed first and leaves content by itself,
    // so content does not try to delete it.
    QWidget cover(&c.content);
    cover.show();
    c.remote()->show();
    emit c.engine.signalUserIn();
    const QStringList atOnce {mirror ? "send 80,0," : "send 80,1,"};
    QCOMPARE(c.events, atOnce);
    // The peer's window comes to the top at once.
    QCOMPARE(c.content.children().last(), c.remote());
    QTest::qWait(600);
    QCOMPARE(c.events, atOnce + later);
}

void TestClassroomVideoController::engineEventsReachTheWindow()
{
    Classroom c(SessionData::StudentRole);
    c.video->initVideoController();
    c.events.clear();
    emit c.engine.sigShowRemoteCarema();
    // content is not shown in this test, so isVisible() would be false regardless; isHidden()
    // tells only whether the window itself was hidden.
    QVERIFY(!c.remote()->isHidden());
    emit c.engine.signalUserOut();
    QVERIFY(c.remote()->isHidden());
    // Hidden by hand first, otherwise the check after the signal would pass without the signal
    // doing anything.
    c.local()->hide();
    emit c.engine.sigShowLocalCarema();
    QVERIFY(!c.local()->isHidden());
    emit c.engine.sigNetworkQuality(3);
    emit c.engine.sigNetworkState(100, 200, 5, 40);
    emit c.engine.sigOnDisconnected();
    emit c.engine.sigStartAllResult(false, "no engine");
    // Showing and hiding the windows added nothing to the list, so it holds just what the last
    // four signals caused.
    QCOMPARE(c.events,
             QStringList({"networkStatus 3", "networkState 100 200 5 40", "linkLost", "connectionLost 1",
                          "loading 与服务器连接中断，正在尝试重新连接教室，请稍候..."}));
}

// Supplies main() with the QApplication that the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestClassroomVideoController)
#include "tst_classroomvideocontroller.moc"
