/*
 * Checks the classroom window from its title bar to its end-of-class clock, mostly over test
 * doubles and, where drawing or hosting matters, over the program's own boards. init() gives each
 * test a fresh bench with session, parts and HTTP server, and two joined signalling peers:
 * commands the window sends are read from the other peer's log, and commands to it are put in with
 * m_subject->dispatch(). makeWindow() builds the window over the doubles with short delays,
 * programClassroom() over the real boards with an engine whose signals the test emits. Session
 * role and lifecycle timings have to be set before the window is built.
 */
#include "classlifecycle.h"
#include "classroomdoubles.h"
#include "classroomfakes.h"
#include "commandsubject.h"
#include "documentwidget.h"
#include "dopushcard.h"
#include "fakefontregistry.h"
#include "fontsetting.h"
#include "lessonrecorderstandin.h"
#include "loggedlines.h"
#include "mainwindow.h"
#include "miniboard.h"
#include "popupwarningwidget.h"
#include "pushcardwidget.h"
#include "remoteboard.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "session/settings.h"
#include "signallingpeers.h"
#include "tavrodocmanager.h"
#include "testhttpserver.h"
#include "whiteboardparts.h"
#include "widgets/imagelabel.h"
#include "widgets/popupinforwidget.h"
#include "widgettestbench.h"
#include "writingsynchronizer.h"

#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>

#include <algorithm>
#include <memory>

namespace {

// A click where the window system puts it: into the window, where whatever
// lies on top at that point takes it.
void clickInWindow(QWidget &window, const QWidget *target)
{
    // The window must have been shown before, since windowHandle() is null until the native window
    // exists. A click sent to the target widget itself would reach it even under a mask, and so
    // would prove nothing about what lies on top.
    const QPoint at = target->mapTo(&window, target->rect().center());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

// Where the window's covers lie: below its title bar, at its size.
QRect classroomArea(const MainWindow &window)
{
    // With the 36 pixel title bar and a window of 1200 by 800 this gives the rectangle 0, 36, 1200
    // by 764.
    const int top = window.form().wgtTitleBar->height();
    return QRect(0, top, window.width(), window.height() - top);
}

// The popups of that class the window shows now.
template<typename T> QList<T *> shownPopups(QWidget &window)
{
    // A popup inside a window that isn't shown counts as not visible, so an empty list doesn't
    // prove that none was made; tests that need that look at findChildren() too.
    QList<T *> shown;
    for (T *popup : window.findChildren<T *>())
        if (popup->isVisible())
            shown << popup;
    return shown;
}

// The program's class window with its real boards, and the engine whose link
// the test loses and brings back.
struct ProgramClassroom
{
    // Members are destroyed from the last to the first: the window goes before the parts and the
    // engine it points to, and this list outlives the engine, which holds its address.
    QStringList events;
    std::unique_ptr<NotingEngine> engine;
    std::unique_ptr<WhiteboardParts> boardParts;
    std::unique_ptr<AppClassroomParts> parts;
    std::unique_ptr<MainWindow> window;

    ::miniBoard *miniBoard() const { return window->findChild<::miniBoard *>(); }
};

// A teacher's mini board on the other side of the lesson: its own session,
// its commands over the peer's link, the same board service.
struct PeersMiniBoard
{
    explicit PeersMiniBoard(Peer &peer)
        : subject(peer.adapter.get())
    {
        auto *data = new SessionData;
        data->roomId = QStringLiteral("R1001");
        data->userId = QStringLiteral("t1");
        data->role = SessionData::TeacherRole;
        data->mode = LiveClass;
        session.setRoomData(data);
        // Starts from the process-wide context and swaps in this side's session and commands.
        // Sharing them with the window under test would let both boards act as one side, and
        // nothing would have to travel over the link.
        MiniBoardContext context = MiniBoardContext::processWide();
        context.sync.session = &session;
        context.sync.subject = &subject;
        context.sync.documents = nullptr;
        window.resize(1200, 800);
        board = new ::miniBoard(&window, context);
        board->setGeometry(0, 0, 1200, 800);
        board->setCurrentUserId(data->userId);
        window.show();
        board->show();
        // Started last, once the board has its user, its size and its place on screen; the caller
        // still has to wait for isSynced() before it draws.
        board->start();
    }

    SessionInfo session;
    CommandSubject subject;
    QWidget window; // goes first, with the board
    ::miniBoard *board = nullptr;
};

// A drag with the left button through the points, in the widget's coordinates.
void dragThrough(QWidget *widget, const QList<QPoint> &points)
{
    // Needs at least one point. For 100,100, then 150,150, then 200,200 it presses at the first,
    // moves through the other two and releases at the last.
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, points.first());
    for (const QPoint &point : points.mid(1)) {
        // Built by hand so that the event states the left button as held, which is what makes the
        // move part of a drag.
        QMouseEvent move(QEvent::MouseMove, point, widget->mapToGlobal(point), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, points.last());
}

} // namespace

class TestClassroomWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void titleBarByRoleAndMode_data();
    void titleBarByRoleAndMode();
    void copyButtonCopiesTheRoomNumber();
    void folderButton();
    void toolBarPlacement();
    void countdownImages_data();
    void countdownImages();
    void recorderFailurePopup();
    void penTablet();
    void pushCardButton_data();
    void pushCardButton();
    void networkIcon_data();
    void networkIcon();
    void hoverTips();
    void miniBoard();
    void documentRestoreForTheTeacherOnly_data();
    void documentRestoreForTheTeacherOnly();
    void pictureCommands();
    void settingsDialogMadeOnce();
    void studentLock_data();
    void studentLock();
    void realDocumentView();
    void realMiniBoard();
    void peerGoneLeavesNoMarksOnTheBoards_data();
    void peerGoneLeavesNoMarksOnTheBoards();
    void miniBoardRestoreTakesOffWhatTheTeacherErasedUnheard();
    void teardownDetachesObservers();
    void reconnectMaskCoversTheWindow();
    void closeAnswersOverCardAndMask_data();
    void closeAnswersOverCardAndMask();
    void classOverQuestionCoversTheClassroom();
    void signalIconShowsTheLoss();
    void maskLaidAgainWhileItFadesStays();
    void clockStopsWhenTheClassIsOver_data();
    void clockStopsWhenTheClassIsOver();

private:
    void setSession(int role, int mode, const QString &roomId = QStringLiteral("R1001"));
    std::unique_ptr<MainWindow> makeWindow(bool show = true);
    // The classroom shown: the board synced, the signalling joined and a
    // status said the class runs.
    static void enterRunningClass(MainWindow *window);
    // The program's parts and a window over this test's session, documents and commands.
    AppClassroomParts::Collaborators programParts() const;
    MainWindow::Collaborators windowOver(ClassroomParts *parts) const;
    QStringList receivedByPeer(int count);
    // The program's class window with its real boards, shown; they paint
    // without GL, so that their pixels can be read.
    std::unique_ptr<ProgramClassroom> programClassroom();

    std::unique_ptr<ClassroomBench> m_classroom;
    // This and the two pointers below borrow from m_classroom; init() sets them anew and they hold
    // until cleanup().
    SessionInfo *m_session = nullptr;
    TestClassroomParts *m_parts = nullptr;
    TestHttpServer *m_server = nullptr;
    std::unique_ptr<SignallingPeers> m_peers;
    std::unique_ptr<CommandSubject> m_subject;
    // The side of the window under test, joined as t1, with m_peer as s1. The link keeps these
    // names whatever role setSession() gives the window, also when the window is a student's.
    Peer *m_self = nullptr;
    Peer *m_peer = nullptr;
    LessonRecorderStandIn m_recorder;
    // Changed by a test before makeWindow(), which hands them to the window; init() puts the
    // defaults back so that one test's short timings don't leak into the next.
    ClassLifecycle::Timings m_lifecycleTimings;
};

void TestClassroomWindow::initTestCase()
{
    startTestLog();
}

void TestClassroomWindow::init()
{
    m_classroom = std::make_unique<ClassroomBench>();
    m_session = m_classroom->session.get();
    m_parts = m_classroom->parts.get();
    m_server = &m_classroom->server;
    m_peers = std::make_unique<SignallingPeers>();
    m_self = &m_peers->add("t1");
    m_peer = &m_peers->add("s1");
    // Both sides are in the channel before any window exists, so the first command a window sends
    // already reaches the peer's log. A failed join here fails the test before its body runs.
    QVERIFY(SignallingPeers::join(*m_self));
    QVERIFY(SignallingPeers::join(*m_peer));
    m_subject = std::make_unique<CommandSubject>(m_self->adapter.get());
    m_lifecycleTimings = ClassLifecycle::Timings();
}

void TestClassroomWindow::cleanup()
{
    // The subject goes first because it was built on the adapter of a peer, then the peers, then
    // the bench with the session and the parts. The windows are locals of the tests and are gone
    // by now.
    m_subject.reset();
    m_peers.reset();
    m_classroom.reset();
}

void TestClassroomWindow::setSession(int role, int mode, const QString &roomId)
{
    m_classroom->setSession(role, mode, roomId);
}

AppClassroomParts::Collaborators TestClassroomWindow::programParts() const
{
    // Board parts and font stay at their defaults; a test that needs its own sets them on the
    // returned value before it builds AppClassroomParts.
    AppClassroomParts::Collaborators collaborators;
    collaborators.session = m_session;
    collaborators.documents = m_classroom->documents.get();
    collaborators.subject = m_subject.get();
    return collaborators;
}

MainWindow::Collaborators TestClassroomWindow::windowOver(ClassroomParts *parts) const
{
    MainWindow::Collaborators collaborators;
    collaborators.parts = parts;
    collaborators.session = m_session;
    collaborators.subject = m_subject.get();
    return collaborators;
}

std::unique_ptr<MainWindow> TestClassroomWindow::makeWindow(bool show)
{
    MainWindow::Collaborators collaborators = windowOver(m_parts);
    collaborators.recorder = &m_recorder;
    // Ten and twenty milliseconds for the mini board and the document restore keep the tests
    // short. Both still happen after the constructor has returned, so tests have to wait for them.
    collaborators.miniBoardDelayMs = 10;
    collaborators.restoreDelayMs = 20;
    collaborators.lifecycleTimings = m_lifecycleTimings;
    auto window = std::make_unique<MainWindow>(collaborators);
    // The geometry checks below count with 1200 by 800; another size here would change their
    // expected numbers.
    window->resize(1200, 800);
    if (show) {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("window not exposed");
    }
    return window;
}

void TestClassroomWindow::enterRunningClass(MainWindow *window)
{
    // Called twice on purpose, once for each of the two preparations. The status then carries 1
    // for a running class and 10 for the seconds it has run.
    window->lifecycle()->onReadyStep();
    window->lifecycle()->onReadyStep();
    window->onClassLiveStatus("R1001", QDateTime(), QDateTime(), 1, 10);
}

QStringList TestClassroomWindow::receivedByPeer(int count)
{
    // Waits for at least count commands and returns the whole log since init(), not just the new
    // ones: the second call in a test has to expect the first command as well. On a timeout it
    // only warns and returns what came, so the caller's comparison shows the difference.
    if (!QTest::qWaitFor([&] { return m_peer->log->commands.size() >= count; }, 10000))
        qWarning("peer received %d of %d commands", int(m_peer->log->commands.size()), count);
    return m_peer->log->commands;
}

std::unique_ptr<ProgramClassroom> TestClassroomWindow::programClassroom()
{
    // Written before any board is built, so that the boards made below come up with it.
    writeSetting(userSettingsFile(), "RenderInfo", "viewRender", 3);
    auto classroom = std::make_unique<ProgramClassroom>();
    classroom->engine = std::make_unique<NotingEngine>(&classroom->events);
    WritingSyncContext boardContext = WritingSyncContext::processWide();
    // Session, commands and documents are replaced by this test's own; left process-wide, the
    // boards would not take part in the lesson the test plays.
    boardContext.session = m_session;
    boardContext.subject = m_subject.get();
    boardContext.documents = m_classroom->documents.get();
    classroom->boardParts = std::make_unique<WhiteboardParts>(boardContext);
    AppClassroomParts::Collaborators partCollaborators = programParts();
    partCollaborators.boardParts = classroom->boardParts.get();
    classroom->parts = std::make_unique<AppClassroomParts>(partCollaborators);
    MainWindow::Collaborators collaborators = windowOver(classroom->parts.get());
    collaborators.miniBoardDelayMs = 10;
    collaborators.restoreDelayMs = 20;
    // The engine goes to the window so that a test can emit its signals for a lost link, a return
    // or a peer's absence. Unlike makeWindow(), no recorder and no lifecycle timings are set here.
    collaborators.engine = classroom->engine.get();
    classroom->window = std::make_unique<MainWindow>(collaborators);
    classroom->window->resize(1200, 800);
    classroom->window->show();
    if (!QTest::qWaitForWindowExposed(classroom->window.get()))
        qWarning("window not exposed");
    return classroom;
}

void TestClassroomWindow::titleBarByRoleAndMode_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<bool>("checkIn");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("countdown");
    QTest::addColumn<bool>("onTop");
    QTest::addColumn<QString>("roomText");

    // The room text keeps what follows the last dash: "abc-123" shows 123, "a-b-7" shows 7, and
    // R1001 without a dash stays whole. Copying is for the teacher outside the recording room, the
    // check-in for live classes, the countdown for the live class and the recording room, and
    // staying on top for the student.
    const int teacher = SessionData::TeacherRole;
    const int student = SessionData::StudentRole;
    QTest::newRow("teacher, live") << teacher << int(LiveClass) << "R1001" << true << true << true << false
                                   << "房间号: R1001";
    QTest::newRow("student, live") << student << int(LiveClass) << "R1001" << true << false << true << true
                                   << "房间号: R1001";
    QTest::newRow("teacher, mock") << teacher << int(MockClass) << "abc-123" << false << true << false << false
                                   << "房间号: 123";
    QTest::newRow("student, mock") << student << int(MockClass) << "abc-123" << false << false << false << true
                                   << "房间号: 123";
    QTest::newRow("teacher, recording room")
        << teacher << int(RecordingRoom) << "a-b-7" << false << false << true << false << "房间号: 7";
}

void TestClassroomWindow::titleBarByRoleAndMode()
{
    QFETCH(int, role);
    QFETCH(int, mode);
    QFETCH(QString, roomId);
    QFETCH(bool, checkIn);
    QFETCH(bool, copy);
    QFETCH(bool, countdown);
    QFETCH(bool, onTop);
    QFETCH(QString, roomText);

    // Role and mode are read while the window is built, so the session comes first.
    setSession(role, mode, roomId);
    auto window = makeWindow();
    const MainWindowForm &form = window->form();
    QCOMPARE(form.btnPushCard->isVisible(), checkIn);
    QCOMPARE(form.btnCopy->isVisible(), copy);
    // Checks that the button exists rather than that it is visible: it stays hidden until the
    // first remaining time is reported, and in a mock class it isn't made at all.
    QCOMPARE(window->countdownButton() != nullptr, countdown);
    QCOMPARE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
    QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(window->windowTitle(), QStringLiteral("Orbi"));
    QCOMPARE(form.lblRoomName->text(), roomText);
    QCOMPARE(m_session->data()->classStatus, 0);
    // Nothing has reported yet: no tablet gives the disabled pen, and a network without figures
    // starts at two bars.
    QCOMPARE(window->handwritingImage(), QStringLiteral(":/images/bar_handwriting_disabled.png"));
    QCOMPARE(window->signalImage(), QStringLiteral(":/images/bar_signal_2.png"));
    QVERIFY(!form.btnSet->image().isNull());
    QVERIFY(!form.btnClose->image().isNull());
    QCOMPARE(form.wgtTitleBar->height(), 36);
}

void TestClassroomWindow::copyButtonCopiesTheRoomNumber()
{
    setSession(SessionData::TeacherRole, MockClass, "abc-123");
    auto window = makeWindow();
    // Emptied first, so that a number left by something else can't pass for the copied one. The
    // room is abc-123 and the copied text is 123, the same part the title bar shows.
    QApplication::clipboard()->clear();
    emit window->form().btnCopy->clicked();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("123"));
    bool noticeShown = false;
    // The notice has no accessor, so it is looked for by its text among the visible labels.
    for (QLabel *label : window->findChildren<QLabel *>())
        noticeShown |= label->isVisible() && label->text() == QStringLiteral("复制房间号成功");
    QVERIFY(noticeShown);
}

void TestClassroomWindow::folderButton()
{
    auto window = makeWindow();
    // While a picture is open the folder button is refused with a warning, and the document
    // manager must not even be created.
    m_session->setPictureId("picture-1");
    emit window->toolBar()->sigButtonClicked(ToolBarPart::Folder);
    QVERIFY(!window->documentManager());
    const QList<PopupWarningWidget *> warnings = shownPopups<PopupWarningWidget>(*window);
    QCOMPARE(warnings.size(), 1);
    bool tipShown = false;
    for (QLabel *label : warnings.at(0)->findChildren<QLabel *>())
        tipShown |= label->text() == QStringLiteral("请先关闭图片再打开课件");
    QVERIFY(tipShown);
    // The slot is called by its name, as a click on OK would. The popup doesn't have to vanish
    // within the call, hence the wait that follows.
    QMetaObject::invokeMethod(warnings.at(0), "on_btnOK_clicked");
    QTRY_VERIFY(shownPopups<PopupWarningWidget>(*window).isEmpty());

    m_session->setPictureId(QString());
    emit window->toolBar()->sigButtonClicked(ToolBarPart::Folder);
    QVERIFY(window->documentManager());
    QWidget *library = window->documentManager()->widget();
    QVERIFY(library->isVisible());
    QCOMPARE(library->pos(),
             QPoint((window->width() - library->width()) / 2, (window->height() - library->height()) / 2));
    // Moved off centre on purpose: if the second press opened the library again, it would be
    // centred again and the position would give that away.
    library->move(5, 5);
    emit window->toolBar()->sigButtonClicked(ToolBarPart::Folder); // visible already: nothing changes
    QCOMPARE(library->pos(), QPoint(5, 5));
    QCOMPARE(window->findChildren<DialogPart *>().size(), 1);
}

void TestClassroomWindow::toolBarPlacement()
{
    auto window = makeWindow();
    QWidget *bar = window->toolBar()->widget();
    const int titleHeight = window->form().wgtTitleBar->height();
    // The bar is 48 by 385. It stands 20 pixels from the right edge, at 1200 - 48 - 20 = 1132, and
    // centred it starts at (800 - 385) / 2 = 207, rounded down.
    QCOMPARE(bar->size(), QSize(48, 385));
    QCOMPARE(bar->pos(), QPoint(1200 - 48 - 20, (800 - 385) / 2));
    // The document view is told where the bar is, and has to hear the same rectangle the bar
    // really has.
    QCOMPARE(m_parts->documentView->toolBarRect, QRect(bar->pos(), bar->size()));

    // The recover button shows: the bar goes up under the title bar, and stays there on resize.
    m_parts->documentView->recoverButtonVisible = true;
    window->resize(1000, 700);
    // Under the title bar means 36 + 20 = 56 from the top, and the right margin stays 20 pixels:
    // 1000 - 48 - 20 = 932.
    QCOMPARE(bar->pos(), QPoint(1000 - 48 - 20, titleHeight + 20));

    // Hidden again: centred on the next resize.
    m_parts->documentView->recoverButtonVisible = false;
    window->resize(1100, 760);
    QCOMPARE(bar->pos(), QPoint(1100 - 48 - 20, (760 - 385) / 2));

    // While the countdown shows, centring is refused, moving up is not.
    window->adjustToolBarPos(false, false);
    // Reporting a remaining time is what shows the countdown button; until then the centring asked
    // for on the line before is still carried out.
    emit window->sigRemainSec(900);
    window->adjustToolBarPos(true, false);
    QCOMPARE(bar->pos(), QPoint(1100 - 48 - 20, titleHeight + 20));
    const QRect barRect(bar->pos(), bar->size());
    // The button's place is derived from the bar's. With the bar at 56 and 385 high,
    // QRect::bottom() is 56 + 385 - 1 = 440, so the button starts at 565, and at 1100 - 70 = 1030
    // across.
    QCOMPARE(window->countdownButton()->geometry(), QRect(1100 - 70, barRect.bottom() + 125, 50, 50));

    // Animated moves end where plain ones do.
    window->adjustToolBarPos(false, true);
    QTRY_COMPARE(bar->pos(), QPoint(1100 - 48 - 20, titleHeight + 20));
}

void TestClassroomWindow::countdownImages_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("image");
    // The rows sit on both sides of each step: above 1200 s the 30-minute picture, from 601 to
    // 1200 the 20-minute one, from 301 to 600 the 10-minute one, and from 300 down the 5-minute
    // one. 1200 itself already belongs to the lower step.
    QTest::newRow("1201") << 1201 << "btn_countdown_30m.png";
    QTest::newRow("1200") << 1200 << "btn_countdown_20m.png";
    QTest::newRow("601") << 601 << "btn_countdown_20m.png";
    QTest::newRow("600") << 600 << "btn_countdown_10m.png";
    QTest::newRow("301") << 301 << "btn_countdown_10m.png";
    QTest::newRow("300") << 300 << "btn_countdown_5m.png";
    QTest::newRow("1") << 1 << "btn_countdown_5m.png";
}

void TestClassroomWindow::countdownImages()
{
    QFETCH(int, seconds);
    QFETCH(QString, image);
    auto window = makeWindow();
    QVERIFY(!window->countdownButton()->isVisible());
    emit window->sigRemainSec(seconds);
    QVERIFY(window->countdownButton()->isVisible());
    QCOMPARE(window->countdownButton()->styleSheet(),
             QStringLiteral("QPushButton{border-image:url(\":/images/%1\");}").arg(image));
    // A style sheet that names a missing picture would compare equal just the same, so the picture
    // is also loaded from the resources.
    QVERIFY(!QPixmap(":/images/" + image).isNull());
}

void TestClassroomWindow::recorderFailurePopup()
{
    // A window that isn't shown leaves a recorder failure alone: no popup is made, not even a
    // hidden one that would appear later.
    auto hidden = makeWindow(false);
    emit m_recorder.signal_startRecordFailed(3);
    QVERIFY(shownPopups<PopupWarningWidget>(*hidden).isEmpty());
    QVERIFY(hidden->findChildren<PopupWarningWidget *>().isEmpty());
    // Dropped before the second window is made, as both take their signals from the same recorder.
    hidden.reset();

    auto window = makeWindow();
    emit m_recorder.signal_startRecordFailed(3);
    // A second failure while the first is still on screen must not stack another popup.
    emit m_recorder.signal_startRecordFailed(4);
    QList<PopupWarningWidget *> popups = window->findChildren<PopupWarningWidget *>();
    QCOMPARE(popups.size(), 1);
    // The mark is static and so shared by every window of the process. It has to fall with the OK
    // button and also with the window that owns the popup; if it stayed up, later failures would
    // be kept quiet.
    QVERIFY(MainWindow::isRecorderFailureShown());
    QCOMPARE(popups.at(0)->colorStyle(), 0);
    QMetaObject::invokeMethod(popups.at(0), "on_btnOK_clicked");
    QTRY_VERIFY(window->findChildren<PopupWarningWidget *>().isEmpty());
    QVERIFY(!MainWindow::isRecorderFailureShown());
    emit m_recorder.signal_startRecordFailed(5); // the next failure shows again
    QCOMPARE(window->findChildren<PopupWarningWidget *>().size(), 1);
    window.reset(); // the popup goes with the window, and so does the mark
    QVERIFY(!MainWindow::isRecorderFailureShown());
}

void TestClassroomWindow::penTablet()
{
    auto window = makeWindow();
    // Locked before the tablet is attached, so that attaching alone has to put the tablet into
    // mouse mode.
    m_session->data()->operationLocked = true;
    FakePenTablet tablet;
    QSignalSpy sizes(window.get(), &MainWindow::sigDrawingSizeChanged);
    window->setExDrawingManager(&tablet);
    // Before any tablet reports: the disabled icon.
    QCOMPARE(window->handwritingImage(), QStringLiteral(":/images/bar_handwriting_disabled.png"));
    QCOMPARE(window->penStatusText(), QStringLiteral("手写笔状态: 未连接"));
    QVERIFY(tablet.mouseMode);
    // Attaching hands the tablet the document view's pen input, its upright state and its mapping
    // rectangle at once. Without that the tablet would write nowhere until the next change.
    QCOMPARE(tablet.device, m_parts->documentView->penInput());
    QCOMPARE(tablet.verticals, QList<bool> {false});
    QCOMPARE(sizes.size(), 1);
    QCOMPARE(tablet.mappingRects, QList<QRect> {QRect(0, 0, 800, 566)});
    QVERIFY(m_parts->documentView->calls.contains("driveStatus 0"));

    // Status 2 is a connected tablet and 0, which the view heard on attaching, is none; icon,
    // status text and view all have to follow.
    emit tablet.sigDriveStatus(2);
    QCOMPARE(window->handwritingImage(), QStringLiteral(":/images/bar_handwriting_enabled.png"));
    QCOMPARE(window->penStatusText(), QStringLiteral("手写笔状态: 已连接"));
    QVERIFY(m_parts->documentView->calls.contains("driveStatus 2"));

    // The view's orientation reaches the tablet while the mini board is closed.
    emit m_parts->documentView->sigVerticalChanged(true);
    QCOMPARE(tablet.verticals.last(), true);
    // With the mini board open the tablet writes there, so a turn of the document view must not
    // reach it: the list stays at its two entries, the one from attaching and the one just before.
    m_session->data()->miniBoardOpen = true;
    emit m_parts->documentView->sigVerticalChanged(false);
    QCOMPARE(tablet.verticals.size(), 2);
    m_session->data()->miniBoardOpen = false;

    // The lobby's pen console lists each point.
    window->showPenDebugConsole();
    // The numbers are written in their shortest form, so 2.0 appears as 2, and each point ends its
    // own line.
    emit tablet.sigRecvPoint("maker", "1.0", "mouseMove", 1.5f, 2.0f, 0.25f);
    QCOMPARE(window->penDebugConsole()->toPlainText(), QStringLiteral("maker, 1.0, mouseMove, 1.5, 2, 0.25\n"));
    QVERIFY(window->penDebugConsole()->isReadOnly());

    // The tablet outlives the window here, as its owner is outside the window. The window
    // therefore has to take its panels back when it goes, or the tablet would keep a pointer to a
    // destroyed one.
    window.reset();
    QCOMPARE(tablet.device, nullptr); // released from the window's panels
}

void TestClassroomWindow::pushCardButton_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<bool>("enabled");

    const int teacher = SessionData::TeacherRole;
    const int student = SessionData::StudentRole;
    const QString blue = "stop:0 rgba(70, 69, 255, 255), stop:1 rgba(129, 107, 255, 255));";
    const QString orange = "stop:0 rgba(255,137,46,1), stop:1 rgba(255,164,48,1));";
    const QString red = "stop:0 rgba(255,72,49,1), stop:1 rgba(255,107,60,1));";
    const QString grey = "background-color: rgba(112,113,123,1);border-radius";
    QTest::newRow("teacher, not checked in") << teacher << 0 << "打卡" << blue << "打卡状态: 未打卡" << true;
    QTest::newRow("student, not checked in") << student << 0 << "打卡" << orange << "打卡状态: 未打卡" << true;
    QTest::newRow("teacher, failed") << teacher << 1 << "打卡失败" << red << "打卡状态: 打卡失败" << true;
    QTest::newRow("student, failed") << student << 1 << "打卡失败" << red << "打卡状态: 打卡失败" << true;
    QTest::newRow("teacher, checked in") << teacher << 2 << "已打卡" << grey << "打卡状态: 已打卡" << false;
    QTest::newRow("student, checked in") << student << 2 << "已打卡" << grey << "打卡状态: 已打卡" << false;
    // A status outside the known three falls back to the text and tip of "not checked in", but
    // takes the blue colour even for a student, whose own colour for that state is orange.
    QTest::newRow("student, unknown") << student << 7 << "打卡" << blue << "打卡状态: 未打卡" << true;
}

void TestClassroomWindow::pushCardButton()
{
    QFETCH(int, role);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QString, colour);
    QFETCH(QString, tip);
    QFETCH(bool, enabled);

    setSession(role, LiveClass);
    auto window = makeWindow();
    // The check-in doesn't exist until a class status for this very room has come; the status for
    // R9 has to leave it that way.
    QVERIFY(!window->pushCard());
    // The first class status of the room makes the check-in; one of another room does not.
    window->onClassLiveStatus("R9", QDateTime(), QDateTime(), 1, 10);
    QVERIFY(!window->pushCard());
    window->onClassLiveStatus("R1001", QDateTime(), QDateTime(), 1, 10);
    QVERIFY(window->pushCard());
    QTRY_COMPARE(m_server->requestCount("/durazud/service_admin_platform/getCourseInfo"), 1);
    // Emitted straight from the check-in, so the button's look can be tested for each status, the
    // unknown 7 included, without playing the exchange with the server that would lead to it.
    emit window->pushCard()->sigPushCardStatusChanged(PushCardStatus(status));
    QPushButton *button = window->form().btnPushCard;
    QCOMPARE(button->text(), text);
    QVERIFY2(button->styleSheet().contains(colour), qPrintable(button->styleSheet()));
    QVERIFY(button->styleSheet().startsWith("QPushButton#btnPushCard{width:80px;height:28px;"));
    // Once checked in, the button goes grey and can't be pressed again; after a failure it stays
    // enabled so that the user can retry.
    QCOMPARE(button->isEnabled(), enabled);
    QCOMPARE(window->pushCardStatusText(), tip);
}

void TestClassroomWindow::networkIcon_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("loss");
    QTest::addColumn<int>("delay");
    QTest::addColumn<QString>("image");
    // The worse figure decides. Loss 10 with delay 30 still gives four bars, while 11 or 31 drops
    // to two. Delay 61 gives one, and so does loss 21 with delay 40, though 40 lies between the
    // delay rows for two bars and one. Quality 0 shows no bars even with perfect figures.
    QTest::newRow("good") << 1 << 10 << 30 << "bar_signal_4.png";
    QTest::newRow("loss 11") << 1 << 11 << 30 << "bar_signal_2.png";
    QTest::newRow("delay 31") << 3 << 0 << 31 << "bar_signal_2.png";
    QTest::newRow("delay 61") << 1 << 0 << 61 << "bar_signal_1.png";
    QTest::newRow("loss 21, delay 40") << 1 << 21 << 40 << "bar_signal_1.png";
    QTest::newRow("no network") << 0 << 0 << 0 << "bar_signal_0.png";
}

void TestClassroomWindow::networkIcon()
{
    QFETCH(int, quality);
    QFETCH(int, loss);
    QFETCH(int, delay);
    QFETCH(QString, image);
    auto window = makeWindow();
    window->onNetworkStatus(quality);
    window->slotNetworkState(100, 200, loss, delay);
    QCOMPARE(window->signalImage(), ":/images/" + image);
}

void TestClassroomWindow::hoverTips()
{
    auto window = makeWindow();
    QWidget *tip = window->hoverTip()->widget();
    QWidget *pen = window->form().lblHandwriting;
    hover(pen);
    QTRY_VERIFY(tip->isVisible());
    // One tip widget serves the icons and takes the object name of the icon it stands for, so the
    // name tells whose tip is showing.
    QCOMPARE(tip->objectName(), QStringLiteral("lblHandwriting"));
    bool textShown = false;
    for (QLabel *label : tip->findChildren<QLabel *>())
        textShown |= label->text() == window->penStatusText();
    QVERIFY(textShown);
    // The tip hangs 5 pixels below the lower edge of its icon, measured in window coordinates.
    QCOMPARE(tip->geometry().top(), pen->mapTo(window.get(), QPoint(0, pen->height())).y() + 5);

    QEvent leave(QEvent::Leave);
    // Leaving hides the tip within the event itself, so no waiting is allowed for here.
    QApplication::sendEvent(pen, &leave);
    QVERIFY(!tip->isVisible());

    QWidget *signal = window->form().lblSignal;
    hover(signal);
    // The signal icon opens the network popup instead of the common tip, which has to stay hidden.
    QTRY_VERIFY(window->networkPopup()->widget()->isVisible());
    QVERIFY(!tip->isVisible());
}

void TestClassroomWindow::miniBoard()
{
    auto window = makeWindow();
    QTRY_VERIFY(m_parts->miniBoard);
    FakeMiniBoard *board = m_parts->miniBoard;
    // The order of the calls matters: the user and the folder for saving come first, cursors and
    // font follow, and start is last, when the board is ready for use.
    QCOMPARE(board->calls.mid(0, 2), (QStringList {"user t1", "saveFolder"}));
    QCOMPARE(board->calls.filter("cursor").size(), 6);
    QVERIFY(board->calls.contains("cursor 290 :/images/penCursor.png 0 20"));
    QCOMPARE(board->calls.mid(board->calls.size() - 2), (QStringList {"font", "start"}));
    const int titleHeight = window->form().wgtTitleBar->height();
    QCOMPARE(board->widget()->geometry(), QRect(0, titleHeight, 1200, 800 - titleHeight));
    // The board is prepared in the background and stays hidden until one of the two sides opens
    // it.
    QVERIFY(!board->widget()->isVisible());

    FakePenTablet tablet;
    window->setExDrawingManager(&tablet);
    emit window->toolBar()->sigButtonClicked(ToolBarPart::MiniBoard);
    QVERIFY(m_session->data()->miniBoardOpen);
    QVERIFY(board->widget()->isVisible());
    // Opening moves the tablet from the document view to the mini board, with the board's own
    // mapping rectangle, and tells the peer to open its board as well.
    QCOMPARE(tablet.device, board->penInput());
    QCOMPARE(tablet.mappingRects.last(), QRect(0, 0, 640, 360));
    QCOMPARE(receivedByPeer(1), QStringList {"48,32:open"});

    // Closing has to undo each of these: the session's flag, the tablet's target and its mapping,
    // and the peer's board. The peer's log is cumulative, so the open from before is expected
    // again.
    emit board->sigClose();
    QVERIFY(!m_session->data()->miniBoardOpen);
    QCOMPARE(tablet.device, m_parts->documentView->penInput());
    QCOMPARE(tablet.mappingRects.last(), m_parts->documentView->mappingRect());
    QCOMPARE(receivedByPeer(2), (QStringList {"48,32:open", "48,32:close"}));
}

void TestClassroomWindow::documentRestoreForTheTeacherOnly_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("restores");
    QTest::newRow("teacher") << int(SessionData::TeacherRole) << 1;
    QTest::newRow("student") << int(SessionData::StudentRole) << 0;
}

void TestClassroomWindow::documentRestoreForTheTeacherOnly()
{
    QFETCH(int, role);
    QFETCH(int, restores);
    setSession(role, LiveClass);
    auto window = makeWindow();
    // A fixed wait, because for the student there is no event to wait for: nothing may happen. 200
    // ms is ten times the restore delay set in makeWindow().
    QTest::qWait(200);
    QCOMPARE(m_parts->restores, restores);
}

void TestClassroomWindow::pictureCommands()
{
    auto window = makeWindow();
    emit m_parts->documentView->sigPictureUrl("http://pictures/p1.png");
    emit m_parts->documentView->sigClosePicture();
    // Showing and closing a picture use the same command pair 32,32; the text is either the
    // picture's address or the word "close".
    QCOMPARE(receivedByPeer(2), (QStringList {"32,32:http://pictures/p1.png", "32,32:close"}));
    // The toolbar's choices reach the view.
    emit window->toolBar()->sigButtonClicked(ToolBarPart::Eraser);
    emit window->toolBar()->sigPenWidthChanged(7);
    emit window->toolBar()->sigQRCodeShow("ts1");
    QVERIFY(m_parts->documentView->calls.contains("button 6"));
    QVERIFY(m_parts->documentView->calls.contains("penWidth 7"));
    QVERIFY(m_parts->documentView->calls.contains("getPicture ts1"));
}

void TestClassroomWindow::settingsDialogMadeOnce()
{
    auto window = makeWindow();
    emit window->form().btnSet->clicked();
    emit window->form().btnSet->clicked();
    QCOMPARE(m_parts->settingsDialogs, 1);
    // The second click has to reuse the dialog and must not initialise it again.
    QCOMPARE(m_parts->settingsDialog->inits, 1);
    QWidget *dialog = m_parts->settingsDialog->widget();
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->size(), window->size());
}

void TestClassroomWindow::studentLock_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QStringList>("miniBoardCalls");
    // The command's words speak of the student's access: "close" locks the student's tools and
    // "open" gives them back.
    QTest::newRow("lock") << "close" << true << QStringList {"refreshToolBar", "penStatus 0"};
    QTest::newRow("unlock") << "open" << false << QStringList {"refreshToolBar", "toolSettings"};
}

void TestClassroomWindow::studentLock()
{
    QFETCH(QString, command);
    QFETCH(bool, locked);
    QFETCH(QStringList, miniBoardCalls);

    setSession(SessionData::StudentRole, LiveClass);
    auto window = makeWindow();
    QTRY_VERIFY(m_parts->miniBoard);
    // Drops the calls from the board's creation, so that what remains can be compared as a whole
    // with the row's list.
    m_parts->miniBoard->calls.clear();
    FakePenTablet tablet;
    window->setExDrawingManager(&tablet);
    // Set to the opposite of what is expected, so the tablet's mode can be right at the end only
    // if the command changed it. Attaching the tablet has already set it once.
    tablet.mouseMode = !locked;
    // The teacher's lock arrives as command (48, 34).
    QVERIFY(m_subject->dispatch(48, 34, command));
    QCOMPARE(m_session->data()->operationLocked, locked);
    QVERIFY(m_parts->documentView->calls.contains(QStringLiteral("locked %1").arg(locked)));
    QCOMPARE(tablet.mouseMode, locked);
    QCOMPARE(m_parts->miniBoard->calls, miniBoardCalls);
    // Unlocked, the toolbar announces its colour and width again: the view hears both.
    m_parts->documentView->calls.clear();
    QVERIFY(m_subject->dispatch(48, 34, command));
    QCOMPARE(m_parts->documentView->calls.filter("penColor").size(), locked ? 0 : 1);
    QCOMPARE(m_parts->documentView->calls.filter("penWidth").size(), locked ? 0 : 1);
}

void TestClassroomWindow::realDocumentView()
{
    // The program's own document view, hosted in the document area.
    StubBoardParts board;
    AppClassroomParts::Collaborators collaborators = programParts();
    collaborators.boardParts = &board;
    // Declared before the window and therefore destroyed after it, since the window keeps a
    // pointer to the parts.
    AppClassroomParts parts(collaborators);
    MainWindow window(windowOver(&parts));
    window.resize(1200, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto *view = qobject_cast<DocumentWidget *>(window.documentView()->widget());
    QVERIFY(view);
    QVERIFY(window.form().DocWidgets->isAncestorOf(view));
    // The cast to the base class matters with several bases: the pointer to the base part can
    // differ from the pointer to the whole view.
    QCOMPARE(window.documentView()->presenter(), static_cast<Presenter *>(view));
    FakePenTablet tablet;
    window.setExDrawingManager(&tablet);
    QCOMPARE(tablet.device, static_cast<HandWrtingDevice *>(view->drawPanel()));
    QCOMPARE(tablet.mappingRects.last(), QRect(QPoint(0, 0), view->drawPanel()->size()));
    // The toolbar's choices reach the view's board: text, then pen.
    emit window.toolBar()->sigTextWidthChanged(1.0);
    // Picking a text width switches the board to the text state, 306, without a separate press of
    // the text button; the pen width then switches it to 290 in the same way.
    QCOMPARE(int(view->drawPanel()->penStatus()), 306);
    emit window.toolBar()->sigPenWidthChanged(9);
    QCOMPARE(int(view->drawPanel()->penStatus()), 290);
}

void TestClassroomWindow::realMiniBoard()
{
    // The program's own mini board over a board service that holds nothing
    // yet, writing text in the settings' colour and size.
    const QString fetchPath = QStringLiteral("/durazud/service_admin_platform/blackboard/get");
    // Code 100 with empty data is a success that holds no strokes, so the board counts as fetched
    // and starts blank.
    m_server->setReply(fetchPath, TestHttpServer::Reply::json(R"({"code":100,"data":{}})"));
    QTemporaryDir program;
    const QString settings = program.filePath(QStringLiteral("setting.ini"));
    // Colour and size are unusual on purpose: if the stroke carries them later, they came through
    // this file and not from a default.
    writeSetting(settings, QStringLiteral("TextBox"), QStringLiteral("fontColor"), QStringLiteral("#102030"));
    writeSetting(settings, QStringLiteral("TextBox"), QStringLiteral("fontPixelRatio"), 0.02);
    FontSetting font(std::make_unique<FakeFontRegistry>(), settings, program.path());
    font.init();
    AppClassroomParts::Collaborators collaborators = programParts();
    collaborators.font = &font;
    AppClassroomParts parts(collaborators);
    MainWindow::Collaborators windowCollaborators = windowOver(&parts);
    windowCollaborators.miniBoardDelayMs = 10;
    MainWindow window(windowCollaborators);
    // Made after the window's delay, over the window below its title bar, hidden, and fetched.
    QVERIFY(!window.findChild<::miniBoard *>());
    window.resize(1200, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.findChild<::miniBoard *>());
    auto *board = window.findChild<::miniBoard *>();
    const int titleHeight = window.form().wgtTitleBar->height();
    QCOMPARE(board->geometry(), QRect(0, titleHeight, 1200, 800 - titleHeight));
    QVERIFY(board->isHidden());
    // One fetch for one board: a higher count would mean that the board was started more than
    // once.
    QTRY_COMPARE(m_server->requestCount(fetchPath), 1);
    QVERIFY(m_server->requests(fetchPath).at(0).body.contains("MINIPANEL"));

    // The toolbar's button opens it for both sides; the pen tablet writes on it.
    FakePenTablet tablet;
    window.setExDrawingManager(&tablet);
    emit window.toolBar()->sigButtonClicked(ToolBarPart::MiniBoard);
    QVERIFY(board->isVisible());
    QCOMPARE(receivedByPeer(1), QStringList {"48,32:open"});
    DrawPanel *panel = board->drawPanel();
    QCOMPARE(tablet.device, static_cast<HandWrtingDevice *>(panel));

    // What the teacher writes there carries the settings' text colour and size.
    QWidget *viewport = panel->viewport();
    const QList<QPoint> points {{40, 40}, {80, 60}, {120, 90}};
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, points.first());
    // The loop begins with the press point again, so the three points give three moves between
    // press and release.
    for (const QPoint &point : points) {
        QMouseEvent move(QEvent::MouseMove, point, viewport->mapToGlobal(point), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, points.last());
    // The shape is looked at on the board itself as soon as it is drawn; that it also goes out
    // over the link is checked by the wait for a 17,2 command at the peer.
    const QList<LogicalShape *> shapes = panel->currentPage()->logicalShapes();
    QCOMPARE(shapes.size(), 1);
    QCOMPARE(shapes.first()->textColor(), QColor("#102030"));
    QCOMPARE(shapes.first()->fontPixelRatio(), 0.02);
    QTRY_VERIFY(!m_peer->log->commands.filter(QRegularExpression("^17,2:")).isEmpty());

    // Its close button hides it and tells the peer; the peer's commands show and hide it.
    board->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
    QVERIFY(board->isHidden());
    QVERIFY(!m_session->data()->miniBoardOpen);
    QTRY_VERIFY(m_peer->log->commands.contains(QStringLiteral("48,32:close")));
    // Dispatched as if it came from the peer, to show that a board opened and closed by command is
    // the same one the toolbar uses: in the end there is still a single board.
    QVERIFY(m_subject->dispatch(48, 32, QStringLiteral("open")));
    QVERIFY(board->isVisible());
    QVERIFY(m_subject->dispatch(48, 32, QStringLiteral("close")));
    QVERIFY(board->isHidden());
    QCOMPARE(window.findChildren<::miniBoard *>().size(), 1);
}

void TestClassroomWindow::peerGoneLeavesNoMarksOnTheBoards_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("linkLost");
    QTest::newRow("student, the teacher left") << int(SessionData::StudentRole) << false;
    QTest::newRow("student, the link was lost") << int(SessionData::StudentRole) << true;
    QTest::newRow("teacher, the student left") << int(SessionData::TeacherRole) << false;
}

void TestClassroomWindow::peerGoneLeavesNoMarksOnTheBoards()
{
    QFETCH(int, role);
    QFETCH(bool, linkLost);
    setSession(role, LiveClass);
    // The board service never took the peer's stroke.
    const QString fetchPath = QStringLiteral("/durazud/service_admin_platform/blackboard/get");
    m_server->setReply(fetchPath, TestHttpServer::Reply::json(R"({"code":100,"data":{}})"));
    const std::unique_ptr<ProgramClassroom> classroom = programClassroom();
    NotingEngine &engine = *classroom->engine;
    QTRY_VERIFY(classroom->miniBoard());
    QVERIFY(m_subject->dispatch(48, 32, QStringLiteral("open")));
    // Its first fetch is laid before the peer draws: only a later one can tell of the peer's stroke.
    QTRY_VERIFY(classroom->miniBoard()->synchronizer()->isSynced());
    DrawPanel *mini = classroom->miniBoard()->drawPanel();
    DrawPanel *main = qobject_cast<DocumentWidget *>(classroom->window->documentView()->widget())->drawPanel();
    // Reads the pixel the user would see by rendering the viewport into an image, so order and
    // cover are judged and not just which shapes exist.
    const auto shownAt = [](DrawPanel *panel, const QPoint &at) {
        return panel->viewport()->grab().toImage().pixelColor(at);
    };
    // Each channel may be off by up to 39, which lets smoothed edges pass and still keeps red,
    // blue and the pointer's orange apart.
    const auto near = [](const QColor &a, const QColor &b) {
        return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
    };
    const QColor pointer(QStringLiteral("#FF892E"));

    // The peer draws red across the mini board and leaves its pointer on
    // both boards; this side draws blue across the peer's stroke meanwhile.
    const QString page = QStringLiteral("MINIPANEL0");
    const QString peer = role == SessionData::TeacherRole ? QStringLiteral("s1") : QStringLiteral("t1");
    const QRectF normalized = mini->getNormalizeCoordinate();
    // Turns fractions of the page into viewport pixels, so 0.5, 0.5 is the middle of the page
    // whatever size the board has.
    const auto onMini = [&](double x, double y) {
        return mini->mapFromScene(normalized.left() + x * normalized.width(),
                                  normalized.top() + y * normalized.height());
    };
    // A level stroke from 0.1 to 0.9 at half height. No end of the stroke is dispatched, so it is
    // still being drawn when the peer goes.
    QVERIFY(m_subject->dispatch(17, 0, strokeStart("r1", 0.1, 0.5, page, peer)));
    QVERIFY(m_subject->dispatch(17, 1, strokePoint("r1", 1, 0.9, 0.5, 0, page, peer)));
    // The pointer at 0.3, 0.3 lies clear of the stroke at half height, so each can be checked at a
    // pixel of its own.
    QVERIFY(m_subject->dispatch(17, 9, QStringLiteral("0.3,0.3")));
    QPointF mainPointerAt(0.5, 0.5);
    main->onLaserPointerMove(QString(), mainPointerAt, pointer, false);
    const QPoint mainPointer = main->mapFromScene(mainPointerAt + QPointF(5, 5));
    const QPoint crossing = onMini(0.5, 0.5);
    mini->setPenStatus(DrawingPenStatus(ShapeTypeLines));
    mini->setPenColor(Qt::blue);
    mini->setPenWidth(9);
    // The blue stroke runs straight down through the middle, from 60 pixels above the crossing to
    // 60 below, so that one pixel tells which of the two strokes lies on top.
    QTest::mousePress(mini->viewport(), Qt::LeftButton, Qt::NoModifier, crossing - QPoint(0, 60));
    QMouseEvent move(QEvent::MouseMove, crossing, mini->viewport()->mapToGlobal(crossing), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(mini->viewport(), &move);
    QTest::mouseRelease(mini->viewport(), Qt::LeftButton, Qt::NoModifier, crossing + QPoint(0, 60));
    // While the peer is there its unfinished stroke shows above the blue one, though the blue one
    // was drawn later. This has to hold first, or the change after the loss would prove nothing.
    QTRY_VERIFY(near(shownAt(mini, crossing), Qt::red));
    QTRY_VERIFY(near(shownAt(mini, onMini(0.3, 0.3)), pointer));
    QTRY_VERIFY(near(shownAt(main, mainPointer), pointer));

    // Two ways to lose the peer, this side's own link or the other side's absence, and both have
    // to leave the boards in the same state.
    if (linkLost)
        emit engine.sigOnDisconnected();
    else
        emit engine.sigPeerPresence(false);
    // The peer's stroke lies under what was drawn since; neither board shows its pointer.
    QTRY_VERIFY(near(shownAt(mini, crossing), Qt::blue));
    QTRY_VERIFY(!near(shownAt(mini, onMini(0.3, 0.3)), pointer));
    QTRY_VERIFY(!near(shownAt(main, mainPointer), pointer));
    // Checked at 0.2, away from the crossing: the peer's stroke has sunk below the blue one but
    // hasn't been removed yet.
    QTRY_VERIFY_WITH_TIMEOUT(near(shownAt(mini, onMini(0.2, 0.5)), Qt::red), 10000);

    // Back, the peer's stroke shows only as the board service holds it: not at all.
    const int fetches = m_server->requestCount(fetchPath);
    // After a lost link the reconnection comes before the peer's presence; where just the peer had
    // left, its presence alone brings the class back.
    if (linkLost)
        emit engine.sigOnReconnected();
    emit engine.sigPeerPresence(true);
    // Counted from before the return, so the stroke's disappearance is tied to a new fetch and not
    // to the one made at the start.
    QTRY_VERIFY(m_server->requestCount(fetchPath) > fetches);
    QTRY_VERIFY(!mini->getShapeIds().contains(QStringLiteral("r1")));
    QTRY_VERIFY(!near(shownAt(mini, onMini(0.2, 0.5)), Qt::red));
    // The service doesn't hold the blue stroke either, yet this side's own drawing has to survive
    // the fetch that takes the peer's away.
    QVERIFY(near(shownAt(mini, crossing), Qt::blue));
}

// The teacher draws on the mini board, and erases the stroke while the
// student's link is down; no answer of the board service ever held it. The
// student's class comes back as the program brings it back: its mini board
// asks for the teacher's list, and the stroke goes, as on the teacher's.
void TestClassroomWindow::miniBoardRestoreTakesOffWhatTheTeacherErasedUnheard()
{
    setSession(SessionData::StudentRole, LiveClass);
    // The board service takes every change and holds nothing when asked:
    // the stroke is taken and deleted between the fetches.
    const QString service = QStringLiteral("/durazud/service_admin_platform/blackboard/");
    for (const char *operation : {"get", "add", "del"})
        m_server->setReply(service + operation, TestHttpServer::Reply::json(R"({"code":100,"data":{}})"));
    const std::unique_ptr<ProgramClassroom> classroom = programClassroom();
    QTRY_VERIFY(classroom->miniBoard());
    QVERIFY(m_subject->dispatch(48, 32, QStringLiteral("open")));
    QTRY_VERIFY(classroom->miniBoard()->synchronizer()->isSynced());
    DrawPanel *students = classroom->miniBoard()->drawPanel();
    // The teacher's board uses the other peer's link, so what is drawn there reaches the student's
    // board as real commands and not through calls of the test.
    PeersMiniBoard teacher(*m_peer);
    QTRY_VERIFY(teacher.board->synchronizer()->isSynced());
    DrawPanel *teachers = teacher.board->drawPanel();
    teachers->setPenStatus(DrawingPenStatus(ShapeTypeLines));
    dragThrough(teachers->viewport(), {{100, 100}, {150, 150}, {200, 200}});
    QCOMPARE(teachers->getShapeIds().size(), 1);
    // The ids are compared, not the number of shapes, so both boards have to hold the same stroke.
    QTRY_COMPARE(students->getShapeIds(), teachers->getShapeIds());

    // Leaving the channel is what makes the erase go unheard; the engine's signal two lines below
    // just tells the window that its link is down.
    m_self->adapter->leaveChannel();
    QTRY_VERIFY(!m_self->adapter->isJoined());
    emit classroom->engine->sigOnDisconnected();
    teachers->setPenStatus(PenStatusEraser);
    // The eraser runs straight down at 150 across and so crosses the stroke at its middle point,
    // 150,150.
    dragThrough(teachers->viewport(), {{150, 50}, {150, 150}, {150, 250}});
    QVERIFY(teachers->getShapeIds().isEmpty());
    QTRY_COMPARE(m_server->requestCount(service + "del"), 1);
    // The erase's command went by meanwhile: what the teacher sends next follows it.
    const QByteArray marker("sent while the student was away");
    m_peer->adapter->sendCommand(999, 0, QString::fromUtf8(marker));
    // Once the marker is among the sent messages, the erase sent before it has gone out too. With
    // the bus idle after that, nothing is still under way, and the student's one remaining shape
    // proves that the erase was missed.
    QTRY_VERIFY([&] {
        const auto sent = m_peer->fake->sentMessages();
        return std::any_of(sent.cbegin(), sent.cend(),
                           [&](const auto &message) { return message.message.contains(marker); });
    }());
    QVERIFY(m_peers->bus().waitIdle());
    QCOMPARE(students->getShapeIds().size(), 1);

    const int fetches = m_server->requestCount(service + "get");
    QVERIFY(SignallingPeers::join(*m_self));
    emit classroom->engine->sigOnReconnected();
    emit classroom->engine->sigPeerPresence(true);
    QTRY_VERIFY(m_server->requestCount(service + "get") > fetches);
    // The service's empty answer can't tell the student that the stroke was erased, for it never
    // showed the stroke at all; the teacher's own list is what makes the two boards equal.
    QTRY_COMPARE(students->getShapeIds(), teachers->getShapeIds());
}

void TestClassroomWindow::teardownDetachesObservers()
{
    auto window = makeWindow();
    m_session->data()->miniBoardOpen = true;
    // Shows that the window is listening before it goes: the question 48,33 is answered with the
    // state of the mini board, set to open just above.
    QVERIFY(m_subject->dispatch(48, 33, QString())); // the window answers the peer's question
    QCOMPARE(receivedByPeer(1), QStringList {"48,32:open"});
    QSignalSpy closed(window.get(), &MainWindow::sigClose);
    window->onQuit();
    QCOMPARE(closed.count(), 1);
    window.reset();
    // Starts as true, so the check below can pass only if dispatch() really ran and found nobody
    // to take the command.
    bool taken = true;
    const QStringList lines = loggedLines([&] { taken = m_subject->dispatch(48, 16, QString()); });
    QVERIFY(!taken);
    // One logged complaint that no observer is left for main command 48: the window has taken
    // itself off the subject, which outlives it and would otherwise call a destroyed window.
    QVERIFY2(lines.filter("not contains 48").size() == 1, qPrintable(lines.join('\n')));
}

void TestClassroomWindow::reconnectMaskCoversTheWindow()
{
    setSession(SessionData::TeacherRole, LiveClass);
    // Made smaller than it is shown, as the lobby makes it before it maximises it.
    auto window = makeWindow();
    window->resize(1280, 720);
    window->lifecycle()->slotNetworkDown();
    auto *mask = window->findChild<QWidget *>(QStringLiteral("loadingPopup"));
    QVERIFY(mask && mask->isVisible());
    const int titleBar = window->form().wgtTitleBar->height();
    // Here the mask has to be 1280 by 684 and start below the 36 pixel title bar, so that the
    // close button stays within reach while the class reconnects.
    QCOMPARE(mask->geometry(), QRect(0, titleBar, 1280, 720 - titleBar));
    window->resize(1500, 900);
    QCOMPARE(mask->geometry(), QRect(0, titleBar, 1500, 900 - titleBar));

    // The close button's question stays above the mask, also when the engine
    // reports the loss again, and its "暂时退出" ends the class window.
    QSignalSpy closed(window.get(), &MainWindow::sigClose);
    window->onButtonCloseClicked();
    const QList<PopupWarningWidget *> questions = shownPopups<PopupWarningWidget>(*window);
    QCOMPARE(questions.size(), 1);
    // A second report of the loss raises the mask again, which must not cover the question that is
    // already open.
    window->lifecycle()->slotNetworkDown();
    auto *leave = questions.first()->findChild<QPushButton *>(QStringLiteral("btnCancel"));
    QCOMPARE(leave->text(), QStringLiteral("暂时退出"));
    const QPoint onButton = leave->mapTo(window.get(), leave->rect().center());
    // childAt() gives the topmost widget at that point, which can also be something inside the
    // button, hence the two accepted answers.
    QWidget *hit = window->childAt(onButton);
    QVERIFY2(hit == leave || leave->isAncestorOf(hit), qPrintable(hit ? hit->objectName() : QStringLiteral("nothing")));
    QTest::mouseClick(leave, Qt::LeftButton);
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(!window->isVisible());
}

void TestClassroomWindow::closeAnswersOverCardAndMask_data()
{
    QTest::addColumn<int>("role");
    // In the order they happen: "card", "mask", "resize", "title bar" (it
    // grows, as with a new screen scale), "ask" (× pressed; otherwise it is
    // pressed after them).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("leave"); // the answer that leaves the class
    const int teacher = SessionData::TeacherRole;
    const int student = SessionData::StudentRole;
    QTest::newRow("teacher, card open") << teacher << QStringList {"card"} << "暂时退出";
    QTest::newRow("student, card open") << student << QStringList {"card"} << "暂时离开";
    QTest::newRow("teacher, under the mask") << teacher << QStringList {"mask"} << "暂时退出";
    QTest::newRow("student, card under the mask") << student << QStringList {"card", "mask"} << "暂时离开";
    // Here the way out is to end the class, where the teacher's other rows leave it for the time
    // being; both answers have to close the window.
    QTest::newRow("teacher, card comes up under the mask") << teacher << QStringList {"mask", "card"} << "确认下课";
    QTest::newRow("student, card open, window resized") << student << QStringList {"card", "resize"} << "暂时离开";
    QTest::newRow("student, card under the mask, title bar grows")
        << student << QStringList {"card", "mask", "title bar"} << "暂时离开";
    QTest::newRow("teacher, card comes up while asked") << teacher << QStringList {"ask", "card"} << "暂时退出";
}

void TestClassroomWindow::closeAnswersOverCardAndMask()
{
    QFETCH(int, role);
    QFETCH(QStringList, steps);
    QFETCH(QString, leave);

    setSession(role, LiveClass);
    // Check-in is open: the card comes up on its own with the first class status.
    m_classroom->serveCheckIn(120);
    auto window = makeWindow();
    QWidget *titleBar = window->form().wgtTitleBar;
    const auto ask = [&] {
        clickInWindow(*window, window->form().btnClose);
    };
    for (const QString &step : qAsConst(steps)) {
        if (step == "ask") {
            ask();
        } else if (step == "card") {
            window->onClassLiveStatus("R1001", QDateTime(), QDateTime(), 1, 10);
            QTRY_VERIFY_WITH_TIMEOUT(window->pushCard()->card() && window->pushCard()->card()->isShown(), 30000);
        } else if (step == "mask") {
            window->lifecycle()->slotNetworkDown();
        } else if (step == "resize") {
            window->resize(1500, 900);
        } else if (step == "title bar") {
            // Grows from 36 to 60 pixels. The layout applies the new height later, so the next
            // line waits until the real height has reached the fixed one.
            titleBar->setFixedHeight(titleBar->height() + 24);
            QTRY_COMPARE_WITH_TIMEOUT(titleBar->height(), titleBar->minimumHeight(), 10000);
        }
        // The card and the mask cover the classroom below the title bar at
        // the window's size, the card centred.
        if (PushCardWidget *card = window->pushCard() ? window->pushCard()->card() : nullptr) {
            // Checked after each step, so a card that opened before a resize or a taller title bar
            // has to follow it.
            QCOMPARE(card->geometry(), classroomArea(*window));
            QCOMPARE(card->card()->geometry().center(), card->rect().center());
        }
        auto *mask = window->findChild<QWidget *>(QStringLiteral("loadingPopup"));
        if (mask && mask->isVisible()) {
            QCOMPARE(mask->geometry(), classroomArea(*window));
            // Whatever came up since, the mask still says the class reconnects.
            auto *text = mask->findChild<QLabel *>(QStringLiteral("lbText_2"));
            QWidget *hit = window->childAt(text->mapTo(window.get(), text->rect().center()));
            QVERIFY2(hit == text || text->isAncestorOf(hit), qPrintable(hit ? hit->objectName() : "nothing"));
        }
    }

    QSignalSpy closed(window.get(), &MainWindow::sigClose);
    if (!steps.contains("ask"))
        ask();
    const QList<PopupWarningWidget *> questions = shownPopups<PopupWarningWidget>(*window);
    QCOMPARE(questions.size(), 1);
    QPushButton *answer = nullptr;
    // The answers are told apart by their text, because the same button can carry different words
    // for teacher and student.
    for (QPushButton *button : questions.first()->findChildren<QPushButton *>())
        if (button->text() == leave)
            answer = button;
    QVERIFY(answer);
    // Clicked through the window and not on the button itself, so a card or mask lying over the
    // question would swallow the click and the window would stay open.
    clickInWindow(*window, answer);
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 10000);
    QVERIFY(!window->isVisible());
}

void TestClassroomWindow::classOverQuestionCoversTheClassroom()
{
    setSession(SessionData::StudentRole, LiveClass);
    auto window = makeWindow();
    QWidget *titleBar = window->form().wgtTitleBar;
    QVERIFY(m_subject->dispatch(48, 17, QString())); // the teacher ends the class
    const QList<PopupWarningWidget *> questions = shownPopups<PopupWarningWidget>(*window);
    QCOMPARE(questions.size(), 1);
    QWidget *question = questions.first();
    QCOMPARE(question->geometry(), classroomArea(*window));
    // The question is already open when the window and the title bar change; it has to end at 0,
    // 60 with 1500 by 840.
    window->resize(1500, 900);
    titleBar->setFixedHeight(titleBar->height() + 24);
    QTRY_COMPARE_WITH_TIMEOUT(question->geometry(), classroomArea(*window), 10000);
}

void TestClassroomWindow::signalIconShowsTheLoss()
{
    // Shortens the wait between the return of the network and the end of the mask; it has to be
    // set before makeWindow().
    m_lifecycleTimings.restoreSyncDelayMs = 50;
    auto window = makeWindow();
    enterRunningClass(window.get());
    const ImageLabel *icon = window->form().lblSignal;
    const auto shows = [icon](int bars) {
        // Compares the picture on the label, not the name the window keeps, so a name that is
        // right with an icon left unchanged would fail.
        return icon->image() == QImage(QStringLiteral(":/images/bar_signal_%1.png").arg(bars));
    };
    window->onNetworkStatus(1);
    window->slotNetworkState(100, 200, 0, 20);
    QVERIFY(shows(4));

    // The mask says the class reconnects: the icon says so too, whatever the
    // media figures meanwhile.
    window->lifecycle()->slotNetworkDown();
    QVERIFY(shows(0));
    // Good media figures can still arrive while the signalling is gone; they are remembered but
    // must not show as bars under the mask.
    window->slotNetworkState(100, 200, 0, 20);
    QVERIFY(shows(0));

    // Back, and the mask gone: the figures' grade again.
    window->lifecycle()->slotNetworkRestore();
    auto *mask = window->findChild<QWidget *>(QStringLiteral("loadingPopup"));
    QTRY_VERIFY_WITH_TIMEOUT(mask->isHidden(), 10000);
    QVERIFY(shows(4));
    // Loss 15 is worth two bars. It also becomes the last figure before the network goes, and so
    // the grade expected after it comes back.
    window->slotNetworkState(100, 200, 15, 20);
    QVERIFY(shows(2));

    // The network itself goes and comes back: the loss, then at once the
    // grade of the last figures it had.
    window->onNetworkStatus(0);
    QVERIFY(shows(0));
    window->onNetworkStatus(1);
    QVERIFY(shows(2));
}

// The class is lost again while the mask of the last loss fades after the
// return: the mask stays over the class, in the way of clicks, until the
// class is back.
void TestClassroomWindow::maskLaidAgainWhileItFadesStays()
{
    m_lifecycleTimings.restoreSyncDelayMs = 50;
    auto window = makeWindow();
    enterRunningClass(window.get());
    window->lifecycle()->slotNetworkDown();
    auto *mask = window->findChild<QWidget *>(QStringLiteral("loadingPopup"));
    QVERIFY(mask);
    // The mask fades through this effect, and its value is the one way to tell a mask that has
    // fully come up from one that is still fading.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(mask->graphicsEffect());
    QVERIFY(effect);
    const auto opaque = [&] {
        return effect->opacity() > PopupInforWidget::kOpacity - 0.01;
    };
    QTRY_VERIFY_WITH_TIMEOUT(opaque(), 10000);

    bool lostAgain = false;
    connect(effect, &QGraphicsOpacityEffect::opacityChanged, window.get(), [&](qreal opacity) {
        // Half faded is surely in the middle of the fade. The flag keeps the loss to a single one,
        // since the opacity changes many times on its way down.
        if (opacity < PopupInforWidget::kOpacity / 2 && !lostAgain) {
            lostAgain = true;
            // Queued, so the loss comes after the animation step that reported the opacity and
            // doesn't restart the fade from inside its own signal.
            QMetaObject::invokeMethod(window->lifecycle(), &ClassLifecycle::slotNetworkDown, Qt::QueuedConnection);
        }
    });
    window->lifecycle()->slotNetworkRestore();
    QTRY_VERIFY_WITH_TIMEOUT(lostAgain, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(opaque(), 10000);
    // Three fade times are longer than the rest of the first fade, so a leftover end of it that
    // still hid the mask would have struck by now.
    QTest::qWait(3 * PopupInforWidget::kFadeMs);
    QVERIFY(mask->isVisible());
    QVERIFY2(opaque(), qPrintable(QString::number(effect->opacity())));
    const QPoint centre = classroomArea(*window).center();
    // Being visible isn't enough: the mask also has to be what a click in the middle of the
    // classroom would hit.
    QWidget *hit = window->childAt(centre);
    QVERIFY2(hit == mask || mask->isAncestorOf(hit), qPrintable(hit ? hit->objectName() : "nothing"));

    // Back: the mask goes.
    window->lifecycle()->slotNetworkRestore();
    QTRY_VERIFY_WITH_TIMEOUT(mask->isHidden(), 10000);
}

void TestClassroomWindow::clockStopsWhenTheClassIsOver_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("end"); // "class over" (the teacher's command), "status 2", "forced end"
    const int teacher = SessionData::TeacherRole;
    const int student = SessionData::StudentRole;
    QTest::newRow("student, the teacher ends the class") << student << "class over";
    QTest::newRow("student, the status says over") << student << "status 2";
    QTest::newRow("teacher, the status says over") << teacher << "status 2";
    QTest::newRow("student, forced end") << student << "forced end";
    QTest::newRow("teacher, forced end") << teacher << "forced end";
}

void TestClassroomWindow::clockStopsWhenTheClassIsOver()
{
    QFETCH(int, role);
    QFETCH(QString, end);

    setSession(role, LiveClass);
    const int plannedSec = 600;
    const QDateTime start = QDateTime::currentDateTime();
    m_session->data()->startTime = start;
    m_session->data()->classDuration = plannedSec;
    // The clock's second passes every 20 ms here, so seconds go by fast enough for the test to
    // wait for them.
    m_lifecycleTimings.tickIntervalMs = 20;
    auto window = makeWindow();
    const QLabel *clock = window->form().lblClassStatusTime;

    // The last running second before the end; the forced end comes with the next tick.
    const int beforeEnd = plannedSec + ClassLifecycle::kGraceSeconds - 1;
    window->onClassLiveStatus("R1001", start, start, 1, end == "forced end" ? beforeEnd : 100);
    if (end == "class over") {
        // The clock has to be seen running before the class ends; otherwise it could show the end
        // without ever having been stopped.
        QTRY_VERIFY_WITH_TIMEOUT(clock->text().endsWith(" 上课中"), 10000);
        QVERIFY(m_subject->dispatch(48, 17, QString()));
    } else if (end == "status 2") {
        QTRY_VERIFY_WITH_TIMEOUT(clock->text().endsWith(" 上课中"), 10000);
        // The status brings its own 300 s, far from the hundred or so the clock has reached, so
        // the 00:05:00 expected below shows that the clock takes over the time of the status.
        window->onClassLiveStatus("R1001", start, start, 2, 300);
    }
    QTRY_VERIFY2_WITH_TIMEOUT(clock->text().endsWith(" 已下课"), qPrintable(clock->text()), 10000);
    // For the teacher's own command no exact time is checked, since it depends on how many ticks
    // went by; that it then stands still is checked for every row.
    const QString over = clock->text();
    if (end == "status 2")
        QCOMPARE(over, QStringLiteral("00:05:00 已下课"));
    if (end == "forced end")
        QCOMPARE(over, QStringLiteral("00:40:00 已下课"));
    // Ten ticks later the clock still says the same.
    QTest::qWait(10 * m_lifecycleTimings.tickIntervalMs);
    QCOMPARE(clock->text(), over);
}

QTEST_MAIN(TestClassroomWindow)
#include "tst_classroomwindow.moc"
