// A teacher's and a student's OrbiClient in a running class. The lesson
// services stop answering while the teacher draws three strokes, and are
// killed with the strokes on their way; the teacher's client is killed too
// (SIGKILL, as a power cut ends it) and the services are started again on
// the same ports, data and key. Started again (at once, or once the
// student's class is back), the teacher's client sends what it kept on disk
// at its login and goes back into the lesson: the student's open board shows
// the strokes it never had live, also when the client is killed once more
// after its login sent them, before it is back in class, and while the
// services refuse for good a stroke the teacher drew before them (the
// student had it live). Killed in the middle of a stroke, the teacher's
// client never ends or stores it: once it is back, neither board shows what
// the student had of it live. Last, the same with the teacher ending the
// class over the reconnect mask before the kill: the services hold the
// strokes and the class as over, and the student is told.
#include "lessonclient.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QScopeGuard>
#include <QtTest>

#include <signal.h>

namespace {

const QString kRoom = QStringLiteral("R1001");
const QString kBoard = QStringLiteral("D1001");
// From the teacher client's start to everything it kept taken and told.
constexpr int kKeptTakenMs = 90000;
// From the services holding the kept strokes to the student's board showing them.
constexpr int kShownOnThePeersBoardMs = 30000;
// The same while one of the teacher's strokes waits, refused again and again:
// the teacher tells the student within seconds whatever still waits.
constexpr int kShownWhileOneIsRefusedMs = 15000;
// From the teacher's client back in the lesson to both boards showing what
// the services hold.
constexpr int kBoardsEqualAgainMs = 30000;
const QString kTeacherAccount = QStringLiteral("teacher01@orbi.example");
const QString kDeviceCheck = QStringLiteral("#AVSettingWidget show.");
const QString kEntered = QStringLiteral("#Enter mainWindow by setting dialog.");
const QString kSignallingLogin = QStringLiteral("#agora Login Success signal.");

} // namespace

class TestKilledTeacher : public InClassTest
{
    Q_OBJECT
public:
    TestKilledTeacher()
        : InClassTest(QStringLiteral("killed_teacher"), LessonRun::AfterSignallingLogin,
                      {QStringLiteral("--test-controls")})
    { }

private slots:
    void keptStrokesShowOnThePeersBoard_data();
    void keptStrokesShowOnThePeersBoard();
    void strokeCutByTheKillGoesFromBothBoards();
    void keptWorkOutlivesTheClient();

private:
    QStringList storedIds() { return storedShapeIds(m_run.state(), kRoom, kBoard, 0); }
    // The shapes whose saves the services refused since they started, one a refusal.
    QStringList refusedIds();
    // The services refuse for good the stroke the teacher draws (the
    // student's board shows it live): *shapeId is its shape's.
    void aStrokeRefusedForGood(const QList<QPoint> &stroke, const QImage &studentBefore, QString *shapeId);
    // Both clients in the running class, showing the page.
    void inTheRunningClass();
    // The services stop answering while the teacher draws the strokes, then
    // are killed with them on their way; both clients notice.
    void strokesOnTheirWayWhenTheServicesGo(const QList<QList<QPoint>> &strokes, QStringList *sameAddresses);
    // Whether the teacher's client has logged the line since the moment: a
    // client started again sends the logs of its last run away.
    bool teacherLoggedSince(const QString &line, const QDateTime &since) const;
    // The teacher's client started again at the moment goes back into the
    // lesson (its page enters it by itself; the device check is answered)
    // and shows its document, as far as its check-in card, which it closes.
    bool teacherBackInTheLesson(const QDateTime &started, QString *error);
};

namespace {

// How many of the stroke's points have the ink's colour near them (within
// three pixels, as showsStroke looks).
int pointsInInk(const QImage &shot, const QList<QPoint> &stroke, const QPoint &shift, const QColor &ink)
{
    int shown = 0;
    for (const QPoint &point : stroke) {
        bool found = false;
        for (int dy = -3; dy <= 3 && !found; ++dy) {
            for (int dx = -3; dx <= 3 && !found; ++dx) {
                const QPoint at = point + shift + QPoint(dx, dy);
                found = shot.valid(at) && near(shot.pixel(at), ink, 60);
            }
        }
        shown += found;
    }
    return shown;
}

// Whether the client's board shows the stroke kept, changed since the
// picture before, and nothing of the stroke cut in the kept stroke's ink
// (the strokes drawn where the window stood shift ago); *differs says what
// it shows otherwise. A faint edge the cut stroke's removal may leave is not
// the stroke.
bool showsOnlyTheKept(LessonClient &client, const QPoint &shift, const QImage &before, const QList<QPoint> &kept,
                      const QList<QPoint> &cut, const QString &shotFile, QString *differs)
{
    const QImage after = client.screenshot(shotFile);
    int keptInked = 0;
    const bool showsKept = showsStroke(after, before, kept, shift, &keptInked);
    // A stroke's middle point lies on its line, in the full colour of its ink.
    const QPoint middle = kept[kept.size() / 2] + shift;
    const int cutInked = showsKept && after.valid(middle) ? pointsInInk(after, cut, shift, after.pixel(middle)) : -1;
    *differs = QStringLiteral(" %1: the stroke kept %2 of %3 points, the stroke cut %4 of %5")
                   .arg(client.role())
                   .arg(keptInked)
                   .arg(kept.size())
                   .arg(cutInked)
                   .arg(cut.size());
    return showsKept && cutInked == 0;
}

} // namespace

void TestKilledTeacher::inTheRunningClass()
{
    QVERIFY2(waitUntil([&] { return m_run.classStatus(kRoom) == 1; }), "the class never started");
    for (LessonClient *client : m_run.clients()) {
        QVERIFY2(client->waitForLog(QStringLiteral("#ClassLiveStatus response successed, status: 1")),
                 qPrintable(client->role() + ": its class never ran"));
        QVERIFY2(waitUntil([&] { return client->showsThePage(screenshotPath(client->role(), "page")); }),
                 qPrintable(client->role() + " shows no page"));
    }
}

QStringList TestKilledTeacher::refusedIds()
{
    QStringList ids;
    for (const QJsonValue &refusal : m_run.state().value(QStringLiteral("refusedBoardSaves")).toArray())
        ids << refusal.toObject().value(QStringLiteral("id")).toString();
    return ids;
}

void TestKilledTeacher::aStrokeRefusedForGood(const QList<QPoint> &stroke, const QImage &studentBefore,
                                              QString *shapeId)
{
    QString answer;
    QVERIFY2(m_run.control("refuse-board-saves " + kTeacherAccount.toUtf8(), &answer),
             qPrintable("the services' test controls answered: " + answer));
    QVERIFY(m_run.teacher()->drag(stroke));
    QVERIFY2(waitUntil([&] { return !refusedIds().isEmpty(); }), "the services never refused the stroke");
    *shapeId = refusedIds().first();
    QString missing;
    QVERIFY2(waitUntil([&] {
                 return boardShows(*m_run.student(), *m_run.teacher(), {stroke}, studentBefore,
                                   screenshotPath(QStringLiteral("student"), "refused"), &missing);
             }),
             qPrintable("the student's board does not show the refused stroke live:" + missing));
}

void TestKilledTeacher::strokesOnTheirWayWhenTheServicesGo(const QList<QList<QPoint>> &strokes,
                                                           QStringList *sameAddresses)
{
    LessonClient *teacher = m_run.teacher();
    *sameAddresses = m_run.sameAddresses();
    QVERIFY(!sameAddresses->isEmpty());
    *sameAddresses << QStringLiteral("--test-controls");
    const QImage before = teacher->screenshot(screenshotPath(QStringLiteral("teacher"), QStringLiteral("before")));
    const int studentLost = m_run.student()->logText().count(kLost);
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
    QString missing;
    QVERIFY2(
        boardShows(*teacher, *teacher, strokes, before, screenshotPath(QStringLiteral("teacher"), "drawn"), &missing),
        qPrintable("the teacher's board does not show" + missing));
    QVERIFY2(teacher->waitWhileLogging([&] { return teacher->logText().count(kLost) > lost; }),
             "the teacher never noticed the services went");
    QVERIFY2(m_run.student()->waitWhileLogging([&] { return m_run.student()->logText().count(kLost) > studentLost; }),
             "the student never noticed the services went");
}

bool TestKilledTeacher::teacherLoggedSince(const QString &line, const QDateTime &since) const
{
    const QString log = m_run.teacher()->logText();
    for (int at = log.indexOf(line); at >= 0; at = log.indexOf(line, at + line.size())) {
        const int lineStart = log.lastIndexOf(QLatin1Char('\n'), at) + 1;
        const QDateTime loggedAt
            = QDateTime::fromString(log.mid(lineStart + 1, 23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        if (loggedAt.isValid() && loggedAt >= since)
            return true;
    }
    return false;
}

bool TestKilledTeacher::teacherBackInTheLesson(const QDateTime &started, QString *error)
{
    LessonClient *teacher = m_run.teacher();
    if (!teacher->waitWhileLogging([&] { return teacherLoggedSince(kDeviceCheck, started); })
        || !teacher->waitWhileLogging(
            [&] { return teacher->focusAndKey(QStringLiteral("Return")) && teacherLoggedSince(kEntered, started); })) {
        *error = QStringLiteral("the teacher's client started again did not go back into the lesson");
        return false;
    }
    // The lesson's document shown, and its board fetched: strokes drawn
    // earlier would land on the blank board it opens with.
    if (!teacher->waitWhileLogging([&] {
            return teacherLoggedSince(kSignallingLogin, started)
                && teacherLoggedSince(QStringLiteral("#roomId=%1, type=0, fileId=%2").arg(kRoom, kBoard), started);
        })
        || !teacher->closeCheckInCard(error)) {
        *error = QStringLiteral("the teacher's class did not come back past its check-in card: ") + *error;
        return false;
    }
    return true;
}

void TestKilledTeacher::keptStrokesShowOnThePeersBoard_data()
{
    QTest::addColumn<bool>("studentBackFirst");
    // Killed again while its device check shows, once its login has sent
    // what it kept, and started once more.
    QTest::addColumn<bool>("killedAgain");
    // Each row's strokes on a part of the page of their own, clear of the
    // camera windows at its top left, of the page's dark bar in its middle
    // and of the strokes of the class ended last.
    QTest::addColumn<QPoint>("fromCentre");
    // A stroke drawn first, while the services are there, that they refuse
    // for good: the teacher's queue still holds it when its board opens again.
    QTest::addColumn<bool>("oneRefused");
    QTest::newRow("started again at once") << false << false << QPoint(-320, -230) << false;
    QTest::newRow("started again after the student's class is back") << true << false << QPoint(-330, 90) << false;
    QTest::newRow("killed again after its login sent the strokes") << true << true << QPoint(20, 90) << false;
    QTest::newRow("one stroke refused for good") << true << false << QPoint(-320, -90) << true;
}

void TestKilledTeacher::keptStrokesShowOnThePeersBoard()
{
    QFETCH(bool, studentBackFirst);
    QFETCH(bool, killedAgain);
    QFETCH(QPoint, fromCentre);
    QFETCH(bool, oneRefused);
    LessonClient *teacher = m_run.teacher();
    LessonClient *student = m_run.student();
    inTheRunningClass();
    if (QTest::currentTestFailed())
        return;
    const QStringList storedBefore = storedIds();
    QList<QList<QPoint>> strokes = strokesFrom(teacher->windowRect().center() + fromCentre, oneRefused ? 4 : 3);
    const QImage studentBefore = student->screenshot(screenshotPath(QStringLiteral("student"), "before"));
    QString refusedId;
    if (oneRefused) {
        aStrokeRefusedForGood(strokes.first(), studentBefore, &refusedId);
        if (QTest::currentTestFailed())
            return;
    }
    // What the student had live and what the teacher's client kept.
    const QList<QList<QPoint>> shown = strokes;
    if (oneRefused)
        strokes.removeFirst();
    QStringList sameAddresses;
    strokesOnTheirWayWhenTheServicesGo(strokes, &sameAddresses);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(teacher->kill());
    const int studentBack = student->logText().count(kBackInClass);
    QString error;
    QVERIFY2(m_run.startServicesAgain(sameAddresses, &error), qPrintable(error));
    QCOMPARE(storedIds(), storedBefore);
    QString answer;
    if (oneRefused)
        QVERIFY2(m_run.control("refuse-board-saves " + kTeacherAccount.toUtf8() + ' ' + refusedId.toUtf8(), &answer),
                 qPrintable("the services' test controls answered: " + answer));
    if (studentBackFirst)
        QVERIFY2(student->waitWhileLogging([&] { return student->logText().count(kBackInClass) > studentBack; }),
                 "the student's class did not come back");
    // The log's times have milliseconds; the moment is taken a little before the start.
    QDateTime started = QDateTime::currentDateTime().addMSecs(-1);
    QVERIFY2(teacher->start(&error), qPrintable(error));
    // Sent on at its login, before it is back in the lesson.
    QVERIFY2(waitUntil([&] { return storedIds().size() == storedBefore.size() + strokes.size(); }, kKeptTakenMs),
             qPrintable(QStringLiteral("the services hold %1 of the %2 strokes")
                            .arg(storedIds().size() - storedBefore.size())
                            .arg(strokes.size())));
    QElapsedTimer sinceHeld;
    sinceHeld.start();
    QVERIFY(!storedIds().contains(refusedId));
    if (killedAgain) {
        QVERIFY2(teacher->waitWhileLogging([&] { return teacherLoggedSince(kDeviceCheck, started); }),
                 "the teacher's client started again never showed its device check");
        QVERIFY(teacher->kill());
        started = QDateTime::currentDateTime().addMSecs(-1);
        QVERIFY2(teacher->start(&error), qPrintable(error));
    }
    QVERIFY2(teacherBackInTheLesson(started, &error), qPrintable(error));
    QString missing;
    QVERIFY2(waitUntil(
                 [&] {
                     return boardShows(*student, *teacher, shown, studentBefore,
                                       screenshotPath(QStringLiteral("student"), "kept"), &missing);
                 },
                 oneRefused ? kShownWhileOneIsRefusedMs : kShownOnThePeersBoardMs),
             qPrintable("the student's board does not show" + missing));
    qInfo("the student's board shows the kept strokes %lld ms after the services held them", sinceHeld.elapsed());
    if (oneRefused) {
        // Refused again and again meanwhile, it still waits: once the
        // services keep it, the teacher's client sends it again (and the
        // functions after this one find no stroke of this one waiting).
        QVERIFY2(waitUntil([&] { return refusedIds().size() >= 2; }, kShownWhileOneIsRefusedMs),
                 "the services refused the stroke only once");
        QVERIFY2(m_run.control("keep-board-saves " + kTeacherAccount.toUtf8(), &answer),
                 qPrintable("the services' test controls answered: " + answer));
        QVERIFY2(waitUntil([&] { return storedIds().contains(refusedId); }, kShownWhileOneIsRefusedMs),
                 "the teacher's client no longer sends the refused stroke");
    }
}

void TestKilledTeacher::strokeCutByTheKillGoesFromBothBoards()
{
    LessonClient *teacher = m_run.teacher();
    LessonClient *student = m_run.student();
    inTheRunningClass();
    if (QTest::currentTestFailed())
        return;
    const QStringList storedBefore = storedIds();
    // Right of the page's dark bar, clear of the middle where notices show.
    const QRect teacherWindow = teacher->windowRect();
    const QList<QList<QPoint>> strokes = strokesFrom(teacherWindow.center() + QPoint(100, -90), 2);
    const QList<QPoint> &kept = strokes.first();
    const QList<QPoint> cut = strokes.last().mid(0, 6);
    const QImage teacherBefore = teacher->screenshot(screenshotPath(QStringLiteral("teacher"), "before"));
    const QImage studentBefore = student->screenshot(screenshotPath(QStringLiteral("student"), "before"));
    QVERIFY(teacher->drag(kept));
    QVERIFY2(waitUntil([&] { return storedIds().size() == storedBefore.size() + 1; }),
             "the services never stored the whole stroke");
    const QStringList storedAfter = storedIds();
    QString missing;
    QVERIFY2(waitUntil([&] {
                 return boardShows(*student, *teacher, {kept}, studentBefore,
                                   screenshotPath(QStringLiteral("student"), "whole"), &missing);
             }),
             qPrintable("the student's board does not show the whole stroke:" + missing));

    // The button stays down through the kill: the client dies in the stroke.
    auto released = qScopeGuard([teacher] { teacher->release(); });
    QVERIFY(teacher->press(cut));
    QVERIFY2(waitUntil([&] {
                 return boardShows(*student, *teacher, {cut}, studentBefore,
                                   screenshotPath(QStringLiteral("student"), "cut"), &missing);
             }),
             qPrintable("the student's board never showed the stroke in progress:" + missing));
    QVERIFY(teacher->kill());
    // Before the start: its check-in card is closed with a click, which a held
    // button would turn into a drag; and off the page, so that the pointer the
    // client started again may show is not taken for the stroke cut.
    QVERIFY(teacher->release());
    released.dismiss();
    QVERIFY(teacher->hover(teacherWindow.topLeft() - QPoint(50, 50)));

    const QDateTime started = QDateTime::currentDateTime().addMSecs(-1);
    QString error;
    QVERIFY2(teacher->start(&error), qPrintable(error));
    QVERIFY2(teacherBackInTheLesson(started, &error), qPrintable(error));
    QElapsedTimer sinceBack;
    sinceBack.start();
    const QPoint teacherMoved = teacher->windowRect().topLeft() - teacherWindow.topLeft();
    const QPoint studentShift = student->windowRect().topLeft() - teacherWindow.topLeft();
    QString studentDiffers;
    QString teacherDiffers;
    const bool equal = waitUntil(
        [&] {
            const bool studentOnly
                = showsOnlyTheKept(*student, studentShift, studentBefore, kept, cut,
                                   screenshotPath(QStringLiteral("student"), "back"), &studentDiffers);
            const bool teacherOnly
                = showsOnlyTheKept(*teacher, teacherMoved, teacherBefore, kept, cut,
                                   screenshotPath(QStringLiteral("teacher"), "back"), &teacherDiffers);
            return studentOnly && teacherOnly && storedIds() == storedAfter;
        },
        kBoardsEqualAgainMs);
    QVERIFY2(equal,
             qPrintable(QStringLiteral("the boards differ from what the services hold (%1 shapes, %2 before "
                                       "the stroke cut):")
                            .arg(storedIds().size())
                            .arg(storedAfter.size())
                        + studentDiffers + QLatin1Char(';') + teacherDiffers));
    qInfo("both boards show only the whole stroke %lld ms after the teacher was back in the lesson",
          sinceBack.elapsed());
}

void TestKilledTeacher::keptWorkOutlivesTheClient()
{
    LessonClient *teacher = m_run.teacher();
    inTheRunningClass();
    if (QTest::currentTestFailed())
        return;
    const QStringList storedBefore = storedIds();
    // Right of the camera windows and above the page's dark bar.
    const QRect classWindow = teacher->windowRect();
    const QList<QList<QPoint>> strokes = strokesFrom(classWindow.center() + QPoint(80, -230), 3);
    QStringList sameAddresses;
    strokesOnTheirWayWhenTheServicesGo(strokes, &sameAddresses);
    if (QTest::currentTestFailed())
        return;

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
