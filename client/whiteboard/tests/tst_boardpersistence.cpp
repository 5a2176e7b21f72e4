// A board's stored shapes: fetched once per file and built off the GUI
// thread, fetched again on request or when the peer tells (the file it
// names), retried a few times when the service fails, the peer's live changes
// and the board's own kept over answers that lack them, the teacher's list of
// them asked for while a fetch is laid back, and a fetch still being built
// when the board goes away.
#include "boardharness.h"
#include "loggedlines.h"
#include "testlog.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalpage.h>
#include <nyDraw/shapedataconverter.h>
#include <nyDraw/shapetype.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

const QList<QPointF> kStroke {{100, 100}, {150, 120}, {200, 160}};

// Records of shapes drawn on a board, one per stroke.
QList<QPair<QString, QByteArray>> drawnRecords(Board &board, int count)
{
    QList<qreal> xs;
    for (int i = 0; i < count; ++i)
        xs << 100.0 + 10 * i;
    QList<QPair<QString, QByteArray>> records;
    for (const QString &id : board.drawStrokes(xs))
        records << qMakePair(id, board.record(id));
    return records;
}

void mouse(Board &board, QEvent::Type type, QPointF at)
{
    QWidget *viewport = board.panel->viewport();
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, viewport->mapToGlobal(at.toPoint()), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
}

} // namespace

class TestBoardPersistence : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void fileIsFetchedOnceAndAgainOnRequest();
    void syncDuringAFetchAsksARetryPeriodLater();
    void fetchAnsweredAfterTheBoardTurnedNamesItsOwnFile();
    void fetchReplacesOnlyItsBoardsPages_data();
    void fetchReplacesOnlyItsBoardsPages();
    void failingFetchesAreRetriedFiveTimes();
    void malformedRecordEndsTheFetch();
    void peersChangesOutliveAnOlderAnswer_data();
    void peersChangesOutliveAnOlderAnswer();
    void strokeErasedLiveStaysErasedWhileTheServiceCatchesUp();
    void restoreWithoutRecordStoresNothing();
    void boardFetchedAgainIsLaidInPlace();
    void ownShapeBroughtBackDuringAFetchAgainStays_data();
    void ownShapeBroughtBackDuringAFetchAgainStays();
    void peerToldOfStoredChangesFetchesOnce_data();
    void peerToldOfStoredChangesFetchesOnce();
    void toldFileIsFetchedWhicheverFileTheBoardShows_data();
    void toldFileIsFetchedWhicheverFileTheBoardShows();
    void peerAskingAgainAndAgainIsPaced_data();
    void peerAskingAgainAndAgainIsPaced();
    void whatThePeerDidWhileTheLinkWasDownComesWithTheRestore_data();
    void whatThePeerDidWhileTheLinkWasDownComesWithTheRestore();
    void ownStrokesOutliveTheTeachersListAtARestore_data();
    void ownStrokesOutliveTheTeachersListAtARestore();
    void strokeOfAPeerGoneMidStrokeStaysOnlyIfStored_data();
    void strokeOfAPeerGoneMidStrokeStaysOnlyIfStored();
    void strokeOfAPeerGoneStaysWhileTheStoreRefuses();
    void listAskedWhileAFetchIsLaidBackNamesItsShapes();
    void destroyedWhileBuilding();

private:
    std::unique_ptr<BoardHarness> m_harness;
};

void TestBoardPersistence::initTestCase()
{
    startTestLog();
}

void TestBoardPersistence::init()
{
    m_harness = std::make_unique<BoardHarness>();
    QVERIFY(m_harness->isJoined());
}

void TestBoardPersistence::fileIsFetchedOnceAndAgainOnRequest()
{
    BoardSide &student = m_harness->student();
    Board &board = student.addBoard(WritingSynchronizer::MainPanel);
    QSignalSpy synced(board.sync.get(), &WritingSynchronizer::sigSynced);
    QVERIFY(!board.sync->isSynced());
    board.sync->sync();
    QCOMPARE(student.store.calls, QStringList {"get MAINPANEL"});
    QVERIFY(student.store.answerFetch(true, fetchAnswer({})));
    QCOMPARE(synced.count(), 1);
    QCOMPARE(synced.first().first().toString(), QString("MAINPANEL"));
    QVERIFY(board.sync->isSynced());

    board.sync->sync();
    QCOMPARE(student.store.calls.size(), 1);
    board.sync->reSync();
    QCOMPARE(student.store.calls, QStringList({"get MAINPANEL", "get MAINPANEL"}));
}

void TestBoardPersistence::syncDuringAFetchAsksARetryPeriodLater()
{
    BoardSide &student = m_harness->student();
    student.fetchRetryMs = 200;
    Board &board = student.addBoard(WritingSynchronizer::MainPanel);
    board.sync->sync();
    // The board turns to a shared picture while the fetch runs.
    student.session.setPictureId("P7");
    board.sync->sync();
    QCOMPARE(student.store.calls, QStringList {"get MAINPANEL"});
    QTest::qWait(300);
    // Still running: the retry waits another period.
    QCOMPARE(student.store.calls.size(), 1);
    QVERIFY(student.store.answerFetch(true, fetchAnswer({})));
    QCOMPARE(student.store.calls.size(), 1);
    QTRY_COMPARE(student.store.calls, QStringList({"get MAINPANEL", "get PicturePanelP7"}));
    QTest::qWait(500);
    QCOMPARE(student.store.calls.size(), 2);
}

void TestBoardPersistence::fetchAnsweredAfterTheBoardTurnedNamesItsOwnFile()
{
    BoardSide &student = m_harness->student();
    Board &board = student.addBoard(WritingSynchronizer::MainPanel);
    QSignalSpy synced(board.sync.get(), &WritingSynchronizer::sigSynced);
    board.sync->sync();
    // The board turns to a shared picture while the fetch of the blank board runs.
    student.session.setPictureId("P7");
    board.sync->setPage();
    QVERIFY(student.store.answerFetch(true, fetchAnswer({})));
    QCOMPARE(synced.count(), 1);
    QCOMPARE(synced.first().first().toString(), QString("MAINPANEL"));
    // The picture's own file is still to be fetched.
    QVERIFY(!board.sync->isSynced());
}

void TestBoardPersistence::fetchReplacesOnlyItsBoardsPages_data()
{
    QTest::addColumn<int>("writingType");
    QTest::addColumn<QString>("pictureId");
    QTest::addColumn<bool>("shownCleared");
    QTest::addColumn<QString>("otherPage");
    QTest::addColumn<bool>("otherCleared");
    QTest::newRow("blank main board: its 20 pages") << 0 << "" << true << "MAINPANEL5" << true;
    QTest::newRow("mini board: its one page") << 1 << "" << true << "MINIPANEL1" << false;
    QTest::newRow("picture board: nothing") << 0 << "P7" << false << "MAINPANEL0" << false;
}

void TestBoardPersistence::fetchReplacesOnlyItsBoardsPages()
{
    QFETCH(int, writingType);
    QFETCH(QString, pictureId);
    QFETCH(bool, shownCleared);
    QFETCH(QString, otherPage);
    QFETCH(bool, otherCleared);
    BoardSide &teacher = m_harness->teacher();
    teacher.session.setPictureId(pictureId);
    Board &board = teacher.addBoard(writingType);
    const QList<QPair<QString, QByteArray>> drawn = drawnRecords(board, 1);
    QJsonObject elsewhere = QJsonDocument::fromJson(drawn.first().second).object();
    elsewhere.insert("pageId", otherPage);
    elsewhere.insert("shapeId", "other");
    board.panel->onShapeAdded("t1", ShapeDataConverter::fromJson(QJsonDocument(elsewhere).toJson(), QRectF()), false);
    QVERIFY(!board.panel->shapeNormalizedDataById("other", otherPage).isEmpty());

    board.sync->sync();
    QVERIFY(teacher.store.answerFetch(true, fetchAnswer({})));
    QCOMPARE(board.panel->getShapeIds().isEmpty(), shownCleared);
    QCOMPARE(board.panel->shapeNormalizedDataById("other", otherPage).isEmpty(), otherCleared);
}

void TestBoardPersistence::failingFetchesAreRetriedFiveTimes()
{
    BoardSide &student = m_harness->student();
    Board &main = student.addBoard(WritingSynchronizer::MainPanel);
    Board &mini = student.addBoard(WritingSynchronizer::MiniPanel);
    main.sync->sync();
    int answered = 0;
    while (student.store.answerFetch(false))
        ++answered;
    QCOMPARE(answered, 6);
    QCOMPARE(student.store.calls, QVector<QString>(6, "get MAINPANEL").toList());
    // The count is every board's: the mini board's failure is not repeated.
    mini.sync->sync();
    QVERIFY(student.store.answerFetch(false));
    QCOMPARE(student.store.waitingFetches(), 0);
    // A success starts the count again: the next failure is repeated at once.
    main.sync->reSync();
    QVERIFY(student.store.answerFetch(true, fetchAnswer({})));
    mini.sync->sync();
    QVERIFY(student.store.answerFetch(false));
    QCOMPARE(student.store.calls.mid(8), QStringList({"get MINIPANEL", "get MINIPANEL"}));
    QVERIFY(student.store.answerFetch(true, fetchAnswer({})));
    QVERIFY(mini.sync->isSynced());
}

void TestBoardPersistence::malformedRecordEndsTheFetch()
{
    Board &source = m_harness->teacher().addBoard(WritingSynchronizer::MainPanel);
    QList<QPair<QString, QByteArray>> records = drawnRecords(source, 4);
    records[2].second = "{\"shapeType\": \"not a shape\"}";
    // The live strokes are through before the student's board is there.
    QVERIFY(m_harness->settle());
    BoardSide &student = m_harness->student();
    Board &board = student.addBoard(WritingSynchronizer::MainPanel);
    board.sync->sync();
    QVERIFY(student.store.answerFetch(true, fetchAnswer(records)));
    QTRY_COMPARE(board.panel->getShapeIds().size(), 2);
    QTest::qWait(100);
    QCOMPARE(board.panel->getShapeIds(), QStringList({records[0].first, records[1].first}));
    QCOMPARE(board.shapes(Board::WithoutPointIndexes).value(records[0].first),
             withoutPointIndexes(QJsonDocument::fromJson(records[0].second).object()));
}

enum PeersChange {
    StrokeDrawn,
    ShapeMoved,
    ShapeErased,
    ShapeBroughtBack,
    StrokeStartedBeforeTheFetch,
    StrokeStartedDuringTheFetch,
    ShapeErasedWhileTheAnswerIsLaid,
    ShapeSentWhenAsked,
};

// Who has the student's board fetched again.
enum FetchAskedBy {
    TheBoard, // as on a return
    ThePeersTell, // fetched at once
    ThePeersTellWithinThePace, // owed until the pace allows, the change made meanwhile
};

void TestBoardPersistence::peersChangesOutliveAnOlderAnswer_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("failsFirst");
    QTest::addColumn<bool>("fetchedBefore");
    QTest::addColumn<int>("askedBy");
    QTest::newRow("stroke drawn") << int(StrokeDrawn) << false << false << int(TheBoard);
    QTest::newRow("stroke drawn, the first answer a failure") << int(StrokeDrawn) << true << false << int(TheBoard);
    QTest::newRow("shape moved") << int(ShapeMoved) << false << false << int(TheBoard);
    QTest::newRow("shape erased") << int(ShapeErased) << false << false << int(TheBoard);
    QTest::newRow("shape brought back") << int(ShapeBroughtBack) << false << false << int(TheBoard);
    QTest::newRow("stroke in progress, started before the fetch")
        << int(StrokeStartedBeforeTheFetch) << false << false << int(TheBoard);
    QTest::newRow("stroke in progress, started during the fetch")
        << int(StrokeStartedDuringTheFetch) << false << false << int(TheBoard);
    QTest::newRow("shape erased while the answer is laid")
        << int(ShapeErasedWhileTheAnswerIsLaid) << false << false << int(TheBoard);
    QTest::newRow("shape sent when the student asked for it")
        << int(ShapeSentWhenAsked) << false << false << int(TheBoard);
    // The board shows the file already: the answer is laid in place.
    QTest::newRow("laid in place: stroke drawn") << int(StrokeDrawn) << false << true << int(TheBoard);
    QTest::newRow("laid in place: shape moved") << int(ShapeMoved) << false << true << int(TheBoard);
    QTest::newRow("laid in place: shape erased") << int(ShapeErased) << false << true << int(TheBoard);
    QTest::newRow("laid in place: stroke in progress, started before the fetch")
        << int(StrokeStartedBeforeTheFetch) << false << true << int(TheBoard);
    QTest::newRow("laid in place: shape erased while the answer is laid")
        << int(ShapeErasedWhileTheAnswerIsLaid) << false << true << int(TheBoard);
    // The teacher told the student to fetch again; its changes come after the tell.
    QTest::newRow("told: shape erased while the fetch is asked")
        << int(ShapeErased) << false << true << int(ThePeersTell);
    QTest::newRow("told: shape moved while the fetch is asked")
        << int(ShapeMoved) << false << true << int(ThePeersTell);
    QTest::newRow("told within the pace: shape erased before the fetch is asked")
        << int(ShapeErased) << false << true << int(ThePeersTellWithinThePace);
    QTest::newRow("told within the pace: shape moved before the fetch is asked")
        << int(ShapeMoved) << false << true << int(ThePeersTellWithinThePace);
}

// The student's board is fetched again (as on a return, or told by the
// teacher) while the teacher's changes arrive, and the store answers with
// what it held before them, as it does while the teacher's changes are still
// on their way to it.
void TestBoardPersistence::peersChangesOutliveAnOlderAnswer()
{
    QFETCH(int, change);
    QFETCH(bool, failsFirst);
    QFETCH(bool, fetchedBefore);
    QFETCH(int, askedBy);
    BoardSide &teacher = m_harness->teacher();
    BoardSide &student = m_harness->student();
    // Far longer than the steps between the tell and the fetch take.
    student.fetchAgainPaceMs = 2000;
    Board &teacherBoard = teacher.addBoard(WritingSynchronizer::MainPanel);
    // Drawn before the student's board is there: the answer brings the
    // first, the teacher's answer to an ask the second.
    const QString storedOnly = teacherBoard.drawStrokes({50}).value(0);
    const QString askedFor = change == ShapeSentWhenAsked ? teacherBoard.drawStrokes({120}).value(0) : QString();
    QVERIFY(m_harness->settle());
    Board &studentBoard = student.addBoard(WritingSynchronizer::MainPanel);
    if (fetchedBefore) {
        studentBoard.sync->sync();
        QVERIFY(student.store.answerFetch(true, fetchAnswer({qMakePair(storedOnly, teacherBoard.record(storedOnly))})));
        QTRY_COMPARE(studentBoard.panel->getShapeIds(), QStringList {storedOnly});
    }
    const QStringList ids = teacherBoard.drawStrokes({200, 400, 600});
    QCOMPARE(ids.size(), 3);
    const QString &changed = ids[1];
    // Drawn with the lines tool drawStrokes left on.
    const QPointF inProgress[] = {{700, 100}, {740, 160}, {780, 220}, {820, 280}, {860, 340}};
    if (change == ShapeBroughtBack) {
        teacherBoard.panel->setPenStatus(PenStatusEraser);
        teacherBoard.stroke({{430, 50}, {430, 200}, {430, 350}});
        QTRY_VERIFY(!studentBoard.panel->getShapeIds().contains(changed));
    } else if (change == StrokeStartedBeforeTheFetch) {
        mouse(teacherBoard, QEvent::MouseButtonPress, inProgress[0]);
        mouse(teacherBoard, QEvent::MouseMove, inProgress[1]);
        mouse(teacherBoard, QEvent::MouseMove, inProgress[2]);
    }
    const auto studentsPart = [&] {
        QMap<QString, QJsonObject> shapes = teacherBoard.shapes(Board::WithoutPointIndexes);
        if (!fetchedBefore)
            shapes.remove(storedOnly);
        if (!studentBoard.panel->getShapeIds().contains(askedFor))
            shapes.remove(askedFor);
        return shapes;
    };
    QTRY_COMPARE(studentBoard.shapes(Board::WithoutPointIndexes), studentsPart());
    // What the store holds when it reads the board for the answer: not the
    // stroke in progress, nor the shape it has not taken yet.
    QList<QPair<QString, QByteArray>> stored;
    for (const QString &id : QStringList {storedOnly} + ids) {
        if (teacherBoard.panel->getShapeIds().contains(id))
            stored << qMakePair(id, teacherBoard.record(id));
    }

    const auto tell = [&] {
        QVERIFY(student.subject->dispatch(ModuleDrawHistory, 6, "MAINPANEL"));
    };
    if (askedBy == TheBoard) {
        studentBoard.sync->reSync();
    } else if (askedBy == ThePeersTellWithinThePace) {
        // An earlier tell, answered: the pace runs from its fetch.
        tell();
        QVERIFY(student.store.answerFetch(true, fetchAnswer(stored)));
        QThreadPool::globalInstance()->waitForDone();
    }
    if (askedBy != TheBoard)
        tell();
    QCOMPARE(student.store.waitingFetches(), askedBy == ThePeersTellWithinThePace ? 0 : 1);
    switch (change) {
    case StrokeDrawn:
        teacherBoard.drawStrokes({800});
        break;
    case ShapeMoved:
        teacherBoard.panel->setPenStatus(PenStatusSelect);
        teacherBoard.stroke({{430, 200}, {460, 260}, {490, 320}});
        break;
    case ShapeErased:
        teacherBoard.panel->setPenStatus(PenStatusEraser);
        teacherBoard.stroke({{430, 50}, {430, 200}, {430, 350}});
        break;
    case ShapeBroughtBack:
        teacherBoard.panel->undo();
        break;
    case StrokeStartedDuringTheFetch:
        mouse(teacherBoard, QEvent::MouseButtonPress, inProgress[0]);
        mouse(teacherBoard, QEvent::MouseMove, inProgress[1]);
        mouse(teacherBoard, QEvent::MouseMove, inProgress[2]);
        break;
    case ShapeSentWhenAsked:
        QVERIFY(student.subject->dispatch(ModuleDrawHistory, 3, teacherBoard.record(askedFor)));
        break;
    default:
        break;
    }
    QTRY_COMPARE(studentBoard.shapes(Board::WithoutPointIndexes), studentsPart());
    QVERIFY(m_harness->settle());
    if (askedBy == ThePeersTellWithinThePace) {
        QCOMPARE(student.store.waitingFetches(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(student.store.waitingFetches(), 1, 10000);
    }

    if (failsFirst) {
        // Asked again at once: that answer is no newer than the first ask.
        QVERIFY(student.store.answerFetch(false));
        QCOMPARE(student.store.waitingFetches(), 1);
    }
    QVERIFY(student.store.answerFetch(true, fetchAnswer(stored)));
    QThreadPool::globalInstance()->waitForDone();
    if (change == ShapeErasedWhileTheAnswerIsLaid) {
        // Before the built shapes reach the panel: the erase finds the page reset.
        QVERIFY(student.subject->dispatch(ModuleDrawPanel, 5, "t1|MAINPANEL0|" + changed));
        QStringList gone {changed};
        teacherBoard.panel->onShapeErased("t1", "MAINPANEL0", gone);
    }
    // The answer's shapes are laid in order: its last is laid last.
    QTRY_VERIFY(studentBoard.panel->getShapeIds().contains(ids[2]));
    // Laid in place, the last was there before: whatever is still on its way goes in first.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(studentBoard.shapes(Board::WithoutPointIndexes), teacherBoard.shapes(Board::WithoutPointIndexes));
    if (change == StrokeStartedBeforeTheFetch || change == StrokeStartedDuringTheFetch) {
        // The stroke goes on and ends where the answer found it.
        mouse(teacherBoard, QEvent::MouseMove, inProgress[3]);
        mouse(teacherBoard, QEvent::MouseButtonRelease, inProgress[4]);
        QVERIFY(m_harness->settle());
        QCOMPARE(studentBoard.shapes(Board::WithoutPointIndexes), teacherBoard.shapes(Board::WithoutPointIndexes));
    }
}

// The teacher draws a stroke and erases it while the service is slow to take
// either. The student's board is fetched again before the service takes the
// stroke, and again once it has taken the stroke but not its erase: the
// stroke never comes back.
void TestBoardPersistence::strokeErasedLiveStaysErasedWhileTheServiceCatchesUp()
{
    BoardSide &teacher = m_harness->teacher();
    BoardSide &student = m_harness->student();
    Board &teacherBoard = teacher.addBoard(WritingSynchronizer::MainPanel);
    const QList<QPair<QString, QByteArray>> first = drawnRecords(teacherBoard, 1);
    QVERIFY(m_harness->settle());
    Board &studentBoard = student.addBoard(WritingSynchronizer::MainPanel);
    studentBoard.sync->sync();
    QVERIFY(student.store.answerFetch(true, fetchAnswer(first)));
    QTRY_COMPARE(studentBoard.panel->getShapeIds(), QStringList {first[0].first});
    teacher.store.holdWrites = true;
    const QString erased = teacherBoard.drawStrokes({400}).value(0);
    const QByteArray erasedRecord = teacherBoard.record(erased);
    teacherBoard.panel->setPenStatus(PenStatusEraser);
    teacherBoard.stroke({{430, 50}, {430, 200}, {430, 350}});
    QTRY_COMPARE(student.received().filter(QRegularExpression("^16,5:")).size(), 1);
    QCOMPARE(studentBoard.panel->getShapeIds(), QStringList {first[0].first});

    // Each answer brings a shape of its own, laid last: once it shows, the answer is laid.
    int answers = 0;
    const auto fetchAgain = [&](QList<QPair<QString, QByteArray>> held) {
        QJsonObject last = QJsonDocument::fromJson(first[0].second).object();
        last.insert("shapeId", QStringLiteral("answer%1").arg(++answers));
        held << qMakePair(last.value("shapeId").toString(), QJsonDocument(last).toJson());
        studentBoard.sync->reSync();
        QVERIFY(student.store.answerFetch(true, fetchAnswer(held)));
        QThreadPool::globalInstance()->waitForDone();
        QTRY_VERIFY(studentBoard.panel->getShapeIds().contains(held.last().first));
        QCoreApplication::sendPostedEvents();
    };
    fetchAgain(first);
    QVERIFY(!studentBoard.panel->getShapeIds().contains(erased));
    // The service takes the stroke; its erase, sent only then, waits.
    QCOMPARE(teacher.store.writes.size(), size_t(1));
    QVERIFY(teacher.store.answerWrite(true));
    QTRY_COMPARE(teacher.store.writes.size(), size_t(1));
    fetchAgain(first + QList<QPair<QString, QByteArray>> {{erased, erasedRecord}});
    QVERIFY(!studentBoard.panel->getShapeIds().contains(erased));
}

void TestBoardPersistence::restoreWithoutRecordStoresNothing()
{
    BoardSide &teacher = m_harness->teacher();
    Board &board = teacher.addBoard(WritingSynchronizer::MainPanel);
    QStringList ids {"gone"};
    emit board.panel->onLocalShapeReverted(ids);
    QCOMPARE(teacher.store.calls, QStringList());
    QVERIFY(m_harness->settle());
    QCOMPARE(m_harness->student().received(), QStringList {"16,6:t1|MAINPANEL0|gone"});
}

// A board fetched again keeps showing what it showed while the answer comes
// in; then the shapes the service no longer holds go, the local user's own
// among them, and the local user's stroke in progress goes on.
void TestBoardPersistence::boardFetchedAgainIsLaidInPlace()
{
    BoardSide &student = m_harness->student();
    Board &teacherBoard = m_harness->teacher().addBoard(WritingSynchronizer::MainPanel);
    const QList<QPair<QString, QByteArray>> drawn = drawnRecords(teacherBoard, 3);
    QVERIFY(m_harness->settle());
    Board &board = student.addBoard(WritingSynchronizer::MainPanel);
    const QString ownStored = board.drawStrokes({400}).value(0);
    QTRY_VERIFY(student.store.calls.contains("add MAINPANEL 0 " + ownStored));
    board.sync->sync();
    QVERIFY(student.store.answerFetch(
        true, fetchAnswer(drawn.mid(0, 2) + QList<QPair<QString, QByteArray>> {{ownStored, board.record(ownStored)}})));
    QTRY_COMPARE(sorted(board.panel->getShapeIds()), sorted({drawn[0].first, drawn[1].first, ownStored}));
    board.panel->setPenStatus(DrawingPenStatus(ShapeTypeLines));
    mouse(board, QEvent::MouseButtonPress, {700, 100});
    mouse(board, QEvent::MouseMove, {720, 150});
    const QStringList shown = board.panel->getShapeIds();
    QCOMPARE(shown.size(), 4);
    const QString ownStroke = shown.last();

    // The service has lost the first shape and the student's meanwhile (the
    // teacher erased them while its live commands could not come) and gained
    // the third.
    board.sync->reSync();
    QVERIFY(student.store.answerFetch(true, fetchAnswer(drawn.mid(1))));
    QCOMPARE(board.panel->getShapeIds(), shown);
    QTRY_COMPARE(sorted(board.panel->getShapeIds()), sorted({drawn[1].first, ownStroke, drawn[2].first}));
    mouse(board, QEvent::MouseMove, {740, 200});
    mouse(board, QEvent::MouseButtonRelease, {760, 250});
    QTRY_VERIFY(student.store.calls.contains("add MAINPANEL 0 " + ownStroke));
    QCOMPARE(QJsonDocument::fromJson(board.record(ownStroke)).object().value("points").toArray().size(), 4);
}

void TestBoardPersistence::ownShapeBroughtBackDuringAFetchAgainStays_data()
{
    QTest::addColumn<bool>("takenBeforeTheAnswer");
    QTest::newRow("taken again before the answer comes") << true;
    QTest::newRow("taken again while the answer is laid") << false;
}

// The student erases its own stored stroke and brings it back while its
// board is fetched again; the service reads the board while the stroke is
// erased, and takes it again before that answer is laid whole: the stroke
// stays on both boards.
void TestBoardPersistence::ownShapeBroughtBackDuringAFetchAgainStays()
{
    QFETCH(bool, takenBeforeTheAnswer);
    BoardSide &student = m_harness->student();
    Board &teacherBoard = m_harness->teacher().addBoard(WritingSynchronizer::MainPanel);
    const QList<QPair<QString, QByteArray>> drawn = drawnRecords(teacherBoard, 2);
    QVERIFY(m_harness->settle());
    Board &board = student.addBoard(WritingSynchronizer::MainPanel);
    const QString own = board.drawStrokes({400}).value(0);
    QTRY_VERIFY(student.store.calls.contains("add MAINPANEL 0 " + own));
    board.sync->sync();
    QVERIFY(student.store.answerFetch(
        true, fetchAnswer(drawn.mid(0, 1) + QList<QPair<QString, QByteArray>> {{own, board.record(own)}})));
    QTRY_COMPARE(sorted(board.panel->getShapeIds()), sorted({drawn[0].first, own}));
    board.panel->setPenStatus(PenStatusEraser);
    board.stroke({{430, 50}, {430, 200}, {430, 350}});
    QTRY_VERIFY(student.store.calls.contains("del MAINPANEL 0 " + own));

    board.sync->reSync();
    student.store.holdWrites = true;
    board.panel->undo();
    QTRY_COMPARE(student.store.writes.size(), size_t(1));
    // Read while the stroke was erased, with the teacher's second stroke.
    const QJsonDocument answer = fetchAnswer(drawn);
    if (takenBeforeTheAnswer) {
        QVERIFY(student.store.answerWrite(true));
        QTRY_COMPARE(student.changeQueues->waitingCount(), 0);
        QVERIFY(student.store.answerFetch(true, answer));
    } else {
        QObject probe;
        BoardChangeQueue *queue = student.changeQueues->use("s1", "room42", WritingSynchronizer::MainPanel, &probe);
        QVERIFY(student.store.answerFetch(true, answer));
        QVERIFY(student.store.answerWrite(true));
        // Before the parse job's end reaches the board.
        QCoreApplication::sendPostedEvents(queue, QEvent::MetaCall);
        QCOMPARE(queue->waitingCount(), 0);
        student.changeQueues->letGo(queue, &probe);
    }
    QThreadPool::globalInstance()->waitForDone();
    QTRY_VERIFY(board.panel->getShapeIds().contains(drawn[1].first));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(sorted(board.panel->getShapeIds()), sorted({drawn[0].first, drawn[1].first, own}));
    QVERIFY(m_harness->settle());
    QCOMPARE(board.shapes(Board::WithoutPointIndexes), teacherBoard.shapes(Board::WithoutPointIndexes));
}

void TestBoardPersistence::peerToldOfStoredChangesFetchesOnce_data()
{
    QTest::addColumn<QString>("told");
    QTest::addColumn<int>("fetchesAfter");
    QTest::addColumn<bool>("pictureFetchedAgain");
    QTest::newRow("the file shown") << "MAINPANEL" << 1 << false;
    QTest::newRow("a file not shown") << "PicturePanelP7" << 0 << true;
    QTest::newRow("both") << "PicturePanelP7,MAINPANEL" << 1 << true;
    QTest::newRow("a file never fetched") << "D9" << 0 << false;
}

// The peer tells that the service took changes of its board it may never
// have sent live: the file the board shows is fetched again (unless it has
// not been fetched yet), once after the fetch under way however often it is
// told, and a file fetched before that the board does not show is fetched
// again when it shows it.
void TestBoardPersistence::peerToldOfStoredChangesFetchesOnce()
{
    QFETCH(QString, told);
    QFETCH(int, fetchesAfter);
    QFETCH(bool, pictureFetchedAgain);
    BoardSide &student = m_harness->student();
    student.fetchRetryMs = 100;
    Board &board = student.addBoard(WritingSynchronizer::MainPanel);
    const auto show = [&](const QString &pictureId) {
        student.session.setPictureId(pictureId);
        board.sync->setPage();
        board.sync->sync();
        student.store.answerFetch(true, fetchAnswer({}));
    };
    // Told before its first fetch: that fetch brings all there is.
    QVERIFY(student.subject->dispatch(ModuleDrawHistory, 6, told));
    QCOMPARE(student.store.calls, QStringList());
    show(QString());
    show("P7");
    show(QString());
    QCOMPARE(student.store.calls, QStringList({"get MAINPANEL", "get PicturePanelP7"}));
    student.store.calls.clear();

    board.sync->reSync();
    for (int i = 0; i < 3; ++i)
        QVERIFY(student.subject->dispatch(ModuleDrawHistory, 6, told));
    QVERIFY(student.store.answerFetch(true, fetchAnswer({})));
    const QStringList fetches = QVector<QString>(1 + fetchesAfter, "get MAINPANEL").toList();
    QTRY_COMPARE(student.store.calls, fetches);
    while (student.store.answerFetch(true, fetchAnswer({}))) { }
    QTest::qWait(2 * student.fetchRetryMs);
    QCOMPARE(student.store.calls, fetches);

    show("P7");
    QCOMPARE(student.store.calls, pictureFetchedAgain ? fetches + QStringList {"get PicturePanelP7"} : fetches);
}

void TestBoardPersistence::toldFileIsFetchedWhicheverFileTheBoardShows_data()
{
    QTest::addColumn<bool>("backWithinThePace");
    QTest::newRow("shown again before the pace ends") << true;
    QTest::newRow("shown again after the pace ended") << false;
}

// The service takes the teacher's strokes after the student's board fetched
// the blank board, and the teacher's board tells; the student's fetch waits
// for the pace, and its board turns to a shared picture meanwhile, and back:
// the picture is not fetched again, the blank board is, with the strokes.
void TestBoardPersistence::toldFileIsFetchedWhicheverFileTheBoardShows()
{
    QFETCH(bool, backWithinThePace);
    BoardSide &teacher = m_harness->teacher();
    BoardSide &student = m_harness->student();
    // Far longer than the steps from the tell to the turn take.
    student.fetchAgainPaceMs = 2000;
    teacher.store.holdWrites = true;
    // Drawn before the student's board is there.
    const QList<QPair<QString, QByteArray>> drawn = drawnRecords(teacher.addBoard(WritingSynchronizer::MainPanel), 2);
    QVERIFY(m_harness->settle());
    Board &board = student.addBoard(WritingSynchronizer::MainPanel);
    const auto show = [&](const QString &pictureId) {
        student.session.setPictureId(pictureId);
        board.sync->setPage();
        board.sync->sync();
    };
    show(QString());
    QVERIFY(student.store.answerFetch(true, fetchAnswer({})));
    show("P7");
    QVERIFY(student.store.answerFetch(true, fetchAnswer({})));
    show(QString());
    // An earlier tell, answered: the pace runs from its fetch.
    QVERIFY(student.subject->dispatch(ModuleDrawHistory, 6, "MAINPANEL"));
    QTRY_COMPARE(student.store.waitingFetches(), 1);
    QVERIFY(student.store.answerFetch(true, fetchAnswer({})));
    student.store.calls.clear();

    // The teacher's board closes with its strokes waiting; the service takes
    // them, and the teacher's board opened again tells.
    teacher.boards.clear();
    while (teacher.store.answerWrite(true)) { }
    QTRY_COMPARE(teacher.changeQueues->waitingCount(), 0);
    teacher.addBoard(WritingSynchronizer::MainPanel);
    QVERIFY(m_harness->settle());
    QCOMPARE(student.received().filter("64,6:"), QStringList {"64,6:MAINPANEL"});
    QCOMPARE(student.store.waitingFetches(), 0);
    show("P7");
    // No event tells that the pace is over: past this the fetch was due.
    if (!backWithinThePace)
        QTest::qWait(student.fetchAgainPaceMs + 1000);
    show(QString());
    QTRY_COMPARE_WITH_TIMEOUT(student.store.calls, QStringList {"get MAINPANEL"}, 10000);
    QVERIFY(student.store.answerFetch(true, fetchAnswer(drawn)));
    QTRY_COMPARE(sorted(board.panel->getShapeIds()), sorted({drawn[0].first, drawn[1].first}));
    QCOMPARE(board.shapes(Board::WithoutPointIndexes).value(drawn[0].first),
             withoutPointIndexes(QJsonDocument::fromJson(drawn[0].second).object()));
    QVERIFY(m_harness->settle());
    QCOMPARE(student.store.calls, QStringList {"get MAINPANEL"});
}

// How the service meets the fetches the peer's tells make.
enum FetchAnswer {
    AnswersAtOnce,
    RefusesEveryTime,
    NeverAnswers,
};

void TestBoardPersistence::peerAskingAgainAndAgainIsPaced_data()
{
    QTest::addColumn<int>("paceMs");
    QTest::addColumn<int>("service");
    QTest::newRow("paced") << 300 << int(AnswersAtOnce);
    // Only the answers' laying holds the fetches back.
    QTest::newRow("no pace") << 0 << int(AnswersAtOnce);
    QTest::newRow("paced, every fetch refused") << 300 << int(RefusesEveryTime);
    QTest::newRow("paced, no fetch answered") << 300 << int(NeverAnswers);
}

// The peer tells about a thousand times a second that the service took
// changes: the board fetches no more often than its pace, each fetch once
// the one before it is answered and its answer laid whole (so that no more
// than one answer waits to be laid), whatever the service does, the log
// tells of each fetch rather than of each tell, and the last ask is honoured.
void TestBoardPersistence::peerAskingAgainAndAgainIsPaced()
{
    QFETCH(int, paceMs);
    QFETCH(int, service);
    constexpr int kTellingMs = 1500;
    constexpr int kTellsPerTurn = 10;
    constexpr int kShapes = 500;
    // Those of a first refusal, which every board's count allows at once.
    constexpr int kImmediateRetries = 5;
    BoardSide &student = m_harness->student();
    student.fetchAgainPaceMs = paceMs;
    const QJsonObject record
        = QJsonDocument::fromJson(
              drawnRecords(m_harness->teacher().addBoard(WritingSynchronizer::MainPanel), 1)[0].second)
              .object();
    QVERIFY(m_harness->settle());
    Board &board = student.addBoard(WritingSynchronizer::MainPanel);
    // Each answer names its shapes anew ("a<answer>-<shape>"): a board that
    // has laid an answer whole shows its shapes and no other.
    int answers = 0;
    const auto answer = [&] {
        QList<QPair<QString, QByteArray>> records;
        for (int i = 0; i < kShapes; ++i) {
            QJsonObject named = record;
            named.insert("shapeId", QStringLiteral("a%1-%2").arg(answers).arg(i));
            records << qMakePair(named.value("shapeId").toString(), QJsonDocument(named).toJson());
        }
        ++answers;
        return student.store.answerFetch(true, fetchAnswer(records));
    };
    int tells = 0;
    // What the board shows when a fetch is asked, and how many tells came before it.
    student.store.stamp = [&] {
        QSet<QString> shownAnswers;
        for (const QString &id : board.panel->getShapeIds())
            shownAnswers.insert(id.section('-', 0, 0));
        return QStringLiteral(" told=%1 shows=%2 of %3")
            .arg(tells)
            .arg(QStringList(shownAnswers.begin(), shownAnswers.end()).join('+'))
            .arg(board.panel->getShapeIds().size());
    };
    board.sync->sync();
    QVERIFY(answer());
    QTRY_COMPARE(board.panel->getShapeIds().size(), kShapes);

    QElapsedTimer telling;
    const QStringList logged = loggedLines([&] {
        telling.start();
        while (telling.elapsed() < kTellingMs) {
            for (int i = 0; i < kTellsPerTurn; ++i, ++tells)
                QVERIFY(student.subject->dispatch(ModuleDrawHistory, 6, "MAINPANEL"));
            while (service != NeverAnswers && student.store.waitingFetches() > 0)
                QVERIFY(service == AnswersAtOnce ? answer() : student.store.answerFetch(false));
            QTest::qWait(10);
        }
    });
    const qint64 toldForMs = telling.elapsed();
    const QStringList during = student.store.calls.mid(1);
    QVERIFY2(logged.filter("fileIds=").size() <= during.size() + 1, qPrintable(QString::number(tells)));
    if (service == NeverAnswers) {
        // The one fetch under way holds the rest back, and the last ask comes once it is answered.
        QCOMPARE(during.size(), 1);
        QVERIFY(answer());
    } else if (paceMs > 0) {
        const int retries = service == RefusesEveryTime ? kImmediateRetries : 0;
        QVERIFY2(during.size() <= 2 + retries + toldForMs / paceMs, qPrintable(during.join('\n')));
    }
    QTRY_VERIFY_WITH_TIMEOUT(student.store.calls.last().startsWith(QStringLiteral("get MAINPANEL told=%1 ").arg(tells)),
                             10000);
    const QStringList again = student.store.calls.mid(1);
    if (service == AnswersAtOnce) {
        for (int i = 0; i < again.size(); ++i)
            QCOMPARE(again[i].section(' ', 3, -1), QStringLiteral("shows=a%1 of %2").arg(i).arg(kShapes));
    }
    QVERIFY(answer());
    QTRY_COMPARE(board.panel->getShapeIds().size(), kShapes);
}

// What the teacher does while the student's link is down.
enum WhileTheLinkIsDown {
    EraseUndone, // the stroke erased live before the loss comes back
    DrawnLiveThenMoved,
    DrawnLiveThenErased,
    StrokeCutByTheLoss, // started before the loss, ended while it lasts
    NothingTheStoreRefusesTheLiveStroke, // the student misses nothing
};

enum TeachersList {
    ListBeforeTheAnswer,
    ListAfterTheAnswer,
    NoList,
};

void TestBoardPersistence::whatThePeerDidWhileTheLinkWasDownComesWithTheRestore_data()
{
    QTest::addColumn<int>("change");
    // The teacher's list of the page, asked at the restore, may come before
    // or after the fetch's answer, or not at all (the teacher was away).
    QTest::addColumn<int>("list");
    QTest::newRow("an erase undone") << int(EraseUndone) << int(ListBeforeTheAnswer);
    QTest::newRow("a stroke drawn live, then moved") << int(DrawnLiveThenMoved) << int(ListBeforeTheAnswer);
    QTest::newRow("a stroke drawn live, then erased") << int(DrawnLiveThenErased) << int(ListBeforeTheAnswer);
    QTest::newRow("a stroke drawn live, then erased; the list after the answer")
        << int(DrawnLiveThenErased) << int(ListAfterTheAnswer);
    QTest::newRow("a stroke cut by the loss, then ended") << int(StrokeCutByTheLoss) << int(ListBeforeTheAnswer);
    QTest::newRow("nothing; a stroke drawn live the store refuses")
        << int(NothingTheStoreRefusesTheLiveStroke) << int(ListBeforeTheAnswer);
    QTest::newRow("nothing; a stroke drawn live the store refuses; the list after the answer")
        << int(NothingTheStoreRefusesTheLiveStroke) << int(ListAfterTheAnswer);
    QTest::newRow("nothing; a stroke drawn live the store refuses; no list")
        << int(NothingTheStoreRefusesTheLiveStroke) << int(NoList);
}

// The student follows the teacher live; then the student's link is lost
// (the lesson says so to its boards) and what the teacher does meanwhile
// never reaches it. When the link is back the board is fetched again, as a
// restore does, the teacher's list of the page is asked, and the teacher is
// back in the channel: the student's board equals the teacher's once that
// first answer and the list are in, and no other fetch is asked. A live
// stroke the store has not taken stays, list or none; one the teacher
// erased meanwhile goes with the list.
void TestBoardPersistence::whatThePeerDidWhileTheLinkWasDownComesWithTheRestore()
{
    QFETCH(int, change);
    QFETCH(int, list);
    BoardSide &teacher = m_harness->teacher();
    BoardSide &student = m_harness->student();
    student.fetchAgainPaceMs = 100;
    Board &teacherBoard = teacher.addBoard(WritingSynchronizer::MainPanel);
    teacherBoard.sync->sync();
    QVERIFY(teacher.store.answerFetch(true, fetchAnswer({})));
    const QStringList kept = teacherBoard.drawStrokes({100, 250});
    QVERIFY(m_harness->settle());
    Board &board = student.addBoard(WritingSynchronizer::MainPanel);
    board.sync->sync();
    QVERIFY(student.store.answerFetch(true, fetchAnswer(heldBy(teacher.store))));
    QTRY_COMPARE(sorted(board.panel->getShapeIds()), sorted(kept));
    const QPointF cut[] = {{700, 100}, {740, 160}, {780, 220}, {820, 280}};
    switch (change) {
    case EraseUndone:
        teacherBoard.panel->setPenStatus(PenStatusEraser);
        teacherBoard.stroke({{130, 50}, {130, 200}, {130, 350}});
        break;
    case DrawnLiveThenMoved:
    case DrawnLiveThenErased:
        teacherBoard.drawStrokes({400});
        break;
    case StrokeCutByTheLoss:
        mouse(teacherBoard, QEvent::MouseButtonPress, cut[0]);
        mouse(teacherBoard, QEvent::MouseMove, cut[1]);
        break;
    case NothingTheStoreRefusesTheLiveStroke:
        teacher.store.refuses = [kept](const QString &ids) {
            return !kept.contains(ids);
        };
        teacherBoard.drawStrokes({400});
        break;
    }
    QVERIFY(m_harness->settle());
    QTRY_COMPARE(board.shapes(Board::WithoutPointIndexes), teacherBoard.shapes(Board::WithoutPointIndexes));

    student.peer.adapter->leaveChannel();
    QTRY_VERIFY(!student.peer.adapter->isJoined());
    board.sync->linkLost();
    switch (change) {
    case EraseUndone:
        QTRY_COMPARE(heldIds(teacher.store), sorted(kept.mid(1)));
        teacherBoard.panel->undo();
        break;
    case DrawnLiveThenMoved:
        teacherBoard.panel->setPenStatus(PenStatusSelect);
        teacherBoard.stroke({{430, 200}, {480, 230}, {530, 260}});
        break;
    case DrawnLiveThenErased:
        teacherBoard.panel->setPenStatus(PenStatusEraser);
        teacherBoard.stroke({{430, 50}, {430, 200}, {430, 350}});
        break;
    case StrokeCutByTheLoss:
        mouse(teacherBoard, QEvent::MouseMove, cut[2]);
        mouse(teacherBoard, QEvent::MouseButtonRelease, cut[3]);
        break;
    case NothingTheStoreRefusesTheLiveStroke:
        break;
    }
    // The store holds the teacher's board as it shows now (but for a
    // stroke it refuses), and what the teacher sent meanwhile has gone by.
    const bool missed = change != NothingTheStoreRefusesTheLiveStroke;
    QTRY_COMPARE(heldIds(teacher.store).size(), teacherBoard.panel->getShapeIds().size() - (missed ? 0 : 1));
    QVERIFY(m_harness->flushed(teacher));
    QCOMPARE(board.shapes(Board::WithoutPointIndexes) != teacherBoard.shapes(Board::WithoutPointIndexes), missed);

    QVERIFY(SignallingPeers::join(student.peer));
    student.store.calls.clear();
    board.sync->reSync();
    board.sync->peerBack();
    QCOMPARE(student.store.calls, QStringList {"get MAINPANEL"});
    const auto teacherListed = [&] {
        student.clearReceived();
        QVERIFY(teacher.subject->dispatch(ModuleDrawHistory, 1, QString()));
        QTRY_COMPARE(student.received().filter(QRegularExpression("^64,2:")).size(), 1);
        QVERIFY(m_harness->settle());
    };
    if (list == ListBeforeTheAnswer)
        teacherListed();
    QVERIFY(student.store.answerFetch(true, fetchAnswer(heldBy(teacher.store))));
    QVERIFY(QTest::qWaitFor([&] { return !board.sync->isLayingBack(); }, 10000));
    if (list == ListAfterTheAnswer)
        teacherListed();
    QTRY_COMPARE(sorted(board.panel->getShapeIds()), sorted(teacherBoard.panel->getShapeIds()));
    QTRY_COMPARE(board.shapes(Board::WithoutPointIndexes), teacherBoard.shapes(Board::WithoutPointIndexes));
    // Past the pace: nothing more was owed.
    QTest::qWait(3 * student.fetchAgainPaceMs);
    QCOMPARE(student.store.calls, QStringList {"get MAINPANEL"});
    QCOMPARE(board.shapes(Board::WithoutPointIndexes), teacherBoard.shapes(Board::WithoutPointIndexes));
}

void TestBoardPersistence::ownStrokesOutliveTheTeachersListAtARestore_data()
{
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("teacherDrew");
    // The teacher's page empty: its list names nothing.
    QTest::newRow("taken by the store; the teacher's list empty") << true << false;
    QTest::newRow("on its way to the store; the teacher's list empty") << false << false;
    // The teacher's list names only the teacher's stroke.
    QTest::newRow("taken by the store; the teacher's list names its own") << true << true;
    QTest::newRow("on its way to the store; the teacher's list names its own") << false << true;
}

// The student draws while its link is down, and the stroke's live commands
// are lost with the link: the teacher never hears of it. The store takes the
// stroke, or has not yet. At the restore the board is fetched again and the
// teacher's list of the page, which lacks the stroke, comes before the
// store's answer: the stroke stays on the student's board through both.
void TestBoardPersistence::ownStrokesOutliveTheTeachersListAtARestore()
{
    QFETCH(bool, taken);
    QFETCH(bool, teacherDrew);
    BoardSide &teacher = m_harness->teacher();
    BoardSide &student = m_harness->student();
    Board &teacherBoard = teacher.addBoard(WritingSynchronizer::MainPanel);
    teacherBoard.sync->sync();
    QVERIFY(teacher.store.answerFetch(true, fetchAnswer({})));
    const QStringList teachers = teacherDrew ? teacherBoard.drawStrokes({100}) : QStringList();
    QVERIFY(m_harness->settle());
    Board &board = student.addBoard(WritingSynchronizer::MainPanel);
    board.sync->sync();
    QVERIFY(student.store.answerFetch(true, fetchAnswer(heldBy(teacher.store))));
    QTRY_COMPARE(board.panel->getShapeIds(), teachers);

    board.sync->linkLost();
    if (!taken)
        student.store.refuses = [](const QString &) {
            return true;
        };
    // Drawn without a turn of the event loop: its commands leave as one message.
    student.peer.fake->dropNextSends(1);
    const QStringList own = board.drawStrokes({400});
    QCOMPARE(own.size(), 1);
    const QByteArray ownRecord = board.record(own.first());
    QVERIFY(m_harness->flushed(student));
    QVERIFY(m_harness->settle());
    QCOMPARE(teacherBoard.panel->getShapeIds(), teachers);
    QTRY_COMPARE(heldIds(student.store), taken ? own : QStringList());
    QCOMPARE(student.changeQueues->waitingCount(), taken ? 0 : 1);

    // The restore, as the program makes it: the board fetched again, the teacher's list asked for.
    board.sync->reSync();
    board.sync->peerBack();
    student.clearReceived();
    student.peer.adapter->sendCommand(ModuleDrawHistory, 1, QString());
    QTRY_COMPARE(student.received().filter(QRegularExpression("^64,2:")).size(), 1);
    QVERIFY(m_harness->settle());
    QCOMPARE(sorted(board.panel->getShapeIds()), sorted(teachers + own));
    QVERIFY(student.store.answerFetch(true, fetchAnswer(heldBy(teacher.store) + heldBy(student.store))));
    QVERIFY(QTest::qWaitFor([&] { return !board.sync->isLayingBack(); }, 10000));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(sorted(board.panel->getShapeIds()), sorted(teachers + own));
    QCOMPARE(board.record(own.first()), ownRecord);
    QCOMPARE(heldIds(student.store), taken ? own : QStringList());
}

void TestBoardPersistence::strokeOfAPeerGoneMidStrokeStaysOnlyIfStored_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("killed mid-stroke: the store lacks it") << false;
    QTest::newRow("killed once the store took it, its end unheard") << true;
}

// The teacher's client dies in the middle of a stroke, or once the store
// took the stroke but before its end reached the student; the student's
// board settles it when the teacher goes, and keeps it through an answer
// asked before that. The teacher's client starts again,
// and then leaves and comes back a thousand times: the student's board asks
// the store once, and shows the stroke only if the store holds it, as the
// teacher's board does.
void TestBoardPersistence::strokeOfAPeerGoneMidStrokeStaysOnlyIfStored()
{
    QFETCH(bool, stored);
    constexpr int kReturns = 1000;
    BoardSide &teacher = m_harness->teacher();
    BoardSide &student = m_harness->student();
    student.fetchAgainPaceMs = 100;
    Board &board = student.addBoard(WritingSynchronizer::MainPanel);
    board.sync->sync();
    Board &dying = teacher.addBoard(WritingSynchronizer::MainPanel);
    dying.drawStrokes({100});
    const QPointF stroke[] = {{400, 100}, {440, 160}, {480, 220}, {520, 280}};
    mouse(dying, QEvent::MouseButtonPress, stroke[0]);
    mouse(dying, QEvent::MouseMove, stroke[1]);
    mouse(dying, QEvent::MouseMove, stroke[2]);
    QVERIFY(m_harness->settle());
    QTRY_COMPARE(board.panel->getShapeIds().size(), 2);
    if (stored) {
        teacher.peer.fake->dropNextSends(1);
        mouse(dying, QEvent::MouseButtonRelease, stroke[3]);
        // Taken while its board was there: the restarted board has nothing to tell.
        QTRY_COMPARE(heldBy(teacher.store).size(), 2);
        QTRY_COMPARE(teacher.changeQueues->waitingCount(), 0);
    }
    teacher.boards.clear();
    board.sync->peerGone();
    // The board's first fetch, asked before the teacher went, is answered
    // only now: it cannot tell whether the store holds the stroke.
    QVERIFY(student.store.answerFetch(true, fetchAnswer({})));
    QCOMPARE(board.panel->getShapeIds().size(), 2);

    Board &restarted = teacher.addBoard(WritingSynchronizer::MainPanel);
    restarted.sync->sync();
    QVERIFY(teacher.store.answerFetch(true, fetchAnswer(heldBy(teacher.store))));
    QTRY_COMPARE(restarted.panel->getShapeIds().size(), stored ? 2 : 1);
    student.store.calls.clear();
    const auto returns = [&] {
        for (int i = 0; i < kReturns; ++i) {
            board.sync->peerBack();
            board.sync->peerGone();
        }
        board.sync->peerBack();
    };
    returns();
    QTRY_COMPARE(student.store.calls, QStringList {"get MAINPANEL"});
    QVERIFY(student.store.answerFetch(true, fetchAnswer(heldBy(teacher.store))));
    QTRY_COMPARE(sorted(board.panel->getShapeIds()), sorted(restarted.panel->getShapeIds()));
    QTRY_COMPARE(board.shapes(Board::WithoutPointIndexes), restarted.shapes(Board::WithoutPointIndexes));
    returns();
    QTest::qWait(3 * student.fetchAgainPaceMs);
    QCOMPARE(student.store.calls, QStringList {"get MAINPANEL"});
    QCOMPARE(board.shapes(Board::WithoutPointIndexes), restarted.shapes(Board::WithoutPointIndexes));
}

// The store refuses every fetch the teacher's return asks: the student's
// board cannot tell whether the store holds the stroke the teacher left
// unended, so it keeps it; it asks a few times in a row and then no more,
// and asks again at the next return, whose answer decides the stroke.
void TestBoardPersistence::strokeOfAPeerGoneStaysWhileTheStoreRefuses()
{
    constexpr int kAsksInARow = 6; // the ask and its five retries
    BoardSide &teacher = m_harness->teacher();
    BoardSide &student = m_harness->student();
    student.fetchAgainPaceMs = 100;
    Board &board = student.addBoard(WritingSynchronizer::MainPanel);
    board.sync->sync();
    QVERIFY(student.store.answerFetch(true, fetchAnswer({})));
    Board &dying = teacher.addBoard(WritingSynchronizer::MainPanel);
    mouse(dying, QEvent::MouseButtonPress, {400, 100});
    mouse(dying, QEvent::MouseMove, {440, 160});
    mouse(dying, QEvent::MouseMove, {480, 220});
    QVERIFY(m_harness->settle());
    QTRY_COMPARE(board.panel->getShapeIds().size(), 1);
    teacher.boards.clear();
    board.sync->peerGone();
    student.store.calls.clear();

    board.sync->peerBack();
    // Nothing more asked for ten paces after the last refusal: the asks ended.
    for (int refused = 0; refused <= 10 * kAsksInARow
         && QTest::qWaitFor([&] { return student.store.waitingFetches() > 0; }, 10 * student.fetchAgainPaceMs);
         ++refused)
        QVERIFY(student.store.answerFetch(false, {}));
    QVERIFY2(!student.store.calls.isEmpty() && student.store.calls.size() <= kAsksInARow,
             qPrintable(student.store.calls.join(QLatin1Char(','))));
    QCOMPARE(board.panel->getShapeIds().size(), 1);

    student.store.calls.clear();
    board.sync->peerBack();
    QTRY_COMPARE(student.store.calls, QStringList {"get MAINPANEL"});
    QVERIFY(student.store.answerFetch(true, fetchAnswer({})));
    QTRY_VERIFY(board.panel->getShapeIds().isEmpty());
}

// Both sides fetch their boards again when a class comes back, and the
// student asks for the teacher's list at once: a list of the teacher's page
// caught between the fetch's reset and its shapes would empty the student's.
void TestBoardPersistence::listAskedWhileAFetchIsLaidBackNamesItsShapes()
{
    BoardSide &teacher = m_harness->teacher();
    BoardSide &student = m_harness->student();
    Board &teacherBoard = teacher.addBoard(WritingSynchronizer::MainPanel);
    Board &studentBoard = student.addBoard(WritingSynchronizer::MainPanel);
    teacherBoard.sync->sync();
    QVERIFY(teacher.store.answerFetch(true, fetchAnswer({})));
    const QList<QPair<QString, QByteArray>> drawn = drawnRecords(teacherBoard, 3);
    QVERIFY(m_harness->settle());
    QCOMPARE(studentBoard.panel->getShapeIds().size(), 3);
    student.clearReceived();

    teacherBoard.sync->reSync();
    QVERIFY(teacher.store.answerFetch(true, fetchAnswer(drawn)));
    QVERIFY(teacher.subject->dispatch(ModuleDrawHistory, 1, QString()));
    QTRY_COMPARE(teacherBoard.panel->getShapeIds().size(), 3);
    QTRY_COMPARE(student.received().filter(QRegularExpression("^64,2:")).size(), 1);
    QVERIFY(m_harness->settle());
    const QStringList list = student.received().filter(QRegularExpression("^64,2:")).first().section(':', 1).split(',');
    QCOMPARE(QSet<QString>(list.begin() + 1, list.end()),
             QSet<QString>({drawn[0].first, drawn[1].first, drawn[2].first}));
    QCOMPARE(studentBoard.panel->getShapeIds().size(), 3);
}

void TestBoardPersistence::destroyedWhileBuilding()
{
    Board &source = m_harness->teacher().addBoard(WritingSynchronizer::MainPanel);
    const QList<QPair<QString, QByteArray>> drawn = drawnRecords(source, 1);
    QList<QPair<QString, QByteArray>> records;
    for (int i = 0; i < 3000; ++i)
        records << qMakePair(QStringLiteral("s%1").arg(i), drawn.first().second);
    QVERIFY(m_harness->settle());
    BoardSide &student = m_harness->student();
    for (int round = 0; round < 3; ++round) {
        Board &board = student.addBoard(WritingSynchronizer::MainPanel);
        board.sync->sync();
        QVERIFY(student.store.answerFetch(true, fetchAnswer(records)));
        board.sync->reSync();
        QVERIFY(student.store.answerFetch(true, fetchAnswer(records)));
        // Both jobs may still run; some shapes may wait for the GUI thread.
        QTest::qWait(round * 5);
        board.sync.reset();
        QCoreApplication::processEvents();
    }
}

QTEST_MAIN(TestBoardPersistence)
#include "tst_boardpersistence.moc"
