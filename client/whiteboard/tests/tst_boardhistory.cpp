// The student's board catching up with the teacher's through the history
// commands, the shapes asked for by id, and the teacher's status answers.
#include "boardharness.h"
#include "testlog.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>
#include <nyDraw/shapetype.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// The board's fetch answered with nothing stored.
void syncEmpty(BoardSide &side, Board &board)
{
    board.sync->sync();
    QVERIFY(side.store.answerFetch(true, QJsonDocument(QJsonObject())));
}

QJsonObject documentAnswer(const QString &command)
{
    return QJsonDocument::fromJson(command.section(':', 1).toUtf8()).object();
}

} // namespace

class TestBoardHistory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void studentCatchesUpWithTheTeacher();
    void manyMissingShapesAreAskedForInPieces();
    void missingShapeIsAskedForOnceFetched();
    void shapeIdList_data();
    void shapeIdList();
    void unknownIdIsAnsweredEmpty();
    void askIsAnsweredForBoundedIds_data();
    void askIsAnsweredForBoundedIds();
    void statusAnswers_data();
    void statusAnswers();

private:
    std::unique_ptr<BoardHarness> m_harness;
};

void TestBoardHistory::initTestCase()
{
    startTestLog();
}

void TestBoardHistory::init()
{
    m_harness = std::make_unique<BoardHarness>();
    QVERIFY(m_harness->isJoined());
}

void TestBoardHistory::studentCatchesUpWithTheTeacher()
{
    BoardSide &teacher = m_harness->teacher();
    BoardSide &student = m_harness->student();
    Board &teacherBoard = teacher.addBoard(WritingSynchronizer::MainPanel);
    syncEmpty(teacher, teacherBoard);
    // Drawn before the student's board was there.
    const QStringList ids = teacherBoard.drawStrokes({100, 300, 500});
    QVERIFY(m_harness->settle());
    Board &studentBoard = student.addBoard(WritingSynchronizer::MainPanel);
    syncEmpty(student, studentBoard);
    // A shape of the student's own that the teacher's page lacks stays.
    studentBoard.drawStrokes({800});
    QVERIFY(m_harness->settle());
    student.clearReceived();
    teacher.clearReceived();

    student.peer.adapter->sendCommand(ModuleDrawHistory, 1, QString());
    QTRY_COMPARE(studentBoard.panel->getShapeIds().size(), 4);
    QVERIFY(m_harness->settle());
    QMap<QString, QJsonObject> shapes = studentBoard.shapes(Board::WithoutPointIndexes);
    for (const QString &id : ids)
        QCOMPARE(shapes.take(id), teacherBoard.shapes(Board::WithoutPointIndexes).value(id));
    QCOMPARE(shapes.size(), 1);
    const QStringList asked = teacher.received().filter(QRegularExpression("^64,4:"));
    QCOMPARE(asked.size(), 1);
    const QStringList askedIds = asked.first().section(':', 1).split(',');
    QCOMPARE(QSet<QString>(askedIds.begin(), askedIds.end()), QSet<QString>(ids.begin(), ids.end()));
}

void TestBoardHistory::manyMissingShapesAreAskedForInPieces()
{
    constexpr int kShapes = 5000;
    BoardSide &teacher = m_harness->teacher();
    BoardSide &student = m_harness->student();
    Board &teacherBoard = teacher.addBoard(WritingSynchronizer::MainPanel);
    syncEmpty(teacher, teacherBoard);
    // One drawn stroke, and copies of it under ids of their own.
    const QString drawn = teacherBoard.drawStrokes({100}).first();
    const QString record = QString::fromUtf8(teacherBoard.record(drawn));
    for (int i = 1; i < kShapes; ++i) {
        const QString id = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
        LogicalShape *copy = ShapeDataConverter::fromJson(QString(record).replace(drawn, id),
                                                          teacherBoard.panel->getNormalizeCoordinate());
        QVERIFY(copy);
        teacherBoard.panel->onShapeAdded(copy->userId(), copy, true);
    }
    QCOMPARE(teacherBoard.panel->getShapeIds().size(), kShapes);
    QVERIFY(m_harness->settle());
    Board &studentBoard = student.addBoard(WritingSynchronizer::MainPanel);
    syncEmpty(student, studentBoard);
    QVERIFY(m_harness->settle());
    teacher.clearReceived();

    student.peer.adapter->sendCommand(ModuleDrawHistory, 1, QString());
    QTRY_COMPARE_WITH_TIMEOUT(studentBoard.panel->getShapeIds().size(), kShapes, 30000);
    QStringList askedIds;
    for (const QString &ask : teacher.received().filter(QRegularExpression("^64,4:"))) {
        const QStringList ids = ask.section(':', 1).split(',');
        QVERIFY(ids.size() <= WritingSynchronizer::kMaxShapesAnsweredPerAsk);
        askedIds << ids;
    }
    QCOMPARE(askedIds.size(), kShapes); // each once
    QCOMPARE(studentBoard.shapes(Board::WithoutPointIndexes), teacherBoard.shapes(Board::WithoutPointIndexes));
}

void TestBoardHistory::missingShapeIsAskedForOnceFetched()
{
    BoardSide &teacher = m_harness->teacher();
    BoardSide &student = m_harness->student();
    Board &teacherBoard = teacher.addBoard(WritingSynchronizer::MainPanel);
    const QString id = teacherBoard.drawStrokes({100}).first();
    QVERIFY(m_harness->settle());
    Board &studentBoard = student.addBoard(WritingSynchronizer::MainPanel);
    syncEmpty(student, studentBoard);
    QVERIFY(m_harness->settle());

    // The teacher goes on drawing a shape the student's board never saw start.
    const QString move = QStringLiteral(R"({"userId":"t1","pageId":"MAINPANEL0","shapeId":"%1","index":9,)"
                                        R"("x":0.5,"y":0.5,"pressure":1})")
                             .arg(id);
    QVERIFY(student.subject->dispatch(ModuleDrawPanel, 1, move));
    QTRY_COMPARE(studentBoard.panel->getShapeIds(), QStringList {id});
    QCOMPARE(studentBoard.shapes(Board::WithoutPointIndexes), teacherBoard.shapes(Board::WithoutPointIndexes));
    QCOMPARE(teacher.received(), QStringList {"64,4:" + id});
}

void TestBoardHistory::shapeIdList_data()
{
    QTest::addColumn<bool>("onTeacher");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<int>("shapesLeft");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("own page, no ids: emptied") << false << "MAINPANEL0" << 0 << QStringList();
    QTest::newRow("another page: nothing") << false << "MAINPANEL3" << 2 << QStringList();
    QTest::newRow("all held: nothing asked") << false << "MAINPANEL0,a1,b2" << 2 << QStringList();
    QTest::newRow("some lacking: asked for") << false << "MAINPANEL0,a1,x9,y8" << 2 << QStringList {"64,4:x9,y8"};
    QTest::newRow("on the teacher's side: nothing") << true << "MAINPANEL0" << 2 << QStringList();
}

void TestBoardHistory::shapeIdList()
{
    QFETCH(bool, onTeacher);
    QFETCH(QString, payload);
    QFETCH(int, shapesLeft);
    QFETCH(QStringList, sent);
    BoardSide &side = onTeacher ? m_harness->teacher() : m_harness->student();
    BoardSide &peer = onTeacher ? m_harness->student() : m_harness->teacher();
    Board &board = side.addBoard(WritingSynchronizer::MainPanel);
    board.drawStrokes({100});
    // Two shapes of the peer's named a1 and b2 on the shown page.
    const QByteArray drawn = board.record(board.panel->getShapeIds().first());
    board.panel->reset();
    for (const char *id : {"a1", "b2"}) {
        QJsonObject shape = QJsonDocument::fromJson(drawn).object();
        shape.insert("shapeId", id);
        shape.insert("userId", peer.data->userId);
        board.panel->onShapeAdded(peer.data->userId,
                                  ShapeDataConverter::fromJson(QJsonDocument(shape).toJson(), QRectF()), false);
    }
    QCOMPARE(board.panel->getShapeIds().size(), 2);
    QVERIFY(m_harness->settle());
    peer.clearReceived();

    QVERIFY(side.subject->dispatch(ModuleDrawHistory, 2, payload));
    QCOMPARE(board.panel->getShapeIds().size(), shapesLeft);
    QVERIFY(m_harness->settle());
    QCOMPARE(peer.received(), sent);
}

void TestBoardHistory::unknownIdIsAnsweredEmpty()
{
    BoardSide &teacher = m_harness->teacher();
    BoardSide &student = m_harness->student();
    teacher.addBoard(WritingSynchronizer::MainPanel);
    Board &studentBoard = student.addBoard(WritingSynchronizer::MainPanel);
    QVERIFY(teacher.subject->dispatch(ModuleDrawHistory, 4, "nowhere"));
    QVERIFY(m_harness->settle());
    QCOMPARE(student.received(), QStringList {"64,3:"});
    QCOMPARE(studentBoard.panel->getShapeIds(), QStringList());
}

void TestBoardHistory::askIsAnsweredForBoundedIds_data()
{
    QStringList many;
    QStringList repeated;
    for (int i = 0; i <= WritingSynchronizer::kMaxShapesAnsweredPerAsk; ++i) {
        many << QStringLiteral("x%1").arg(i);
        repeated << QStringLiteral("nowhere");
    }
    QTest::addColumn<QString>("ids");
    QTest::addColumn<int>("answers");
    QTest::newRow("one id asked again and again") << repeated.join(',') << 1;
    QTest::newRow("more ids than one ask takes")
        << many.join(',') << int(WritingSynchronizer::kMaxShapesAnsweredPerAsk);
}

void TestBoardHistory::askIsAnsweredForBoundedIds()
{
    QFETCH(QString, ids);
    QFETCH(int, answers);
    BoardSide &teacher = m_harness->teacher();
    BoardSide &student = m_harness->student();
    teacher.addBoard(WritingSynchronizer::MainPanel);
    QVERIFY(teacher.subject->dispatch(ModuleDrawHistory, 4, ids));
    QVERIFY(m_harness->settle());
    QCOMPARE(student.received().size(), answers);
}

void TestBoardHistory::statusAnswers_data()
{
    QTest::addColumn<bool>("onTeacher");
    QTest::addColumn<int>("writingType");
    QTest::addColumn<QString>("document");
    QTest::addColumn<uint>("action");
    QTest::addColumn<QString>("answer");
    const QString status = R"({"currentPage":4,"fileId":"MAINPANEL","teacherId":"t1"})";
    QTest::newRow("status, teacher") << true << 0 << "" << 0u << "32,25:" + status;
    QTest::newRow("status, student") << false << 0 << "" << 0u << "";
    QTest::newRow("status, mini board") << true << 1 << "" << 0u << "";
    QTest::newRow("file id, teacher, document")
        << true << 0 << "doc1" << 5u << R"(32,1:{"fileId":"doc1","page":2,"teacherId":"t1"})";
    QTest::newRow("file id, teacher, blank board") << true << 0 << "" << 5u << "";
    QTest::newRow("file id, student") << false << 0 << "doc1" << 5u << "";
    QTest::newRow("file id, mini board") << true << 1 << "doc1" << 5u << "";
}

void TestBoardHistory::statusAnswers()
{
    QFETCH(bool, onTeacher);
    QFETCH(int, writingType);
    QFETCH(QString, document);
    QFETCH(uint, action);
    QFETCH(QString, answer);
    BoardSide &side = onTeacher ? m_harness->teacher() : m_harness->student();
    BoardSide &peer = onTeacher ? m_harness->student() : m_harness->teacher();
    side.documents->setMainPanelPage(4);
    if (!document.isEmpty())
        side.documents->setActiveDocument(document, "t1", 2);
    side.addBoard(writingType);
    QVERIFY(side.subject->dispatch(writingType == 0 ? ModuleDrawHistory : ModuleDrawHistoryMini, action, QString()));
    QVERIFY(m_harness->settle());
    const QStringList received = peer.received();
    if (answer.isEmpty()) {
        QCOMPARE(received, QStringList());
    } else {
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().section(':', 0, 0), answer.section(':', 0, 0));
        QCOMPARE(documentAnswer(received.first()), documentAnswer(answer));
    }
}

QTEST_MAIN(TestBoardHistory)
#include "tst_boardhistory.moc"
