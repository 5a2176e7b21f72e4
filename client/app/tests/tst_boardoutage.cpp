// A teacher's and a student's OrbiClient in class while the lesson services
// cannot keep the board: their data folder on a full disk, so that they
// answer every board change with "not saved", and stopped while the teacher
// draws, then killed with the strokes on their way and started again on the
// same ports, data and key (once with the disk full and the student's board
// fetch on its return answered late, without the strokes, after they came
// live). Once the services can keep them, every stroke drawn meanwhile is on
// the services' board and on both clients' boards, and stays there when both
// boards are fetched anew after another restart.
#include "lessonclient.h"
#include "smalldisk.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

#include <signal.h>

namespace {

const QString kRoom = QStringLiteral("R1001");
const QString kBoard = QStringLiteral("D1001");
// Room for the services' files and a few runs' more; filled while a row needs it.
constexpr qint64 kDiskBytes = 64 * 1024 * 1024;
// What a board logs once it has built the shapes a fetch brought.
const QString kFetched = QStringLiteral("#shapes built=");
const QString kToldNotKept = QStringLiteral("board changes not kept for 10000 ms");
const QString kToldKept = QStringLiteral("the board changes that waited are kept");
const QString kStudentAccount = QStringLiteral("S20001");
// How late the student's fetch is answered: its return and the teacher's
// come a moment apart, the teacher's waiting strokes with the teacher; the
// test, polling screenshots on a loaded machine, may take seconds to see them.
constexpr int kLateFetchMs = 20000;

enum Outage {
    FullDisk,
    KilledWhileSending,
    KilledOnAFullDisk,
};

QString privateMountsOrWhyNot()
{
    QString reason;
    SmallDisk::enterPrivateMounts(&reason);
    return reason;
}

} // namespace

class TestBoardOutage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void strokesOutliveTheOutage_data();
    void strokesOutliveTheOutage();

private:
    QStringList storedIds();
    QString screenshotPath(const QString &role, const QString &step) const;
    // Whether the client's board shows every stroke (drawn on the teacher's
    // screen) changed since the picture before.
    bool boardShows(LessonClient &client, const QList<QList<QPoint>> &strokes, const QImage &before,
                    const QString &step, QString *missing)
    {
        return ::boardShows(client, *m_run.teacher(), strokes, before, screenshotPath(client.role(), step), missing);
    }
    // Ends the services with the signal (when they run) and starts them again
    // on the same ports, data and key.
    // The services started again, with the test controls' lines armed
    // before they serve anything.
    bool restartServices(int signal, QString *error, const QStringList &armed = {});

    // First, before a member or QtTest starts a thread: the small disk's
    // mount is the test's own, seen by the services it starts.
    QString m_noSmallDisk = privateMountsOrWhyNot();
    std::unique_ptr<SmallDisk> m_disk;
    QStringList m_sameAddresses;
    LessonRun m_run;
};

void TestBoardOutage::initTestCase()
{
    if (m_noSmallDisk.isEmpty()) {
        m_disk = std::make_unique<SmallDisk>(kDiskBytes);
        if (!m_disk->isValid()) {
            m_noSmallDisk = m_disk->reason();
            m_disk.reset();
        }
    }
    // The last --data counts: the services' data on the small disk, their
    // output beside the run's other files.
    QStringList dataArguments;
    if (m_disk)
        dataArguments = QStringList {QStringLiteral("--data"), m_disk->filePath(QStringLiteral("data"))};
    QString error;
    QVERIFY2(m_run.startInClass(&error, dataArguments), qPrintable(error));
    m_sameAddresses = m_run.sameAddresses();
    QVERIFY(!m_sameAddresses.isEmpty());
    m_sameAddresses += dataArguments;
    m_sameAddresses += QStringLiteral("--test-controls");
    // The check-in card would take the teacher's strokes.
    QVERIFY2(m_run.closeCheckInCards(&error, LessonRun::AfterSignallingLogin), qPrintable(error));
}

void TestBoardOutage::cleanup()
{
    m_run.noteFailure();
}

void TestBoardOutage::cleanupTestCase()
{
    m_run.end();
}

QStringList TestBoardOutage::storedIds()
{
    return storedShapeIds(m_run.state(), kRoom, kBoard, 0);
}

QString TestBoardOutage::screenshotPath(const QString &role, const QString &step) const
{
    const QString row = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    return QStringLiteral(ORBI_SCREENSHOT_DIR "/board_outage_%1_%2_%3.png").arg(row, step, role);
}

bool TestBoardOutage::restartServices(int signal, QString *error, const QStringList &armed)
{
    if (m_run.services().state() != QProcess::NotRunning && !m_run.endServices(signal)) {
        *error = QStringLiteral("the services did not end");
        return false;
    }
    QStringList arguments = m_sameAddresses;
    for (const QString &line : armed)
        arguments << QStringLiteral("--test-control") << line;
    return m_run.startServicesAgain(arguments, error);
}

void TestBoardOutage::strokesOutliveTheOutage_data()
{
    QTest::addColumn<int>("outage");
    // Each row's strokes on a part of the page of their own, clear of the
    // camera windows at its top left (a press there would move them), of
    // the page's dark bar in its middle and of the note below them.
    QTest::addColumn<QPoint>("fromCentre");
    QTest::addColumn<int>("strokeCount");
    QTest::newRow("full disk") << int(FullDisk) << QPoint(-320, -230) << 4;
    QTest::newRow("killed while sending") << int(KilledWhileSending) << QPoint(80, -230) << 3;
    QTest::newRow("killed on a full disk, fetched late") << int(KilledOnAFullDisk) << QPoint(-330, 90) << 3;
}

void TestBoardOutage::strokesOutliveTheOutage()
{
    QFETCH(int, outage);
    QFETCH(QPoint, fromCentre);
    QFETCH(int, strokeCount);
    if (outage != KilledWhileSending && !m_disk)
        QSKIP(qPrintable(m_noSmallDisk));
    for (LessonClient *client : m_run.clients())
        QVERIFY2(waitUntil([&] { return client->showsThePage(screenshotPath(client->role(), "page")); }),
                 qPrintable(client->role() + " shows no page"));
    const QRect teacherWindow = m_run.teacher()->windowRect();
    QVERIFY(teacherWindow.isValid() && m_run.student()->windowRect().size() == teacherWindow.size());
    const QList<QList<QPoint>> strokes = strokesFrom(teacherWindow.center() + fromCentre, strokeCount);
    const QImage teacherBefore = m_run.teacher()->screenshot(screenshotPath("teacher", "before"));
    const QImage studentBefore = m_run.student()->screenshot(screenshotPath("student", "before"));
    const QStringList storedBefore = storedIds();
    const int toldNotKept = m_run.teacher()->logText().count(kToldNotKept);
    const int toldKept = m_run.teacher()->logText().count(kToldKept);
    QString error;
    QString missing;

    if (outage == FullDisk) {
        QVERIFY2(m_disk->fill(&error), qPrintable(error));
        const auto room = qScopeGuard([this] { m_disk->makeRoom(); });
        for (const QList<QPoint> &stroke : strokes)
            QVERIFY(m_run.teacher()->drag(stroke));
        QVERIFY2(waitUntil([&] { return boardShows(*m_run.student(), strokes, studentBefore, "live", &missing); }),
                 qPrintable("the student's board does not show" + missing));
        QVERIFY2(waitUntil([&] { return m_run.teacher()->logText().count(kToldNotKept) > toldNotKept; }),
                 "the teacher was never told the board is not saved");
        QCOMPARE(storedIds(), storedBefore);
    } else {
        auto room = qScopeGuard([this] { m_disk->makeRoom(); });
        if (outage == KilledOnAFullDisk)
            QVERIFY2(m_disk->fill(&error), qPrintable(error));
        else
            room.dismiss();
        const pid_t services = pid_t(m_run.services().processId());
        auto goOn = qScopeGuard([services] { ::kill(services, SIGCONT); });
        const int lost = m_run.teacher()->logText().count(kLost);
        const int back = m_run.logCount(kBackInClass);
        const int studentFetches = m_run.student()->logText().count(kFetched);
        ::kill(services, SIGSTOP);
        // Drawn before either client can tell that nothing answers.
        for (const QList<QPoint> &stroke : strokes)
            QVERIFY(m_run.teacher()->drag(stroke));
        QVERIFY2(m_run.teacher()->logText().count(kLost) == lost, "the teacher's class was masked before the strokes");
        // Armed at the start: the clients reconnect the moment the ports
        // listen, and the student's fetch may come before any line written
        // to the services once they are ready.
        QStringList armed;
        if (outage == KilledOnAFullDisk)
            armed << QStringLiteral("delay-board-fetch %1 %2").arg(kStudentAccount).arg(kLateFetchMs);
        const bool restarted = restartServices(SIGKILL, &error, armed);
        goOn.dismiss();
        QVERIFY2(restarted, qPrintable(error));
        QVERIFY2(waitUntil([&] { return m_run.logCount(kBackInClass) >= back + 2; }), "a client did not come back");
        if (outage == KilledOnAFullDisk) {
            // The teacher's waiting strokes come live while the student's
            // fetch waits for an answer that lacks them.
            QVERIFY2(waitUntil([&] { return boardShows(*m_run.student(), strokes, studentBefore, "live", &missing); }),
                     qPrintable("the student's board does not show" + missing));
            QVERIFY2(m_run.student()->logText().count(kFetched) == studentFetches,
                     "the student's fetch was answered before the strokes came live");
            QVERIFY2(waitUntil([&] {
                         const QJsonArray late = m_run.state().value(QStringLiteral("lateBoardFetches")).toArray();
                         return late.first().toObject().value(QStringLiteral("account")).toString() == kStudentAccount
                             && m_run.student()->logText().count(kFetched) > studentFetches;
                     }),
                     "the student's board was not fetched late");
            QVERIFY2(
                waitUntil([&] { return boardShows(*m_run.student(), strokes, studentBefore, "answered", &missing); }),
                qPrintable("the student's board fetched late does not show" + missing));
        }
    }

    QVERIFY2(waitUntil([&] { return storedIds().size() == storedBefore.size() + strokeCount; }),
             qPrintable(QStringLiteral("the services keep %1 of the %2 strokes")
                            .arg(storedIds().size() - storedBefore.size())
                            .arg(strokeCount)));
    if (outage == FullDisk) {
        QVERIFY2(waitUntil([&] { return m_run.teacher()->logText().count(kToldKept) > toldKept; }),
                 "the teacher's note that the board is not saved never went");
    }
    for (LessonClient *client : m_run.clients()) {
        const QImage &before = client == m_run.teacher() ? teacherBefore : studentBefore;
        QVERIFY2(waitUntil([&] { return boardShows(*client, strokes, before, "kept", &missing); }),
                 qPrintable(client->role() + "'s board does not show" + missing));
    }

    // The board fetched anew: the services start again, and both clients
    // come back and fetch what they keep.
    const int back = m_run.logCount(kBackInClass);
    const int teacherFetches = m_run.teacher()->logText().count(kFetched);
    const int studentFetches = m_run.student()->logText().count(kFetched);
    QVERIFY2(restartServices(SIGTERM, &error), qPrintable(error));
    QVERIFY2(waitUntil([&] {
                 return m_run.logCount(kBackInClass) >= back + 2
                     && m_run.teacher()->logText().count(kFetched) > teacherFetches
                     && m_run.student()->logText().count(kFetched) > studentFetches;
             }),
             "a client did not come back and fetch its board");
    for (LessonClient *client : m_run.clients()) {
        const QImage &before = client == m_run.teacher() ? teacherBefore : studentBefore;
        QVERIFY2(waitUntil([&] {
                     return client->showsThePage(screenshotPath(client->role(), "back"))
                         && boardShows(*client, strokes, before, "fetched", &missing);
                 }),
                 qPrintable(client->role() + "'s board fetched anew does not show" + missing));
    }
}

QTEST_GUILESS_MAIN(TestBoardOutage)
#include "tst_boardoutage.moc"
