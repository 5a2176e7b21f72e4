// A teacher's and a student's OrbiClient in a running class. The lesson
// services stop answering while the teacher draws three strokes, and are
// killed with the strokes on their way; the teacher ends the class over the
// reconnect mask. Then the teacher's client is killed too (SIGKILL, as a power
// cut ends it), the services are started again on the same ports, data and
// key, and only then is the teacher's client started again: what it kept on
// disk is sent on at its login, so the services hold the three strokes and
// the class as over, and the student is told.
#include "lessonclient.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

#include <signal.h>

namespace {

const QString kRoom = QStringLiteral("R1001");
const QString kBoard = QStringLiteral("D1001");
// From the teacher client's start to everything it kept taken and told.
constexpr int kKeptTakenMs = 90000;

} // namespace

class TestKilledTeacher : public InClassTest
{
    Q_OBJECT
public:
    TestKilledTeacher()
        : InClassTest(QStringLiteral("killed_teacher"), LessonRun::AfterSignallingLogin)
    { }

private slots:
    void keptWorkOutlivesTheClient();

private:
    QStringList storedIds() { return storedShapeIds(m_run.state(), kRoom, kBoard, 0); }
};

void TestKilledTeacher::keptWorkOutlivesTheClient()
{
    LessonClient *teacher = m_run.teacher();
    QVERIFY2(waitUntil([&] { return m_run.classStatus(kRoom) == 1; }), "the class never started");
    for (LessonClient *client : m_run.clients()) {
        QVERIFY2(client->waitForLog(QStringLiteral("#ClassLiveStatus response successed, status: 1")),
                 qPrintable(client->role() + ": its class never ran"));
        QVERIFY2(waitUntil([&] { return client->showsThePage(screenshotPath(client->role(), "page")); }),
                 qPrintable(client->role() + " shows no page"));
    }
    const QStringList sameAddresses = m_run.sameAddresses();
    QVERIFY(!sameAddresses.isEmpty());
    const QStringList storedBefore = storedIds();

    // Right of the camera windows and above the page's dark bar.
    const QRect classWindow = teacher->windowRect();
    QList<QList<QPoint>> strokes;
    for (int i = 0; i < 3; ++i) {
        QList<QPoint> stroke;
        const QPoint from = classWindow.center() + QPoint(80, -230 + 40 * i);
        for (int step = 0; step <= 10; ++step)
            stroke << from + QPoint(step * 32, step * 4);
        strokes << stroke;
    }
    const QImage before = teacher->screenshot(screenshotPath(QStringLiteral("teacher"), QStringLiteral("before")));

    // Drawn while nothing answers, before the clients can tell; then the
    // services go with the strokes on their way.
    const pid_t services = pid_t(m_run.services().processId());
    auto goOn = qScopeGuard([services] { ::kill(services, SIGCONT); });
    ::kill(services, SIGSTOP);
    const int lost = teacher->logText().count(kLost);
    for (const QList<QPoint> &stroke : strokes)
        QVERIFY(teacher->drag(stroke));
    QVERIFY2(teacher->logText().count(kLost) == lost, "the teacher's class was masked before the strokes");
    QVERIFY(m_run.endServices(SIGKILL));
    goOn.dismiss();
    const QImage drawn = teacher->screenshot(screenshotPath(QStringLiteral("teacher"), QStringLiteral("drawn")));
    for (const QList<QPoint> &stroke : strokes) {
        int inked = 0;
        QVERIFY2(showsStroke(drawn, before, stroke, QPoint(), &inked), "a stroke does not show on the teacher's board");
    }
    for (LessonClient *client : m_run.clients())
        QVERIFY2(client->waitForLog(kLost), qPrintable(client->role() + " never noticed the services went"));

    QString error;
    QVERIFY2(m_run.teacherEndsTheClassOverTheMask(classWindow, &error), qPrintable(error));

    // Gone at once; the services come back first, without the strokes and
    // with the class running.
    QVERIFY(teacher->kill());
    QVERIFY2(m_run.startServicesAgain(sameAddresses, &error), qPrintable(error));
    QCOMPARE(storedIds(), storedBefore);
    QCOMPARE(m_run.classStatus(kRoom), 1);

    QElapsedTimer sinceStart;
    sinceStart.start();
    QVERIFY2(teacher->start(&error), qPrintable(error));
    QVERIFY2(waitUntil([&] { return storedIds().size() == storedBefore.size() + strokes.size(); }, kKeptTakenMs),
             qPrintable(QStringLiteral("the services hold %1 of the %2 strokes")
                            .arg(storedIds().size() - storedBefore.size())
                            .arg(strokes.size())));
    const qint64 strokesMs = sinceStart.elapsed();
    qint64 takenMs = 0;
    qint64 toldMs = 0;
    QVERIFY2(m_run.classEndedForBoth(kRoom, sinceStart, kKeptTakenMs, &takenMs, &toldMs, &error), qPrintable(error));
    m_run.student()->screenshot(screenshotPath(QStringLiteral("student"), QStringLiteral("told")));
    qInfo(
        "after the teacher's start: the strokes kept in %lld ms, the end taken in %lld ms, the student told in %lld ms",
        strokesMs, takenMs, toldMs);
}

QTEST_GUILESS_MAIN(TestKilledTeacher)
#include "tst_killedteacher.moc"
