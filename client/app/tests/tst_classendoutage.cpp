// A teacher's and a student's OrbiClient in a running class when the lesson
// services are killed; the teacher ends the class over the reconnect mask
// (its window closes at once, as it does), and the services are started
// again 20 s after the kill on the same ports, data folder and key. The end
// the teacher asked for is kept until the services take it, and the lobby
// says meanwhile that it is still on its way; the student, back in a class
// without its teacher, learns from the services that the class is over.
#include "lessonclient.h"

#include <QElapsedTimer>
#include <QtTest>

#include <signal.h>

namespace {

const QString kRoom = QStringLiteral("R1001");
// Killed this long before they start again: well past the clients' silence
// limit and the first few reports of the end.
constexpr int kAwayMs = 20000;
// How soon after their return the services hold the class as over and the
// student is told.
constexpr int kEndAfterReturnMs = 60000;
const QString kRetrying = QStringLiteral("#class over notice: 下课请求尚未送达服务器，正在重试...");
const QString kNoticeGone = QStringLiteral("#class over notice gone");
const QString kTaken = QStringLiteral("#request class over succeed.");
const QString kStudentTold = QStringLiteral("#the class is over: ");

} // namespace

class TestClassEndOutage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void endAskedWhileTheServicesAreAwayIsKept();

private:
    QString screenshotPath(const QString &role, const QString &step) const
    {
        return QStringLiteral(ORBI_SCREENSHOT_DIR "/class_end_outage_%1_%2.png").arg(step, role);
    }

    LessonRun m_run;
};

void TestClassEndOutage::initTestCase()
{
    QString error;
    QVERIFY2(m_run.startInClass(&error), qPrintable(error));
    // Each card would cover what the class shows.
    QVERIFY2(m_run.closeCheckInCards(&error), qPrintable(error));
}

void TestClassEndOutage::cleanup()
{
    m_run.noteFailure();
}

void TestClassEndOutage::cleanupTestCase()
{
    m_run.end();
}

void TestClassEndOutage::endAskedWhileTheServicesAreAwayIsKept()
{
    // The class runs for both: the teacher's start was taken, and each
    // window read the status that says so.
    QVERIFY2(waitUntil([&] { return m_run.classStatus(kRoom) == 1; }), "the class never started");
    for (LessonClient *client : m_run.clients()) {
        QVERIFY2(client->waitWhileLogging([&] {
            return client->logText().contains(QStringLiteral("#ClassLiveStatus response successed, status: 1"));
        }),
                 qPrintable(client->role() + ": its class never ran"));
    }

    const QStringList sameAddresses = m_run.sameAddresses();
    QVERIFY(!sameAddresses.isEmpty());

    QElapsedTimer sinceKill;
    sinceKill.start();
    QVERIFY(m_run.endServices(SIGTERM));
    for (LessonClient *client : m_run.clients()) {
        QVERIFY2(client->waitWhileLogging([&] { return client->logText().contains(kLost); }),
                 qPrintable(client->role() + " never noticed the services went"));
    }

    // The teacher ends the class over the mask; its window closes at once.
    const QRect window = m_run.teacher()->windowRect();
    QVERIFY(window.isValid());
    QVERIFY(m_run.teacher()->click(window.topRight() + kClassCloseFromTopRight));
    QVERIFY(m_run.teacher()->clickWhenShown(window.center() + kEndClassFromCentre, kOrangeButton));
    QVERIFY(m_run.teacher()->waitForLog(QStringLiteral("#Destroy mainwindow.")));
    // The lobby says the end is still on its way, never that it is done.
    QVERIFY2(m_run.teacher()->waitForLog(kRetrying), "the lobby does not say the end is on its way");
    m_run.teacher()->screenshot(screenshotPath(QStringLiteral("teacher"), QStringLiteral("lobby_ending")));
    QVERIFY(!m_run.teacher()->logText().contains(kTaken));
    QVERIFY(!m_run.teacher()->logText().contains(kNoticeGone));

    QTest::qWait(int(qMax<qint64>(0, kAwayMs - sinceKill.elapsed())));
    QVERIFY(!m_run.teacher()->logText().contains(kTaken));
    QString error;
    QVERIFY2(m_run.startServicesAgain(sameAddresses, &error), qPrintable(error));
    QElapsedTimer sinceReturn;
    sinceReturn.start();

    QVERIFY2(waitUntil([&] { return m_run.classStatus(kRoom) == 2; }, kEndAfterReturnMs),
             qPrintable(QStringLiteral("the services still hold the class as %1").arg(m_run.classStatus(kRoom))));
    const qint64 takenMs = sinceReturn.elapsed();
    QVERIFY2(waitUntil([&] { return m_run.teacher()->logText().contains(kNoticeGone); }, 10000),
             "the lobby still says the end is on its way");
    QVERIFY(m_run.teacher()->logText().contains(kTaken));
    QVERIFY2(waitUntil([&] { return m_run.student()->logText().contains(kStudentTold); },
                       int(qMax<qint64>(0, kEndAfterReturnMs - sinceReturn.elapsed()))),
             "the student was not told that the class is over");
    const qint64 studentToldMs = sinceReturn.elapsed();
    // The class-over popup over the student's class, with its orange button.
    const QRect studentWindow = m_run.student()->windowRect();
    QVERIFY2(waitUntil([&] {
                 const QImage shot = m_run.student()->screenshot(screenshotPath(QStringLiteral("student"), "told"));
                 return boxOf(shot, studentWindow, kOrangeButton, 20).width() > 40;
             }),
             "the student's class shows no class-over popup");
    m_run.teacher()->screenshot(screenshotPath(QStringLiteral("teacher"), QStringLiteral("lobby_ended")));
    qInfo("after the services' return: the end taken in %lld ms, the student told in %lld ms", takenMs, studentToldMs);
}

QTEST_GUILESS_MAIN(TestClassEndOutage)
#include "tst_classendoutage.moc"
