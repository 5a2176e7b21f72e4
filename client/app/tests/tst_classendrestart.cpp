// A teacher's and a student's OrbiClient in a running class when the lesson
// services are killed; the teacher ends the class over the reconnect mask,
// and the lobby's close asks first, naming the end not yet taken. Nobody
// answers: the teacher's client is killed (SIGKILL, as a power cut ends it)
// and started again while the services are still away. Logged in again, it
// sends the kept end on and does not enter the lesson whose end is on its
// way; once the services are started again on the same ports, data and key,
// they hold the class as over and the student is told.
#include "lessonclient.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

const QString kRoom = QStringLiteral("R1001");
// Killed at least this long before they start again: past the clients'
// silence limit and the first reports of the end.
constexpr int kAwayMs = 20000;
// How soon after their return the services hold the class as over and the
// student is told.
constexpr int kEndAfterReturnMs = 90000;
const QString kAsked = QStringLiteral("#the user is asked before the client closes: ");
const QString kKeptEnds = QStringLiteral("class ends asked for by ");
const QString kNotEntered = QStringLiteral("#room R1001 is not entered: the end of its class is on its way");
const QString kDeviceCheck = QStringLiteral("#AVSettingWidget show.");

} // namespace

class TestClassEndRestart : public InClassTest
{
    Q_OBJECT
public:
    TestClassEndRestart()
        : InClassTest(QStringLiteral("class_end_restart"), LessonRun::WhenShown)
    { }

private slots:
    void endKeptAcrossAKilledClient();
};

void TestClassEndRestart::endKeptAcrossAKilledClient()
{
    LessonClient *teacher = m_run.teacher();
    QStringList sameAddresses;
    QElapsedTimer sinceKill;
    QRect classWindow;
    QString error;
    QVERIFY2(m_run.endClassWhileTheServicesAreAway(kRoom, &sameAddresses, &sinceKill, &classWindow, &error),
             qPrintable(error));

    // The lobby's close asks first; its title bar takes clicks once drawn.
    QString lobbyId;
    QRect lobby;
    QVERIFY(waitUntil([&] { return teacher->window(&lobbyId, &lobby) && lobby != classWindow; }));
    QVERIFY2(waitUntil([&] {
                 if (teacher->logText().contains(kAsked))
                     return true;
                 teacher->click(lobby.topRight() + kLobbyCloseFromTopRight);
                 return false;
             }),
             "the lobby's close did not ask");
    QVERIFY2(teacher->logText().contains(QStringLiteral("下课请求尚未送达服务器")), "the question names no class end");
    QVERIFY2(teacher->waitForShown(lobby.center() + kEndClassFromCentre, kBlueButton), "the question does not show");
    teacher->screenshot(screenshotPath(QStringLiteral("teacher"), QStringLiteral("close_asks")));

    // Nobody answers: the client is gone at once, and comes back while the
    // services are still away.
    QVERIFY(teacher->kill());
    const int deviceChecksBefore = teacher->logText().count(kDeviceCheck);
    QVERIFY2(teacher->start(&error), qPrintable(error));
    QVERIFY2(teacher->waitForLog(kKeptEnds), "the kept end was not taken up at the login");
    QVERIFY2(teacher->waitForLog(kNotEntered), "the lesson whose end is on its way was entered");
    // The warning's one button, centred under its text.
    QVERIFY2(teacher->waitForShown(teacher->windowRect().center() + QPoint(0, kEndClassFromCentre.y()), kOrangeButton),
             "the teacher is not told the class is ending");
    teacher->screenshot(screenshotPath(QStringLiteral("teacher"), QStringLiteral("not_entered")));
    QCOMPARE(teacher->logText().count(kDeviceCheck), deviceChecksBefore);
    QVERIFY(!teacher->logText().contains(kEndTaken));

    QTest::qWait(int(qMax<qint64>(0, kAwayMs - sinceKill.elapsed())));
    QVERIFY2(m_run.startServicesAgain(sameAddresses, &error), qPrintable(error));
    QElapsedTimer sinceReturn;
    sinceReturn.start();
    qint64 takenMs = 0;
    qint64 studentToldMs = 0;
    QVERIFY2(m_run.classEndedForBoth(kRoom, sinceReturn, kEndAfterReturnMs, &takenMs, &studentToldMs, &error),
             qPrintable(error));
    qInfo("after the services' return: the end taken in %lld ms, the student told in %lld ms", takenMs, studentToldMs);
}

QTEST_GUILESS_MAIN(TestClassEndRestart)
#include "tst_classendrestart.moc"
