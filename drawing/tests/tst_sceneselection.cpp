/*
 * Plays pointer gestures with the select and erasing tools on a DrawScene and checks what moves,
 * what is erased and what undo puts back. Each test builds its own Board, whose three strokes lie
 * far enough apart for a gesture to reach a chosen few. Board::run() turns a script into scene
 * calls, and a SceneRecorder bound to the scene collects one line per report. Tests compare those
 * lines, in order, with the expected ones, then look at the page's ids, the selection rectangle or
 * the shapes. A permission controller has to be set before the script runs.
 */
#include "drawscene.h"
#include "scenerecorder.h"

#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapeoperatecontroller.h>

#include <QtTest>

namespace {

const QString page1 = QStringLiteral("p1");

// Refuses every move and every erasure of shape "b".
class ProtectB : public ShapeOperateController
{
public:
    bool canOperate(LogicalShape *shape) override { return shape->id() != QLatin1String("b"); }
    bool canDelete(LogicalShape *shape) override { return shape->id() != QLatin1String("b"); }
};

// The table holds these as int, and gestures() turns them back into a controller. With Nothing, no
// controller is set at all.
enum Protection { Nothing, ShapeB, Everything };

// Refuses every erasure.
class KeepAll : public ShapeOperateController
{
public:
    bool canDelete(LogicalShape *) override { return false; }
};

// A page 1000 x 600 with three short horizontal strokes:
// a from (100, 100) to (200, 100), b from (100, 300) to (200, 300), c from (600, 100) to (700, 100).
struct Board
{
    // The order a, b, c is part of the expectations: pageIds() lists ids in page order, so a shape
    // that was erased and put back shows up at the end.
    Board()
    {
        scene.setNormalizeCoordinate(QRectF(0, 0, 1000, 600));
        scene.setPage(page1);
        scene.addShape(makeStroke("a", page1, {{100, 100}, {150, 100}, {200, 100}}), false);
        scene.addShape(makeStroke("b", page1, {{100, 300}, {150, 300}, {200, 300}}), false);
        scene.addShape(makeStroke("c", page1, {{600, 100}, {650, 100}, {700, 100}}), false);
        // Throws away what the set-up recorded, so a test's expected lines begin with its own
        // first action.
        recorder.take();
    }

    // Null once the shape has been erased from the shown page, so a test that erases has to check
    // before it follows the pointer.
    LogicalShape *shape(const QString &id) const { return scene.currentPage()->logicalShapeById(id); }
    // The shown page's ids, a stroke drawn here named "#1", "#2", ... as the recorder names it.
    QString pageIds() const
    {
        QStringList ids = scene.currentPage()->getShapeIds();
        // The list of started strokes outlives take(), so a number stays with its stroke for the
        // whole test. The first one, at index 0, becomes "#1".
        for (int i = 0; i < recorder.started.size(); ++i)
            ids.replaceInStrings(recorder.started.at(i)->id(), QStringLiteral("#%1").arg(i + 1));
        return ids.join(QLatin1Char(' '));
    }

    // Words: "tool:N", "down:x,y", "move:x,y", "up:x,y", "undo", "redo", "clear"; "pen-down:x,y",
    // "pen-move:x,y" and "pen-up:x,y" come from a registered pen device.
    void run(const QString &script)
    {
        // An unknown word records a failure and leaves run() at once, because QFAIL returns from
        // the function it stands in. The calling test still goes on to its own checks.
        for (const QString &word : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // "down:150,100" gives the verb "down" and the arguments "150" and "100". A word
            // without a colon, such as "undo", gives one empty argument, and value() answers an
            // empty string beyond the end, so x and y are then 0.
            const QString verb = word.section(QLatin1Char(':'), 0, 0);
            const QStringList args = word.section(QLatin1Char(':'), 1).split(QLatin1Char(','));
            const float x = args.value(0).toFloat();
            const float y = args.value(1).toFloat();
            // The number is cast straight to DrawingPenStatus, so the scripts depend on the
            // numeric values of that enum.
            if (verb == QLatin1String("tool"))
                scene.setPenStatus(DrawingPenStatus(args.value(0).toInt()));
            else if (verb == QLatin1String("down"))
                scene.pointerDown(PointerSourceMouse, x, y, 1);
            else if (verb == QLatin1String("move"))
                scene.pointerMove(PointerSourceMouse, x, y, 1);
            else if (verb == QLatin1String("up"))
                scene.pointerUp(PointerSourceMouse, x, y, 1);
            else if (verb == QLatin1String("undo"))
                scene.undo();
            else if (verb == QLatin1String("redo"))
                scene.redo();
            else if (verb == QLatin1String("pen-down"))
                scene.pointerDown(PointerSourcePenDevice, x, y, 1);
            else if (verb == QLatin1String("pen-move"))
                scene.pointerMove(PointerSourcePenDevice, x, y, 1);
            else if (verb == QLatin1String("pen-up"))
                scene.pointerUp(PointerSourcePenDevice, x, y, 1);
            else if (verb == QLatin1String("clear"))
                scene.clearShapes();
            else
                QFAIL(qPrintable(QStringLiteral("unknown word ") + word));
        }
    }

    DrawScene scene;
    // Has to stay below scene: members are built in order of declaration, and the recorder takes
    // the scene's address.
    SceneRecorder recorder {&scene};
};

} // namespace

// Qt Test runs the private slots as tests, and gestures_data() fills the table that gestures() is
// run through row by row.
class TestSceneSelection : public QObject
{
    Q_OBJECT
private slots:
    void gestures_data();
    void gestures();
    void handleChangesNothing();
    void toolChangeDropsTheSelector();
    void moveCombinesWithEarlierMoves();
    void revertRestoresOnce();
    void revertAfterPageSwitchFindsNothing();
    void eraseIdsNotOnPageStillReported();
};

void TestSceneSelection::gestures_data()
{
    // Each row must stream its values in the order of these columns and with exactly these types.
    QTest::addColumn<int>("protection");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("pageAfter");

    // Each line reports the step since the previous point, not since the press: 150 to 160 and 160
    // to 170 give 10 twice.
    QTest::newRow("select press on a shape moves it at once")
        << int(Nothing) << "tool:1 down:150,100 move:160,110 move:170,120 up:170,120"
        << QStringList {"moved a by 10,10", "moved a by 10,10", "move-end a"} << "a b c";
    QTest::newRow("rubber band catching nothing goes")
        << int(Nothing) << "tool:1 down:400,400 move:500,500 up:500,500" << QStringList() << "a b c";
    // The band spans x 50 to 250 and y 50 to 350, which takes in a and b but not c at x 600. The
    // second press at (150, 200) touches neither stroke; it counts because it lies inside the
    // selection.
    QTest::newRow("rubber band catches two, a press inside moves both")
        << int(Nothing) << "tool:1 down:50,50 move:250,350 up:250,350 down:150,200 move:160,200 up:160,200"
        << QStringList {"moved a b by 10,0", "move-end a b"} << "a b c";
    // The refused point does not become the new starting point. The next step is measured from the
    // press, 110 - 100 = 10, and not from -500.
    QTest::newRow("a step off the page is refused and not counted")
        << int(Nothing) << "tool:1 down:150,100 move:150,-500 move:150,110 up:150,110"
        << QStringList {"moved a by 0,10", "move-end a"} << "a b c";
    // The history lines give the undo count and then the redo count. One undo brings back both
    // shapes, and they return behind c.
    QTest::newRow("area eraser erases the caught shapes as one step")
        << int(Nothing) << "tool:18 down:50,50 move:250,350 up:250,350 undo"
        << QStringList {"history 1 0", "erased a b", "reverted a b", "history 0 1"} << "c a b";
    QTest::newRow("area eraser press on a shape moves it, the release erases it")
        << int(Nothing) << "tool:18 down:150,100 move:150,150 up:150,150"
        << QStringList {"moved a by 0,50", "history 1 0", "erased a"} << "b c";
    // The path crosses y 100 at x 150 (a), y 300 at x 150 (b) and y 100 at x 650 (c). The two
    // undos restore c first and then b, which leaves the page as "c b".
    QTest::newRow("eraser reaching three shapes makes three steps")
        << int(Nothing) << "tool:17 down:150,50 move:150,150 move:150,350 move:650,350 move:650,50 up:650,50 undo undo"
        << QStringList {"history 1 0", "erased a",   "history 2 0", "erased b",   "history 3 0",
                        "erased c",    "reverted c", "history 2 1", "reverted b", "history 1 2"}
        << "c b";
    // The eraser runs parallel to a, 10 below it, and that is too far to touch it.
    QTest::newRow("eraser passing beside a shape spares it")
        << int(Nothing) << "tool:17 down:150,110 move:190,110 up:190,110" << QStringList() << "a b c";
    // The press is 4 below the stroke and still hits it. Here the erase line comes before the
    // history line, the reverse of the eraser tools.
    QTest::newRow("delete under the pointer")
        << int(Nothing) << "tool:16 down:150,104 up:150,104 undo"
        << QStringList {"erased a", "history 1 0", "reverted a", "history 0 1"} << "b c a";
    QTest::newRow("delete beside every shape")
        << int(Nothing) << "tool:16 down:400,400 up:400,400" << QStringList() << "a b c";
    QTest::newRow("clear and undo") << int(Nothing) << "clear undo"
                                    << QStringList {"history 1 0", "erased a b c", "reverted a b c", "history 0 1"}
                                    << "a b c";

    QTest::newRow("protected: eraser spares it") << int(ShapeB) << "tool:17 down:150,50 move:150,350 up:150,350"
                                                 << QStringList {"history 1 0", "erased a"} << "b c";
    QTest::newRow("protected: area eraser spares it") << int(ShapeB) << "tool:18 down:50,50 move:250,350 up:250,350"
                                                      << QStringList {"history 1 0", "erased a"} << "b c";
    QTest::newRow("protected: delete under the pointer spares it")
        << int(ShapeB) << "tool:16 down:150,300 up:150,300" << QStringList() << "a b c";
    QTest::newRow("protected: clear spares it")
        << int(ShapeB) << "clear" << QStringList {"history 1 0", "erased a c"} << "b";
    // The band covers a and b, but only a is selected, so the later press moves a alone.
    QTest::newRow("protected: rubber band leaves it out")
        << int(ShapeB) << "tool:1 down:50,50 move:250,350 up:250,350 down:150,100 move:160,100 up:160,100"
        << QStringList {"moved a by 10,0", "move-end a"} << "a b c";
    QTest::newRow("protected: a press on it moves nothing")
        << int(ShapeB) << "tool:1 down:150,300 move:160,300 up:160,300" << QStringList() << "a b c";

    // The stroke ends at its last point before the page is cleared; what the
    // pen does after the clear belongs to no stroke.
    const QString penStrokeCleared = "pen-down:300,400 pen-move:350,420 clear pen-move:400,440 pen-up:450,460";
    // Both rows share these lines. The stroke is the first step and the clear the second, which is
    // counted even where no shape may go. The end point is 350,420, the last move before the
    // clear.
    const QStringList penStrokeLines {"history 1 0", "started 512 300,400,1", "moving 350,420,1", "end 350,420,1",
                                      "history 2 0"};
    QTest::newRow("clear during a pen stroke")
        << int(Nothing) << penStrokeCleared << penStrokeLines + QStringList {"erased a b c #1"} << "";
    QTest::newRow("clear during a pen stroke, nothing may go")
        << int(Everything) << penStrokeCleared << penStrokeLines << "a b c #1";
}

void TestSceneSelection::gestures()
{
    QFETCH(int, protection);
    QFETCH(QString, script);
    QFETCH(QStringList, lines);
    QFETCH(QString, pageAfter);

    Board board;
    ProtectB protectB;
    KeepAll keepAll;
    // Set after Board has placed its strokes and before the script starts, so the controller rules
    // over the whole gesture.
    if (protection == ShapeB)
        board.scene.setShapeController(&protectB);
    else if (protection == Everything)
        board.scene.setShapeController(&keepAll);
    board.run(script);

    QCOMPARE(board.recorder.take(), lines);
    QCOMPARE(board.pageIds(), pageAfter);
    // Holds for the cleared pen stroke too: neither the clear nor the late pen-up may leave a
    // pointer active.
    QVERIFY(!board.scene.isPointerActive());
    // A finished move or erase leaves no selection rectangle; a rubber band with a catch keeps it.
    const bool keepsSelector = script.endsWith(QLatin1String("up:250,350")) && !script.contains("tool:18");
    // keepsSelector goes by the literal end of the script, so a new row that leaves a filled band
    // standing at another point needs that condition extended.
    QCOMPARE(board.scene.regionSelector() != nullptr, keepsSelector);
}

void TestSceneSelection::handleChangesNothing()
{
    Board board;
    // The band ends at y 150, so it catches a and stops short of b at y 300.
    board.run("tool:1 down:50,50 move:250,150 up:250,150");
    LogicalShape *selector = board.scene.regionSelector();
    QVERIFY(selector);
    QCOMPARE(board.scene.selectedShapes(), QList<LogicalShape *> {board.shape("a")});
    QCOMPARE(selector->status(), VisualShape::SelectedRegion);

    // Taken from the scene rather than written as numbers, so the press lands on the corner
    // whatever margin the bounds have.
    const QPointF handle = board.scene.selectedBounds().bottomRight();
    board.scene.pointerDown(PointerSourceMouse, float(handle.x()), float(handle.y()), 1);
    QCOMPARE(selector->status(), VisualShape::HandleHeld);
    board.scene.pointerMove(PointerSourceMouse, float(handle.x() + 40), float(handle.y() + 40), 1);
    board.scene.pointerUp(PointerSourceMouse, float(handle.x() + 40), float(handle.y() + 40), 1);

    QCOMPARE(selector->status(), VisualShape::SelectedRegion);
    // Compares pointers: the very same selector must survive the handle gesture, not a new one of
    // equal shape.
    QCOMPARE(board.scene.regionSelector(), selector);
    QVERIFY(board.shape("a")->transform().isIdentity());
    QVERIFY(board.recorder.take().isEmpty());
}

void TestSceneSelection::toolChangeDropsTheSelector()
{
    Board board;
    // There is no "up" in this script, so the tool changes while the band is still being drawn.
    board.run("tool:1 down:50,50 move:250,350");
    QVERIFY(board.scene.regionSelector());
    board.scene.setPenStatus(DrawingPenStatus(ShapeTypeLines));
    QVERIFY(!board.scene.regionSelector());
    // The rest of the gesture finds no selector and does nothing.
    board.run("move:260,360 up:260,360");
    QVERIFY(board.recorder.take().isEmpty());
}

void TestSceneSelection::moveCombinesWithEarlierMoves()
{
    Board board;
    board.run("tool:1 down:150,100 move:170,100 up:170,100");
    // The press at (170, 100) has to hit the stroke where the first move left it, now x 120 to
    // 220. The two moves of (20, 0) and (0, 30) must add up to (20, 30).
    board.run("down:170,100 move:170,130 up:170,130");
    QCOMPARE(board.shape("a")->transform(), QTransform::fromTranslate(20, 30));
    // The moved a reaches only about (220, 130), so the extent still takes its width from c and
    // its height from b.
    QCOMPARE(board.scene.shapesExtent().x(), board.shape("c")->boundingRectTransformed().right());
    QCOMPARE(board.scene.shapesExtent().y(), board.shape("b")->boundingRectTransformed().bottom());
}

void TestSceneSelection::revertRestoresOnce()
{
    Board board;
    board.scene.eraseShapes({"a"}, page1, true);
    QVERIFY(!board.shape("a"));

    // The report repeats the ids as they were passed, "a a", while the page takes the shape back
    // once.
    board.scene.revertShapes({"a", "a"}, page1, true);
    QCOMPARE(board.pageIds(), QStringLiteral("b c a"));
    // Again, and for a shape the page holds anyway: nothing is listed twice.
    board.scene.revertShapes({"a", "b"}, page1, true);
    QCOMPARE(board.pageIds(), QStringLiteral("b c a"));
    QVERIFY(board.shape("a")->isVisible());
    QCOMPARE(board.recorder.take(), QStringList({"erased a", "reverted a a", "reverted a b"}));
}

void TestSceneSelection::revertAfterPageSwitchFindsNothing()
{
    Board board;
    board.scene.eraseShapes({"a"}, page1, true);
    // Leaving the page gives up the shapes erased from it, so coming back does not make a
    // available to revertShapes() again. The call is still reported, and each switch adds one
    // "history 0 0" line.
    board.scene.setPage(QStringLiteral("p2"));
    board.scene.setPage(page1);
    board.scene.revertShapes({"a"}, page1, true);
    QCOMPARE(board.pageIds(), QStringLiteral("b c"));
    QCOMPARE(board.recorder.take(), QStringList({"erased a", "history 0 0", "history 0 0", "reverted a"}));
}

void TestSceneSelection::eraseIdsNotOnPageStillReported()
{
    Board board;
    // The unknown x is reported along with a, in the order given. The last argument decides
    // whether there is a report, so the second call leaves no line.
    board.scene.eraseShapes({"x", "a"}, page1, true);
    board.scene.eraseShapes({"x"}, page1, false);
    QCOMPARE(board.pageIds(), QStringLiteral("b c"));
    QCOMPARE(board.recorder.take(), QStringList({"erased x a"}));
}

// The .moc include below is needed because a class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(TestSceneSelection)
#include "tst_sceneselection.moc"
