// The change queues of a client's boards: one queue per board, which a board
// opened again takes up; what waits is kept in the account's waiting folder
// and sent on when the account logs in at the next start, whatever the last
// run left there.
#include "boardchangejournal.h"
#include "boardchangequeues.h"
#include "boardharness.h"
#include "boardstorechange.h"
#include "scriptedstore.h"
#include "session/recordjournal.h"
#include "testlog.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/shapetype.h>

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

namespace {

const QString kRoom = QStringLiteral("room42");

BoardStoreChange addOf(const QString &id, const QByteArray &content, const QString &roomId = kRoom)
{
    BoardStoreChange change;
    change.roomId = roomId;
    change.type = QStringLiteral("0");
    change.fileId = QStringLiteral("MAINPANEL");
    change.pageNum = QStringLiteral("0");
    change.ids = QStringList {id};
    change.content = content;
    return change;
}

void addShape(BoardChangeQueue *queue, const QString &type, const QString &id, const QByteArray &content)
{
    queue->add(kRoom, type, type == "0" ? "MAINPANEL" : "MINIPANEL", "0", id, content);
}

QStringList journalFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("board-*.journal")}, QDir::Files);
}

// The calls naming shapes whose ids start with prefix.
QStringList callsOf(const QStringList &calls, const QString &prefix)
{
    QStringList of;
    for (const QString &call : calls) {
        if (call.section(QLatin1Char(' '), -1).startsWith(prefix))
            of << call;
    }
    return of;
}

} // namespace

class TestBoardChangeQueues : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void boardOpenedAgainTakesUpItsQueue_data();
    void boardOpenedAgainTakesUpItsQueue();
    void keptChangesGoOnAtTheNextStart();
    void journalLeftByAKilledClient_data();
    void journalLeftByAKilledClient();
    void changeSetAsideIsKeptBesideTheJournal();
    void recordingRoomKeepsNothing();
    void keptChangesReachThePeersOpenBoard_data();
    void keptChangesReachThePeersOpenBoard();
};

void TestBoardChangeQueues::initTestCase()
{
    startTestLog();
}

void TestBoardChangeQueues::boardOpenedAgainTakesUpItsQueue_data()
{
    QTest::addColumn<bool>("fetchHoldsShape");
    // The service took the add but its answer was lost: the add goes again.
    QTest::newRow("the service holds the shape") << true;
    QTest::newRow("the service lacks the shape") << false;
}

// The teacher leaves the class while the service has not taken a stroke and
// enters again: the board shows the stroke, and an erase of it made on the
// board opened again reaches the service after the stroke's add, never before.
void TestBoardChangeQueues::boardOpenedAgainTakesUpItsQueue()
{
    QFETCH(bool, fetchHoldsShape);
    BoardHarness harness;
    QVERIFY(harness.isJoined());
    BoardSide &teacher = harness.teacher();
    teacher.changeLimits = fastQueueLimits();
    teacher.store.holdWrites = true;
    Board &first = teacher.addBoard(WritingSynchronizer::MainPanel);
    const QString shape = first.drawStrokes({300}).first();
    const QByteArray record = first.record(shape);
    QCOMPARE(teacher.store.writes.size(), size_t(1));
    teacher.boards.clear();
    QCOMPARE(teacher.changeQueues->queueCount(), 1);

    Board &again = teacher.addBoard(WritingSynchronizer::MainPanel);
    QCOMPARE(teacher.changeQueues->queueCount(), 1);
    again.sync->sync();
    QJsonArray page;
    if (fetchHoldsShape)
        page.append(QJsonObject {{shape, QString::fromUtf8(record)}});
    QVERIFY(teacher.store.answerFetch(true, QJsonDocument(QJsonObject {{"0", page}})));
    QThreadPool::globalInstance()->waitForDone();
    QTRY_COMPARE(again.panel->getShapeIds(), QStringList {shape});

    again.panel->setPenStatus(PenStatusEraser);
    again.stroke({{320, 50}, {320, 250}, {320, 450}});
    QTRY_COMPARE(teacher.changeQueues->waitingCount(), 2);
    // The first add is refused, sent again and taken; whatever reaches the
    // service is answered at once.
    QVERIFY(teacher.store.answerWrite(false));
    while (teacher.changeQueues->waitingCount() > 0) {
        QTRY_VERIFY(!teacher.store.writes.empty() || teacher.changeQueues->waitingCount() == 0);
        while (teacher.store.answerWrite(true)) { }
    }
    const QString add = QStringLiteral("add MAINPANEL 0 ") + shape;
    QCOMPARE(callsOf(teacher.store.calls, shape.left(4)),
             QStringList({add, add, QStringLiteral("del MAINPANEL 0 ") + shape}));

    teacher.boards.clear();
    QTRY_COMPARE(teacher.changeQueues->queueCount(), 0);
}

// The client closes (or is killed) with changes of two accounts waiting; at
// the next start one account logs in again: its changes, and only its, reach
// the service, each once, in the order they were made, and are kept no more.
void TestBoardChangeQueues::keptChangesGoOnAtTheNextStart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const BoardChangeQueues::WaitingDir waitingDir = [&dir](const QString &userId) {
        return dir.filePath(userId);
    };
    QObject board;
    {
        ScriptedStore refusing;
        refusing.refuseCode = 102;
        BoardChangeQueues queues(&refusing, fastQueueLimits(), waitingDir);
        BoardChangeQueue *main = queues.use("u1", kRoom, 0, &board);
        addShape(main, "0", "s1", "one");
        QCoreApplication::sendPostedEvents(main, QEvent::MetaCall);
        // Refused: what follows waits unsent, the newer record of s2 in the place of the older.
        addShape(main, "0", "s2", "two");
        main->remove(kRoom, "0", "MAINPANEL", "0", {"s1"});
        addShape(main, "0", "s2", "two again");
        addShape(queues.use("u1", kRoom, 1, &board), "1", "m1", "mini");
        addShape(queues.use("u2", kRoom, 0, &board), "0", "o1", "other");
        QCOMPARE(queues.waitingCount(), 5);
    }
    QCOMPARE(journalFiles(dir.filePath("u1")).size(), 2);

    ScriptedStore store;
    BoardChangeQueues queues(&store, fastQueueLimits(), waitingDir);
    QSignalSpy waiting(&queues, &BoardChangeQueues::sigWaitingCountChanged);
    // The main board is open before the account is taken up: its queue sends
    // what it kept, and the account's taking up, asked twice, adds the rest.
    BoardChangeQueue *main = queues.use("u1", kRoom, 0, &board);
    QCOMPARE(main->waitingCount(), 3);
    queues.takeUpAccount("u1");
    queues.takeUpAccount("u1");
    QCOMPARE(queues.waitingCount(), 4);
    QCOMPARE(waiting.last().first().toInt(), 4);
    QTRY_COMPARE(queues.waitingCount(), 0);
    QCOMPARE(waiting.last().first().toInt(), 0);

    QCOMPARE(callsOf(store.calls, "s"), QStringList({"add s1", "add s2", "del s1"}));
    QCOMPARE(callsOf(store.calls, "m"), QStringList({"add m1"}));
    QCOMPARE(callsOf(store.calls, "o"), QStringList());
    QCOMPARE(store.stored.value("s2"), QByteArray("two again"));
    QTRY_COMPARE(journalFiles(dir.filePath("u1")), QStringList());
    QCOMPARE(journalFiles(dir.filePath("u2")).size(), 1);
    queues.letGo(main, &board);
    QCOMPARE(queues.queueCount(), 0);
}

void TestBoardChangeQueues::journalLeftByAKilledClient_data()
{
    QTest::addColumn<QByteArrayList>("records"); // under keys 1, 2, ...
    QTest::addColumn<int>("tornBytes"); // cut off the file's end
    QTest::addColumn<int>("maxChanges");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<bool>("setAside");
    const QByteArray s1 = addOf("s1", "one").toRecord();
    const QByteArray s2 = addOf("s2", "two").toRecord();
    const QByteArray s3 = addOf("s3", "three").toRecord();
    QTest::newRow("as it was written") << QByteArrayList {s1, s2, s3} << 0 << 10
                                       << QStringList({"add s1", "add s2", "add s3"}) << false;
    QTest::newRow("a torn last entry") << QByteArrayList {s1, s2, s3} << 5 << 10 << QStringList({"add s1", "add s2"})
                                       << true;
    QTest::newRow("an unreadable record")
        << QByteArrayList {s1, "not a change", s3} << 0 << 10 << QStringList({"add s1", "add s3"}) << true;
    QTest::newRow("a record cut short") << QByteArrayList {s1, s2.left(s2.size() - 3), s3} << 0 << 10
                                        << QStringList({"add s1", "add s3"}) << true;
    QTest::newRow("another board's record")
        << QByteArrayList {s1, addOf("s2", "two", "room7").toRecord()} << 0 << 10 << QStringList({"add s1"}) << true;
    // The oldest go, as they would have gone from the queue.
    QTest::newRow("past the queue's bound")
        << QByteArrayList {s1, s2, s3} << 0 << 2 << QStringList({"add s2", "add s3"}) << false;
}

// What a client killed while changes waited leaves in the account's waiting
// folder is sent on at the next start; what cannot be read is set aside
// beside it, and the rest goes on.
void TestBoardChangeQueues::journalLeftByAKilledClient()
{
    QFETCH(QByteArrayList, records);
    QFETCH(int, tornBytes);
    QFETCH(int, maxChanges);
    QFETCH(QStringList, sent);
    QFETCH(bool, setAside);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("u1/" + BoardChangeJournal::fileName(kRoom, "0"));
    {
        RecordJournal journal(path);
        for (int i = 0; i < records.size(); ++i)
            journal.put(quint64(i + 1), records[i]);
    }
    QFile file(path);
    QVERIFY(file.exists());
    QVERIFY(file.resize(file.size() - tornBytes));

    ScriptedStore store;
    BoardChangeQueue::Limits limits = fastQueueLimits();
    limits.maxChanges = maxChanges;
    BoardChangeQueues queues(&store, limits, [&dir](const QString &userId) { return dir.filePath(userId); });
    queues.takeUpAccount("u1");
    QTRY_COMPARE(queues.queueCount(), 0);
    QCOMPARE(store.calls, sent);
    QCOMPARE(QFile::exists(path + ".aside"), setAside);
    QTRY_VERIFY(!QFile::exists(path));
}

// A change the service refuses the same way for its whole time, while it
// takes a later one, is set aside in the file beside the board's journal.
void TestBoardChangeQueues::changeSetAsideIsKeptBesideTheJournal()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ScriptedStore store;
    store.refusedId = "s1";
    store.refusal = {false, 12345, QStringLiteral("refused"), 200};
    BoardChangeQueue::Limits limits = fastQueueLimits();
    limits.setAsideAfterMs = 300;
    BoardChangeQueues queues(&store, limits, [&dir](const QString &userId) { return dir.filePath(userId); });
    QObject board;
    BoardChangeQueue *queue = queues.use("u1", kRoom, 0, &board);
    QSignalSpy dropped(queue, &BoardChangeQueue::sigDropped);
    addShape(queue, "0", "s1", "refused record");
    QCoreApplication::sendPostedEvents(queue, QEvent::MetaCall);
    addShape(queue, "0", "s2", "two");

    QTRY_COMPARE_WITH_TIMEOUT(queue->waitingCount(), 0, 20000);
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(store.stored.keys(), QStringList({"s2"}));
    const QString path = dir.filePath("u1/" + BoardChangeJournal::fileName(kRoom, "0"));
    QTRY_VERIFY(!QFile::exists(path));
    QFile aside(path + ".aside");
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QVERIFY(aside.readAll().contains(addOf("s1", "refused record").toRecord()));
    queues.letGo(queue, &board);
}

// In the recording room nothing is stored: no change waits, none is kept.
void TestBoardChangeQueues::recordingRoomKeepsNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    BoardHarness harness;
    QVERIFY(harness.isJoined());
    BoardSide &teacher = harness.teacher();
    teacher.data->mode = RecordingRoom;
    teacher.waitingDir = [&dir](const QString &userId) {
        return dir.filePath(userId);
    };
    Board &board = teacher.addBoard(WritingSynchronizer::MainPanel);
    QCOMPARE(board.drawStrokes({100, 200}).size(), 2);
    QCOMPARE(teacher.store.calls, QStringList());
    QCOMPARE(teacher.changeQueues->waitingCount(), 0);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestBoardChangeQueues::keptChangesReachThePeersOpenBoard_data()
{
    QTest::addColumn<bool>("clientKilled");
    QTest::addColumn<bool>("boardOpenFirst");
    QTest::newRow("killed client, taken before the board opens again") << true << false;
    QTest::newRow("killed client, taken while the board is open again") << true << true;
    QTest::newRow("closed board, taken before it opens again") << false << false;
    QTest::newRow("closed board, taken while it is open again") << false << true;
}

// The teacher's strokes wait while their live commands never reached the
// student: the teacher's client was killed with them (and sends them on at
// its next login), or its board closed with them. Once the service has taken
// them the student's open board is told to fetch the board again, whether
// the teacher's board opened again before or after that, and shows them,
// never showing less than it did meanwhile.
void TestBoardChangeQueues::keptChangesReachThePeersOpenBoard()
{
    QFETCH(bool, clientKilled);
    QFETCH(bool, boardOpenFirst);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    BoardHarness harness;
    QVERIFY(harness.isJoined());
    BoardSide &teacher = harness.teacher();
    BoardSide &student = harness.student();
    teacher.changeLimits = fastQueueLimits();
    teacher.waitingDir = [&dir](const QString &userId) {
        return dir.filePath(userId);
    };
    teacher.store.holdWrites = true;
    QList<QPair<QString, QByteArray>> drawn;
    {
        Board &first = teacher.addBoard(WritingSynchronizer::MainPanel);
        for (const QString &id : first.drawStrokes({100, 300, 500, 700}))
            drawn << qMakePair(id, first.record(id));
        QCOMPARE(drawn.size(), 4);
        QVERIFY(teacher.store.answerWrite(true));
        QTRY_COMPARE(teacher.changeQueues->waitingCount(), 3);
        teacher.boards.clear();
        if (clientKilled) {
            teacher.changeQueues.reset();
            teacher.store.writes.clear();
        }
    }
    QVERIFY(harness.settle());

    // The student's board, open since, shows what the service held.
    Board &studentBoard = student.addBoard(WritingSynchronizer::MainPanel);
    studentBoard.sync->sync();
    QVERIFY(student.store.answerFetch(true, fetchAnswer(drawn.mid(0, 1))));
    QTRY_COMPARE(studentBoard.panel->getShapeIds(), QStringList {drawn[0].first});
    student.store.calls.clear();

    if (clientKilled) {
        teacher.store.holdWrites = boardOpenFirst;
        teacher.context();
        teacher.changeQueues->takeUpAccount("t1");
    }
    const auto takeAll = [&] {
        return QTest::qWaitFor([&] {
            while (teacher.store.answerWrite(true)) { }
            return teacher.changeQueues->waitingCount() == 0;
        });
    };
    if (boardOpenFirst) {
        teacher.addBoard(WritingSynchronizer::MainPanel);
        QVERIFY(harness.settle());
        QCOMPARE(student.store.calls, QStringList());
        QVERIFY(takeAll());
    } else {
        QVERIFY(takeAll());
        QVERIFY(harness.settle());
        QCOMPARE(student.store.calls, QStringList());
        teacher.addBoard(WritingSynchronizer::MainPanel);
    }
    QTRY_COMPARE(student.store.calls, QStringList {"get MAINPANEL"});
    QCOMPARE(student.received().filter("64,6:"), QStringList {"64,6:MAINPANEL"});
    QVERIFY(student.store.answerFetch(true, fetchAnswer(drawn)));
    QCOMPARE(studentBoard.panel->getShapeIds(), QStringList {drawn[0].first});
    QTRY_COMPARE(sorted(studentBoard.panel->getShapeIds()),
                 sorted({drawn[0].first, drawn[1].first, drawn[2].first, drawn[3].first}));
    // Told once.
    QVERIFY(harness.settle());
    QCOMPARE(student.store.calls.size(), 1);
}

QTEST_MAIN(TestBoardChangeQueues)
#include "tst_boardchangequeues.moc"
