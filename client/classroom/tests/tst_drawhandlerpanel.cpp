// The live drawing handler over a real drawing panel: the peer's stroke is
// drawn, erased and brought back; a refused change leaves the panel as it
// was; the student's panel shows a pointer following the teacher's pen.
#include "handlerdrawpanel.h"
#include "recordingtargets.h"
#include "remoteboard.h"
#include "session/sessioninfo.h"
#include "testlog.h"

#include <nyDraw/drawpanel.h>

#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// The stroke's points as fractions of the page.
QList<QPointF> pointsOf(DrawPanel *panel, const QString &shapeId)
{
    // Looks only on page "p1", where these tests draw. A record that is no JSON object gives an
    // empty list.
    const QJsonObject record = QJsonDocument::fromJson(panel->shapeNormalizedDataById(shapeId, "p1")).object();
    QList<QPointF> points;
    // Coordinates are rounded to two decimals, so 0.3001 compares equal to 0.3 and small
    // conversion errors do not fail a test.
    for (const QJsonValue &p : record.value("points").toArray())
        points << QPointF(qRound(p["x"].toDouble() * 100) / 100.0, qRound(p["y"].toDouble() * 100) / 100.0);
    return points;
}

// Every ellipse in the scene counts as a pointer, so this relies on strokes being drawn with other
// items. The colours come as lower-case "#rrggbb".
QStringList pointerColours(DrawPanel *panel)
{
    QStringList colours;
    for (QGraphicsItem *item : panel->scene()->items()) {
        if (auto *marker = dynamic_cast<QGraphicsEllipseItem *>(item))
            colours << marker->brush().color().name();
    }
    return colours;
}

} // namespace

class TestDrawHandlerPanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void strokeIsDrawnErasedAndBroughtBack();
    void refusedChangesLeaveThePanel();
    void pointerFollowsTheTeachersPen_data();
    void pointerFollowsTheTeachersPen();

private:
};

void TestDrawHandlerPanel::initTestCase()
{
    startTestLog();
}

void TestDrawHandlerPanel::strokeIsDrawnErasedAndBroughtBack()
{
    Board board(SessionData::StudentRole);
    AllowAllPeerChanges everything;
    HandlerDrawPanel handler(board.panel, &board.session, &everything);
    // Action 0 starts the stroke, and actions 1 and 2 each add a point, which makes three points
    // in all.
    QVERIFY(handler.handle(0, strokeStart("a1", 0.1, 0.2)));
    QVERIFY(handler.handle(1, strokePoint("a1", 1, 0.3, 0.4)));
    QVERIFY(handler.handle(2, strokePoint("a1", 2, 0.5, 0.6, 3)));
    QCOMPARE(board.panel->getShapeIds(), QStringList {"a1"});
    QCOMPARE(pointsOf(board.panel, "a1"), QList<QPointF>({{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}}));

    // Action 5 erases and action 6 brings back, both naming page and shape. The points are
    // compared again afterwards, since the id alone would not show that the stroke came back
    // whole.
    QVERIFY(handler.handle(5, "t1|p1|a1"));
    QCOMPARE(board.panel->getShapeIds(), QStringList());
    QVERIFY(handler.handle(6, "t1|p1|a1"));
    QCOMPARE(board.panel->getShapeIds(), QStringList {"a1"});
    QCOMPARE(pointsOf(board.panel, "a1"), QList<QPointF>({{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}}));
}

void TestDrawHandlerPanel::refusedChangesLeaveThePanel()
{
    Board board(SessionData::TeacherRole);
    // Two handlers share the panel. This one has no permission object and its changes go through,
    // so it can prepare the stroke that the refusing one then tries to change.
    HandlerDrawPanel allowing(board.panel, &board.session, nullptr);
    QVERIFY(allowing.handle(0, strokeStart("a1", 0.1, 0.2)));
    QVERIFY(allowing.handle(1, strokePoint("a1", 1, 0.3, 0.4)));
    const QByteArray before = board.panel->shapeNormalizedDataById("a1", "p1");

    RefusingPermission refusing;
    HandlerDrawPanel handler(board.panel, &board.session, &refusing);
    QVERIFY(!handler.handle(1, strokePoint("a1", 2, 0.9, 0.9)));
    QVERIFY(!handler.handle(2, strokePoint("a1", 3, 0.9, 0.1, 4)));
    QVERIFY(!handler.handle(5, "s1|p1|a1"));
    QCOMPARE(board.panel->getShapeIds(), QStringList {"a1"});
    QCOMPARE(board.panel->shapeNormalizedDataById("a1", "p1"), before);
    // Each of the three refused actions asked once.
    QCOMPARE(refusing.asked.size(), 3);

    // Bringing back can only be refused once something is erased, so the allowing handler erases
    // the stroke first.
    QVERIFY(allowing.handle(5, "s1|p1|a1"));
    QVERIFY(!handler.handle(6, "s1|p1|a1"));
    QCOMPARE(board.panel->getShapeIds(), QStringList());
}

void TestDrawHandlerPanel::pointerFollowsTheTeachersPen_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QStringList>("pointers");
    QTest::newRow("on the student's panel") << int(SessionData::StudentRole) << QStringList {"#ff892e"};
    QTest::newRow("on the teacher's panel") << int(SessionData::TeacherRole) << QStringList();
}

void TestDrawHandlerPanel::pointerFollowsTheTeachersPen()
{
    QFETCH(int, role);
    QFETCH(QStringList, pointers);
    Board board(role);
    HandlerDrawPanel handler(board.panel, &board.session, nullptr);
    QVERIFY(handler.handle(0, strokeStart("a1", 0.1, 0.2)));
    QVERIFY(handler.handle(1, strokePoint("a1", 1, 0.3, 0.4)));
    // The stroke must arrive in both roles; otherwise an empty pointer list on the teacher's panel
    // would prove nothing.
    QCOMPARE(pointsOf(board.panel, "a1").size(), 2);
    QCOMPARE(pointerColours(board.panel), pointers);
}

// A graphics scene needs a full QApplication, so the guiless main will not do here.
QTEST_MAIN(TestDrawHandlerPanel)
#include "tst_drawhandlerpanel.moc"
