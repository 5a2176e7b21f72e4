// A lesson's boards against the local lesson services' board service: what
// the teacher draws, erases and brings back is stored, and a board that
// fetches the file afterwards shows exactly the teacher's page.
#include "boardharness.h"
#include "http/serviceconfig.h"
#include "loggedlines.h"
#include "servicetestkit.h"
#include "testlog.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/shapetype.h>

#include <QJsonArray>
#include <QThreadPool>
#include <QtTest>

namespace {

// The ids the service holds for the blank main board's first page.
QStringList storedIds()
{
    nyHttpParams params;
    params.addText("roomId", "room42").addText("type", "0").addText("fileId", "MAINPANEL");
    const ServiceAnswer answer
        = askService(ServiceConfig::serviceUrl(ServiceConfig::ServicePath::AdminPlatform, "blackboard/get"),
                     RequestForm::Form, params);
    QStringList ids;
    for (const QJsonValue &element : answer.document.object().value("0").toArray())
        ids << element.toObject().keys();
    ids.sort();
    return ids;
}

} // namespace

class TestBoardService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void laterBoardShowsTheTeachersPage();
    void logsStayFlatAsTheBoardGrows();

private:
    QTemporaryDir m_data;
    std::unique_ptr<LessonServices> m_services;
};

void TestBoardService::initTestCase()
{
    startTestLog();
    QString error;
    m_services = startForClient(m_data.path(), &error);
    QVERIFY2(m_services, qPrintable(error));
}

void TestBoardService::laterBoardShowsTheTeachersPage()
{
    BoardHarness harness;
    QVERIFY(harness.isJoined());
    BoardSide &teacher = harness.teacher();
    teacher.useBoardService = true;
    Board &board = teacher.addBoard(WritingSynchronizer::MainPanel);
    QSignalSpy synced(board.sync.get(), &WritingSynchronizer::sigSynced);
    board.sync->sync();
    QVERIFY(synced.wait(10000));

    board.panel->setPenStatus(DrawingPenStatus(ShapeTypeLines));
    for (qreal x : {100, 400, 700})
        board.stroke({{x, 100}, {x + 30, 200}, {x + 60, 300}});
    board.panel->setPenStatus(PenStatusEraser);
    board.stroke({{420, 50}, {420, 250}, {420, 450}});
    QTest::qWait(300);
    board.panel->undo();
    board.stroke({{720, 50}, {720, 250}, {720, 450}});
    QCOMPARE(board.panel->getShapeIds().size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(storedIds(), sorted(board.panel->getShapeIds()), 10000);

    BoardSide &student = harness.student();
    student.useBoardService = true;
    Board &later = student.addBoard(WritingSynchronizer::MainPanel);
    QSignalSpy laterSynced(later.sync.get(), &WritingSynchronizer::sigSynced);
    later.sync->sync();
    QVERIFY(laterSynced.wait(10000));
    QTRY_COMPARE(sorted(later.panel->getShapeIds()), sorted(board.panel->getShapeIds()));
    QCOMPARE(later.shapes(Board::WithoutPointIndexes), board.shapes(Board::WithoutPointIndexes));
}

void TestBoardService::logsStayFlatAsTheBoardGrows()
{
    // Enough shapes that a list of their ids is a few KB.
    constexpr int kStrokes = 120;
    BoardHarness harness;
    QVERIFY(harness.isJoined());
    BoardSide &teacher = harness.teacher();
    BoardSide &student = harness.student();
    QList<Board *> boards;
    for (BoardSide *side : {&teacher, &student}) {
        side->useBoardService = true;
        Board &board = side->addBoard(WritingSynchronizer::MainPanel);
        QSignalSpy synced(board.sync.get(), &WritingSynchronizer::sigSynced);
        board.sync->sync();
        QVERIFY(synced.wait(10000));
        boards << &board;
    }
    // The fetches' jobs have written their lines.
    QThreadPool::globalInstance()->waitForDone();
    Board &teachers = *boards.first();
    Board &students = *boards.last();
    // Shapes an earlier test left.
    const int shapes = storedIds().size() + kStrokes;
    QStringList logged;

    // A stroke writes debug lines only, on either side.
    QList<qreal> xs;
    for (int i = 0; i < kStrokes; ++i)
        xs << 20 + 7 * i;
    const QStringList drawing = loggedLines([&] {
        teachers.drawStrokes(xs);
        QTRY_COMPARE_WITH_TIMEOUT(storedIds().size(), shapes, 20000);
        QTRY_COMPARE(students.panel->getShapeIds().size(), shapes);
    });
    const QStringList aboveDebug = drawing.filter(QRegularExpression("^(?!\\[debug\\])"));
    QVERIFY2(aboveDebug.isEmpty(), qPrintable(aboveDebug.join(QLatin1Char('\n'))));
    logged << drawing;

    // A return fetches the whole board: one line tells what it built.
    const QStringList fetch = loggedLines([&] {
        QSignalSpy synced(students.sync.get(), &WritingSynchronizer::sigSynced);
        students.sync->reSync();
        QVERIFY(synced.wait(10000));
        QThreadPool::globalInstance()->waitForDone();
    });
    QCOMPARE(
        fetch.filter("doGetAllWritings"),
        QStringList {QStringLiteral("[info]<WritingSynchronizer::doGetAllWritings> #shapes built=%1").arg(shapes)});
    QVERIFY2(fetch.size() < 10, qPrintable(fetch.join('\n')));
    logged << fetch;

    // Lists of every id (the catch-up, an erasure of the whole page) are
    // logged as their count and first few.
    logged << loggedLines([&] {
        student.peer.adapter->sendCommand(ModuleDrawHistory, 1, QString());
        QVERIFY(harness.settle());
        teachers.panel->clearShapes();
        QTRY_VERIFY_WITH_TIMEOUT(storedIds().isEmpty(), 10000);
    });
    for (const QString &line : qAsConst(logged))
        QVERIFY2(line.size() <= 1024, qPrintable(line.left(200)));
    QVERIFY(logged.filter(QRegularExpression("in all\\)$")).size() >= 3);
}

QTEST_MAIN(TestBoardService)
#include "tst_boardservice.moc"
