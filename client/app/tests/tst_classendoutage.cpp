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

namespace {

const QString kRoom = QStringLiteral("R1001");
// Killed this long before they start again: well past the clients' silence
// limit and the first few reports of the end.
constexpr int kAwayMs = 20000;
// How soon after their return the services hold the class as over and the
// student is told.
constexpr int kEndAfterReturnMs = 60000;

} // namespace

class TestClassEndOutage : public InClassTest
{
    Q_OBJECT
public:
    TestClassEndOutage()
        : InClassTest(QStringLiteral("class_end_outage"), LessonRun::WhenShown)
    { }

private slots:
    void endAskedWhileTheServicesAreAwayIsKept();
};

void TestClassEndOutage::endAskedWhileTheServicesAreAwayIsKept()
{
    QStringList sameAddresses;
    QElapsedTimer sinceKill;
    QRect classWindow;
    QString error;
    QVERIFY2(m_run.endClassWhileTheServicesAreAway(kRoom, &sameAddresses, &sinceKill, &classWindow, &error),
             qPrintable(error));
    // Never that the end is done while they are away.
    m_run.teacher()->screenshot(screenshotPath(QStringLiteral("teacher"), QStringLiteral("lobby_ending")));
    QVERIFY(!m_run.teacher()->logText().contains(kEndTaken));
    QVERIFY(!m_run.teacher()->logText().contains(kEndNoticeGone));

    QTest::qWait(int(qMax<qint64>(0, kAwayMs - sinceKill.elapsed())));
    QVERIFY(!m_run.teacher()->logText().contains(kEndTaken));
    QVERIFY2(m_run.startServicesAgain(sameAddresses, &error), qPrintable(error));
    QElapsedTimer sinceReturn;
    sinceReturn.start();
    qint64 takenMs = 0;
    qint64 studentToldMs = 0;
    QVERIFY2(m_run.classEndedForBoth(kRoom, sinceReturn, kEndAfterReturnMs, &takenMs, &studentToldMs, &error),
             qPrintable(error));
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
