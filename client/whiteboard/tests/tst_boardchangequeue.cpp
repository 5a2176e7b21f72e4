// A board's changes on their way to the board service: what the service
// refuses for now or does not answer is sent again on a growing pause (never
// sooner than its Retry-After), in order, until taken; what it refuses for
// good is dropped, and one change refused for long is set aside once a later
// one is taken; what waits is bounded, laid over a fetch of the board, and
// told to the person who drew it once it has waited long.
#include "boardchangequeue.h"
#include "boardharness.h"
#include "boardsavenote.h"
#include "boardserviceclient.h"
#include "http/nyhttpapi.h"
#include "scriptedstore.h"
#include "testhttpserver.h"
#include "testlog.h"
#include "widgets/popupinforwidget.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/shapetype.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QNetworkReply>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

Q_DECLARE_METATYPE(TestHttpServer::Reply)

namespace {

const QString kRoom = QStringLiteral("room42");
const QString kAdd = boardAddPath();

void addShape(BoardChangeQueue &queue, const QString &id, const QByteArray &content = "{}")
{
    queue.add(kRoom, "0", "MAINPANEL", "0", id, content);
}

// Adds the shape and takes the store's answer: the changes made next wait
// behind it when it is refused.
void addAnswered(BoardChangeQueue &queue, const QString &id, const QByteArray &content = "{}")
{
    addShape(queue, id, content);
    QCoreApplication::sendPostedEvents(&queue, QEvent::MetaCall);
}

int droppedCount(const QSignalSpy &spy)
{
    int dropped = 0;
    for (const QList<QVariant> &signal : spy)
        dropped += signal.first().toInt();
    return dropped;
}

} // namespace

class TestBoardChangeQueue : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void refusalsAreSentAgainOrDropped_data();
    void refusalsAreSentAgainOrDropped();
    void deleteNeverOvertakesTheAddOfItsShape();
    void newerRecordOfAShape_data();
    void newerRecordOfAShape();
    void oneRefusedChangeHoldsNoOthers_data();
    void oneRefusedChangeHoldsNoOthers();
    void changeRefusedOtherwiseOnTrialIsKept();
    void storeRefusingAllKeepsAll();
    void shippedPacingTriesAgainWithinSeconds();
    void oldestChangesGoPastTheBound_data();
    void oldestChangesGoPastTheBound();
    void serviceAnswersThroughTheClient_data();
    void serviceAnswersThroughTheClient();
    void retryAfterIsHonoured_data();
    void retryAfterIsHonoured();
    void fetchKeepsWhatWaitsOnTheBoard();
    void noteWhileChangesWaitLong();
    void changesOutliveTheirBoard();
};

void TestBoardChangeQueue::initTestCase()
{
    startTestLog();
}

void TestBoardChangeQueue::refusalsAreSentAgainOrDropped_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("final");
    QTest::newRow("not saved (102)") << 102 << false;
    QTest::newRow("no answer in time") << int(nyHttpApi::ErrTimeout) << false;
    QTest::newRow("connection refused") << int(QNetworkReply::ConnectionRefusedError) << false;
    QTest::newRow("server error (500)") << int(QNetworkReply::InternalServerError) << false;
    QTest::newRow("bad parameter") << 11104 << true;
    QTest::newRow("bad request (400)") << int(QNetworkReply::ProtocolInvalidOperationError) << true;
    QTest::newRow("not found (404)") << int(QNetworkReply::ContentNotFoundError) << true;
}

void TestBoardChangeQueue::refusalsAreSentAgainOrDropped()
{
    QFETCH(int, code);
    QFETCH(bool, final);
    ScriptedStore store;
    store.refuseCode = code;
    // The first sending of the three that can go at once, then three resends.
    store.refusalsLeft = 6;
    BoardChangeQueue queue(&store, fastQueueLimits());
    QSignalSpy dropped(&queue, &BoardChangeQueue::sigDropped);
    addShape(queue, "s1");
    addShape(queue, "s2");
    queue.remove(kRoom, "0", "MAINPANEL", "0", {"s2"});
    addShape(queue, "s3");

    if (final) {
        QTRY_COMPARE(droppedCount(dropped), 4);
        // Longer than every pause: nothing is sent again.
        QTest::qWait(1000);
        QCOMPARE(store.calls, QStringList({"add s1", "add s2", "add s3", "del s2"}));
        QCOMPARE(queue.waitingCount(), 0);
        QVERIFY(store.stored.isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(queue.waitingCount(), 0, 20000);
    QCOMPARE(droppedCount(dropped), 0);
    QCOMPARE(store.stored.keys(), QStringList({"s1", "s3"}));
    // While refused, the oldest alone is tried again, each pause twice the
    // one before up to the longest; once it is taken the rest follow, the
    // delete of s2 only after its add.
    QCOMPARE(store.calls,
             QStringList(
                 {"add s1", "add s2", "add s3", "add s1", "add s1", "add s1", "add s1", "add s2", "add s3", "del s2"}));
    const QList<int> pausesMs {100, 200, 400, 400};
    for (int i = 0; i < pausesMs.size(); ++i) {
        const qint64 gapMs = store.callMs[3 + i] - store.callMs[2 + i];
        QVERIFY2(
            gapMs >= pausesMs[i] * 9 / 10,
            qPrintable(QStringLiteral("resend %1 came after %2 ms, not %3").arg(i + 1).arg(gapMs).arg(pausesMs[i])));
    }
}

void TestBoardChangeQueue::deleteNeverOvertakesTheAddOfItsShape()
{
    ScriptedStore store;
    store.hold = true;
    BoardChangeQueue queue(&store, fastQueueLimits());
    addShape(queue, "s1");
    queue.remove(kRoom, "0", "MAINPANEL", "0", {"s1"});
    // The add is refused and sent again; the delete waits all the while.
    QCOMPARE(store.held.size(), size_t(1));
    store.answerNewest(false);
    QTRY_COMPARE(store.calls.size(), 2);
    QCOMPARE(store.calls, QStringList({"add s1", "add s1"}));
    QCOMPARE(store.held.size(), size_t(1));
    // Whatever reaches the service first is answered first.
    while (queue.waitingCount() > 0) {
        QTRY_VERIFY(!store.held.empty() || queue.waitingCount() == 0);
        while (!store.held.empty())
            store.answerNewest(true);
    }
    QCOMPARE(store.calls, QStringList({"add s1", "add s1", "del s1"}));
    QVERIFY(store.stored.isEmpty());
}

void TestBoardChangeQueue::newerRecordOfAShape_data()
{
    QTest::addColumn<bool>("addUnderWay");
    QTest::addColumn<QStringList>("sent");
    // Behind another change, the add waits unsent: the newer record takes its place.
    QTest::newRow("add waiting") << false << QStringList({"add s0", "add s1"});
    // The add on its way may be stored with the older record: the newer one follows it.
    QTest::newRow("add on its way") << true << QStringList({"add s1", "add s1"});
}

void TestBoardChangeQueue::newerRecordOfAShape()
{
    QFETCH(bool, addUnderWay);
    QFETCH(QStringList, sent);
    ScriptedStore store;
    store.hold = true;
    BoardChangeQueue::Limits limits = fastQueueLimits();
    limits.underWay = 1;
    BoardChangeQueue queue(&store, limits);
    if (!addUnderWay)
        addShape(queue, "s0");
    addShape(queue, "s1", "older");
    addShape(queue, "s1", "newer");
    while (queue.waitingCount() > 0) {
        QTRY_VERIFY(!store.held.empty() || queue.waitingCount() == 0);
        while (!store.held.empty())
            store.answerNewest(true);
    }
    QCOMPARE(store.calls, sent);
    QCOMPARE(store.stored.value("s1"), QByteArray("newer"));
}

void TestBoardChangeQueue::oneRefusedChangeHoldsNoOthers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("final");
    QTest::newRow("too large (413)") << 413 << int(QNetworkReply::UnknownContentError) << true;
    QTest::newRow("unprocessable (422)") << 422 << int(QNetworkReply::UnknownContentError) << true;
    QTest::newRow("a code the queue does not know") << 200 << 12345 << false;
    QTest::newRow("not saved (102)") << 200 << 102 << false;
    QTest::newRow("no answer in time") << 0 << int(nyHttpApi::ErrTimeout) << false;
}

// The store refuses one change every time; the changes made after it still
// reach the store: at once when the refusal is final, else once the refused
// one has held them back for its time.
void TestBoardChangeQueue::oneRefusedChangeHoldsNoOthers()
{
    QFETCH(int, status);
    QFETCH(int, code);
    QFETCH(bool, final);
    ScriptedStore store;
    store.refusedId = "s1";
    store.refusal = {false, code, QStringLiteral("refused"), status};
    BoardChangeQueue::Limits limits = fastQueueLimits();
    limits.setAsideAfterMs = 1000;
    BoardChangeQueue queue(&store, limits);
    QSignalSpy dropped(&queue, &BoardChangeQueue::sigDropped);
    // Refused: what follows waits behind it.
    addAnswered(queue, "s1");
    addShape(queue, "s2");
    queue.remove(kRoom, "0", "MAINPANEL", "0", {"s2"});
    addShape(queue, "s3");

    QTRY_COMPARE_WITH_TIMEOUT(queue.waitingCount(), 0, 20000);
    QCOMPARE(droppedCount(dropped), 1);
    QCOMPARE(store.stored.keys(), QStringList({"s3"}));
    QCOMPARE(store.callCount("del s2"), 1);
    const int firstLater = int(store.calls.indexOf("add s2"));
    if (final) {
        QCOMPARE(store.callCount("add s1"), 1);
    } else {
        // Tried again, on its pace, until its time was up.
        QVERIFY(store.callCount("add s1") >= 3);
        QVERIFY(store.callMs[firstLater] - store.callMs[0] >= limits.setAsideAfterMs);
    }
}

// A later change is taken in the place of one refused for long, and that one,
// tried again on trial, is refused otherwise than before: what the service
// refused before may be gone, so it keeps its place, and is taken once the
// service takes it.
void TestBoardChangeQueue::changeRefusedOtherwiseOnTrialIsKept()
{
    ScriptedStore store;
    store.refusedId = "s1";
    store.refusal = {false, 12345, QStringLiteral("refused"), 200};
    int triesOnTrial = 0;
    store.beforeAnswer = [&store, &triesOnTrial](const QString &call) {
        if (call == "add s2")
            store.refusal.errCode = 23456;
        else if (call == "add s1" && store.callCount("add s2") > 0 && ++triesOnTrial == 2)
            store.refusedId.clear();
    };
    BoardChangeQueue::Limits limits = fastQueueLimits();
    limits.setAsideAfterMs = 300;
    BoardChangeQueue queue(&store, limits);
    QSignalSpy dropped(&queue, &BoardChangeQueue::sigDropped);
    addAnswered(queue, "s1");
    addShape(queue, "s2");

    QTRY_COMPARE_WITH_TIMEOUT(queue.waitingCount(), 0, 20000);
    QCOMPARE(droppedCount(dropped), 0);
    QCOMPARE(store.stored.keys(), QStringList({"s1", "s2"}));
    QCOMPARE(triesOnTrial, 2);
}

// The service is away, or refuses every change alike, for far longer than a
// change may hold the others back: that is no single change's fault, and
// every change is kept once the service is back, even when it comes back
// just as a later change is tried in the first one's place.
void TestBoardChangeQueue::storeRefusingAllKeepsAll()
{
    ScriptedStore store;
    store.refuseCode = 102;
    store.beforeAnswer = [&store](const QString &call) {
        if (call == "add s2" && store.callCount(call) == 2)
            store.refuseCode = 0;
    };
    BoardChangeQueue::Limits limits = fastQueueLimits();
    limits.longestPauseMs = 100;
    limits.setAsideAfterMs = 300;
    BoardChangeQueue queue(&store, limits);
    QSignalSpy dropped(&queue, &BoardChangeQueue::sigDropped);
    addAnswered(queue, "s1");
    addShape(queue, "s2");
    addShape(queue, "s3");

    QTRY_COMPARE_WITH_TIMEOUT(queue.waitingCount(), 0, 20000);
    QCOMPARE(droppedCount(dropped), 0);
    QCOMPARE(store.stored.keys(), QStringList({"s1", "s2", "s3"}));
    // Refused throughout its time, twice.
    QCOMPARE(store.callCount("add s2"), 2);
    QVERIFY(store.callMs[store.calls.indexOf("add s2")] - store.callMs[0] >= limits.setAsideAfterMs);
}

// Whatever waits goes within seconds of the store taking changes again: with
// the pacing a queue is made with, no pause between two tries is long.
void TestBoardChangeQueue::shippedPacingTriesAgainWithinSeconds()
{
    ScriptedStore store;
    store.refuseCode = 102;
    BoardChangeQueue queue(&store, BoardChangeQueue::Limits());
    auto *resend = queue.findChild<QTimer *>("resendTimer");
    QVERIFY(resend);
    addShape(queue, "s1");
    QList<int> pausesMs;
    for (int tries = 1; tries <= 6; ++tries) {
        QTRY_VERIFY(resend->isActive());
        QCOMPARE(store.calls.size(), tries);
        pausesMs << resend->interval();
        // The pause is what is judged, not waited for.
        resend->start(0);
        QTRY_COMPARE(store.calls.size(), tries + 1);
    }
    QCOMPARE(pausesMs, QList<int>({1000, 2000, 4000, 8000, 8000, 8000}));
}

void TestBoardChangeQueue::oldestChangesGoPastTheBound_data()
{
    QTest::addColumn<int>("maxChanges");
    QTest::addColumn<qint64>("maxBytes");
    QTest::newRow("by count") << 3 << qint64(1 << 20);
    QTest::newRow("by bytes") << 100 << qint64(3000);
}

void TestBoardChangeQueue::oldestChangesGoPastTheBound()
{
    QFETCH(int, maxChanges);
    QFETCH(qint64, maxBytes);
    ScriptedStore store;
    store.refuseCode = 102;
    store.refusalsLeft = 1;
    BoardChangeQueue::Limits limits = fastQueueLimits();
    limits.firstPauseMs = 500;
    limits.maxChanges = maxChanges;
    limits.maxBytes = maxBytes;
    BoardChangeQueue queue(&store, limits);
    QSignalSpy dropped(&queue, &BoardChangeQueue::sigDropped);
    const QByteArray record(1000, 'r');
    // Refused: what follows waits for the pause.
    addAnswered(queue, "s0", record);
    for (const char *id : {"s1", "s2", "s3", "s4", "s5"})
        addShape(queue, id, record);
    QCOMPARE(queue.waitingCount(), 3);
    QCOMPARE(droppedCount(dropped), 3);
    QTRY_COMPARE_WITH_TIMEOUT(queue.waitingCount(), 0, 10000);
    QCOMPARE(store.stored.keys(), QStringList({"s3", "s4", "s5"}));
}

void TestBoardChangeQueue::serviceAnswersThroughTheClient_data()
{
    QTest::addColumn<TestHttpServer::Reply>("refusal");
    QTest::addColumn<bool>("final");
    QTest::newRow("not saved") << TestHttpServer::Reply::json(R"({"code":102,"message":"not saved"})") << false;
    QTest::newRow("server error") << TestHttpServer::Reply::text(500, "down") << false;
    // A hung server: the add is given up at its time limit and sent again.
    QTest::newRow("no answer") << TestHttpServer::Reply::noAnswer() << false;
    QTest::newRow("too many (429)") << TestHttpServer::Reply::text(429, "slow down") << false;
    QTest::newRow("bad parameter") << TestHttpServer::Reply::json(R"({"code":11104,"message":"id"})") << true;
    QTest::newRow("no such service") << TestHttpServer::Reply::text(404, "no") << true;
    // A gateway's body limit: the network names it as it names a 429.
    QTest::newRow("too large (413)") << TestHttpServer::Reply::text(413, "too large") << true;
}

void TestBoardChangeQueue::serviceAnswersThroughTheClient()
{
    QFETCH(TestHttpServer::Reply, refusal);
    QFETCH(bool, final);
    TestHttpServer server;
    QVERIFY(server.isListening());
    useBoardServiceAt(server.baseUrl());
    server.setReplies(kAdd, {refusal, TestHttpServer::Reply::json(R"({"code":100,"data":{"id":"s1"}})")});
    BoardServiceClient client;
    BoardChangeQueue queue(&client, fastQueueLimits());
    QSignalSpy dropped(&queue, &BoardChangeQueue::sigDropped);
    addShape(queue, "s1");
    if (final) {
        QVERIFY(dropped.wait(20000));
        QTest::qWait(1000);
        QCOMPARE(server.requestCount(kAdd), 1);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(queue.waitingCount(), 0, 60000);
        QCOMPARE(server.requestCount(kAdd), 2);
        QCOMPARE(dropped.count(), 0);
    }
    QCOMPARE(queue.waitingCount(), 0);
}

void TestBoardChangeQueue::retryAfterIsHonoured_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("retryAfterS");
    QTest::addColumn<bool>("asDate");
    QTest::addColumn<int>("longestRetryAfterMs");
    // At least this long after the first request; a date is judged by the
    // time it names instead, however long the first request took to come.
    QTest::addColumn<int>("waitedMs");
    QTest::newRow("too many (429), in seconds") << 429 << 2 << false << 600000 << 2000;
    QTest::newRow("unavailable (503), in seconds") << 503 << 2 << false << 600000 << 2000;
    QTest::newRow("unavailable (503), as a date") << 503 << 3 << true << 600000 << 0;
    // The queue does not wait for as long as any answer says.
    QTest::newRow("past the longest wait") << 429 << 86400 << false << 1500 << 1500;
}

void TestBoardChangeQueue::retryAfterIsHonoured()
{
    QFETCH(int, status);
    QFETCH(int, retryAfterS);
    QFETCH(bool, asDate);
    QFETCH(int, longestRetryAfterMs);
    QFETCH(int, waitedMs);
    // An HTTP date names whole seconds: the time it names, not the one it was made from.
    const QDateTime namedTime = QDateTime::currentDateTimeUtc().addSecs(retryAfterS);
    const QByteArray retryAfter = asDate
        ? QLocale::c().toString(namedTime, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1()
        : QByteArray::number(retryAfterS);
    TestHttpServer server;
    QVERIFY(server.isListening());
    useBoardServiceAt(server.baseUrl());
    TestHttpServer::Reply refusal = TestHttpServer::Reply::text(status, "later");
    refusal.headers.append({"Retry-After", retryAfter});
    server.setReplies(kAdd, {refusal, TestHttpServer::Reply::json(R"({"code":100,"data":{"id":"s1"}})")});
    QList<QDateTime> requestedAt;
    connect(&server, &TestHttpServer::requestReceived, this, [&] { requestedAt << QDateTime::currentDateTimeUtc(); });
    BoardServiceClient client;
    BoardChangeQueue::Limits limits = fastQueueLimits();
    limits.longestRetryAfterMs = longestRetryAfterMs;
    BoardChangeQueue queue(&client, limits);
    addShape(queue, "s1");
    QTRY_COMPARE_WITH_TIMEOUT(queue.waitingCount(), 0, 20000);
    QCOMPARE(requestedAt.size(), 2);
    const QDateTime earliest
        = asDate ? namedTime.addMSecs(-namedTime.time().msec()) : requestedAt[0].addMSecs(waitedMs);
    QVERIFY2(requestedAt[1] >= earliest,
             qPrintable(QStringLiteral("asked again %1 ms after the first request, %2 ms before %3")
                            .arg(requestedAt[0].msecsTo(requestedAt[1]))
                            .arg(requestedAt[1].msecsTo(earliest))
                            .arg(earliest.toString(Qt::ISODateWithMs))));
}

// A return fetches the board while the teacher's last changes still wait,
// or were taken after the store read the board for the answer: the board
// shows them, not the store's older copy.
void TestBoardChangeQueue::fetchKeepsWhatWaitsOnTheBoard()
{
    BoardHarness harness;
    QVERIFY(harness.isJoined());
    BoardSide &teacher = harness.teacher();
    teacher.changeLimits.firstPauseMs = 60000;
    Board &board = teacher.addBoard(WritingSynchronizer::MainPanel);
    const QStringList kept = board.drawStrokes({100, 200, 300});
    QList<QPair<QString, QByteArray>> stored;
    for (const QString &id : kept)
        stored << qMakePair(id, board.record(id));

    // Under way when the fetch starts: the third stroke's erase, a new
    // stroke, and one more.
    teacher.store.holdWrites = true;
    const QStringList refused = board.drawStrokes({600});
    board.panel->setPenStatus(PenStatusEraser);
    board.stroke({{320, 50}, {320, 250}, {320, 450}});
    QTRY_COMPARE(teacher.store.writes.size(), size_t(2));
    const QStringList taken = board.drawStrokes({800});
    QCOMPARE(teacher.store.writes.size(), size_t(3));
    board.sync->reSync();
    // The first two are refused and wait; the last is taken before the
    // answer, which the store read before it came.
    QVERIFY(teacher.store.answerWrite(false));
    QVERIFY(teacher.store.answerWrite(false));
    QVERIFY(teacher.store.answerWrite(true));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QVERIFY(teacher.store.answerFetch(true, fetchAnswer(stored)));
    QThreadPool::globalInstance()->waitForDone();
    QTRY_COMPARE(sorted(board.panel->getShapeIds()), sorted(QStringList {kept[0], kept[1], refused[0], taken[0]}));
}

void TestBoardChangeQueue::noteWhileChangesWaitLong()
{
    BoardHarness harness;
    QVERIFY(harness.isJoined());
    BoardSide &teacher = harness.teacher();
    teacher.changeLimits = fastQueueLimits();
    teacher.changeLimits.waitingLongMs = 300;
    // Shown far longer than the test runs: only the kept changes take it away.
    teacher.saveNote.shownMs = 600000;
    teacher.store.refusal = 102;
    Board &board = teacher.addBoard(WritingSynchronizer::MainPanel);
    QElapsedTimer sinceStroke;
    sinceStroke.start();
    board.drawStrokes({100});
    const auto note = [&] {
        return board.panel->findChild<PopupInforWidget *>("boardSaveNote");
    };
    QTRY_VERIFY(note() && note()->isVisible());
    QVERIFY(sinceStroke.elapsed() >= 300);
    QCOMPARE(note()->findChild<QLabel *>("lbText_1")->text(), BoardSaveNote::kWaitingText);
    QVERIFY(note()->testAttribute(Qt::WA_TransparentForMouseEvents));

    teacher.store.refusal = 0;
    QTRY_VERIFY_WITH_TIMEOUT(!note()->isVisible(), 10000);
    // Changes the store takes at once bring no note.
    board.drawStrokes({300});
    QTest::qWait(600);
    QVERIFY(!note()->isVisible());
}

// The class window closes while the service refuses the teacher's last
// stroke: the board goes, its change does not. Once the service is back it
// takes the change, and nothing of the board is left.
void TestBoardChangeQueue::changesOutliveTheirBoard()
{
    TestHttpServer server;
    QVERIFY(server.isListening());
    useBoardServiceAt(server.baseUrl());
    server.setReply(kAdd, TestHttpServer::Reply::json(R"({"code":102,"message":"not saved"})"));
    BoardHarness harness;
    QVERIFY(harness.isJoined());
    BoardSide &teacher = harness.teacher();
    teacher.useBoardService = true;
    teacher.changeLimits = fastQueueLimits();
    Board &board = teacher.addBoard(WritingSynchronizer::MainPanel);
    QCOMPARE(teacher.changeQueues->queueCount(), 1);
    const QString shapeId = board.drawStrokes({100}).first();
    // Refused, and sent again, while the board is there.
    QTRY_VERIFY_WITH_TIMEOUT(server.requestCount(kAdd) >= 2, 10000);

    teacher.boards.clear();
    QCOMPARE(teacher.changeQueues->queueCount(), 1);
    const int refused = server.requestCount(kAdd);
    server.setReply(kAdd, TestHttpServer::Reply::json(R"({"code":100,"data":{"id":"s1"}})"));
    QTRY_VERIFY_WITH_TIMEOUT(server.requestCount(kAdd) > refused, 10000);
    QVERIFY(server.requests(kAdd).last().body.contains(shapeId.toUtf8()));
    QTRY_COMPARE_WITH_TIMEOUT(teacher.changeQueues->queueCount(), 0, 10000);
}

QTEST_MAIN(TestBoardChangeQueue)
#include "tst_boardchangequeue.moc"
