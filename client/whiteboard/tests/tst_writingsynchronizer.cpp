// Live whiteboard exchange between a teacher's and a student's board: strokes
// cross as wire text and arrive as the same shapes, erases are reported in
// batches, the teacher's pointer is thinned, nothing received goes back, and
// a board leaves nothing attached behind.
#include "boardharness.h"
#include "commandsubject.h"
#include "testlog.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalpage.h>
#include <nyDraw/shapetype.h>

#include <QElapsedTimer>
#include <QHoverEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// The second point lies on x = 150, so eraseAt(board, 150) goes straight through the stroke.
const QList<QPointF> kStroke {{100, 100}, {150, 120}, {200, 160}, {260, 200}};

// The records of two panels' shown pages, shape by shape.
QMap<QString, QJsonObject> shapesOf(Board &board)
{
    QMap<QString, QJsonObject> shapes;
    for (const QString &id : board.panel->getShapeIds())
        shapes.insert(id, QJsonDocument::fromJson(board.record(id)).object());
    return shapes;
}

void hoverDirect(Board &board, QPointF at)
{
    // Old and new position are the same; the event goes to the panel itself, not to its viewport.
    QHoverEvent event(QEvent::HoverMove, at, at);
    QCoreApplication::sendEvent(board.panel, &event);
}

// Drags the eraser across the vertical line at x.
void eraseAt(Board &board, qreal x)
{
    // The tool in use is put back afterwards, so a test can go on drawing after an erase.
    const DrawingPenStatus tool = board.panel->penStatus();
    board.panel->setPenStatus(PenStatusEraser);
    // Runs from y = 50 to 350, so it crosses strokes that pass x between those heights.
    board.stroke({{x, 50}, {x, 150}, {x, 250}, {x, 350}});
    board.panel->setPenStatus(tool);
}

// Used as the store's stamp: it is evaluated at the moment of a store call and ends the recorded
// text, which shows how many commands were waiting to be sent just then.
QString pendingStamp(BoardSide &side)
{
    return QStringLiteral(" queued=%1").arg(side.peer.adapter->pendingCount());
}

} // namespace

class TestWritingSynchronizer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void strokesArriveAsTheSameShapes_data();
    void strokesArriveAsTheSameShapes();
    void peersEraseAndRestoreSendNothingBack();
    void pageKey_data();
    void pageKey();
    void strokeIsStoredBeforeItsEndIsSent();
    void erasesInQuickSuccessionAreOneBatch();
    void eraseUndoneAtAnyTimeLeavesStoreAndBoardsAlike_data();
    void eraseUndoneAtAnyTimeLeavesStoreAndBoardsAlike();
    void teachersPointerFollowsEveryThirdHoverMove();
    void pointerIsQuiet_data();
    void pointerIsQuiet();
    void missingShapeIsNotAskedForBeforeAFetch_data();
    void missingShapeIsNotAskedForBeforeAFetch();
    void recordingRoomSendsAndStoresNothing();
    void destroyedBoardLeavesNoObserver_data();
    void destroyedBoardLeavesNoObserver();

private:
    std::unique_ptr<BoardHarness> m_harness;
};

void TestWritingSynchronizer::initTestCase()
{
    startTestLog();
}

void TestWritingSynchronizer::init()
{
    // A new pair of sides for each test. The previous harness is destroyed only after the new one
    // has been built, as the assignment comes last.
    m_harness = std::make_unique<BoardHarness>();
    QVERIFY(m_harness->isJoined());
}

void TestWritingSynchronizer::strokesArriveAsTheSameShapes_data()
{
    QTest::addColumn<bool>("byTeacher");
    QTest::addColumn<int>("tool");
    QTest::addColumn<bool>("pen");
    QTest::newRow("teacher, mouse, lines") << true << int(ShapeTypeLines) << false;
    QTest::newRow("teacher, mouse, rectangle") << true << int(ShapeTypeRectangle) << false;
    QTest::newRow("teacher, pen device") << true << int(ShapeTypeLines) << true;
    QTest::newRow("student, mouse, lines") << false << int(ShapeTypeLines) << false;
}

void TestWritingSynchronizer::strokesArriveAsTheSameShapes()
{
    QFETCH(bool, byTeacher);
    QFETCH(int, tool);
    QFETCH(bool, pen);
    BoardSide &drawer = byTeacher ? m_harness->teacher() : m_harness->student();
    BoardSide &viewer = byTeacher ? m_harness->student() : m_harness->teacher();
    Board &from = drawer.addBoard(WritingSynchronizer::MainPanel);
    // The viewer's board is opened before anything is drawn, so the shape has to arrive by live
    // commands.
    Board &to = viewer.addBoard(WritingSynchronizer::MainPanel);

    from.panel->setPenStatus(DrawingPenStatus(tool));
    if (pen)
        from.penStroke(kStroke);
    else
        from.stroke(kStroke);
    // The drawer's own panel holds the shape at once; only the other side has to be waited for.
    QCOMPARE(from.panel->getShapeIds().size(), 1);
    QTRY_COMPARE(to.panel->getShapeIds(), from.panel->getShapeIds());
    // A stroke travels as several commands, so its id can show up before its last points. Only
    // after settling are the full records comparable.
    QVERIFY(m_harness->settle());
    QCOMPARE(shapesOf(to), shapesOf(from));
    // The stored copy is the drawer's record too.
    QCOMPARE(drawer.store.contents, QByteArrayList {from.record(from.panel->getShapeIds().first())});
    // Storing is left to the side that drew; a viewer that stored as well would record the shape
    // twice.
    QVERIFY(viewer.store.calls.isEmpty());
}

void TestWritingSynchronizer::peersEraseAndRestoreSendNothingBack()
{
    Board &teacherBoard = m_harness->teacher().addBoard(WritingSynchronizer::MainPanel);
    Board &studentBoard = m_harness->student().addBoard(WritingSynchronizer::MainPanel);
    teacherBoard.panel->setPenStatus(DrawingPenStatus(ShapeTypeLines));
    teacherBoard.stroke(kStroke);
    QTRY_COMPARE(studentBoard.panel->getShapeIds().size(), 1);
    // Taken from the student's board and compared with the teacher's store below, which also
    // proves that both sides use one id.
    const QString id = studentBoard.panel->getShapeIds().first();

    eraseAt(teacherBoard, 150);
    QCOMPARE(teacherBoard.panel->getShapeIds(), QStringList());
    // This wait is needed before the undo: an erase undone within its batch is not reported at
    // all, and the records expected below would be missing.
    QTRY_COMPARE(studentBoard.panel->getShapeIds(), QStringList());
    teacherBoard.panel->undo();
    QTRY_COMPARE(studentBoard.panel->getShapeIds(), QStringList {id});

    QVERIFY(m_harness->settle());
    // The student's board applied the stroke, the erase and the restore without sending any of
    // them back.
    QCOMPARE(m_harness->teacher().received(), QStringList());
    QVERIFY(m_harness->student().store.calls.isEmpty());
    QCOMPARE(m_harness->teacher().store.calls,
             QStringList({"add MAINPANEL 0 " + id, "del MAINPANEL 0 " + id, "add MAINPANEL 0 " + id}));
    const QStringList received = m_harness->student().received();
    // Command 5 takes shapes away and command 6 brings them back; the filter leaves out the
    // commands of the stroke itself. The text names the user, the page and the shape.
    QCOMPARE(received.filter(QRegularExpression("^16,[56]:")),
             QStringList({"16,5:t1|MAINPANEL0|" + id, "16,6:t1|MAINPANEL0|" + id}));
}

void TestWritingSynchronizer::pageKey_data()
{
    QTest::addColumn<int>("writingType");
    QTest::addColumn<QString>("pictureId");
    QTest::addColumn<int>("blankBoardPage");
    QTest::addColumn<QString>("fileId");
    QTest::addColumn<QString>("pageNum");
    // A shared picture takes precedence over the blank board's page: the 3 is not used and the
    // page number is 0.
    QTest::newRow("shared picture") << 0 << "P7" << 3 << "PicturePanelP7"
                                    << "0";
    QTest::newRow("blank board, no converted document") << 0 << "" << 3 << "MAINPANEL"
                                                        << "3";
    // The mini board has one page of its own, whatever picture or blank page the main board shows.
    QTest::newRow("mini board") << 1 << "P7" << 3 << "MINIPANEL"
                                << "0";
}

void TestWritingSynchronizer::pageKey()
{
    QFETCH(int, writingType);
    QFETCH(QString, pictureId);
    QFETCH(int, blankBoardPage);
    QFETCH(QString, fileId);
    QFETCH(QString, pageNum);
    BoardSide &teacher = m_harness->teacher();
    // Both are set before the board is added, so it opens on the page they lead to.
    teacher.session.setPictureId(pictureId);
    teacher.documents->setMainPanelPage(blankBoardPage);
    Board &board = teacher.addBoard(writingType);

    // The page id is the two parts joined, for example MAINPANEL and 3 as MAINPANEL3, while the
    // store is given them separately.
    QCOMPARE(board.panel->currentPage()->id(), fileId + pageNum);
    board.panel->setPenStatus(DrawingPenStatus(ShapeTypeLines));
    board.stroke(kStroke);
    const QString id = board.panel->getShapeIds().value(0);
    QCOMPARE(teacher.store.calls, QStringList {QStringLiteral("add %1 %2 %3").arg(fileId, pageNum, id)});
    eraseAt(board, 150);
    // The add is there at once, but the erase reaches the store only when its batch falls due.
    QTRY_COMPARE(teacher.store.calls.size(), 2);
    QCOMPARE(teacher.store.calls.last(), QStringLiteral("del %1 %2 %3").arg(fileId, pageNum, id));
    QVERIFY(m_harness->settle());
    // On the wire the first number is the module, 16 for the main board and 17 for the mini board;
    // the second is the command.
    const int module = writingType == 0 ? 16 : 17;
    // For the mini board this gives 17,5:t1|MINIPANEL0| and the shape's id.
    QCOMPARE(m_harness->student().received().filter(QStringLiteral("%1,5:").arg(module)),
             QStringList {QStringLiteral("%1,5:t1|%2%3|%4").arg(module).arg(fileId, pageNum, id)});
}

void TestWritingSynchronizer::strokeIsStoredBeforeItsEndIsSent()
{
    BoardSide &teacher = m_harness->teacher();
    Board &board = teacher.addBoard(WritingSynchronizer::MainPanel);
    // Empties the queue of what opening the board sent, so that the counts below belong to the
    // stroke alone.
    QVERIFY(m_harness->settle());
    teacher.store.stamp = [&] {
        return pendingStamp(teacher);
    };
    board.panel->setPenStatus(DrawingPenStatus(ShapeTypeLines));
    // No event turns during the stroke, so nothing of it leaves the queue yet.
    board.stroke(kStroke);
    // Read before any event is processed, so it counts every command of the stroke.
    const int queued = teacher.peer.adapter->pendingCount();
    // At least a beginning, one move and an end.
    QVERIFY(queued >= 3);
    QCOMPARE(teacher.store.calls.size(), 1);
    // At the store call all commands but the last were queued: with 5 in the end, the stamp reads
    // queued=4. So the record is stored before others learn that the stroke has ended.
    QVERIFY2(teacher.store.calls.first().endsWith(QStringLiteral(" queued=%1").arg(queued - 1)),
             qPrintable(teacher.store.calls.first()));
    QVERIFY(m_harness->settle());
    const QStringList sent = m_harness->student().received();
    // Command 0 begins a stroke and command 2 ends it.
    QVERIFY(sent.first().startsWith("16,0:"));
    QVERIFY(sent.last().startsWith("16,2:"));
}

void TestWritingSynchronizer::erasesInQuickSuccessionAreOneBatch()
{
    BoardSide &teacher = m_harness->teacher();
    // Long enough that 50 ms gaps stay inside it on a busy machine.
    teacher.eraseBatchMs = 400;
    Board &board = teacher.addBoard(WritingSynchronizer::MainPanel);
    m_harness->student().addBoard(WritingSynchronizer::MainPanel);
    board.panel->setPenStatus(DrawingPenStatus(ShapeTypeLines));
    QStringList ids;
    for (qreal x : {100, 400, 700}) {
        board.stroke({{x, 100}, {x + 20, 200}, {x + 40, 300}});
        // The panel returns all its shapes each time, so earlier ids come again. Removing the
        // repeats keeps the first of each and thus the drawing order, which the joined ids below
        // depend on.
        ids << board.panel->getShapeIds();
        ids.removeDuplicates();
    }
    QCOMPARE(ids.size(), 3);
    QVERIFY(m_harness->settle());
    m_harness->student().clearReceived();
    teacher.store.calls.clear();
    // Set after the strokes, so that only the report of the erases carries a stamp.
    teacher.store.stamp = [&] {
        return pendingStamp(teacher);
    };

    // Each erase runs 20 to the right of a stroke's start, through its middle point: the stroke
    // from x = 100 is hit at (120, 200).
    eraseAt(board, 120);
    QTest::qWait(50);
    eraseAt(board, 420);
    QTest::qWait(50);
    eraseAt(board, 720);
    QCOMPARE(board.panel->getShapeIds(), QStringList());
    // The shapes are gone from the teacher's own board at once, while the store has not been told
    // yet.
    QVERIFY(teacher.store.calls.isEmpty());

    // The store hears first, while the command is not queued yet.
    QTRY_COMPARE(teacher.store.calls, QStringList {"del MAINPANEL 0 " + ids.join(',') + " queued=0"});
    QVERIFY(m_harness->settle());
    // One command carries all three ids, in the order in which they were erased.
    QCOMPARE(m_harness->student().received(), QStringList {"16,5:t1|MAINPANEL0|" + ids.join(',')});
    QCOMPARE(m_harness->student().boards.front().panel->getShapeIds(), QStringList());
    // Further erases start a new batch.
    QTest::qWait(500);
    // The wait was longer than the 400 ms batch, so a second report of the same erases would have
    // come by now.
    QCOMPARE(teacher.store.calls.size(), 1);
}

// When the undo of an erase comes against the erase's batch.
enum UndoTiming {
    UndoneAtOnce,
    UndoneWithinTheBatch,
    UndoneOnceTheBatchWentOut,
};

void TestWritingSynchronizer::eraseUndoneAtAnyTimeLeavesStoreAndBoardsAlike_data()
{
    QTest::addColumn<int>("timing");
    QTest::addColumn<int>("batchMs");
    // What the store hears after the two strokes' adds, the stroke erased being "A".
    QTest::addColumn<QStringList>("storeHears");
    // Erase and undo cancel out inside the batch: the store hears neither a removal nor a new add.
    QTest::newRow("undone at once") << int(UndoneAtOnce) << 100 << QStringList();
    // A batch long enough that a 50 ms wait stays inside it on a busy machine.
    QTest::newRow("undone 50 ms later, within the batch") << int(UndoneWithinTheBatch) << 400 << QStringList();
    // Once the removal has been reported, the undo has to add the shape again.
    QTest::newRow("undone once the batch went out")
        << int(UndoneOnceTheBatchWentOut) << 100 << QStringList {"del MAINPANEL 0 A", "add MAINPANEL 0 A"};
}

// The teacher erases a stroke and undoes the erase: whenever the undo comes,
// the store and both boards hold the stroke, as the teacher's board shows it.
void TestWritingSynchronizer::eraseUndoneAtAnyTimeLeavesStoreAndBoardsAlike()
{
    QFETCH(int, timing);
    QFETCH(int, batchMs);
    QFETCH(QStringList, storeHears);
    BoardSide &teacher = m_harness->teacher();
    teacher.eraseBatchMs = batchMs;
    Board &board = teacher.addBoard(WritingSynchronizer::MainPanel);
    Board &studentBoard = m_harness->student().addBoard(WritingSynchronizer::MainPanel);
    const QStringList ids = board.drawStrokes({100, 400});
    QCOMPARE(ids.size(), 2);
    QVERIFY(m_harness->settle());
    // Sorted, because only the set of shapes matters here, not their order.
    QCOMPARE(sorted(studentBoard.panel->getShapeIds()), sorted(ids));

    QElapsedTimer sinceTheErase;
    // Started before the erase, so the elapsed time covers all that has passed since the batch
    // began.
    sinceTheErase.start();
    eraseAt(board, 120);
    QCOMPARE(board.panel->getShapeIds(), QStringList {ids[1]});
    if (timing == UndoneWithinTheBatch)
        QTest::qWait(50);
    else if (timing == UndoneOnceTheBatchWentOut)
        QTRY_VERIFY(teacher.store.calls.contains("del MAINPANEL 0 " + ids[0]));
    board.panel->undo();
    QCOMPARE(sorted(board.panel->getShapeIds()), sorted(ids));
    // Past the batch's time: a report of it would have gone by now.
    QTest::qWait(int(qMax<qint64>(0, 2 * batchMs - sinceTheErase.elapsed())));
    QVERIFY(m_harness->settle());

    // Skips the adds of the two strokes and puts A for the erased one's id, which differs from run
    // to run.
    QCOMPARE(teacher.store.calls.mid(2).replaceInStrings(ids[0], "A"), storeHears);
    QCOMPARE(heldIds(teacher.store), sorted(ids));
    // Compares whole records, so a restored shape must also have kept its content.
    QCOMPARE(shapesOf(studentBoard), shapesOf(board));
}

void TestWritingSynchronizer::teachersPointerFollowsEveryThirdHoverMove()
{
    BoardSide &teacher = m_harness->teacher();
    Board &main = teacher.addBoard(WritingSynchronizer::MainPanel);
    Board &mini = teacher.addBoard(WritingSynchronizer::MiniPanel);
    // Seven moves in all. The third, on the mini board, and the sixth, on the main board, are
    // sent; the seventh begins the next three.
    main.hover({100, 50});
    main.hover({200, 100});
    mini.hover({250, 125});
    main.hover({300, 150});
    main.hover({400, 200});
    main.hover({333, 100});
    main.hover({500, 250});
    QVERIFY(m_harness->settle());
    // Moves over either board count together.
    QCOMPARE(m_harness->student().received(), QStringList({"17,9:0.25,0.25", "16,9:0.333,0.2"}));
}

void TestWritingSynchronizer::pointerIsQuiet_data()
{
    QTest::addColumn<bool>("teacher");
    QTest::addColumn<int>("tool");
    QTest::addColumn<bool>("duringStroke");
    QTest::newRow("pressure stroke tool") << true << int(ShapeTypePressureLines) << false;
    QTest::newRow("eraser") << true << int(PenStatusEraser) << false;
    QTest::newRow("text tool") << true << int(ShapeTypeText) << false;
    QTest::newRow("during a stroke") << true << int(ShapeTypeLines) << true;
    // The tool here would let a teacher's pointer through, so it is the side that keeps this one
    // quiet.
    QTest::newRow("student's panel") << false << int(PenStatusSelect) << false;
}

void TestWritingSynchronizer::pointerIsQuiet()
{
    QFETCH(bool, teacher);
    QFETCH(int, tool);
    QFETCH(bool, duringStroke);
    BoardSide &side = teacher ? m_harness->teacher() : m_harness->student();
    BoardSide &peer = teacher ? m_harness->student() : m_harness->teacher();
    Board &board = side.addBoard(WritingSynchronizer::MainPanel);
    board.panel->setPenStatus(DrawingPenStatus(tool));
    QWidget *viewport = board.panel->viewport();
    if (duringStroke) {
        // The button stays down until after the hover moves, so they all fall within the stroke.
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(100, 100));
        QMouseEvent move(QEvent::MouseMove, QPointF(150, 150), viewport->mapToGlobal(QPoint(150, 150)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        // The stroke's own move reached the panel as a hover move too.
        m_harness->counters().hoverMoveCount = 0;
    }
    // The third of these would be sent if the tool, the stroke or the side did not forbid it.
    for (int i = 0; i < 5; ++i)
        hoverDirect(board, QPointF(200 + i, 100));
    if (duringStroke)
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(200, 200));
    board.panel->setPenStatus(PenStatusSelect);
    // The quiet moves were counted: the next one is the sixth.
    hoverDirect(board, QPointF(500, 250));
    QVERIFY(m_harness->settle());
    // Half of 1000 and half of 500. The student's sixth move is not sent either.
    const QStringList expected = teacher ? QStringList {"16,9:0.5,0.5"} : QStringList();
    // Pointer messages of both boards only, since the stroke in one of the rows sends commands of
    // its own.
    QCOMPARE(peer.received().filter(QRegularExpression("^1[67],9:")), expected);
}

void TestWritingSynchronizer::missingShapeIsNotAskedForBeforeAFetch_data()
{
    QTest::addColumn<bool>("teacher");
    QTest::newRow("student, board not fetched") << false;
    QTest::newRow("teacher") << true;
}

void TestWritingSynchronizer::missingShapeIsNotAskedForBeforeAFetch()
{
    QFETCH(bool, teacher);
    BoardSide &side = teacher ? m_harness->teacher() : m_harness->student();
    BoardSide &peer = teacher ? m_harness->student() : m_harness->teacher();
    Board &board = side.addBoard(WritingSynchronizer::MainPanel);
    QSignalSpy incomplete(board.panel, &DrawPanel::onLocalShapeIncomplete);
    // A live move for a shape that this board has never been told about, written as if the other
    // side had sent it.
    const QString move = QStringLiteral(R"({"userId":"%1","pageId":"MAINPANEL0","shapeId":"gone","index":1,)"
                                        R"("x":0.5,"y":0.5,"pressure":1})")
                             .arg(peer.data->userId);
    // True means that an observer took the command, so the board did see it.
    QVERIFY(side.subject->dispatch(ModuleDrawPanel, 1, move));
    // The panel reports the shape as incomplete once; the checks below show that no request to the
    // other side follows from it.
    QCOMPARE(incomplete.count(), 1);
    QVERIFY(m_harness->settle());
    QCOMPARE(peer.received(), QStringList());
    QCOMPARE(board.panel->getShapeIds(), QStringList());
}

void TestWritingSynchronizer::recordingRoomSendsAndStoresNothing()
{
    BoardSide &teacher = m_harness->teacher();
    // Set before the board is added, so the board is in a recording room from its first moment.
    teacher.data->mode = RecordingRoom;
    Board &board = teacher.addBoard(WritingSynchronizer::MainPanel);
    // Both ways to ask for the board's content are called directly; at the end the board must
    // still not count as synced.
    board.sync->sync();
    board.sync->reSync();
    board.panel->setPenStatus(DrawingPenStatus(ShapeTypeLines));
    board.stroke(kStroke);
    eraseAt(board, 150);
    board.panel->undo();
    // A move of the stroke with the selection tool.
    QSignalSpy changed(board.panel, &DrawPanel::onLocalShapePropertyChangeEnd);
    board.panel->setPenStatus(PenStatusSelect);
    // Starts at (150, 120), a point of the stroke just restored, so the selection tool takes hold
    // of it.
    board.stroke({{150, 120}, {170, 140}, {190, 160}});
    // Proves that a shape really was moved; otherwise the silence checked below would say nothing
    // about moves.
    QCOMPARE(changed.count(), 1);
    // Three moves, because the third is the one that would be sent in a live room.
    for (int i = 0; i < 3; ++i)
        board.hover({100.0 + i, 100});
    board.sync->sendPointerPosition({10, 10});
    board.sync->removePointer();
    // Gives a report of the erase time to come before its absence is checked.
    QTest::qWait(300);
    QVERIFY(m_harness->settle());
    QCOMPARE(m_harness->student().received(), QStringList());
    QCOMPARE(teacher.store.calls, QStringList());
    QVERIFY(!board.sync->isSynced());
}

void TestWritingSynchronizer::destroyedBoardLeavesNoObserver_data()
{
    QTest::addColumn<int>("writingType");
    QTest::addColumn<uint>("liveModule");
    QTest::addColumn<uint>("historyModule");
    // Each board listens to two modules, one for live commands and one for history, and has to let
    // go of both.
    QTest::newRow("main board") << 0 << uint(ModuleDrawPanel) << uint(ModuleDrawHistory);
    QTest::newRow("mini board") << 1 << uint(ModuleDrawPanelMini) << uint(ModuleDrawHistoryMini);
}

void TestWritingSynchronizer::destroyedBoardLeavesNoObserver()
{
    QFETCH(int, writingType);
    QFETCH(uint, liveModule);
    QFETCH(uint, historyModule);
    BoardSide &student = m_harness->student();
    Board &board = student.addBoard(writingType);
    board.panel->setPenStatus(DrawingPenStatus(ShapeTypeLines));
    // An erase waiting for its batch when the board goes is dropped.
    board.stroke(kStroke);
    eraseAt(board, 150);
    // The board must be attached to both modules first, or the refusals after its end would prove
    // nothing.
    QVERIFY(student.subject->dispatch(liveModule, 10, QString()));
    QVERIFY(student.subject->dispatch(historyModule, 5, QString()));

    // Only the synchroniser goes; the panel stays, so what stops is the synchroniser's own doing.
    board.sync.reset();
    // False means that no observer is left for the module.
    QVERIFY(!student.subject->dispatch(liveModule, 10, QString()));
    QVERIFY(!student.subject->dispatch(historyModule, 5, QString()));
    QTest::qWait(200);
    // The one call is the stroke's add, made before the synchroniser went; the removal was dropped
    // with it.
    QCOMPARE(student.store.calls.size(), 1);
    QVERIFY(m_harness->settle());
    QCOMPARE(m_harness->teacher().received().filter(QStringLiteral("%1,5:").arg(liveModule)), QStringList());
}

QTEST_MAIN(TestWritingSynchronizer)
#include "tst_writingsynchronizer.moc"
