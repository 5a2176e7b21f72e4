// A teacher's and a student's OrbiClient in class. The teacher moves a
// stroke with the board's select tool in one step; the services hand that
// move on to the student and drop the teacher's signalling link before its
// answer leaves, as a link lost at that moment would. The teacher's client
// comes back by itself and sends the move again; a move is a relative step,
// so the student's board must show the stroke moved once, where the
// teacher's shows it, and not shifted a second time.
#include "lessonclient.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

const QString kTeacherAccount = QStringLiteral("teacher01@orbi.example");
const QString kStudentAccount = QStringLiteral("S20001");
// The pen's first colour, as both boards draw the teacher's strokes.
const QColor kInk(80, 163, 249);
constexpr int kInkTolerance = 40;
// The drawing toolbar's panel of tools, at the right of the class window,
// and the teacher's buttons in it from the top, 4 pixels inside its edge,
// as tall as the panel leaves them.
const QColor kToolBarPanel(74, 75, 83);
constexpr int kToolBarMargin = 4;
constexpr int kTeacherButtons = 8;
constexpr int kPenButton = 1;
constexpr int kGrabButton = 7;
// The stroke and the move, from the middle of the window: well inside the
// page, with room for the stroke moved twice.
const QPoint kStrokeFromCentre(-250, -220);
const QPoint kStep(20, 4);
constexpr int kStrokePoints = 13;
const QPoint kMove(200, 150);
// Drawn after the teacher is back: below where the moved stroke can land.
const QPoint kLaterStrokeFromCentre(-250, 195);
// Where the teacher's pointer rests once the stroke is drawn: on the page,
// clear of where the stroke can be. The student's board shows the pointer
// above every shape, and the pen leaves it on the stroke's end.
const QPoint kPointerRestFromCentre(-350, 200);
// How far apart two boards' pictures of one stroke may lie.
constexpr int kSameWithin = 4;
// What a send holds that changes a shape's properties on the main board.
const QByteArray kShapeChange = "16,7|-^-|";

QString describe(const QRect &box)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
}

bool same(const QRect &a, const QRect &b)
{
    return a.isValid() && b.isValid() && qAbs(a.left() - b.left()) <= kSameWithin
        && qAbs(a.top() - b.top()) <= kSameWithin && qAbs(a.right() - b.right()) <= kSameWithin
        && qAbs(a.bottom() - b.bottom()) <= kSameWithin;
}

} // namespace

class TestMoveOnce : public InClassTest
{
    Q_OBJECT
public:
    TestMoveOnce()
        : InClassTest(QStringLiteral("move_once"), LessonRun::WhenShown, {QStringLiteral("--test-controls")})
    { }

private slots:
    void moveWhoseLinkWentIsShownOnce();

private:
    QJsonObject signallingState();
    // Where the client's board shows ink inside the area (both relative to
    // its window); invalid when it shows none there.
    QRect inkIn(LessonClient &client, const QRect &area, const QString &step);
    // Clicks the button of the teacher's drawing toolbar once the bar shows
    // (no mask over it), until the teacher's log says it was taken.
    bool clickToolBarButton(int index, const QString &logged);
};

QJsonObject TestMoveOnce::signallingState()
{
    return m_run.state().value(QStringLiteral("signalling")).toObject();
}

QRect TestMoveOnce::inkIn(LessonClient &client, const QRect &area, const QString &step)
{
    const QRect window = client.windowRect();
    const QImage shot = client.screenshot(screenshotPath(client.role(), step));
    if (!window.isValid() || shot.isNull())
        return QRect();
    return boxOf(shot, area.translated(window.topLeft()), kInk, kInkTolerance).translated(-window.topLeft());
}

bool TestMoveOnce::clickToolBarButton(int index, const QString &logged)
{
    const int before = m_run.teacher()->logText().count(logged);
    return m_run.teacher()->waitWhileLogging([&] {
        const QRect window = m_run.teacher()->windowRect();
        const QImage shot
            = m_run.teacher()->screenshot(screenshotPath(QStringLiteral("teacher"), QStringLiteral("bar")));
        // Below the title bar, whose colours come near the panel's.
        const QRect right(window.right() - 100, window.top() + 40, 100, window.height() - 40);
        const QRect bar = boxOf(shot, right, kToolBarPanel, 3);
        if (bar.width() < 30 || bar.height() < 200)
            return false;
        // The panel of tools ends where its left edge does; the colours' panel follows.
        int bottom = bar.top();
        while (bottom + 1 <= bar.bottom() && near(shot.pixel(bar.left(), bottom + 1), kToolBarPanel, 3))
            ++bottom;
        const double pitch = (bottom - bar.top() + 1 - 2 * kToolBarMargin) / double(kTeacherButtons);
        const QPoint button(bar.center().x(), bar.top() + kToolBarMargin + int((index + 0.5) * pitch));
        return m_run.teacher()->click(button)
            && waitUntil([&] { return m_run.teacher()->logText().count(logged) > before; }, 3000);
    });
}

void TestMoveOnce::moveWhoseLinkWentIsShownOnce()
{
    const QRect window = m_run.teacher()->windowRect();
    QVERIFY(window.isValid() && m_run.student()->windowRect().size() == window.size());
    const QPoint centre = window.center() - window.topLeft();
    QList<QPoint> stroke;
    for (int i = 0; i < kStrokePoints; ++i)
        stroke << centre + kStrokeFromCentre + i * kStep;
    // Where the stroke can be, moved once or twice.
    const QRect drawn = QRect(stroke.first(), stroke.last()).normalized();
    const QRect area = drawn.united(drawn.translated(2 * kMove)).adjusted(-30, -30, 30, 30);
    for (LessonClient *client : m_run.clients())
        QVERIFY2(!inkIn(*client, area, QStringLiteral("before")).isValid(),
                 qPrintable(client->role() + ": the board shows ink before the stroke"));

    QList<QPoint> onScreen;
    for (const QPoint &point : stroke)
        onScreen << point + window.topLeft();
    QVERIFY(m_run.teacher()->drag(onScreen));
    QRect teacherShows;
    QVERIFY2(waitUntil([&] {
                 teacherShows = inkIn(*m_run.teacher(), area, QStringLiteral("stroke"));
                 return teacherShows.adjusted(-kSameWithin, -kSameWithin, kSameWithin, kSameWithin).contains(drawn);
             }),
             qPrintable("the teacher's board shows the stroke at " + describe(teacherShows)));
    // The pen sends no pointer of its own; the select tool does, for one
    // move of the mouse in a few.
    QVERIFY2(clickToolBarButton(kGrabButton, QStringLiteral("Click Grab Button from MainWindow")),
             "the teacher's select tool was not taken");
    for (int step = 0; step < 6; ++step)
        QVERIFY(m_run.teacher()->hover(window.topLeft() + centre + kPointerRestFromCentre + step * QPoint(4, 0)));
    QRect studentShows;
    QVERIFY2(waitUntil([&] {
                 studentShows = inkIn(*m_run.student(), area, QStringLiteral("stroke"));
                 return same(studentShows, teacherShows);
             }),
             qPrintable("the student's board shows the stroke at " + describe(studentShows) + ", the teacher's at "
                        + describe(teacherShows)));

    QString answer;
    QVERIFY2(
        m_run.control("drop-signalling-link-after-sends " + kTeacherAccount.toUtf8() + " 1 " + kShapeChange, &answer),
        qPrintable("the services' test controls answered: " + answer));
    const int backBefore = m_run.teacher()->logText().count(kBackInClass);
    // Pressed on the stroke, moved in one step, released: one property change.
    const QPoint grip = onScreen.at(kStrokePoints / 2);
    QVERIFY(m_run.teacher()->drag({grip, grip + kMove}));
    QElapsedTimer sinceMove;
    sinceMove.start();
    QRect teacherMoved;
    QVERIFY2(waitUntil([&] {
                 teacherMoved = inkIn(*m_run.teacher(), area, QStringLiteral("moved"));
                 return same(teacherMoved, teacherShows.translated(kMove));
             }),
             qPrintable("the teacher's board shows the moved stroke at " + describe(teacherMoved) + ", not at "
                        + describe(teacherShows.translated(kMove))));

    // The services handed the move on to the student before the teacher's link went.
    QJsonObject dropped;
    QVERIFY2(waitUntil([&] {
                 const QJsonArray drops = signallingState().value(QStringLiteral("droppedAfterSends")).toArray();
                 dropped = drops.isEmpty() ? QJsonObject() : drops.last().toObject();
                 return !dropped.isEmpty();
             }),
             "the services never dropped the teacher's link after the move");
    QCOMPARE(dropped.value(QStringLiteral("account")).toString(), kTeacherAccount);
    QCOMPARE(dropped.value(QStringLiteral("handedOnTo")).toArray(), QJsonArray {kStudentAccount});
    QVERIFY2(
        m_run.teacher()->waitWhileLogging([&] { return m_run.teacher()->logText().count(kBackInClass) > backBefore; }),
        "the teacher's client did not come back into the class");
    const qint64 backMs = sinceMove.elapsed();

    // A stroke the teacher draws once back follows the move's resend on its
    // link: once the student's board shows it, a second copy of the move
    // would show too.
    QVERIFY2(clickToolBarButton(kPenButton, QStringLiteral("Click Pen Button from MainWindow")),
             "the teacher's pen was not taken");
    QList<QPoint> later;
    for (int i = 0; i < kStrokePoints; ++i)
        later << window.topLeft() + centre + kLaterStrokeFromCentre + i * kStep;
    QVERIFY(m_run.teacher()->drag(later));
    const QRect laterArea
        = QRect(later.first(), later.last()).normalized().translated(-window.topLeft()).adjusted(-30, -30, 30, 30);
    QVERIFY2(waitUntil([&] { return inkIn(*m_run.student(), laterArea, QStringLiteral("later")).isValid(); }),
             "the student's board never showed the stroke drawn after the teacher came back");

    // Both boards show the stroke in one place, settled.
    QVERIFY2(waitUntil([&] {
                 teacherMoved = inkIn(*m_run.teacher(), area, QStringLiteral("settled"));
                 studentShows = inkIn(*m_run.student(), area, QStringLiteral("settled"));
                 return same(studentShows, teacherMoved);
             }),
             qPrintable("the student's board shows the moved stroke at " + describe(studentShows)
                        + ", the teacher's at " + describe(teacherMoved)));
    QVERIFY2(same(teacherMoved, teacherShows.translated(kMove)),
             qPrintable("the teacher's stroke moved to " + describe(teacherMoved)));

    // The teacher's client sent the move again, and the services answered
    // that repeat without handing it on.
    const QJsonObject repeat {{QStringLiteral("account"), kTeacherAccount},
                              {QStringLiteral("id"), dropped.value(QStringLiteral("id"))}};
    QVERIFY2(waitUntil(
                 [&] { return signallingState().value(QStringLiteral("repeatsAnswered")).toArray().contains(repeat); }),
             "the services never answered a repeat of the move");
    qInfo("the teacher back in class %lld ms after the move", backMs);
}

QTEST_GUILESS_MAIN(TestMoveOnce)
#include "tst_moveonce.moc"
