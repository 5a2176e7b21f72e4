// A shape move is a relative step: applied twice, it leaves the shape shifted
// on the peer's board. The teacher's move reaches the signalling relay of the
// lesson services, which hands it on to the student, and the teacher's link
// goes before the relay's answer; the teacher sends it again on its next
// link. Two real command adapters over real websocket links, the student's
// commands dispatched to a real drawing panel: the shape is moved once.
#include "commandsubject.h"
#include "handlerdrawpanel.h"
#include "relayclients.h"
#include "remoteboard.h"
#include "testlog.h"

#include <nyDraw/shapedataconverter.h>
#include <nyDraw/shapepropertyid.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The student's main board, given the commands the adapter receives.
struct StudentBoard
{
    explicit StudentBoard(CommandAdapterAgora *adapter)
        : board(SessionData::StudentRole)
        , handler(board.panel, &board.session, nullptr)
        , subject(adapter)
    {
        subject.attach(&handler);
    }

    // How far the shape has been moved, as fractions of the page.
    QPointF offsetOf(const QString &shapeId)
    {
        const QJsonObject record
            = QJsonDocument::fromJson(board.panel->shapeNormalizedDataById(shapeId, "p1")).object();
        // Kept as floats: a thousandth tells one step from two.
        return QPointF(qRound(record.value("dx").toDouble() * 1000) / 1000.0,
                       qRound(record.value("dy").toDouble() * 1000) / 1000.0);
    }

    Board board;
    HandlerDrawPanel handler;
    CommandSubject subject;
};

} // namespace

class TestMoveAppliedOnce : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void moveWhoseAnswerWasLostIsAppliedOnce();

private:
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<LessonServices> m_services;
};

void TestMoveAppliedOnce::initTestCase()
{
    startTestLog();
}

void TestMoveAppliedOnce::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    QString error;
    m_services = startForClient(m_data->path(), &error);
    QVERIFY2(m_services, qPrintable(error));
}

void TestMoveAppliedOnce::cleanup()
{
    m_services.reset();
    m_data.reset();
}

void TestMoveAppliedOnce::moveWhoseAnswerWasLostIsAppliedOnce()
{
    const QString teacherAccount = m_services->fixture().rooms.first().teacher;
    auto teacher = makeRelayClient(teacherAccount);
    auto student = makeRelayClient(m_services->fixture().rooms.first().student);
    StudentBoard studentBoard(student->adapter.get());
    const QString room = m_services->fixture().rooms.first().roomId;
    QVERIFY(joinLesson(*m_services, room, *teacher));
    QVERIFY(joinLesson(*m_services, room, *student));
    QTRY_VERIFY(teacher->log->events.contains("userJoined"));

    teacher->adapter->sendCommand(16, HandlerDrawPanel::DrawStart, strokeStart("a1", 0.1, 0.2));
    teacher->adapter->sendCommand(16, HandlerDrawPanel::DrawMove, strokePoint("a1", 1, 0.3, 0.4));
    teacher->adapter->sendCommand(16, HandlerDrawPanel::DrawEnd, strokePoint("a1", 2, 0.5, 0.6, 3));
    QTRY_COMPARE(studentBoard.board.panel->getShapeIds(), QStringList {"a1"});
    QCOMPARE(studentBoard.offsetOf("a1"), QPointF(0, 0));

    m_services->dropSignallingLinkAfterSends(teacherAccount, 1);
    // As the teacher's panel sends a drag step: a tenth of the page across.
    const QString move = ShapeDataConverter::toShapeProperty("t1", "p1", QStringList {"a1"}, PropertyTransform,
                                                             QTransform::fromTranslate(0.1, 0.05));
    teacher->adapter->sendCommand(16, HandlerDrawPanel::PropertyChange, move);
    QTRY_COMPARE(studentBoard.offsetOf("a1"), QPointF(0.1, 0.05));
    QTRY_VERIFY_WITH_TIMEOUT(teacher->log->events.contains("reconnected"), 20000);
    // Only the relay's answer to the resend can have emptied the list.
    QTRY_COMPARE_WITH_TIMEOUT(teacher->adapter->sentCount(), 0, 20000);

    // A stroke after the resend: by the time it is on the board, a second
    // copy of the move would have been applied as well.
    teacher->adapter->sendCommand(16, HandlerDrawPanel::DrawStart, strokeStart("a2", 0.1, 0.2));
    QTRY_COMPARE(studentBoard.board.panel->getShapeIds().size(), 2);
    QCOMPARE(studentBoard.offsetOf("a1"), QPointF(0.1, 0.05));
}

QTEST_MAIN(TestMoveAppliedOnce)
#include "tst_moveappliedonce.moc"
