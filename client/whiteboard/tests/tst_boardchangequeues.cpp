// The change queues of a client's boards: one queue per board, which a board
// opened again takes up; what waits is kept in the account's waiting folder
// and sent on when the account logs in at the next start, whatever the last
// run left there, for that account alone; a change the service refuses the
// same way start after start is set aside once its time is up.
#include "boardchangejournal.h"
#include "boardchangequeues.h"
#include "boardharness.h"
#include "boardstorechange.h"
#include "http/nyhttpapi.h"
#include "loggedlines.h"
#include "scriptedstore.h"
#include "session/recordjournal.h"
#include "testhttpserver.h"
#include "testlog.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/shapetype.h>

#include <QByteArrayList>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <algorithm>
#include <limits>

#include <time.h>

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

// A change as the client kept it before records named their account.
QByteArray firstFormRecordOf(const BoardStoreChange &change)
{
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << quint8(1) << change.isAdd << change.roomId << change.type << change.fileId << change.pageNum << change.ids
        << change.content;
    return record;
}

// The name the client gave a board's file before files named their account.
QString firstFormFileName(const QString &roomId, const QString &type)
{
    const QByteArray digest = QCryptographicHash::hash((roomId + '\n' + type).toUtf8(), QCryptographicHash::Sha256);
    return "board-" + QString::fromLatin1(digest.toHex().left(16)) + ".journal";
}

void addShape(BoardChangeQueue *queue, const QString &type, const QString &id, const QByteArray &content)
{
    queue->add(kRoom, type, type == "0" ? "MAINPANEL" : "MINIPANEL", "0", id, content);
}

// A note to tell the peer, as the client keeps it.
QByteArray noteRecord(const QString &userId, const QString &fileId, qint64 takenAtMs)
{
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << quint8(1) << userId << kRoom << QStringLiteral("0") << fileId << takenAtMs;
    return record;
}

// Each account's waiting folder, in dir.
BoardChangeQueues::WaitingDir waitingDirsIn(const QTemporaryDir &dir)
{
    return [&dir](const QString &userId) {
        return dir.filePath(userId);
    };
}

// The account "u1"'s file of notes to tell the peer, planted in dir with
// count notes: of one file noted again and again, or of a file each.
void plantNotes(const QTemporaryDir &dir, int count, bool oneFile, qint64 takenAtMs)
{
    RecordJournal journal(dir.filePath("u1/" + PeerToTellNotes::fileName("u1")));
    for (int i = 0; i < count; ++i)
        journal.put(quint64(i + 1), noteRecord("u1", oneFile ? "F" : QStringLiteral("F%1").arg(i), takenAtMs));
}

// The calling thread's CPU time: what other processes take of the machine
// does not count in it.
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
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
    void keptChangesOutliveASecondKill();
    void manyRecordsNotTheBoardsSetAsideAtOnce();
    void keptChangesPastTheBoundAreDroppedInAFewLines();
    void noteToTellThePeerLastsADay_data();
    void noteToTellThePeerLastsADay();
    void manyNotesToTellThePeerAreReadAtOnce_data();
    void manyNotesToTellThePeerAreReadAtOnce();
    void notesToldGoAndTheOthersStay();
    void peerToldOfAllKeptFilesAtOnce();
    void accountsSharingAFolderKeepTheirOwn();
    void keptChangesGoForTheirAccount();
    void firstFormFileWaitsWhileItsBoardIsOpen();
    void changeSetAsideIsKeptBesideTheJournal();
    void changeRefusedOverStartsIsSetAside_data();
    void changeRefusedOverStartsIsSetAside();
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
    const BoardChangeQueues::WaitingDir waitingDir = waitingDirsIn(dir);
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
    QTest::addColumn<QString>("fileName"); // in u1's folder; empty: u1's board's
    const QByteArray s1 = addOf("s1", "one").toRecord("u1");
    const QByteArray s2 = addOf("s2", "two").toRecord("u1");
    const QByteArray s3 = addOf("s3", "three").toRecord("u1");
    QTest::newRow("as it was written") << QByteArrayList {s1, s2, s3} << 0 << 10
                                       << QStringList({"add s1", "add s2", "add s3"}) << false << QString();
    QTest::newRow("a torn last entry") << QByteArrayList {s1, s2, s3} << 5 << 10 << QStringList({"add s1", "add s2"})
                                       << true << QString();
    QTest::newRow("an unreadable record")
        << QByteArrayList {s1, "not a change", s3} << 0 << 10 << QStringList({"add s1", "add s3"}) << true << QString();
    QTest::newRow("a record cut short") << QByteArrayList {s1, s2.left(s2.size() - 3), s3} << 0 << 10
                                        << QStringList({"add s1", "add s3"}) << true << QString();
    QTest::newRow("another board's record") << QByteArrayList {s1, addOf("s2", "two", "room7").toRecord("u1")} << 0
                                            << 10 << QStringList({"add s1"}) << true << QString();
    QTest::newRow("another account's record") << QByteArrayList {s1, addOf("s2", "two").toRecord("u2"), s3} << 0 << 10
                                              << QStringList({"add s1", "add s3"}) << true << QString();
    QTest::newRow("a record naming no account") << QByteArrayList {s1, addOf("s2", "two").toRecord(QString()), s3} << 0
                                                << 10 << QStringList({"add s1", "add s3"}) << true << QString();
    BoardStoreChange neverRefused = addOf("s2", "two");
    neverRefused.refusals.starts = -1;
    QTest::newRow("refusals no start made") << QByteArrayList {s1, neverRefused.toRecord("u1"), s3} << 0 << 10
                                            << QStringList({"add s1", "add s3"}) << true << QString();
    // The oldest go, as they would have gone from the queue.
    QTest::newRow("past the queue's bound")
        << QByteArrayList {s1, s2, s3} << 0 << 2 << QStringList({"add s2", "add s3"}) << false << QString();
    // The account's, in its own folder: sent on as the client then did.
    QTest::newRow("kept before records named their account")
        << QByteArrayList {firstFormRecordOf(addOf("s1", "one")), firstFormRecordOf(addOf("s2", "two"))} << 0 << 10
        << QStringList({"add s1", "add s2"}) << false << firstFormFileName(kRoom, "0");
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
    QFETCH(QString, fileName);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path
        = dir.filePath("u1/" + (fileName.isEmpty() ? BoardChangeJournal::fileName("u1", kRoom, "0") : fileName));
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
    BoardChangeQueues queues(&store, limits, waitingDirsIn(dir));
    queues.takeUpAccount("u1");
    QTRY_COMPARE(queues.queueCount(), 0);
    QCOMPARE(store.calls, sent);
    QCOMPARE(QFile::exists(path + ".aside"), setAside);
    QTRY_VERIFY(!QFile::exists(path));
}

// A journal of many records that are not the board's own (another run's, a
// damaged folder's) is set aside at once: one line tells them, the set-aside
// file stays within its bound, and the board's own change is sent on.
void TestBoardChangeQueues::manyRecordsNotTheBoardsSetAsideAtOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("u1/" + BoardChangeJournal::fileName("u1", kRoom, "0"));
    const QByteArrayList others {addOf("s2", "two", "room7").toRecord("u1"), addOf("s2", "two").toRecord("u2"),
                                 "not a change"};
    const int count = 3000;
    {
        RecordJournal journal(path);
        journal.put(1, addOf("s1", "one").toRecord("u1"));
        for (int i = 0; i < count; ++i)
            journal.put(quint64(i + 2), others[i % others.size()]);
    }

    ScriptedStore store;
    BoardChangeQueues queues(&store, fastQueueLimits(), waitingDirsIn(dir));
    const QStringList logged = loggedLines([&] { queues.takeUpAccount("u1"); });
    const QStringList told = logged.filter("set aside");
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.front().contains(QStringLiteral("%1 records of %2 set aside").arg(count).arg(path)),
             qPrintable(told.front()));
    QTRY_COMPARE(queues.queueCount(), 0);
    QCOMPARE(store.calls, QStringList {"add s1"});
    QVERIFY(QFileInfo(path + ".aside").size() <= RecordJournal::kMaxAsideBytes);
    QVERIFY(!QFile::exists(path + ".aside.old"));
}

// A journal another run kept with far more of the account's own changes
// than a queue keeps: the oldest go, told in a few lines, and the newest are
// sent on.
void TestBoardChangeQueues::keptChangesPastTheBoundAreDroppedInAFewLines()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("u1/" + BoardChangeJournal::fileName("u1", kRoom, "0"));
    const int count = 3000;
    {
        RecordJournal journal(path);
        for (int i = 0; i < count; ++i)
            journal.put(quint64(i + 1), addOf(QStringLiteral("s%1").arg(i), "stroke").toRecord("u1"));
    }
    ScriptedStore store;
    BoardChangeQueue::Limits limits = fastQueueLimits();
    limits.maxChanges = 100;
    BoardChangeQueues queues(&store, limits, waitingDirsIn(dir));
    const QStringList logged = loggedLines([&] { queues.takeUpAccount("u1"); });
    QVERIFY2(logged.filter("dropped").size() <= 11, qPrintable(logged.filter("dropped").mid(0, 20).join('\n')));
    QCOMPARE(logged.filter(QStringLiteral("%1 more of the oldest board changes dropped").arg(count - 100 - 10)).size(),
             1);
    QTRY_COMPARE(queues.queueCount(), 0);
    QCOMPARE(store.calls.size(), 100);
    QCOMPARE(store.calls.first(), QStringLiteral("add s%1").arg(count - 100));
}

void TestBoardChangeQueues::noteToTellThePeerLastsADay_data()
{
    QTest::addColumn<int>("hoursLater");
    QTest::addColumn<QStringList>("toTell");
    QTest::newRow("the next start") << 0 << QStringList {"MAINPANEL"};
    QTest::newRow("an hour later") << 1 << QStringList {"MAINPANEL"};
    QTest::newRow("over a day later") << 25 << QStringList();
}

// A kept change is taken at a login, with no board open to tell the peer,
// and the client ends: a start within a day still has the peer to tell; one
// later forgets it, and its file goes.
void TestBoardChangeQueues::noteToTellThePeerLastsADay()
{
    QFETCH(int, hoursLater);
    QFETCH(QStringList, toTell);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        RecordJournal journal(dir.filePath("u1/" + BoardChangeJournal::fileName("u1", kRoom, "0")));
        journal.put(1, addOf("s1", "one").toRecord("u1"));
    }
    qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    BoardChangeQueue::Limits limits = fastQueueLimits();
    limits.wallClockMs = [&nowMs] {
        return nowMs;
    };
    ScriptedStore store;
    {
        BoardChangeQueues queues(&store, limits, waitingDirsIn(dir));
        queues.takeUpAccount("u1");
        QTRY_COMPARE(queues.queueCount(), 0);
    }
    const QString notes = dir.filePath("u1/" + PeerToTellNotes::fileName("u1"));
    QVERIFY(QFile::exists(notes));

    nowMs += qint64(hoursLater) * 60 * 60 * 1000;
    BoardChangeQueues queues(&store, limits, waitingDirsIn(dir));
    QObject board;
    BoardChangeQueue *queue = queues.use("u1", kRoom, 0, &board);
    QCOMPARE(queues.peerToTellFileIds(queue), toTell);
    QCOMPARE(queues.peerToTellFileIds(queues.use("u1", kRoom, 1, &board)), QStringList());
    queues.peerTold(queue, toTell);
    QCOMPARE(queues.peerToTellFileIds(queue), QStringList());
    QTRY_VERIFY(!QFile::exists(notes));
}

void TestBoardChangeQueues::manyNotesToTellThePeerAreReadAtOnce_data()
{
    QTest::addColumn<bool>("oneFile");
    QTest::newRow("a file each") << false;
    QTest::newRow("one file noted again and again") << true;
}

// A planted or runaway file holding as many notes as a journal may is read
// in time in proportion to its size when a board opens, and only the newest
// notes are kept, in the file too.
void TestBoardChangeQueues::manyNotesToTellThePeerAreReadAtOnce()
{
    QFETCH(bool, oneFile);
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const auto clock = [nowMs] {
        return nowMs;
    };
    const qint64 dayMs = 24 * 60 * 60 * 1000;

    // The reading thread's CPU time for files of notes read one by one.
    const auto cpuSecondsToRead = [&](int files, int notesEach) {
        double seconds = 0;
        for (int i = 0; i < files; ++i) {
            QTemporaryDir dir;
            plantNotes(dir, notesEach, oneFile, nowMs);
            PeerToTellNotes notes(waitingDirsIn(dir), clock, dayMs);
            const double start = threadCpuSeconds();
            notes.fileIds("u1", kRoom, "0");
            seconds += threadCpuSeconds() - start;
        }
        return seconds;
    };
    // One file of 16 000 notes against 64 files of 250: a read in time in
    // proportion to the notes takes 1 to 5 times as long for the large file
    // (more of it misses the caches, and it is cut to the newest notes), one
    // that looks through the notes read so far for each note 20 to 50 times.
    // The least of a few tries counts.
    const int smallFiles = 64;
    const int smallFileNotes = 250;
    const double bound = 10;
    double manySmallSeconds = std::numeric_limits<double>::infinity();
    double oneLargeSeconds = manySmallSeconds;
    for (int attempt = 0; attempt < 3 && !(oneLargeSeconds < bound * manySmallSeconds); ++attempt) {
        manySmallSeconds = std::min(manySmallSeconds, cpuSecondsToRead(smallFiles, smallFileNotes));
        oneLargeSeconds = std::min(oneLargeSeconds, cpuSecondsToRead(1, smallFiles * smallFileNotes));
    }
    const QString cpuTimes = QStringLiteral("%1 files of %2 notes read in %3 ms of CPU, one of %4 in %5 ms")
                                 .arg(smallFiles)
                                 .arg(smallFileNotes)
                                 .arg(manySmallSeconds * 1000, 0, 'f', 1)
                                 .arg(smallFiles * smallFileNotes)
                                 .arg(oneLargeSeconds * 1000, 0, 'f', 1);
    qInfo("%s", qPrintable(cpuTimes));
    QVERIFY2(oneLargeSeconds < bound * manySmallSeconds, qPrintable(cpuTimes));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int count = RecordJournal::kMaxRecords;
    plantNotes(dir, count, oneFile, nowMs);
    QStringList newest {"F"};
    if (!oneFile) {
        newest.clear();
        for (int i = count - PeerToTellNotes::kMaxNotes; i < count; ++i)
            newest << QStringLiteral("F%1").arg(i);
        newest.sort();
    }
    QCOMPARE(PeerToTellNotes(waitingDirsIn(dir), clock, dayMs).fileIds("u1", kRoom, "0"), newest);
    PeerToTellNotes again(waitingDirsIn(dir), clock, dayMs);
    QStringList readAgain;
    const QStringList logged = loggedLines([&] { readAgain = again.fileIds("u1", kRoom, "0"); });
    QCOMPARE(readAgain, newest);
    QCOMPARE(logged.filter("forgotten"), QStringList());
}

// Of two files noted, the peer is told of the first: the next start finds
// the second alone.
void TestBoardChangeQueues::notesToldGoAndTheOthersStay()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const qint64 dayMs = 24 * 60 * 60 * 1000;
    {
        PeerToTellNotes notes(waitingDirsIn(dir), &QDateTime::currentMSecsSinceEpoch, dayMs);
        notes.note("u1", kRoom, "0", "F1");
        notes.note("u1", kRoom, "0", "F2");
        notes.told("u1", kRoom, "0", {"F1"});
        QCOMPARE(notes.fileIds("u1", kRoom, "0"), QStringList {"F2"});
    }
    PeerToTellNotes next(waitingDirsIn(dir), &QDateTime::currentMSecsSinceEpoch, dayMs);
    QCOMPARE(next.fileIds("u1", kRoom, "0"), QStringList {"F2"});
}

// Changes of two files were taken before the teacher's board opened: its
// peer hears of both in one command.
void TestBoardChangeQueues::peerToldOfAllKeptFilesAtOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        RecordJournal journal(dir.filePath("t1/" + BoardChangeJournal::fileName("t1", kRoom, "0")));
        BoardStoreChange onPicture = addOf("p1", "picture stroke");
        onPicture.fileId = "PicturePanelP7";
        journal.put(1, addOf("s1", "stroke").toRecord("t1"));
        journal.put(2, onPicture.toRecord("t1"));
    }
    BoardHarness harness;
    QVERIFY(harness.isJoined());
    BoardSide &teacher = harness.teacher();
    teacher.changeLimits = fastQueueLimits();
    teacher.waitingDir = waitingDirsIn(dir);
    teacher.context();
    teacher.changeQueues->takeUpAccount("t1");
    QTRY_COMPARE(teacher.changeQueues->waitingCount(), 0);
    teacher.addBoard(WritingSynchronizer::MainPanel);
    QVERIFY(harness.settle());
    QCOMPARE(harness.student().received().filter("64,6:"), QStringList {"64,6:MAINPANEL,PicturePanelP7"});
}

// The client is killed with changes waiting, twice: the board opened in the
// run between adds its own to those kept, overwriting none, and the start
// after the second kill sends them all, in order.
void TestBoardChangeQueues::keptChangesOutliveASecondKill()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const BoardChangeQueues::WaitingDir waitingDir = waitingDirsIn(dir);
    QObject board;
    for (const QStringList &drawn : {QStringList {"s1", "s2"}, QStringList {"s3", "s4"}}) {
        ScriptedStore refusing;
        refusing.refuseCode = 102;
        BoardChangeQueues queues(&refusing, fastQueueLimits(), waitingDir);
        BoardChangeQueue *queue = queues.use("u1", kRoom, 0, &board);
        for (const QString &id : drawn)
            addShape(queue, "0", id, id.toUtf8());
    }

    ScriptedStore store;
    BoardChangeQueues queues(&store, fastQueueLimits(), waitingDir);
    queues.takeUpAccount("u1");
    QTRY_COMPARE(queues.queueCount(), 0);
    QCOMPARE(store.calls, QStringList({"add s1", "add s2", "add s3", "add s4"}));
}

// "a/b" and "a_b" make one folder name: what each leaves waiting there, on one
// board, is sent on for that account alone.
void TestBoardChangeQueues::accountsSharingAFolderKeepTheirOwn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath("a_b");
    const BoardChangeQueues::WaitingDir oneFolder = [&folder](const QString &) {
        return folder;
    };
    QObject board;
    for (const QString &userId : {QStringLiteral("a/b"), QStringLiteral("a_b")}) {
        ScriptedStore refusing;
        refusing.refuseCode = 102;
        BoardChangeQueues queues(&refusing, fastQueueLimits(), oneFolder);
        BoardChangeQueue *queue = queues.use(userId, kRoom, 0, &board);
        QCOMPARE(queue->waitingCount(), 0);
        addShape(queue, "0", "s-" + userId, "stroke");
    }

    ScriptedStore store;
    BoardChangeQueues queues(&store, fastQueueLimits(), oneFolder);
    queues.takeUpAccount("a_b");
    QTRY_COMPARE(queues.queueCount(), 0);
    QCOMPARE(store.calls, QStringList({"add s-a_b"}));
    QCOMPARE(journalFiles(folder).size(), 1);
    queues.takeUpAccount("a/b");
    QTRY_COMPARE(queues.queueCount(), 0);
    QCOMPARE(store.calls, QStringList({"add s-a_b", "add s-a/b"}));
    QTRY_COMPARE(journalFiles(folder), QStringList());
    // Left: each account's own note that its peer is still to be told of
    // them, which reaches the disk on the journals' writer in its own time.
    QTRY_COMPARE(sorted(QDir(folder).entryList(QDir::Files)),
                 sorted({PeerToTellNotes::fileName("a/b"), PeerToTellNotes::fileName("a_b")}));
}

// What an earlier run kept goes at its account's login, before any room
// entry or after one of another account: the service is told whose changes
// they are, not the last entry's account.
void TestBoardChangeQueues::keptChangesGoForTheirAccount()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        RecordJournal journal(dir.filePath("T7/" + BoardChangeJournal::fileName("T7", kRoom, "0")));
        journal.put(1, addOf("s1", "one").toRecord("T7"));
    }
    TestHttpServer server;
    QVERIFY(server.isListening());
    useBoardServiceAt(server.baseUrl());
    const QString add = boardAddPath();
    server.setReply(add, TestHttpServer::Reply::json(R"({"code":100,"data":{"id":"s1"}})"));
    nyHttpApi::setUserId("T9");

    BoardChangeQueues queues(nullptr, fastQueueLimits(), waitingDirsIn(dir));
    queues.takeUpAccount("T7");
    QTRY_COMPARE_WITH_TIMEOUT(queues.queueCount(), 0, 20000);
    QCOMPARE(server.requestCount(add), 1);
    QCOMPARE(server.requests(add).first().header("userId"), QByteArray("T7"));
    nyHttpApi::setUserId(QString());
}

// A board opened before its account is taken up (no login comes so late in
// the client) keeps one queue: changes the board kept before files named their
// account wait until it has closed.
void TestBoardChangeQueues::firstFormFileWaitsWhileItsBoardIsOpen()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        RecordJournal journal(dir.filePath("u1/" + firstFormFileName(kRoom, "0")));
        journal.put(1, firstFormRecordOf(addOf("s1", "one")));
    }
    ScriptedStore store;
    BoardChangeQueues queues(&store, fastQueueLimits(), waitingDirsIn(dir));
    QObject board;
    BoardChangeQueue *queue = queues.use("u1", kRoom, 0, &board);
    queues.takeUpAccount("u1");
    QCOMPARE(queues.queueCount(), 1);
    QCOMPARE(queues.waitingCount(), 0);

    queues.letGo(queue, &board);
    queues.takeUpAccount("u1");
    QTRY_COMPARE(queues.queueCount(), 0);
    QCOMPARE(store.calls, QStringList({"add s1"}));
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
    BoardChangeQueues queues(&store, limits, waitingDirsIn(dir));
    QObject board;
    BoardChangeQueue *queue = queues.use("u1", kRoom, 0, &board);
    QSignalSpy dropped(queue, &BoardChangeQueue::sigDropped);
    addShape(queue, "0", "s1", "refused record");
    QCoreApplication::sendPostedEvents(queue, QEvent::MetaCall);
    addShape(queue, "0", "s2", "two");

    QTRY_COMPARE_WITH_TIMEOUT(queue->waitingCount(), 0, 20000);
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(store.stored.keys(), QStringList({"s2"}));
    const QString path = dir.filePath("u1/" + BoardChangeJournal::fileName("u1", kRoom, "0"));
    QTRY_VERIFY(!QFile::exists(path));
    QFile aside(path + ".aside");
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QVERIFY(aside.readAll().contains("refused record"));
    queues.letGo(queue, &board);
}

void TestBoardChangeQueues::changeRefusedOverStartsIsSetAside_data()
{
    QTest::addColumn<QList<int>>("startsAtH"); // hours after the first start
    QTest::addColumn<QList<int>>("codes"); // the service's refusal in each start
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<bool>("setAside");
    const QList<int> refused {12345, 12345, 12345, 12345};
    QTest::newRow("3 starts and a day") << QList<int> {0, 12, 25} << refused << 200 << true;
    QTest::newRow("3 starts within a day") << QList<int> {0, 12, 23} << refused << 200 << false;
    QTest::newRow("a day in 2 starts") << QList<int> {0, 30} << refused << 200 << false;
    QTest::newRow("refused otherwise from the second start")
        << QList<int> {0, 12, 25} << QList<int> {12345, 23456, 23456} << 200 << false;
    const int noAnswer = nyHttpApi::ErrTimeout;
    QTest::newRow("no answer") << QList<int> {0, 12, 25} << QList<int> {noAnswer, noAnswer, noAnswer} << 0 << false;
    QTest::newRow("the service unavailable (503)") << QList<int> {0, 12, 25} << refused << 503 << false;
    // The day counts from the third start, when the clock was set back.
    QTest::newRow("the clock set back") << QList<int> {0, 12, -48, -22} << refused << 200 << true;
}

// The service refuses one change, alone in its queue, the same way whenever
// it is sent, and the client is closed and started again: in the third start
// a day after its first refusal it is set aside and the lobby told, not sent
// again for good. A service or a network away, or a change refused otherwise,
// is no such change.
void TestBoardChangeQueues::changeRefusedOverStartsIsSetAside()
{
    QFETCH(QList<int>, startsAtH);
    QFETCH(QList<int>, codes);
    QFETCH(int, httpStatus);
    QFETCH(bool, setAside);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const qint64 firstStartMs = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch();
    qint64 nowMs = firstStartMs;
    BoardChangeQueue::Limits limits = fastQueueLimits();
    limits.wallClockMs = [&nowMs] {
        return nowMs;
    };
    const BoardChangeQueues::WaitingDir waitingDir = waitingDirsIn(dir);
    QObject board;
    int told = 0;
    for (int start = 0; start < startsAtH.size(); ++start) {
        nowMs = firstStartMs + startsAtH[start] * qint64(3600000);
        ScriptedStore store;
        store.refusedId = "s1";
        store.refusal = {false, codes[start], QStringLiteral("refused"), httpStatus};
        BoardChangeQueues queues(&store, limits, waitingDir);
        QSignalSpy dropped(&queues, &BoardChangeQueues::sigDroppedWithoutBoard);
        if (start == 0) {
            BoardChangeQueue *queue = queues.use("u1", kRoom, 0, &board);
            addShape(queue, "0", "s1", "refused record");
            queues.letGo(queue, &board);
        } else {
            queues.takeUpAccount("u1");
        }
        QTRY_VERIFY(store.callCount("add s1") >= 2 || queues.waitingCount() == 0);
        for (const QList<QVariant> &signal : dropped)
            told += signal.first().toInt();
    }
    QCOMPARE(told, setAside ? 1 : 0);
    const QString path = dir.filePath("u1/" + BoardChangeJournal::fileName("u1", kRoom, "0"));
    QCOMPARE(QFile::exists(path), !setAside);
    QCOMPARE(QFile::exists(path + ".aside"), setAside);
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
    teacher.waitingDir = waitingDirsIn(dir);
    Board &board = teacher.addBoard(WritingSynchronizer::MainPanel);
    QCOMPARE(board.drawStrokes({100, 200}).size(), 2);
    QCOMPARE(teacher.store.calls, QStringList());
    QCOMPARE(teacher.changeQueues->waitingCount(), 0);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// What the teacher does live on the board opened again while the service
// still has to take its kept strokes; the service refuses that change as not
// saved, again and again, while it takes the kept ones.
enum LiveChange {
    NoLiveChange,
    DrawsOn,
    ErasesAStroke,
    MovesAStroke,
};

void TestBoardChangeQueues::keptChangesReachThePeersOpenBoard_data()
{
    QTest::addColumn<bool>("clientKilled");
    QTest::addColumn<bool>("boardOpenFirst");
    // Killed once more after its login sent what it kept, before any board opened.
    QTest::addColumn<bool>("killedAgain");
    QTest::addColumn<int>("liveChange");
    QTest::newRow("killed client, taken before the board opens again") << true << false << false << int(NoLiveChange);
    QTest::newRow("killed client, taken while the board is open again") << true << true << false << int(NoLiveChange);
    QTest::newRow("killed client, taken, killed again before the board opens")
        << true << false << true << int(NoLiveChange);
    QTest::newRow("killed client, taken while the board draws on, refused") << true << true << false << int(DrawsOn);
    QTest::newRow("killed client, taken while the board erases a stroke, refused")
        << true << true << false << int(ErasesAStroke);
    QTest::newRow("killed client, taken while the board moves a stroke, refused")
        << true << true << false << int(MovesAStroke);
    QTest::newRow("closed board, taken before it opens again") << false << false << false << int(NoLiveChange);
    QTest::newRow("closed board, taken while it is open again") << false << true << false << int(NoLiveChange);
}

// The teacher's strokes wait while their live commands never reached the
// student: the teacher's client was killed with them (and sends them on at
// its next login), or its board closed with them. Once the service has taken
// them the student's open board is told to fetch the board again, whether
// the teacher's board opened again before or after that and however often
// the client died in between, and whatever of the teacher's own changes the
// service still refuses: within seconds it shows what the teacher's shows,
// what the teacher did live before the tell standing over the answer that
// lacks it, and it never shows less than it did meanwhile.
void TestBoardChangeQueues::keptChangesReachThePeersOpenBoard()
{
    QFETCH(bool, clientKilled);
    QFETCH(bool, boardOpenFirst);
    QFETCH(bool, killedAgain);
    QFETCH(int, liveChange);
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
    QElapsedTimer sinceKeptTaken;
    int callsBeforeLiveChange = 0;
    if (liveChange != NoLiveChange) {
        Board &again = teacher.addBoard(WritingSynchronizer::MainPanel);
        again.sync->sync();
        QVERIFY(teacher.store.answerFetch(true, fetchAnswer(drawn.mid(0, 1))));
        QTRY_COMPARE(again.panel->getShapeIds().size(), 4);
        QCOMPARE(teacher.store.writes.size(), size_t(3));
        const QStringList keptIds {drawn[1].first, drawn[2].first, drawn[3].first};
        teacher.store.refuses = [keptIds](const QString &ids) {
            return !keptIds.contains(ids);
        };
        callsBeforeLiveChange = teacher.store.calls.size();
        if (liveChange == DrawsOn) {
            again.drawStrokes({900});
        } else if (liveChange == ErasesAStroke) {
            again.panel->setPenStatus(PenStatusEraser);
            again.stroke({{130, 50}, {130, 200}, {130, 350}});
        } else {
            again.panel->setPenStatus(PenStatusSelect);
            again.stroke({{130, 200}, {160, 260}, {190, 320}});
        }
        QTRY_VERIFY(teacher.store.calls.size() > callsBeforeLiveChange);
        QVERIFY(harness.settle());
        sinceKeptTaken.start();
        for (int kept = 0; kept < 3; ++kept)
            QVERIFY(teacher.store.answerWrite(true));
        QTRY_COMPARE(teacher.changeQueues->waitingCount(), 1);
    } else if (boardOpenFirst) {
        teacher.addBoard(WritingSynchronizer::MainPanel);
        QVERIFY(harness.settle());
        QCOMPARE(student.store.calls, QStringList());
        QVERIFY(takeAll());
    } else {
        QVERIFY(takeAll());
        QVERIFY(harness.settle());
        QCOMPARE(student.store.calls, QStringList());
        if (killedAgain) {
            teacher.changeQueues.reset();
            teacher.context();
            teacher.changeQueues->takeUpAccount("t1");
        }
        teacher.addBoard(WritingSynchronizer::MainPanel);
    }
    QTRY_COMPARE_WITH_TIMEOUT(student.store.calls, QStringList {"get MAINPANEL"}, 20000);
    QCOMPARE(student.received().filter("64,6:"), QStringList {"64,6:MAINPANEL"});
    // The service holds what was drawn, without the teacher's live change.
    const QStringList shownBefore = studentBoard.panel->getShapeIds();
    QVERIFY(student.store.answerFetch(true, fetchAnswer(drawn)));
    QCOMPARE(studentBoard.panel->getShapeIds(), shownBefore);
    if (liveChange != NoLiveChange) {
        Board &teacherBoard = teacher.boards.front();
        QTRY_COMPARE(studentBoard.shapes(Board::WithoutPointIndexes), teacherBoard.shapes(Board::WithoutPointIndexes));
        qInfo("the student's board equals the teacher's %lld ms after the kept strokes were taken",
              sinceKeptTaken.elapsed());
        QVERIFY2(sinceKeptTaken.elapsed() < 15000, qPrintable(QString::number(sinceKeptTaken.elapsed())));
        // Still refused, sent again and again.
        QCOMPARE(teacher.changeQueues->waitingCount(), 1);
        QVERIFY(teacher.store.calls.size() > callsBeforeLiveChange + 1);
    } else {
        QTRY_COMPARE(sorted(studentBoard.panel->getShapeIds()),
                     sorted(QStringList({drawn[0].first, drawn[1].first, drawn[2].first, drawn[3].first})));
    }
    // Told once.
    QVERIFY(harness.settle());
    QCOMPARE(student.store.calls.size(), 1);
}

QTEST_MAIN(TestBoardChangeQueues)
#include "tst_boardchangequeues.moc"
