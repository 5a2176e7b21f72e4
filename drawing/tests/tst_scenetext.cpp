/*
 * Checks the life of a text box in a DrawScene: how a press or drag sizes it, how its font follows
 * the page width, and how input starts and ends. TextBoard prepares a scene under the text tool,
 * and its drag() leaves a new box open in the scene's TextEdit. Tests type with setPlainText() and
 * then end the input by finishEdit(), a loss of focus, a page switch, an erasure or a clear. The
 * result is read from the recorded lines and from the state of the shape and the editor, which
 * take turns being visible.
 */
#include "drawscene.h"
#include "scenerecorder.h"
#include "textedit.h"
#include "undostack.h"

#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapeoperatecontroller.h>

#include <QFocusEvent>
#include <QtTest>

namespace {

const QString page1 = QStringLiteral("p1");

// A scene 1000 wide under the text tool, drawing as user "me".
struct TextBoard
{
    TextBoard()
    {
        scene.setNormalizeCoordinate(QRectF(0, 0, 1000, 600));
        scene.setPage(page1);
        // Set before a box is drawn, because the user who drew a text is the one whose press opens
        // it again.
        scene.setCurrentUserId(QStringLiteral("me"));
        scene.setPenStatus(DrawingPenStatus(ShapeTypeText));
    }

    // A box dragged from `from` to `to`; answers the shape, left open in the editor.
    LogicalShape *drag(QPointF from, QPointF to)
    {
        scene.pointerDown(PointerSourceMouse, float(from.x()), float(from.y()), 1);
        scene.pointerMove(PointerSourceMouse, float(to.x()), float(to.y()), 1);
        scene.pointerUp(PointerSourceMouse, float(to.x()), float(to.y()), 1);
        // Read after the release, when the new box is the current shape. Tests keep this pointer
        // to follow the box through editing and erasing.
        return scene.currentShape();
    }

    // The text and erase lines, without the drawing and history ones.
    QStringList textLines()
    {
        QStringList kept;
        // take() empties the recorder, so a second call answers only what happened since the
        // first, and the lines filtered out here are gone as well.
        for (const QString &line : recorder.take()) {
            // The prefix "text" lets through both "text #1 ..." for a change and "text-end #1 ..."
            // for finished input.
            if (line.startsWith("text") || line.startsWith("erased"))
                kept << line;
        }
        return kept;
    }

    DrawScene scene;
    // Declared after scene, whose address it is built with.
    SceneRecorder recorder {&scene};
};

} // namespace

// A slot ending in _data fills the table for the test of the same name; the other slots run once.
class TestSceneText : public QObject
{
    Q_OBJECT
private slots:
    void boxRule_data();
    void boxRule();
    void fontFollowsPageWidth_data();
    void fontFollowsPageWidth();
    void inputEnds_data();
    void inputEnds();
    void textPressOpensOnlyOwnText();
    void doubleClickOpensSelectedTextOnly();
    void focusLossEndsInput_data();
    void focusLossEndsInput();
    void erasingTheOpenShapeHidesTheEditor();
    void pageSwitchAndClearEndInput();
    void clearPutsBackAProtectedTextBox();
};

void TestSceneText::boxRule_data()
{
    // first and last are the corners the finished box should have, top left and bottom right.
    QTest::addColumn<QPointF>("press");
    QTest::addColumn<QPointF>("release");
    QTest::addColumn<QPointF>("first");
    QTest::addColumn<QPointF>("last");

    // Width 1000: a box narrower than 20 becomes 200 wide, but not past the page's right border.
    // A box lower than a line (of the 16 pixels of a 12-point font, and twice the pen width 2) becomes one line high.
    QTest::newRow("click at 100") << QPointF(100, 50) << QPointF(100, 50) << QPointF(100, 50) << QPointF(300, 70);
    // A width of 200 would reach 1100, so the box is cut at the border, 1000.
    QTest::newRow("click at 900") << QPointF(900, 50) << QPointF(900, 50) << QPointF(900, 50) << QPointF(1000, 70);
    // Only 10 are left up to the border, which is below the least width. The box is expected to be
    // 20 wide, so it ends at 1010, beyond the page.
    QTest::newRow("click at 990") << QPointF(990, 50) << QPointF(990, 50) << QPointF(990, 50) << QPointF(1010, 70);
    // The width of 300 stays; the height of 5 grows to one line, 16 + 2 x 2 = 20, so the box ends
    // at y 70.
    QTest::newRow("flat drag") << QPointF(100, 50) << QPointF(400, 55) << QPointF(100, 50) << QPointF(400, 70);
    // The two rules work separately: the width of 10 becomes 200, while the height of 30 is kept.
    QTest::newRow("narrow drag") << QPointF(100, 50) << QPointF(110, 80) << QPointF(100, 50) << QPointF(300, 80);
    // At 21 the box is just above the limit of 20 and keeps its width.
    QTest::newRow("wide enough drag") << QPointF(100, 50) << QPointF(121, 80) << QPointF(100, 50) << QPointF(121, 80);
    // The corners are put in order, so the first point is the top left one although the drag began
    // at the bottom right.
    QTest::newRow("drag up and left") << QPointF(400, 200) << QPointF(100, 100) << QPointF(100, 100)
                                      << QPointF(400, 200);
}

void TestSceneText::boxRule()
{
    QFETCH(QPointF, press);
    QFETCH(QPointF, release);
    QFETCH(QPointF, first);
    QFETCH(QPointF, last);

    TextBoard board;
    // There is no move between press and release, so the far corner has to come from the release
    // point alone.
    board.scene.pointerDown(PointerSourceMouse, float(press.x()), float(press.y()), 1);
    board.scene.pointerUp(PointerSourceMouse, float(release.x()), float(release.y()), 1);
    LogicalShape *shape = board.scene.currentShape();
    QVERIFY(shape);
    QCOMPARE(shape->pointList().first().pointF(), first);
    QCOMPARE(shape->pointList().last().pointF(), last);
    // The box opens in the editor at once.
    QVERIFY(board.scene.textEdit()->isEditing(shape));
    QVERIFY(board.scene.textEdit()->isVisible());
    // While the editor shows the text, the shape itself is hidden; finishing the input brings it
    // back.
    QVERIFY(!shape->isVisible());
}

void TestSceneText::fontFollowsPageWidth_data()
{
    QTest::addColumn<qreal>("width");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("pixels");

    QTest::newRow("1000 wide at 0.025") << qreal(1000) << 0.025 << 25;
    // 1000 x 0.01129 is 11.29, and the fraction is dropped.
    QTest::newRow("1000 wide, truncated") << qreal(1000) << 0.01129 << 11;
    QTest::newRow("2000 wide") << qreal(2000) << 0.025 << 50;
    // Less than a pixel keeps the size the font had (20, from the set-up).
    QTest::newRow("below one pixel") << qreal(1000) << 0.0005 << 20;
}

void TestSceneText::fontFollowsPageWidth()
{
    QFETCH(qreal, width);
    QFETCH(double, ratio);
    QFETCH(int, pixels);

    TextBoard board;
    // 1000 x 0.02 gives 20 pixels, the size that the row below one pixel falls back on.
    board.scene.setFontPixelRatio(0.02);
    QCOMPARE(board.scene.textFont().pixelSize(), 20);
    // The width comes first because setFontPixelRatio() works out the pixel size from the width
    // the scene has at that moment.
    board.scene.setNormalizeCoordinate(QRectF(0, 0, width, 600));
    board.scene.setFontPixelRatio(ratio);
    QCOMPARE(board.scene.textFont().pixelSize(), pixels);

    // A new box carries the font and the ratio.
    LogicalShape *shape = board.drag({100, 50}, {400, 120});
    QCOMPARE(shape->textFont().pixelSize(), pixels);
    QCOMPARE(shape->fontPixelRatio(), ratio);

    // A wider page sizes the font again on the next reset.
    board.scene.setNormalizeCoordinate(QRectF(0, 0, 4 * width, 600));
    board.scene.resetFont();
    // Guards rows that stay below one pixel even on the wider page. The smallest ratio here
    // passes: 4000 x 0.0005 is 2 pixels.
    if (width * 4 * ratio >= 1)
        QCOMPARE(board.scene.textFont().pixelSize(), int(4 * width * ratio));
}

void TestSceneText::inputEnds_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("kept");

    QTest::newRow("text") << "hi" << QStringList {"text #1 'hi'", "text-end #1 'hi'"} << true;
    QTest::newRow("empty box is erased") << "" << QStringList {"erased #1"} << false;
    // "-" is not typed. It tells inputEnds() to enter "x" and then delete it, which gives two text
    // lines before the erasure.
    QTest::newRow("typed and deleted again") << "-" << QStringList {"text #1 'x'", "text #1 ''", "erased #1"} << false;
}

void TestSceneText::inputEnds()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, lines);
    QFETCH(bool, kept);

    TextBoard board;
    LogicalShape *shape = board.drag({100, 50}, {400, 120});
    TextEdit *editor = board.scene.textEdit();
    if (typed == "-") {
        editor->setPlainText("x");
        editor->setPlainText(QString());
    } else if (!typed.isEmpty()) {
        // For the empty row the editor is left untouched, so no text line is recorded and the
        // erasure is the only one.
        editor->setPlainText(typed);
    }
    // The shape already holds the text before finishEdit(), so each change reaches it while the
    // editor is open.
    QCOMPARE(shape->text(), typed == "-" ? QString() : typed);
    editor->finishEdit();

    QCOMPARE(board.textLines(), lines);
    QVERIFY(!editor->isVisible());
    QVERIFY(!editor->editingShape());
    // Asked with the pointer of a shape that may just have been erased, so an erased shape has to
    // stay alive after it leaves the page.
    QCOMPARE(board.scene.isInItsPage(shape), kept);
    if (kept) {
        QVERIFY(shape->isVisible());
        QCOMPARE(shape->status(), VisualShape::Finished);
        QVERIFY(shape->isChanged());
    }
}

void TestSceneText::textPressOpensOnlyOwnText()
{
    TextBoard board;
    LogicalShape *mine = board.drag({100, 50}, {400, 120});
    board.scene.textEdit()->setPlainText("mine");
    board.scene.textEdit()->finishEdit();
    board.recorder.take();
    // Counted after the first box is finished, so the later checks see only the steps the two
    // presses add.
    const int steps = board.scene.undoStack()->undoCount();

    // A press on one's own text opens it: no new box, no new step. (The box
    // fitted itself to its one line, y 50 to 70.)
    board.scene.pointerDown(PointerSourceMouse, 200, 60, 1);
    board.scene.pointerUp(PointerSourceMouse, 200, 60, 1);
    QVERIFY(board.scene.textEdit()->isEditing(mine));
    QCOMPARE(board.scene.undoStack()->undoCount(), steps);
    // take() also clears the record here, so the count of started boxes at the end covers the
    // other user's press alone.
    QVERIFY(board.recorder.take().filter("started").isEmpty());
    board.scene.textEdit()->finishEdit();

    // Another user's press on it draws a new box instead.
    board.scene.setCurrentUserId(QStringLiteral("other"));
    // The same point as before, so the user id is the only thing that can make the outcome differ.
    board.scene.pointerDown(PointerSourceMouse, 200, 60, 1);
    board.scene.pointerUp(PointerSourceMouse, 200, 60, 1);
    QVERIFY(!board.scene.textEdit()->isEditing(mine));
    QCOMPARE(board.scene.undoStack()->undoCount(), steps + 1);
    QCOMPARE(board.recorder.take().filter("started").size(), 1);
}

void TestSceneText::doubleClickOpensSelectedTextOnly()
{
    TextBoard board;
    LogicalShape *text = board.drag({100, 50}, {400, 120});
    board.scene.textEdit()->setPlainText("t");
    board.scene.textEdit()->finishEdit();
    LogicalShape *far = board.drag({600, 400}, {900, 500});
    board.scene.textEdit()->setPlainText("far");
    board.scene.textEdit()->finishEdit();
    board.scene.addShape(makeStroke("s", page1, {{100, 200}, {300, 200}}), false);

    // A rubber band around the first text and the stroke.
    board.scene.setPenStatus(PenStatusSelect);
    // The band from (50, 20) to (450, 250) holds the first text and the stroke at y 200; the far
    // text starts at x 600 and stays out.
    board.scene.pointerDown(PointerSourceMouse, 50, 20, 1);
    board.scene.pointerMove(PointerSourceMouse, 450, 250, 1);
    board.scene.pointerUp(PointerSourceMouse, 450, 250, 1);
    QCOMPARE(board.scene.selectedShapes().size(), 2);

    QVERIFY(!board.scene.editSelectedTextAt({200, 200})); // the stroke
    QVERIFY(!board.scene.editSelectedTextAt({700, 450})); // text, but not selected
    // The answer tells whether an editor was opened. Of the three points, this is the only one
    // that lies on a text inside the selection.
    QVERIFY(board.scene.editSelectedTextAt({200, 60}));
    QVERIFY(board.scene.textEdit()->isEditing(text));
    QVERIFY(!board.scene.textEdit()->isEditing(far));
    board.scene.textEdit()->finishEdit();

    // The editing permission is asked on this path, and only here.
    struct NoEdit : ShapeOperateController
    {
        bool canEdit(LogicalShape *) override { return false; }
    } noEdit;
    // Repeats the point that opened the text a moment ago, now under a controller that refuses
    // editing.
    board.scene.setShapeController(&noEdit);
    QVERIFY(!board.scene.editSelectedTextAt({200, 60}));
}

void TestSceneText::focusLossEndsInput_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("ends");

    QTest::newRow("press elsewhere") << int(Qt::MouseFocusReason) << true;
    QTest::newRow("tab") << int(Qt::TabFocusReason) << true;
    // Switching windows or opening a context menu takes the focus only for a while, so the input
    // has to stay open and unreported.
    QTest::newRow("window deactivated") << int(Qt::ActiveWindowFocusReason) << false;
    QTest::newRow("context menu") << int(Qt::PopupFocusReason) << false;
}

void TestSceneText::focusLossEndsInput()
{
    QFETCH(int, reason);
    QFETCH(bool, ends);

    TextBoard board;
    board.drag({100, 50}, {400, 120});
    board.scene.textEdit()->setPlainText("x");
    // Drops the "text #1 'x'" line, leaving only what the focus event itself causes.
    board.recorder.take();
    QFocusEvent focusOut(QEvent::FocusOut, Qt::FocusReason(reason));
    // Sent directly to the editor, so the test needs neither a shown window nor a real change of
    // focus.
    board.scene.sendEvent(board.scene.textEdit(), &focusOut);
    QCOMPARE(board.textLines(), ends ? QStringList {"text-end #1 'x'"} : QStringList());
    QCOMPARE(board.scene.textEdit()->isVisible(), !ends);
}

void TestSceneText::erasingTheOpenShapeHidesTheEditor()
{
    TextBoard board;
    LogicalShape *shape = board.drag({100, 50}, {400, 120});
    board.scene.textEdit()->setPlainText("x");
    // With false as the last argument the erasure is not reported, which is why no "erased" line
    // is expected at the end.
    board.scene.eraseShape(shape->id(), page1, false);
    QVERIFY(!board.scene.textEdit()->isVisible());
    QVERIFY(!shape->isVisible());

    // Opening the next box neither shows the erased one again nor reports it.
    LogicalShape *next = board.drag({100, 300}, {400, 380});
    QVERIFY(board.scene.textEdit()->isEditing(next));
    QVERIFY(!shape->isVisible());
    QCOMPARE(board.textLines(), QStringList {"text #1 'x'"});
}

void TestSceneText::pageSwitchAndClearEndInput()
{
    TextBoard board;
    board.drag({100, 50}, {400, 120});
    board.scene.textEdit()->setPlainText("x");
    // A page switch ends the input as finishEdit() does: the text is kept and a text-end line
    // follows.
    board.scene.setPage(QStringLiteral("p2"));
    QCOMPARE(board.textLines(), QStringList({"text #1 'x'", "text-end #1 'x'"}));
    QVERIFY(!board.scene.textEdit()->isVisible());

    // Clearing cancels the input: the box is emptied and erased with the page.
    board.drag({100, 50}, {400, 120});
    board.scene.textEdit()->setPlainText("y");
    board.scene.clearShapes();
    // Cancelled input shows as a change to the empty text and has no text-end line, unlike the
    // page switch above.
    QCOMPARE(board.textLines(), QStringList({"text #2 'y'", "text #2 ''", "erased #2"}));
    QVERIFY(!board.scene.textEdit()->isVisible());
}

void TestSceneText::clearPutsBackAProtectedTextBox()
{
    TextBoard board;
    class : public ShapeOperateController
    {
        bool canDelete(LogicalShape *) override { return false; }
    } keepAll;
    // The controller is in place before the box is drawn, so the clear meets a box it may not
    // delete while that box is still open.
    board.scene.setShapeController(&keepAll);
    LogicalShape *shape = board.drag({100, 50}, {400, 120});
    board.scene.textEdit()->setPlainText("y");
    board.scene.clearShapes();

    // The box the clear may not take keeps what was typed and shows again.
    QCOMPARE(board.textLines(), QStringList({"text #1 'y'"}));
    QVERIFY(!board.scene.textEdit()->isVisible());
    QVERIFY(!board.scene.textEdit()->editingShape());
    QCOMPARE(shape->text(), QStringLiteral("y"));
    QVERIFY(shape->isVisible());
    QCOMPARE(shape->status(), VisualShape::Finished);
    // The box must still be listed, and listed once, after the clear has passed over it.
    QCOMPARE(board.scene.currentPage()->getShapeIds(), QStringList {shape->id()});
}

QTEST_MAIN(TestSceneText)
#include "tst_scenetext.moc"
