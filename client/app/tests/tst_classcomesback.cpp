// A teacher's and a student's OrbiClient in class when the lesson services
// go away and come back: killed and started again as a restarted server is
// (on the same ports, data folder and key), or stopped, their sockets open
// and nothing answering, as a hung server or a path that drops every packet,
// and then let go on. Nobody touches anything under the reconnect mask; each
// client comes back into the class by itself, with the other's sound, and a
// stroke the teacher draws then reaches the student's board. What the teacher
// drew while the stopped services were not yet noticed is not lost, and both
// check in once back. Under the mask the class only darkens: no part of it
// turns black, neither while the services are away nor after they return.
#include "lessonclient.h"

#include <QElapsedTimer>
#include <QHash>
#include <QScopeGuard>
#include <QtTest>

#include <signal.h>

namespace {

const QString kRoom = QStringLiteral("R1001");
const QString kBoard = QStringLiteral("D1001");
// The check-in card's cross while it asks the services' time, before it offers the check-in.
const QColor kCardCross(255, 72, 49);
// The title bar's check-in button, in each side's colour.
const QColor kTeacherTitleButton(70, 69, 255);
const QColor kStudentTitleButton(255, 137, 46);
constexpr int kTitleBarHeight = 32;
// How long the services stay stopped: well past the clients' silence limit,
// so that their attempts to come back meet the stopped services too.
constexpr int kStoppedMs = 20000;

// Nothing the class shows is pure black, dimmed or not (the test pattern's
// black is studio black), so a block of it is the window's own ground
// showing through where nothing was drawn, or the mask laid over itself.
constexpr int kCell = 8;
// A block of the class this large that turns pure black fails the test.
constexpr int kLargeBlack = 32;
// How long both classes are watched for black once the mask is gone.
constexpr int kWatchAfterReturnMs = 4000;
bool pureBlack(QRgb pixel)
{
    return qRed(pixel) <= 2 && qGreen(pixel) <= 2 && qBlue(pixel) <= 2;
}

// Whether most of a cell of the picture is pure black.
bool blackCell(const QImage &image, int cellX, int cellY)
{
    int black = 0;
    for (int y = cellY * kCell; y < (cellY + 1) * kCell; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = cellX * kCell; x < (cellX + 1) * kCell; ++x)
            black += pureBlack(line[x]);
    }
    return black * 10 >= kCell * kCell * 9;
}

// The bounding box of the largest connected block of the area that is pure
// black now and was not in the picture before, in cells of kCell pixels.
QRect newBlackBlock(const QImage &before, const QImage &now, const QRect &area)
{
    const QRect inside = area.intersected(before.rect()).intersected(now.rect());
    // The cells wholly inside.
    const int firstX = (inside.left() + kCell - 1) / kCell;
    const int firstY = (inside.top() + kCell - 1) / kCell;
    const int columns = (inside.right() + 1) / kCell - firstX;
    const int rows = (inside.bottom() + 1) / kCell - firstY;
    if (columns <= 0 || rows <= 0)
        return QRect();
    QVector<char> turned(columns * rows, 0);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            turned[row * columns + column]
                = blackCell(now, firstX + column, firstY + row) && !blackCell(before, firstX + column, firstY + row);
    QRect largest;
    int largestCells = 0;
    QVector<int> stack;
    for (int start = 0; start < turned.size(); ++start) {
        if (turned[start] != 1)
            continue;
        QRect block;
        int cells = 0;
        turned[start] = 2;
        stack = {start};
        while (!stack.isEmpty()) {
            const int at = stack.takeLast();
            const int row = at / columns;
            const int column = at % columns;
            block |= QRect((firstX + column) * kCell, (firstY + row) * kCell, kCell, kCell);
            ++cells;
            const int next[4] = {column > 0 ? at - 1 : -1, column + 1 < columns ? at + 1 : -1,
                                 row > 0 ? at - columns : -1, row + 1 < rows ? at + columns : -1};
            for (int neighbour : next) {
                if (neighbour >= 0 && turned[neighbour] == 1) {
                    turned[neighbour] = 2;
                    stack << neighbour;
                }
            }
        }
        if (cells > largestCells) {
            largestCells = cells;
            largest = block;
        }
    }
    return largest;
}

} // namespace

class TestClassComesBack : public InClassTest
{
    Q_OBJECT
public:
    TestClassComesBack()
        : InClassTest(QStringLiteral("comes_back"), LessonRun::AfterSignallingLogin)
    { }

private slots:
    void backInClassWhenTheServicesReturn_data();
    void backInClassWhenTheServicesReturn();

private:
    // How many shapes the services keep on the first page of the class's document.
    int storedShapes();
    // The page shows unmasked in the client's window.
    bool showsThePage(LessonClient &client, const QString &step);
    // Whether the student's board shows nine in ten of a stroke's points
    // changed since the picture before; *inked counts them.
    bool studentShows(const QList<QPoint> &stroke, const QImage &before, const QString &step, int *inked);
    // Opens the client's check-in card from its title bar and checks in.
    void checkIn(LessonClient &client);
    // Keeps the largest block of the client's class that turned pure black in
    // the picture since its picture in class at the row's start.
    void lookForBlack(LessonClient &client, const QImage &shot, const QString &step);
    // Takes both clients' pictures and looks for black in them, again and
    // again for that long.
    void watchForBlack(const QString &step, qint64 forMs);

    QHash<LessonClient *, QImage> m_inClass;
    QRect m_black; // the largest block that turned black
    QString m_blackAt; // where and when
};

int TestClassComesBack::storedShapes()
{
    return storedShapeIds(m_run.state(), kRoom, kBoard, 0).size();
}

bool TestClassComesBack::showsThePage(LessonClient &client, const QString &step)
{
    QImage shot;
    const bool shows = client.showsThePage(screenshotPath(client.role(), step), &shot);
    lookForBlack(client, shot, step);
    return shows;
}

bool TestClassComesBack::studentShows(const QList<QPoint> &stroke, const QImage &before, const QString &step,
                                      int *inked)
{
    const QPoint shift = m_run.student()->windowRect().topLeft() - m_run.teacher()->windowRect().topLeft();
    const QImage after = m_run.student()->screenshot(screenshotPath(QStringLiteral("student"), step));
    return showsStroke(after, before, stroke, shift, inked);
}

void TestClassComesBack::checkIn(LessonClient &client)
{
    const bool teacher = &client == m_run.teacher();
    const QRect window = client.windowRect();
    const QRect titleBar(window.topLeft(), QSize(window.width() / 2, kTitleBarHeight));
    QRect button;
    QVERIFY2(waitUntil([&] {
                 const QImage shot = client.screenshot(screenshotPath(client.role(), QStringLiteral("title_bar")));
                 button = boxOf(shot, titleBar, teacher ? kTeacherTitleButton : kStudentTitleButton, 25);
                 return button.width() > 20;
             }),
             qPrintable(client.role() + ": no check-in button in the title bar"));
    QVERIFY(client.click(button.center()));
    // The card asks the services' time first, with a cross, and offers the
    // check-in once they answer.
    const QPoint action = window.center() + kCheckInCardActionFromCentre;
    const QRect card(window.center() - QPoint(200, 240), QSize(400, 400));
    QVERIFY2(waitUntil([&] {
                 const QImage shot = client.screenshot(screenshotPath(client.role(), QStringLiteral("card")));
                 return boxOf(shot, QRect(action - QPoint(6, 6), QSize(13, 13)),
                              teacher ? kTeacherCheckInButton : kStudentCheckInButton, 25)
                            .isValid()
                     && !boxOf(shot, card, kCardCross, 20).isValid();
             }),
             qPrintable(client.role() + ": the check-in card did not offer the check-in"));
    const int successes = client.logText().count(QStringLiteral("#pushCard Success"));
    QVERIFY(client.click(action));
    QVERIFY2(waitUntil([&] { return !m_run.checkInsOf(client.role()).isEmpty(); }),
             qPrintable(client.role() + ": the services have no check-in"));
    QVERIFY2(waitUntil([&] { return client.logText().count(QStringLiteral("#pushCard Success")) > successes; }),
             qPrintable(client.role() + ": the check-in's answer never came"));
}

void TestClassComesBack::lookForBlack(LessonClient &client, const QImage &shot, const QString &step)
{
    const QImage inClass = m_inClass.value(&client);
    if (inClass.isNull() || shot.isNull())
        return;
    const QRect classroom = client.windowRect().adjusted(0, kTitleBarHeight, 0, 0);
    const QRect block = newBlackBlock(inClass, shot, classroom);
    if (block.width() * block.height() <= m_black.width() * m_black.height())
        return;
    m_black = block;
    const QString file = screenshotPath(client.role(), QStringLiteral("black_") + step);
    m_blackAt = QStringLiteral("%1, %2 (%3)").arg(client.role(), step, file);
    shot.save(file);
}

void TestClassComesBack::watchForBlack(const QString &step, qint64 forMs)
{
    QElapsedTimer watching;
    watching.start();
    do {
        for (LessonClient *client : m_run.clients())
            lookForBlack(*client, client->screenshot(screenshotPath(client->role(), step)), step);
    } while (watching.elapsed() < forMs);
}

void TestClassComesBack::backInClassWhenTheServicesReturn_data()
{
    QTest::addColumn<bool>("stopped"); // else killed and started again
    // Each row's stroke after the return on a part of the page of its own.
    QTest::addColumn<int>("strokeFromCentreY");
    QTest::newRow("restarted") << false << -60;
    QTest::newRow("stopped") << true << -140;
}

void TestClassComesBack::backInClassWhenTheServicesReturn()
{
    QFETCH(bool, stopped);
    QFETCH(int, strokeFromCentreY);
    const QList<quint32> uids {m_run.teacher()->rtcUid(), m_run.student()->rtcUid()};
    QVERIFY(uids.first() && uids.last());
    QVERIFY2(waitUntil([&] { return m_run.relaysFrom(uids, QStringLiteral("audio")); }), "no sound went both ways");
    m_inClass.clear();
    m_black = QRect();
    for (LessonClient *client : m_run.clients()) {
        QVERIFY2(waitUntil([&] { return showsThePage(*client, QStringLiteral("before")); }),
                 qPrintable(client->role() + " shows no page"));
        m_inClass.insert(client, client->screenshot(screenshotPath(client->role(), QStringLiteral("in_class"))));
    }

    // Stopped as a server is for a restart; the clients keep their addresses
    // and key, which the restarted services take again.
    const QStringList sameAddresses = m_run.sameAddresses();
    QVERIFY(!sameAddresses.isEmpty());
    const int backBefore = m_run.logCount(kBackInClass);
    const QHash<LessonClient *, int> lostBefore {{m_run.teacher(), m_run.teacher()->logText().count(kLost)},
                                                 {m_run.student(), m_run.student()->logText().count(kLost)}};
    const auto heardBefore = [&](LessonClient *client) {
        const quint32 other = client == m_run.teacher() ? uids.last() : uids.first();
        return client->logText().count(QStringLiteral("#onFirstRemoteAudioFrame:%1").arg(other));
    };
    const QHash<LessonClient *, int> heard {{m_run.teacher(), heardBefore(m_run.teacher())},
                                            {m_run.student(), heardBefore(m_run.student())}};
    const QHash<quint32, int> soundBefore = stopped ? m_run.relayed(QStringLiteral("audio")) : QHash<quint32, int>();
    const QRect teacherWindow = m_run.teacher()->windowRect();
    const QRect studentWindow = m_run.student()->windowRect();
    QVERIFY(teacherWindow.isValid() && studentWindow.size() == teacherWindow.size());
    const auto strokeFrom = [&](const QPoint &offset) {
        QList<QPoint> stroke;
        const QPoint from = teacherWindow.center() + offset;
        for (int i = 0; i <= 16; ++i)
            stroke << from + QPoint(i * 20, i * 7);
        return stroke;
    };
    const QList<QPoint> strokeMeanwhile = strokeFrom(QPoint(-160, 80));
    const int shapesBeforeOutage = storedShapes();
    const QImage studentBeforeOutage
        = m_run.student()->screenshot(screenshotPath(QStringLiteral("student"), QStringLiteral("before_outage")));

    const pid_t services = pid_t(m_run.services().processId());
    // Let go on however this row ends: stopped services would hold every
    // later step up.
    const auto goOn = qScopeGuard([stopped, services] {
        if (stopped)
            ::kill(services, SIGCONT);
    });
    QElapsedTimer sinceOutage;
    sinceOutage.start();
    if (stopped) {
        ::kill(services, SIGSTOP);
        // The teacher draws before either client can tell the services are gone.
        QVERIFY(m_run.teacher()->drag(strokeMeanwhile));
        QVERIFY2(m_run.teacher()->logText().count(kLost) == lostBefore.value(m_run.teacher()),
                 "the teacher's class was masked before the stroke was drawn");
    } else {
        QVERIFY(m_run.endServices(SIGTERM));
    }
    qint64 lastMaskedMs = 0;
    for (LessonClient *client : m_run.clients()) {
        QVERIFY2(waitUntil([&] { return client->logText().count(kLost) > lostBefore.value(client); }),
                 qPrintable(client->role() + " never noticed the services went"));
        lastMaskedMs = sinceOutage.elapsed();
        QVERIFY2(waitUntil([&] { return !showsThePage(*client, QStringLiteral("masked")); }),
                 qPrintable(client->role() + " shows the page unmasked with the services gone"));
    }

    QString error;
    if (stopped) {
        watchForBlack(QStringLiteral("masked"), qMax<qint64>(0, kStoppedMs - sinceOutage.elapsed()));
        ::kill(services, SIGCONT);
    } else {
        QVERIFY2(m_run.startServicesAgain(sameAddresses, &error), qPrintable(error));
    }
    QElapsedTimer sinceReturn;
    sinceReturn.start();
    QVERIFY2(waitUntil([&] { return m_run.logCount(kBackInClass) >= backBefore + 2; }),
             "a client did not come back into the class");
    const qint64 signallingBackMs = sinceReturn.elapsed();
    for (LessonClient *client : m_run.clients())
        QVERIFY2(waitUntil([&] { return showsThePage(*client, QStringLiteral("back")); }),
                 qPrintable(client->role() + " still shows the mask"));
    const qint64 unmaskedMs = sinceReturn.elapsed();
    watchForBlack(QStringLiteral("after_return"), kWatchAfterReturnMs);
    QVERIFY2(m_black.width() < kLargeBlack || m_black.height() < kLargeBlack,
             qPrintable(QStringLiteral("a block of %1 x %2 px of the class at (%3, %4) turned pure black: %5")
                            .arg(m_black.width())
                            .arg(m_black.height())
                            .arg(m_black.x())
                            .arg(m_black.y())
                            .arg(m_blackAt)));
    QVERIFY2(waitUntil([&] { return m_run.relaysFrom(uids, QStringLiteral("audio"), soundBefore); }),
             "no sound went both ways after the return");
    for (LessonClient *client : m_run.clients()) {
        QVERIFY2(waitUntil([&] { return heardBefore(client) > heard.value(client); }),
                 qPrintable(client->role() + " heard nothing after the return"));
    }
    const qint64 soundBackMs = sinceReturn.elapsed();

    int inked = 0;
    if (stopped) {
        QVERIFY2(waitUntil([&] { return storedShapes() > shapesBeforeOutage; }),
                 "the services did not keep the stroke drawn while they were stopped");
        QVERIFY2(waitUntil([&] {
                     return studentShows(strokeMeanwhile, studentBeforeOutage, QStringLiteral("stroke_meanwhile"),
                                         &inked);
                 }),
                 qPrintable(QStringLiteral("the student's board shows %1 of the stroke's %2 points drawn while the "
                                           "services were stopped")
                                .arg(inked)
                                .arg(strokeMeanwhile.size())));
    }

    // The teacher draws across the page: the services keep the stroke and
    // the student's board shows it.
    const int shapesBefore = storedShapes();
    const QImage studentBefore
        = m_run.student()->screenshot(screenshotPath(QStringLiteral("student"), "before_stroke"));
    const QList<QPoint> stroke = strokeFrom(QPoint(-160, strokeFromCentreY));
    QVERIFY(m_run.teacher()->drag(stroke));
    QVERIFY2(waitUntil([&] { return storedShapes() > shapesBefore; }), "the services kept no stroke");
    QVERIFY2(
        waitUntil([&] { return studentShows(stroke, studentBefore, QStringLiteral("stroke"), &inked); }),
        qPrintable(
            QStringLiteral("the student's board shows %1 of the stroke's %2 points").arg(inked).arg(stroke.size())));
    const qint64 boardBackMs = sinceReturn.elapsed();
    if (stopped) {
        for (LessonClient *client : m_run.clients()) {
            checkIn(*client);
            if (QTest::currentTestFailed())
                return;
        }
    }
    qInfo("%s: both masked %lld ms after the services went; after their return: class joined in %lld ms, mask gone "
          "in %lld ms, sound both ways in %lld ms, board stroke at the student's in %lld ms; largest block turned "
          "black %d x %d px",
          QTest::currentDataTag(), lastMaskedMs, signallingBackMs, unmaskedMs, soundBackMs, boardBackMs,
          m_black.width(), m_black.height());
}

QTEST_GUILESS_MAIN(TestClassComesBack)
#include "tst_classcomesback.moc"
