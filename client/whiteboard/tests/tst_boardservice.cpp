// A lesson's boards against the local lesson services' board service: what
// the teacher draws, erases and brings back is stored, and a board that
// fetches the file afterwards shows exactly the teacher's page.
#include "boardharness.h"
#include "http/serviceconfig.h"
#include "servicetestkit.h"
#include "testlog.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/shapetype.h>

#include <QJsonArray>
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

QStringList sorted(QStringList ids)
{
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

QTEST_MAIN(TestBoardService)
#include "tst_boardservice.moc"
