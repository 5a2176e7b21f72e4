/*
 * Builds the classroom window over test doubles, brings it into a chosen state and saves a picture
 * of it for a person to judge; apart from the saving and the waits for a state, nothing about the
 * looks is checked. init() makes a fresh bench and command subject for each data row, makeWindow()
 * puts a window over them and save() writes the PNG. The window is local to the test function, so
 * it is gone before cleanup() releases what it points to.
 */
#include "classroomfakes.h"
#include "commandsubject.h"
#include "dopushcard.h"
#include "mainwindow.h"
#include "pushcardwidget.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "session/settings.h"
#include "tavrodocmanager.h"
#include "testhttpserver.h"
#include "widgets/imagelabel.h"
#include "widgettestbench.h"

#include <QDir>
#include <QPushButton>
#include <QtTest>

#include <memory>

// Pictures of the classroom window for a person to look at, under
// build/screenshots: the teacher's and the student's window, and the check-in
// card in its wait, open and failure views.
class TestClassroomScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void windows_data();
    void windows();
    void checkInCard_data();
    void checkInCard();

private:
    std::unique_ptr<MainWindow> makeWindow(int role);
    void save(QWidget &window, const QString &name);

    std::unique_ptr<ClassroomBench> m_classroom;
    std::unique_ptr<CommandSubject> m_subject;
};

void TestClassroomScreenshots::init()
{
    m_classroom = std::make_unique<ClassroomBench>();
    m_subject = std::make_unique<CommandSubject>(nullptr);
}

void TestClassroomScreenshots::cleanup()
{
    m_subject.reset();
    m_classroom.reset();
}

std::unique_ptr<MainWindow> TestClassroomScreenshots::makeWindow(int role)
{
    // The session gets its role before the window is built over it, because the role decides what
    // the window shows.
    m_classroom->setSession(role, LiveClass);
    MainWindow::Collaborators collaborators;
    collaborators.parts = m_classroom->parts.get();
    collaborators.session = m_classroom->session.get();
    collaborators.subject = m_subject.get();
    auto window = std::make_unique<MainWindow>(collaborators);
    window->resize(1280, 800);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("window not exposed");
    return window;
}

void TestClassroomScreenshots::save(QWidget &window, const QString &name)
{
    // A QVERIFY in a helper returns from the helper only: a picture that can't be saved fails the
    // test, but the caller runs on.
    QDir().mkpath(ORBI_SCREENSHOT_DIR);
    QVERIFY(saveScreenshot(window, QStringLiteral(ORBI_SCREENSHOT_DIR "/%1.png").arg(name)));
}

void TestClassroomScreenshots::windows_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::newRow("teacher") << int(SessionData::TeacherRole) << "classroom_teacher";
    QTest::newRow("student") << int(SessionData::StudentRole) << "classroom_student";
}

void TestClassroomScreenshots::windows()
{
    QFETCH(int, role);
    QFETCH(QString, name);
    auto window = makeWindow(role);
    window->onNetworkStatus(1);
    // Loss 4 and delay 25 are good enough for the four-bar signal icon, and 1500 s left brings out
    // the countdown button with its 30-minute picture.
    window->slotNetworkState(320, 480, 4, 25);
    emit window->sigRemainSec(1500);
    // The hover tip of the pen icon, as the pointer rests on it.
    QWidget *pen = window->form().lblHandwriting;
    const QPoint centre = pen->rect().center();
    // The move is sent straight to the icon, so the tip comes up wherever the real pointer is.
    QMouseEvent move(QEvent::MouseMove, centre, pen->mapToGlobal(centre), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pen, &move);
    save(*window, name);
}

void TestClassroomScreenshots::checkInCard_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("secondsToStart");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QString>("name");
    // An hour before the start the card can only wait; two minutes before, it is open for checking
    // in.
    QTest::newRow("wait") << int(SessionData::TeacherRole) << 3600 << false << "checkin_wait";
    QTest::newRow("open") << int(SessionData::StudentRole) << 120 << false << "checkin_open";
    QTest::newRow("failure") << int(SessionData::StudentRole) << 120 << true << "checkin_failure";
}

void TestClassroomScreenshots::checkInCard()
{
    QFETCH(int, role);
    QFETCH(int, secondsToStart);
    QFETCH(bool, refuse);
    QFETCH(QString, name);

    m_classroom->serveCheckIn(secondsToStart);
    // The refusal is set for every row but matters just in the failure row, the one that presses
    // the button and so sends the request.
    m_classroom->server.setReply(
        "/durazud/service_admin_platform/pushCard",
        TestHttpServer::Reply::json(R"({"code":201,"message":"本节课不在打卡时间内，请稍后再试"})"));

    auto window = makeWindow(role);
    // The first class status of the room creates the check-in, so pushCard() is asked for only
    // after it.
    window->onClassLiveStatus("R1001", QDateTime(), QDateTime(), 0, 0);
    DoPushCard *pushCard = window->pushCard();
    QTRY_VERIFY(pushCard->card() && pushCard->card()->isShown());
    if (refuse) {
        QTest::mouseClick(pushCard->card()->findChild<QPushButton *>("btnPushCard"), Qt::LeftButton);
        QTRY_COMPARE(pushCard->status(), CheckInFailed);
    }
    // The card fades in; a picture taken earlier would show it half transparent.
    QTest::qWait(PushCardWidget::kFadeMs + 200);
    save(*window, name);
}

QTEST_MAIN(TestClassroomScreenshots)
#include "tst_classroomscreenshots.moc"
