/*
 * Tests undo and redo at two levels. The lower level drives an UndoStack directly with steps that
 * write their names into a log, and compares that log with the counts the stack reports through
 * onItemChanged. The upper level feeds word scripts to a DrawScene and compares the text lines a
 * SceneRecorder collects from it. Spies and recorders are attached after the set-up whose signals
 * should not count, so moving one earlier changes the expected lists.
 */
#include "drawscene.h"
#include "scenerecorder.h"
#include "undostack.h"

#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// A step that writes its runs into a shared log; its inverse is marked "~".
class LoggedStep : public StepAction
{
public:
    // The log is borrowed and shared with every inverse made from this step, so it must outlive
    // the stack. The tests declare the log before the stack, which destroys it last.
    LoggedStep(QString name, QStringList *log)
        : m_name(std::move(name))
        , m_log(log)
    { }
    void execute() override { m_log->append(m_name); }
    std::unique_ptr<StepAction> inverse() const override
    {
        // The mark is toggled, not piled up: "a" gives "~a" and "~a" gives "a" again, so a step
        // that goes back and forth several times keeps a predictable name.
        const QString name = m_name.startsWith(QLatin1Char('~')) ? m_name.mid(1) : QLatin1Char('~') + m_name;
        return std::make_unique<LoggedStep>(name, m_log);
    }

private:
    QString m_name;
    QStringList *m_log;
};

// Empties the spy after copying its calls, so a second check on the same spy would see only what
// was emitted since.
QList<QVariantList> take(QSignalSpy &spy)
{
    QList<QVariantList> calls = spy;
    spy.clear();
    return calls;
}

// Runs on across data rows and tests and is never reset, so each stroke starts 100 further right
// than the one before. Expected values must therefore not depend on a stroke's x.
int strokeCount = 0;

// Runs a script of words against the scene: "stroke", "down", "move", "up",
// "undo", "redo", "clear", "switch" (to another page and back).
void run(DrawScene &scene, const QString &script)
{
    for (const QString &word : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("stroke")) {
            const float x = float(100 * ++strokeCount);
            scene.pointerDown(PointerSourceMouse, x, 10, 1);
            scene.pointerMove(PointerSourceMouse, x + 10, 20, 1);
            scene.pointerUp(PointerSourceMouse, x + 20, 30, 1);
        } else if (word == QLatin1String("down")) {
            scene.pointerDown(PointerSourceMouse, 10, 10, 1);
        } else if (word == QLatin1String("move")) {
            scene.pointerMove(PointerSourceMouse, 20, 20, 1);
        } else if (word == QLatin1String("up")) {
            scene.pointerUp(PointerSourceMouse, 30, 30, 1);
        } else if (word == QLatin1String("undo")) {
            scene.undo();
        } else if (word == QLatin1String("redo")) {
            scene.redo();
        } else if (word == QLatin1String("clear")) {
            scene.clearShapes();
        } else if (word == QLatin1String("switch")) {
            // Assumes the scene is on "p1" before the word is run. Each of the two setPage calls
            // reports its own emptied history.
            scene.setPage(QStringLiteral("other"));
            scene.setPage(QStringLiteral("p1"));
        } else {
            // QFAIL leaves only this helper: the remaining words are dropped, and the calling test
            // goes on to its own checks with the failure already recorded.
            QFAIL(qPrintable(QStringLiteral("unknown word ") + word));
        }
    }
}

// The recorded lines without the drawing signals, which other tests check.
QStringList historyLines(const QStringList &lines)
{
    QStringList kept;
    for (const QString &line : lines) {
        // Lines are matched by prefix. "erased" does not begin with "end", so the lines for
        // removed shapes are kept.
        if (!line.startsWith(QLatin1String("started")) && !line.startsWith(QLatin1String("moving"))
            && !line.startsWith(QLatin1String("end")))
            kept << line;
    }
    return kept;
}

} // namespace

class TestSceneUndo : public QObject
{
    Q_OBJECT
private slots:
    void emptyListsDoNothing();
    void stepsAlternateBetweenLists();
    void newStepClearsRedo();
    void clearEmptiesBothAndReports();
    void discardDropsOnlyThatStep();
    void stepPairs();
    void sceneHistory_data();
    void sceneHistory();
    void undoneShapesCanBeDrawnOver();
};

void TestSceneUndo::emptyListsDoNothing()
{
    UndoStack stack;
    QSignalSpy changed(&stack, &UndoStack::onItemChanged);
    stack.undo();
    stack.redo();
    QCOMPARE(changed.count(), 0);
}

void TestSceneUndo::stepsAlternateBetweenLists()
{
    QStringList log;
    UndoStack stack;
    QSignalSpy changed(&stack, &UndoStack::onItemChanged);
    stack.push(std::make_unique<LoggedStep>(QStringLiteral("a"), &log));
    stack.push(std::make_unique<LoggedStep>(QStringLiteral("b"), &log));
    stack.undo();
    stack.undo();
    stack.redo();
    stack.undo();

    // Pushing executes nothing. The two undos run "b" and "a", the redo runs the inverse of "a",
    // and the last undo runs the inverse of that inverse, which is "a" again.
    QCOMPARE(log, QStringList({"b", "a", "~a", "a"}));
    // Each pair is the undo count followed by the redo count, reported once per call: two pushes
    // reach 2 and 0, two undos reach 0 and 2, then redo and undo move one step there and back.
    QCOMPARE(take(changed), QList<QVariantList>({{1, 0}, {2, 0}, {1, 1}, {0, 2}, {1, 1}, {0, 2}}));
}

void TestSceneUndo::newStepClearsRedo()
{
    QStringList log;
    UndoStack stack;
    stack.push(std::make_unique<LoggedStep>(QStringLiteral("a"), &log));
    stack.undo();
    QCOMPARE(stack.redoCount(), 1);
    QSignalSpy changed(&stack, &UndoStack::onItemChanged);

    stack.push(std::make_unique<LoggedStep>(QStringLiteral("b"), &log));
    stack.redo();

    // A push that also empties the redo list sends one report, not two, and the redo that finds
    // nothing sends none.
    QCOMPARE(take(changed), QList<QVariantList>({{1, 0}}));
    QCOMPARE(log, QStringList {"a"});
}

void TestSceneUndo::clearEmptiesBothAndReports()
{
    QStringList log;
    UndoStack stack;
    stack.push(std::make_unique<LoggedStep>(QStringLiteral("a"), &log));
    stack.push(std::make_unique<LoggedStep>(QStringLiteral("b"), &log));
    stack.undo();
    QSignalSpy changed(&stack, &UndoStack::onItemChanged);

    stack.clear();

    QCOMPARE(take(changed), QList<QVariantList>({{0, 0}}));
    stack.undo();
    stack.redo();
    // The single entry comes from the undo before clear(); neither clear() nor the calls after it
    // execute a step.
    QCOMPARE(log, QStringList {"b"});
}

void TestSceneUndo::discardDropsOnlyThatStep()
{
    QStringList log;
    UndoStack stack;
    stack.push(std::make_unique<LoggedStep>(QStringLiteral("a"), &log));
    auto b = std::make_unique<LoggedStep>(QStringLiteral("b"), &log);
    // The address is noted before the move, which leaves b null while the stack owns the step.
    const StepAction *bStep = b.get();
    stack.push(std::move(b));
    QSignalSpy changed(&stack, &UndoStack::onItemChanged);

    stack.discard(bStep);
    stack.discard(bStep); // gone already: nothing
    stack.undo();

    QCOMPARE(log, QStringList {"a"});
    // The first discard reports one step left to undo and nothing to redo, so a discarded step
    // does not become redoable. The repeated discard is silent, and the last pair belongs to the
    // undo.
    QCOMPARE(take(changed), QList<QVariantList>({{1, 0}, {0, 1}}));
}

void TestSceneUndo::stepPairs()
{
    DrawScene scene;
    const QStringList ids {QStringLiteral("x")};
    const QString page = QStringLiteral("p");
    struct Pair
    {
        std::unique_ptr<StepAction> step;
        QString description;
    };
    Pair pairs[] = {
        {std::make_unique<ShapeAddAction>(&scene, page, ids), QStringLiteral("Draw shape")},
        {std::make_unique<ShapeRemoveAction>(&scene, page, ids), QStringLiteral("Remove shape")},
        {std::make_unique<PageClearAction>(&scene, page, ids), QString()},
        {std::make_unique<PageRevertAction>(&scene, page, ids), QString()},
    };
    for (const Pair &pair : pairs) {
        QCOMPARE(pair.step->description(), pair.description);
        const std::unique_ptr<StepAction> inverse = pair.step->inverse();
        const std::unique_ptr<StepAction> back = inverse->inverse();
        // typeid on a dereferenced pointer gives the dynamic type, so this checks that inverting
        // twice returns to the same class, while the next line demands a different class for a
        // single inversion.
        QCOMPARE(typeid(*back), typeid(*pair.step));
        QVERIFY(typeid(*inverse) != typeid(*pair.step));
        auto *sceneStep = dynamic_cast<SceneStepAction *>(inverse.get());
        QCOMPARE(sceneStep->shapeIds(), ids);
        QCOMPARE(sceneStep->pageId(), page);
        QCOMPARE(sceneStep->scene(), &scene);
    }
    // A step without a scene does nothing.
    ShapeRemoveAction(nullptr, page, ids).execute();
}

void TestSceneUndo::sceneHistory_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("undo and redo of a stroke")
        << "stroke undo redo" << QStringList({"history 1 0", "erased #1", "history 0 1", "reverted #1", "history 1 0"});
    // The final redo adds no line, because the second stroke has emptied the redo list.
    QTest::newRow("a new stroke drops what was undone")
        << "stroke undo stroke redo" << QStringList({"history 1 0", "erased #1", "history 0 1", "history 1 0"});
    // The clear itself reports its history entry before the erasure, whereas undo and redo report
    // the shapes first and the counts after them. The order of the expected lines depends on this.
    QTest::newRow("page clear is one step")
        << "stroke stroke clear undo redo"
        << QStringList({"history 1 0", "history 2 0", "history 3 0", "erased #1 #2", "reverted #1 #2", "history 2 1",
                        "erased #1 #2", "history 3 0"});
    QTest::newRow("strokes undo newest first")
        << "stroke stroke undo undo redo"
        << QStringList({"history 1 0", "history 2 0", "erased #2", "history 1 1", "erased #1", "history 0 2",
                        "reverted #1", "history 1 1"});
    // The two "history 0 0" lines come from leaving the page and from returning to it; the undo
    // and redo that follow stay silent.
    QTest::newRow("a page switch forgets both lists")
        << "stroke stroke undo switch undo redo"
        << QStringList({"history 1 0", "history 2 0", "erased #2", "history 1 1", "history 0 0", "history 0 0"});
    // The history entry exists from the pointer press on, so undo can take the shape away before
    // the release. The later move and up add no history line.
    QTest::newRow("undo in the middle of a stroke ends it")
        << "down undo move up" << QStringList({"history 1 0", "erased #1", "history 0 1"});
    QTest::newRow("empty history") << "undo redo" << QStringList();
}

void TestSceneUndo::sceneHistory()
{
    QFETCH(QString, script);
    QFETCH(QStringList, expected);

    DrawScene scene;
    scene.setNormalizeCoordinate(QRectF(0, 0, 1000, 500));
    scene.setPage(QStringLiteral("p1"));
    // Attached after the first setPage, so whatever that call reports is not part of the expected
    // lines.
    SceneRecorder recorder(&scene);

    run(scene, script);

    QCOMPARE(historyLines(recorder.lines), expected);
    // Only the word "move" sends the point 20,20, as strokes move at x = 110 or beyond. The check
    // thus matters for the row that undoes in mid-stroke, where the move must not reach a shape.
    QVERIFY(!recorder.lines.contains(QStringLiteral("moving 20,20,1")));
}

void TestSceneUndo::undoneShapesCanBeDrawnOver()
{
    DrawScene scene;
    scene.setNormalizeCoordinate(QRectF(0, 0, 1000, 500));
    scene.setPage(QStringLiteral("p1"));
    SceneRecorder recorder(&scene);
    run(scene, "stroke stroke undo");

    // The recorder's pointer stays usable because undo hides the shape and takes its id off the
    // page without destroying it. Redo then shows the same object again, at its old place in the
    // id list.
    LogicalShape *undone = recorder.started.at(1);
    QVERIFY(!undone->isVisible());
    QCOMPARE(scene.currentPage()->getShapeIds(), QStringList {recorder.started.at(0)->id()});

    scene.redo();
    QVERIFY(undone->isVisible());
    QCOMPARE(scene.currentPage()->getShapeIds(),
             QStringList({recorder.started.at(0)->id(), recorder.started.at(1)->id()}));
}

QTEST_MAIN(TestSceneUndo)
#include "tst_sceneundo.moc"
