// Who may change which shape: the local user's edits, moves and deletes, and
// the peer's commands judged by the sender's rights, on a board and across
// two boards of a lesson.
#include "boardharness.h"
#include "shapecontroller.h"
#include "testlog.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>
#include <nyDraw/shapepropertyid.h>
#include <nyDraw/shapetype.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

// The values are indexes into the answers array in localUser, so both must keep the same order.
enum Operation { Edit, Operate, Delete };

// The shape whose id a history record carries: one neither board holds, the
// teacher's stroke both boards hold, or a stroke the student drew.
enum HeldShape { NotHeld, TeachersStroke, StudentsStroke };

// A stroke shape of this author on page "p1", as the board holds it.
std::unique_ptr<LogicalShape> shapeBy(const QString &author, const QString &id = QStringLiteral("s1"))
{
    // Both placeholders are filled in one pass, so an author that itself contained a percent mark
    // and a digit would not be replaced again.
    const QString record = QStringLiteral(R"({"userId":"%1","pageId":"p1","shapeType":288,"shapeId":"%2",)"
                                          R"("penWidth":3,"penColor":"#ff0000","pointIndex":0,"x":0.1,"y":0.1,)"
                                          R"("pressure":1})")
                               .arg(author, id);
    return std::unique_ptr<LogicalShape>(ShapeDataConverter::fromDrawingStartArg(record, QRectF()));
}

// Sets the user id and role that ShapeController judges by. Both callers do this before they build
// the controller.
void signIn(SessionInfo &session, const QString &userId, int role)
{
    auto *data = new SessionData;
    data->userId = userId;
    data->role = role;
    data->mode = LiveClass;
    session.setRoomData(data);
}

// Drags the selection tool from a point of a shape by the offset.
void dragShape(Board &board, QPointF from, QPointF by)
{
    // The pen stays on selection afterwards, so a caller that wants another tool must set it
    // again.
    board.panel->setPenStatus(PenStatusSelect);
    board.stroke({from, from + by / 2, from + by});
    // Away from the selection, so that it ends.
    board.stroke({{950, 450}, {950, 450}});
}

// A lesson whose boards judge the peer's changes by their shape permissions,
// installed on each panel as a board's maker does (the synchroniser tells
// each its panel); the teacher has drawn one stroke, shown on both boards.
struct GuardedLesson
{
    ~GuardedLesson()
    {
        // The boards go first: their handlers and panels hold the permissions.
        harness.teacher().boards.clear();
        harness.student().boards.clear();
    }

    // Must return true before the board pointers and the id are used. It fails if the two sides
    // have not joined, or if the teacher's stroke does not reach the student's board within ten
    // seconds.
    bool start()
    {
        if (!harness.isJoined())
            return false;
        BoardSide &teacher = harness.teacher();
        BoardSide &student = harness.student();
        teacherRights = std::make_unique<ShapeController>(&teacher.session, nullptr);
        studentRights = std::make_unique<ShapeController>(&student.session, nullptr);
        // Set before addBoard, so each board is made on a side that already has its permission
        // object.
        teacher.peerPermission = teacherRights.get();
        student.peerPermission = studentRights.get();
        teacherBoard = &teacher.addBoard(WritingSynchronizer::MainPanel);
        studentBoard = &student.addBoard(WritingSynchronizer::MainPanel);
        // The same object serves twice: on the panel it judges what the local user does, on the
        // side it judges the commands coming from the peer.
        teacherBoard->panel->setShapeController(teacherRights.get());
        studentBoard->panel->setShapeController(studentRights.get());
        teacherBoard->panel->setPenStatus(DrawingPenStatus(ShapeTypeLines));
        teacherBoard->stroke({{100, 100}, {200, 150}, {300, 200}});
        // Runs the event loop while waiting, which the stroke needs to travel between the two
        // sides.
        if (!QTest::qWaitFor([this] { return studentBoard->panel->getShapeIds().size() == 1; }, 10000))
            return false;
        // Taken from the student's board, but valid on both, since a shape keeps its id when it is
        // sent over.
        id = studentBoard->panel->getShapeIds().first();
        return true;
    }

    // Declared first and therefore destroyed last, after the two permission objects; that is why
    // the destructor has to clear the boards by hand.
    BoardHarness harness;
    std::unique_ptr<ShapeController> teacherRights;
    std::unique_ptr<ShapeController> studentRights;
    Board *teacherBoard = nullptr;
    Board *studentBoard = nullptr;
    QString id;
};

} // namespace

// The localUser and peer tests ask a controller directly, without a connection. The tests after
// them use a GuardedLesson, so they also cover the way a command takes to the other board.
class TestShapeController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void localUser_data();
    void localUser();
    void peer_data();
    void peer();
    void teachersOwnChangesApplyOnTheStudentsBoard();
    void studentsEraseOfTheTeachersShapeDoesNotApply();
    void historyRecordJudgedBySendersRights_data();
    void historyRecordJudgedBySendersRights();
};

void TestShapeController::initTestCase()
{
    startTestLog();
}

void TestShapeController::localUser_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("ownId");
    // False passes a null shape to the controller; the author is then unused.
    QTest::addColumn<bool>("hasShape");
    QTest::addColumn<QString>("author");
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("allowed");
    const int teacher = SessionData::TeacherRole;
    const int student = SessionData::StudentRole;
    QTest::newRow("teacher edits own") << teacher << "t1" << true << "t1" << int(Edit) << true;
    QTest::newRow("teacher moves own") << teacher << "t1" << true << "t1" << int(Operate) << true;
    QTest::newRow("teacher edits student's") << teacher << "t1" << true << "s1" << int(Edit) << false;
    QTest::newRow("teacher moves student's") << teacher << "t1" << true << "s1" << int(Operate) << false;
    // Deleting is the one right a teacher has over a student's shape; editing and moving it are
    // refused in the two rows above.
    QTest::newRow("teacher deletes student's") << teacher << "t1" << true << "s1" << int(Delete) << true;
    QTest::newRow("student edits own") << student << "s1" << true << "s1" << int(Edit) << true;
    QTest::newRow("student moves teacher's") << student << "s1" << true << "t1" << int(Operate) << false;
    QTest::newRow("student deletes own") << student << "s1" << true << "s1" << int(Delete) << true;
    QTest::newRow("student deletes teacher's") << student << "s1" << true << "t1" << int(Delete) << false;
    // An empty author matches neither user, and even the teacher may not move such a shape.
    QTest::newRow("empty author, teacher moves") << teacher << "t1" << true << "" << int(Operate) << false;
    QTest::newRow("empty author, student deletes") << student << "s1" << true << "" << int(Delete) << false;
    // The ids are simply compared, so an empty own id equals an empty author and the edit is
    // allowed.
    QTest::newRow("empty author and own id") << student << "" << true << "" << int(Edit) << true;
    QTest::newRow("no shape: edit") << student << "s1" << false << "" << int(Edit) << false;
    QTest::newRow("no shape: move") << teacher << "t1" << false << "" << int(Operate) << false;
    // With no shape, deleting is allowed while editing and moving are refused.
    QTest::newRow("no shape: delete") << student << "s1" << false << "" << int(Delete) << true;
}

void TestShapeController::localUser()
{
    QFETCH(int, role);
    QFETCH(QString, ownId);
    QFETCH(bool, hasShape);
    QFETCH(QString, author);
    QFETCH(int, operation);
    QFETCH(bool, allowed);
    SessionInfo session;
    signIn(session, ownId, role);
    ShapeController controller(&session, nullptr);
    const std::unique_ptr<LogicalShape> shape = hasShape ? shapeBy(author) : nullptr;
    // Holds edit, operate and delete in the order of Operation, so that the row's operation picks
    // its answer.
    const bool answers[]
        = {controller.canEdit(shape.get()), controller.canOperate(shape.get()), controller.canDelete(shape.get())};
    QCOMPARE(answers[operation], allowed);
    // Drawing and adding stay open to all.
    QVERIFY(controller.canDraw(shape.get()));
    // Asked in every row, so this covers other people's shapes and the null shape as well.
    QVERIFY(controller.canAdd(shape.get()));
}

void TestShapeController::peer_data()
{
    // The role of the local user; the sender in the peer test gets the opposite one.
    QTest::addColumn<int>("ownRole");
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("senderId");
    QTest::addColumn<QStringList>("shapeIds");
    QTest::addColumn<bool>("allowed");
    const int teacher = SessionData::TeacherRole;
    const int student = SessionData::StudentRole;
    // On the board: "mine" by the local user, "theirs" by the peer, "nobody's" without author.
    QTest::newRow("teacher erases the student's shape")
        << student << int(PeerPermission::Erase) << "t1" << QStringList {"mine"} << true;
    QTest::newRow("teacher moves her own")
        << student << int(PeerPermission::ChangeProperty) << "t1" << QStringList {"theirs"} << true;
    // One shape that fails refuses the entire command: "theirs" alone is allowed in the row above,
    // and adding "mine" turns the answer to no.
    QTest::newRow("teacher moves the student's")
        << student << int(PeerPermission::ChangeProperty) << "t1" << QStringList {"theirs", "mine"} << false;
    // The teacher may erase the student's shape, as the first row shows, but not draw on in it.
    QTest::newRow("teacher continues the student's stroke")
        << student << int(PeerPermission::ContinueStroke) << "t1" << QStringList {"mine"} << false;
    QTest::newRow("student erases his own")
        << teacher << int(PeerPermission::Erase) << "s1" << QStringList {"theirs"} << true;
    QTest::newRow("student erases the teacher's")
        << teacher << int(PeerPermission::Erase) << "s1" << QStringList {"theirs", "mine"} << false;
    QTest::newRow("student edits nobody's")
        << teacher << int(PeerPermission::ChangeProperty) << "s1" << QStringList {"nobodys"} << false;
    // The board has no shape called "gone", so there is no author to hold against the sender.
    QTest::newRow("student brings back what the board lacks")
        << teacher << int(PeerPermission::Revert) << "s1" << QStringList {"gone"} << true;
    QTest::newRow("student continues his stroke")
        << teacher << int(PeerPermission::ContinueStroke) << "s1" << QStringList {"theirs"} << true;
    // The sender has the teacher's role, and with the id "t1" the same erase is allowed in the
    // first row. It is the sender id equal to the local user's that makes the difference.
    QTest::newRow("sender claims the local user's id")
        << student << int(PeerPermission::Erase) << "s1" << QStringList {"mine"} << false;
}

void TestShapeController::peer()
{
    QFETCH(int, ownRole);
    QFETCH(int, change);
    QFETCH(QString, senderId);
    QFETCH(QStringList, shapeIds);
    QFETCH(bool, allowed);
    const bool teacher = ownRole == SessionData::TeacherRole;
    const QString ownId = teacher ? "t1" : "s1";
    const QString peerId = teacher ? "s1" : "t1";
    SessionInfo session;
    signIn(session, ownId, ownRole);
    QWidget host;
    auto *panel = new DrawPanel(&host);
    panel->setIsAutoSave(false);
    // The same page id as in the records made by shapeBy and in the question put to the controller
    // below.
    panel->setPage("p1");
    ShapeController controller(&session, nullptr);
    // Gives the controller the panel on which it looks up the authors of the ids it is asked
    // about.
    controller.attachTo(panel);
    // Puts one shape of each kind of author on the board; release() hands each shape over to the
    // panel.
    for (const auto &[id, author] : {qMakePair(QString("mine"), ownId), qMakePair(QString("theirs"), peerId),
                                     qMakePair(QString("nobodys"), QString())})
        panel->onShapeAdded(author, shapeBy(author, id).release(), false);
    // Makes sure that no row is judged on a missing shape, which can be allowed, as the "gone" row
    // shows.
    QCOMPARE(panel->getShapeIds().size(), 3);
    const int senderRole = teacher ? SessionData::StudentRole : SessionData::TeacherRole;
    QCOMPARE(controller.allowsPeer(PeerPermission::Change(change), senderId, senderRole, "p1", shapeIds), allowed);
}

void TestShapeController::teachersOwnChangesApplyOnTheStudentsBoard()
{
    GuardedLesson lesson;
    QVERIFY(lesson.start());
    Board &teacherBoard = *lesson.teacherBoard;
    Board &studentBoard = *lesson.studentBoard;
    const QString id = lesson.id;
    const QJsonObject before = studentBoard.shapes().value(id);

    // (200, 150) is the middle point of the teacher's stroke, so the drag takes hold of it there
    // and moves that point to (300, 250).
    dragShape(teacherBoard, {200, 150}, {100, 100});
    // Without this, a drag that missed the shape would pass, since two unchanged boards are equal
    // too.
    QVERIFY(teacherBoard.shapes().value(id) != before);
    // The move reaches the other board some time later, hence the repeated comparison.
    QTRY_COMPARE(studentBoard.shapes().value(id), teacherBoard.shapes().value(id));

    teacherBoard.panel->setPenStatus(PenStatusEraser);
    // Runs down x = 300 and so crosses the moved stroke at (300, 250).
    teacherBoard.stroke({{300, 50}, {300, 300}, {300, 450}});
    QCOMPARE(teacherBoard.panel->getShapeIds(), QStringList());
    QTRY_COMPARE(studentBoard.panel->getShapeIds(), QStringList());
}

void TestShapeController::studentsEraseOfTheTeachersShapeDoesNotApply()
{
    GuardedLesson lesson;
    QVERIFY(lesson.start());
    Board &teacherBoard = *lesson.teacherBoard;
    Board &studentBoard = *lesson.studentBoard;
    const QString id = lesson.id;

    // The student's eraser leaves the teacher's shape...
    studentBoard.panel->setPenStatus(PenStatusEraser);
    // Crosses the stroke, which has not been moved in this test, at its middle point (200, 150).
    studentBoard.stroke({{200, 50}, {200, 300}, {200, 450}});
    QCOMPARE(studentBoard.panel->getShapeIds(), QStringList {id});
    // ...and a peer's erase of it, sent all the same, is refused.
    lesson.harness.student().peer.adapter->sendCommand(ModuleDrawPanel, 5, "s1|MAINPANEL0|" + id);
    // Gives the command time to arrive; checked at once, the shape would still be there even if
    // the erase were going to apply.
    QVERIFY(lesson.harness.settle());
    QCOMPARE(teacherBoard.panel->getShapeIds(), QStringList {id});
}

void TestShapeController::historyRecordJudgedBySendersRights_data()
{
    QTest::addColumn<bool>("toTeacher"); // the board that receives the record
    QTest::addColumn<QString>("author");
    QTest::addColumn<int>("held");
    QTest::addColumn<bool>("applied");
    // A record has to pass on its author and, if the board already holds the id, on the held shape
    // too. Here the author fails: a student may not send a shape as the teacher's.
    QTest::newRow("student's record authored as the teacher") << true << "t1" << int(NotHeld) << false;
    QTest::newRow("student's own shape to the teacher") << true << "s1" << int(NotHeld) << true;
    // The author "s1" is accepted in the row above for a new id, so the refusal comes from the
    // teacher's stroke already held under this one.
    QTest::newRow("student replaces the teacher's stroke") << true << "s1" << int(TeachersStroke) << false;
    QTest::newRow("student replaces it as the teacher") << true << "t1" << int(TeachersStroke) << false;
    QTest::newRow("record without an author") << true << "" << int(NotHeld) << false;
    // The teacher may bring in a shape under the student's name as long as the student's board
    // does not hold its id.
    QTest::newRow("teacher brings back the student's shape") << false << "s1" << int(NotHeld) << true;
    QTest::newRow("teacher's own shape to the student") << false << "t1" << int(NotHeld) << true;
    QTest::newRow("teacher replaces its own stroke") << false << "t1" << int(TeachersStroke) << true;
    // Bringing in a shape as "s1" is fine for a new id, but a held stroke of the teacher's cannot
    // be passed to another author this way.
    QTest::newRow("teacher replaces it as the student") << false << "s1" << int(TeachersStroke) << false;
    // The teacher's history never overwrites what the student has drawn.
    QTest::newRow("teacher replaces the student's own stroke") << false << "s1" << int(StudentsStroke) << false;
}

void TestShapeController::historyRecordJudgedBySendersRights()
{
    QFETCH(bool, toTeacher);
    QFETCH(QString, author);
    QFETCH(int, held);
    QFETCH(bool, applied);
    GuardedLesson lesson;
    QVERIFY(lesson.start());
    BoardSide &receiver = toTeacher ? lesson.harness.teacher() : lesson.harness.student();
    Board &board = toTeacher ? *lesson.teacherBoard : *lesson.studentBoard;
    // An id that neither board holds, kept for the NotHeld rows.
    QString id = QStringLiteral("h1");
    if (held == TeachersStroke)
        id = lesson.id;
    else if (held == StudentsStroke)
        id = lesson.studentBoard->drawStrokes({600}).value(0);
    // Catches a student's stroke that was not drawn, since value(0) of an empty list gives an
    // empty id.
    QVERIFY(!id.isEmpty());
    // The teacher's stroke as a record, under the row's id and author, and
    // marked by a width the stroke does not have.
    QJsonObject record = QJsonDocument::fromJson(board.record(lesson.id)).object();
    record.insert("shapeId", id);
    record.insert("userId", author);
    record.insert("penWidth", 9);
    // Taken before the dispatch, so that a refused record can be shown to have left the board as
    // it was.
    const QByteArray before = board.record(id);

    // Handed straight to the receiving side, so the result can be read right after. The call
    // returns true in the refused rows too, so it does not tell whether the record was applied.
    QVERIFY(receiver.subject->dispatch(ModuleDrawHistory, 3, QJsonDocument(record).toJson()));
    const QJsonObject after = QJsonDocument::fromJson(board.record(id)).object();
    // Width 9 tells the sent record from the original stroke, whose geometry it shares.
    QCOMPARE(after.value("penWidth").toInt() == 9, applied);
    // A refused record must leave the stored one identical, not just its width; an applied one
    // must also have brought the row's author with it.
    if (!applied)
        QCOMPARE(board.record(id), before);
    else
        QCOMPARE(after.value("userId").toString(), author);
}

QTEST_MAIN(TestShapeController)
#include "tst_shapecontroller.moc"
