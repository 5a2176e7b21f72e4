/*
 * Feeds single commands, as module, action and payload text, to the command handlers and checks
 * what comes out. In the main table each row builds its own AllHandlers for one role and
 * dispatches once. The returned flag is then compared with the expected one, and the calls noted
 * by the recording targets with the expected list, so a refused command must leave that list
 * empty. The other tests swap one part of this chain: a permission that refuses, a view with few
 * overrides, null targets, or a capture of the log.
 */
#include "loggedlines.h"
#include "recordingtargets.h"
#include "testlog.h"

#include <nyDraw/shapepropertyid.h>

#include <QTransform>
#include <QtTest>

#include <limits>

namespace {

// The three payloads are the valid cases, and broken ones are derived from them. Coordinates and
// pressures are whole numbers, halves and quarters, which a float holds exactly, so they read the
// same in the recorded calls as in the text here.
const QString kStart
    = R"({"userId":"t1","pageId":"p1","shapeType":514,"shapeId":"s1","penWidth":3,"penColor":"#ff0000",)"
      R"("pointIndex":0,"x":0.5,"y":0.25,"pressure":0.5,"zValue":2})";
const QString kMove = R"({"userId":"t1","pageId":"p1","shapeId":"s1","index":3,"x":0.5,"y":0.25,"pressure":0.75})";
// Indexes count from 0, so a last index of 11 goes with a pointCount of 12. The recorded call
// carries both numbers.
const QString kEnd = R"({"userId":"t1","pageId":"p1","shapeId":"s1","index":11,"x":0.75,"y":0.5,"pressure":1,)"
                     R"("pointCount":12})";

// Works on its own copy, so the shared constants stay as they are. It replaces every match and
// returns the text unchanged when there is none, so a search text that no longer fits would
// quietly turn a broken-payload row into a valid one.
QString with(QString json, const QString &from, const QString &to)
{
    return json.replace(from, to);
}

} // namespace

class TestCommandHandlers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void handlerTable_data();
    void handlerTable();
    void refusedPeerChangesLeaveTheBoard_data();
    void refusedPeerChangesLeaveTheBoard();
    void presenterDefaultsTakeAndIgnore_data();
    void presenterDefaultsTakeAndIgnore();
    void nullTargetsTakeNothing();
    void rejectionsAreLogged_data();
    void rejectionsAreLogged();

private:
};

void TestCommandHandlers::initTestCase()
{
    startTestLog();
}

// The role is that of the client receiving the command, not of its sender. A row with taken set to
// true and an empty list of calls would mean that a command was accepted without effect; this
// table has no such row.
void TestCommandHandlers::handlerTable_data()
{
    QTest::addColumn<int>("role");
    // QtTest checks the type of each value streamed into a row against its column, so module and
    // action need the u suffix in the rows, and the fetching code must name the same types.
    QTest::addColumn<uint>("module");
    QTest::addColumn<uint>("action");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QStringList>("calls");
    const int teacher = SessionData::TeacherRole;
    const int student = SessionData::StudentRole;
    const QStringList none;
    // The return type is spelled out because a lambda would otherwise return by value, and
    // QTestData cannot be copied.
    const auto row = [](const char *name) -> QTestData & {
        return QTest::newRow(name);
    };

    // Live drawing, main board and mini board.
    row("16/0 start") << teacher << 16u << 0u << kStart << true
                      << QStringList {"onShapeAdded(t1 s1 514 normalised 3 2 s1,0,0.5,0.25,0.5)"};
    row("16/0 no shape") << teacher << 16u << 0u << R"({"userId":"t1"})" << false << none;
    // 1e300 is a valid double but lies far above the largest float, about 3.4e38. The whole start
    // is refused, not drawn with a clamped width.
    row("16/0 width no float holds") << teacher << 16u << 0u << with(kStart, "\"penWidth\":3", "\"penWidth\":1e300")
                                     << false << none;
    row("16/1 move on the teacher's board")
        << teacher << 16u << 1u << kMove << true << QStringList {"onDrawingMove(t1 p1 s1,3,0.5,0.25,0.75)"};
    // The pointer call takes the move's own 0.5 and 0.25 and comes second. The lists are compared
    // in order, so swapping the two calls in the handler fails here.
    row("16/1 move on the student's board: the pointer follows")
        << student << 16u << 1u << kMove << true
        << QStringList {"onDrawingMove(t1 p1 s1,3,0.5,0.25,0.75)", "onLaserPointerMove( 0.5 0.25 #ff892e out)"};
    // The broken moves from here on mostly use the student role, where a good move makes two
    // calls. The empty list therefore shows that neither the stroke nor the pointer moves.
    row("16/1 lacking pressure") << student << 16u << 1u << with(kMove, ",\"pressure\":0.75", "") << false << none;
    row("16/1 x no float holds") << student << 16u << 1u << with(kMove, "\"x\":0.5", "\"x\":-1e39") << false << none;
    row("16/1 x as text") << student << 16u << 1u << with(kMove, "\"x\":0.5", "\"x\":\"0.5\"") << false << none;
    // The index is read leniently, unlike the coordinates: as text it becomes 0 and the move is
    // still taken, while x as text refuses the whole message.
    row("16/1 index as text reads 0") << teacher << 16u << 1u << with(kMove, "\"index\":3", "\"index\":\"3\"") << true
                                      << QStringList {"onDrawingMove(t1 p1 s1,0,0.5,0.25,0.75)"};
    row("16/1 not JSON") << teacher << 16u << 1u << "x=0.5" << false << none;
    row("16/2 end") << teacher << 16u << 2u << kEnd << true << QStringList {"onDrawingEnd(t1 p1 12 s1,11,0.75,0.5,1)"};
    // The text is valid JSON and holds a complete end, yet an array around it is enough for
    // refusal: the top level must be an object.
    row("16/2 array") << teacher << 16u << 2u << "[" + kEnd + "]" << false << none;
    row("16/2 lacking pointCount") << teacher << 16u << 2u << kMove << false << none;
    // The payload is split at | into user, page and ids, and the ids at commas. Three parts are
    // the minimum.
    row("16/5 erase") << teacher << 16u << 5u << "u1|p1|a,b" << true << QStringList {"onShapeErased(u1 p1 [a,b])"};
    row("16/5 two parts") << teacher << 16u << 5u << "u1|p1" << false << none;
    // The trailing | still makes a third part, though an empty one, so this is taken where "u1|p1"
    // is not.
    row("16/5 one empty id") << teacher << 16u << 5u << "u1|p1|" << true << QStringList {"onShapeErased(u1 p1 [])"};
    row("16/5 parts after the third") << teacher << 16u << 5u << "u1|p1|a|b" << true
                                      << QStringList {"onShapeErased(u1 p1 [a])"};
    row("16/6 revert") << teacher << 16u << 6u << "u1|p1|a" << true << QStringList {"onShapeRevert(u1 p1 [a])"};
    row("16/6 one part") << teacher << 16u << 6u << "u1" << false << none;
    // The recorder adds "read" to this payload and "unread" to the moved one below. In both cases
    // the text reaches the target unaltered.
    const QString width
        = ShapeDataConverter::toShapeProperty("u1", "p1", QStringList {"a", "b"}, PropertyPenWidth, 4.0);
    row("16/7 property") << teacher << 16u << 7u << width << true
                         << QStringList {"onShapePropertyChanged(" + width + " read)"};
    const QString moved = ShapeDataConverter::toShapeProperty("u1", "p1", "a", PropertyTransform,
                                                              QVariant::fromValue(QTransform::fromTranslate(5, 6)));
    row("16/7 one shape moved") << teacher << 16u << 7u << moved << true
                                << QStringList {"onShapePropertyChanged(" + moved + " unread)"};
    // Only the horizontal shift is NaN and the vertical one is a normal 6: a single bad element
    // refuses the whole transform.
    const QString nanMove = ShapeDataConverter::toShapeProperty(
        "u1", "p1", QStringList {"a"}, PropertyTransform,
        QVariant::fromValue(QTransform::fromTranslate(std::numeric_limits<double>::quiet_NaN(), 6)));
    row("16/7 transform not finite") << teacher << 16u << 7u << nanMove << false << none;
    row("16/7 unreadable") << teacher << 16u << 7u << "{}" << false << none;
    row("16/9 pointer") << teacher << 16u << 9u << "0.5,0.25" << true
                        << QStringList {"onLaserPointerMove( 0.5 0.25 #ff892e out)"};
    row("16/9 one number") << teacher << 16u << 9u << "0.5" << false << none;
    // A pointer position needs two parts, but their content is forgiven. Text such as nan or inf
    // converts to a double that is not finite, so it is replaced by 0 and the pointer still moves.
    row("16/9 not finite reads 0") << teacher << 16u << 9u << "nan,inf" << true
                                   << QStringList {"onLaserPointerMove( 0 0 #ff892e out)"};
    // Here the conversion itself fails: x is no number and 1e999 is beyond a double. Both
    // coordinates become 0, as in the row above.
    row("16/9 out of range reads 0") << teacher << 16u << 9u << "x,1e999" << true
                                     << QStringList {"onLaserPointerMove( 0 0 #ff892e out)"};
    row("16/10 remove pointer") << teacher << 16u << 10u << "whatever" << true
                                << QStringList {"onRemoveLaserPointer()"};
    // Actions without a handler must return false and call nothing. The number goes into the row
    // name to keep the names distinct.
    for (uint action : {3u, 4u, 8u, 11u})
        QTest::addRow("16/%u not taken", action) << teacher << 16u << action << QString() << false << none;
    // Module 17 carries both drawing actions, such as 1 and 5, and view actions from 256 up. A
    // drawing action has to get past the view handler, which must not claim what it does not know.
    row("17/1 move, past the view handler")
        << teacher << 17u << 1u << kMove << true << QStringList {"onDrawingMove(t1 p1 s1,3,0.5,0.25,0.75)"};
    row("17/5 erase") << teacher << 17u << 5u << "u1|p1|a" << true << QStringList {"onShapeErased(u1 p1 [a])"};

    // The mini board's view.
    const QString rect = R"({"offsetX":0.1,"offsetY":0.2,"offsetWidth":0.5,"offsetHeight":0.4})";
    row("17/256 rectangle") << student << 17u << 256u << rect << true
                            << QStringList {"onPresentContentRect(0.1 0.2 0.5 0.4)"};
    row("17/256 lacking offsetHeight") << student << 17u << 256u << with(rect, ",\"offsetHeight\":0.4", "") << false
                                       << none;
    row("17/256 array") << student << 17u << 256u << "[]" << false << none;
    // The text 0.5 occurs once in the rectangle, as offsetWidth, so only that value becomes 1e40,
    // which is too large for a float. One such value refuses the rectangle.
    row("17/256 no float holds") << student << 17u << 256u << with(rect, "0.5", "1e40") << false << none;
    row("17/257 h scroll") << student << 17u << 257u << "0.3" << true << QStringList {"onPresentHScrollView(0.3)"};
    // Unlike the rectangle, a scroll position is never refused in these rows: nan here and x below
    // are taken and scroll to 0.
    row("17/257 not finite") << student << 17u << 257u << "nan" << true << QStringList {"onPresentHScrollView(0)"};
    row("17/258 v scroll, no number") << student << 17u << 258u << "x" << true
                                      << QStringList {"onPresentVScrollView(0)"};
    row("17/259 state") << teacher << 17u << 259u << QString() << true << QStringList {"onRequestPresentState()"};

    // Documents.
    const QString doc = R"({"fileId":"F1","teacherId":"t1","currentPage":2})";
    row("32/1") << student << 32u << 1u << "x" << true << QStringList {"applyFileIdAnswer(x)"};
    row("32/2") << student << 32u << 2u << "y" << true << QStringList {"applyAction2(y)"};
    row("32/21") << student << 32u << 21u << "0.5" << true << QStringList {"scrollView(0.5)"};
    row("32/21 no number") << student << 32u << 21u << "x" << true << QStringList {"scrollView(0)"};
    row("32/21 inf") << student << 32u << 21u << "inf" << true << QStringList {"scrollView(0)"};
    row("32/21 1e999") << student << 32u << 21u << "1e999" << true << QStringList {"scrollView(0)"};
    // The payload is discarded: the recorded call has no argument, although the command carried
    // text.
    row("32/22") << student << 32u << 22u << "dropped" << true << QStringList {"applyAction22()"};
    row("32/23") << student << 32u << 23u << QString() << true << QStringList {"applyAction23()"};
    row("32/24") << student << 32u << 24u << doc << true << QStringList {"playTo(" + doc + ")"};
    row("32/25") << student << 32u << 25u << doc << true << QStringList {"openByFileIdAndPlayTo(" + doc + ")"};
    row("32/26") << teacher << 32u << 26u << QString() << true << QStringList {"syncRemote()"};
    // Of the four payloads tried here, just "1" gives true. An empty or unknown text counts as
    // false and is still taken.
    row("32/27 1") << student << 32u << 27u << "1" << true << QStringList {"closeDocument(true)"};
    row("32/27 0") << student << 32u << 27u << "0" << true << QStringList {"closeDocument(false)"};
    row("32/27 empty") << student << 32u << 27u << QString() << true << QStringList {"closeDocument(false)"};
    row("32/27 x") << student << 32u << 27u << "x" << true << QStringList {"closeDocument(false)"};
    row("32/28") << student << 32u << 28u << "r" << true << QStringList {"restorDoc(r)"};
    row("32/29 1") << student << 32u << 29u << "1" << true << QStringList {"rotateDoc(true)"};
    row("32/29 0") << student << 32u << 29u << "0" << true << QStringList {"rotateDoc(false)"};
    row("32/30") << teacher << 32u << 30u << QString() << true << QStringList {"answerScrollRatio()"};
    row("32/31") << student << 32u << 31u << "3" << true << QStringList {"showMainPanelPage(3)"};
    // 99999999999 exceeds the largest 32-bit int, 2147483647, so the conversion yields 0 and page
    // 0 is requested. The command is not refused.
    row("32/31 too large") << student << 32u << 31u << "99999999999" << true << QStringList {"showMainPanelPage(0)"};
    row("32/32") << student << 32u << 32u << "close" << true << QStringList {"showPicture(close)"};
    for (uint action : {0u, 20u, 33u})
        QTest::addRow("32/%u not taken", action) << student << 32u << action << QString() << false << none;

    // Class state, history, video, names.
    row("48/16") << student << 48u << 16u << QString() << true << QStringList {"ClassStart()"};
    row("48/17") << student << 48u << 17u << QString() << true << QStringList {"ClassStop()"};
    // Calls are compared letter by letter, so the spelling here has to match the one the recording
    // target writes.
    row("48/32") << student << 48u << 32u << "open" << true << QStringList {"SwtichMiniBoard(open)"};
    row("48/33") << teacher << 48u << 33u << QString() << true << QStringList {"RequestMiniBoardStatus()"};
    row("48/34") << student << 48u << 34u << "close" << true << QStringList {"SwtichOperation(close)"};
    row("48/35") << teacher << 48u << 35u << QString() << true << QStringList {"RequestOperationStatus()"};
    row("48/18 not taken") << student << 48u << 18u << QString() << false << none;
    row("64/0") << teacher << 64u << 0u << QString() << true << QStringList {"responseCurrentStatus()"};
    row("64/1") << teacher << 64u << 1u << QString() << true << QStringList {"responseAllShapes()"};
    row("64/2") << student << 64u << 2u << "a,b" << true << QStringList {"compareDrawHistoryList(a,b)"};
    row("64/3") << student << 64u << 3u << "{}" << true << QStringList {"receiveHistoreShape({})"};
    row("64/4") << teacher << 64u << 4u << "a" << true << QStringList {"getDrawHistoryShapes(a)"};
    row("64/5") << student << 64u << 5u << QString() << true << QStringList {"responseFileId()"};
    row("64/6") << student << 64u << 6u << "F1,F2" << true << QStringList {"fetchStoredAgain(F1,F2)"};
    row("64/7 not taken") << student << 64u << 7u << QString() << false << none;
    // The same action under module 64 leads to the same call, so a change to that answer touches
    // both rows.
    row("65/1") << teacher << 65u << 1u << QString() << true << QStringList {"responseAllShapes()"};
    row("80/0") << student << 80u << 0u << QString() << true << QStringList {"MirrorOn()"};
    row("80/1") << student << 80u << 1u << QString() << true << QStringList {"MirrorOff()"};
    // The four numbers are handed on as one text; splitting them is left to the target.
    row("80/2") << student << 80u << 2u << "1,2,3,4" << true << QStringList {"VideoSize(1,2,3,4)"};
    row("80/3") << student << 80u << 3u << QString() << true << QStringList {"NeedSyncVideo()"};
    row("80/4 not taken") << student << 80u << 4u << QString() << false << none;
    row("96/0") << student << 96u << 0u << QStringLiteral("小明,1") << true
                << QStringList {QStringLiteral("setRemoteName(小明,1)")};
    row("96/1") << teacher << 96u << 1u << QString() << true << QStringList {"sendLocalName()"};
    row("96/2 not taken") << teacher << 96u << 2u << QString() << false << none;
    // A module that nobody is registered for is an ordinary false from dispatch, with no call
    // made.
    row("99/1 no observer") << teacher << 99u << 1u << "x" << false << none;
}

// The calls are compared straight after dispatch returns, without running an event loop, so a
// handler that put its work off until later would fail here.
void TestCommandHandlers::handlerTable()
{
    QFETCH(int, role);
    QFETCH(uint, module);
    QFETCH(uint, action);
    QFETCH(QString, payload);
    QFETCH(bool, taken);
    QFETCH(QStringList, calls);
    AllHandlers handlers(role);
    QCOMPARE(handlers.subject.dispatch(module, action, payload), taken);
    QCOMPARE(handlers.targets.calls, calls);
}

// The asked text reads kind, user, sender's role, page and ids. Kind is 0 for both move and end, 1
// for erase, 2 for revert and 3 for property. The role is the opposite of the board's: 1 on the
// student's board, 2 on the teacher's.
void TestCommandHandlers::refusedPeerChangesLeaveTheBoard_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<uint>("action");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("asked");
    const QString width
        = ShapeDataConverter::toShapeProperty("u1", "p1", QStringList {"a", "b"}, PropertyPenWidth, 4.0);
    // The sender holds the other role: the student's board judges the teacher.
    QTest::newRow("move") << int(SessionData::StudentRole) << 1u << kMove << "0 t1 1 p1 [s1]";
    QTest::newRow("end") << int(SessionData::TeacherRole) << 2u << kEnd << "0 t1 2 p1 [s1]";
    // The user asked about comes from the payload, so s9 appears in the question as it was sent.
    QTest::newRow("erase") << int(SessionData::TeacherRole) << 5u << "s9|p1|a,b"
                           << "1 s9 2 p1 [a,b]";
    QTest::newRow("revert") << int(SessionData::StudentRole) << 6u << "t1|p1|a"
                            << "2 t1 1 p1 [a]";
    QTest::newRow("property") << int(SessionData::TeacherRole) << 7u << width << "3 u1 2 p1 [a,b]";
}

void TestCommandHandlers::refusedPeerChangesLeaveTheBoard()
{
    QFETCH(int, role);
    QFETCH(uint, action);
    QFETCH(QString, payload);
    QFETCH(QString, asked);
    // Declared before the handlers, which are given its address, so that it is destroyed after
    // them.
    RefusingPermission refusing;
    AllHandlers handlers(role, &refusing);
    QVERIFY(!handlers.subject.dispatch(ModuleDrawPanel, action, payload));
    QCOMPARE(handlers.targets.calls, QStringList());
    // The list must hold exactly one entry: erasing the two shapes a and b is one question naming
    // both, not one for each shape.
    QCOMPARE(refusing.asked, QStringList {asked});
    // A new stroke needs no one's leave.
    QVERIFY(handlers.subject.dispatch(ModuleDrawPanel, 0, kStart));
}

void TestCommandHandlers::presenterDefaultsTakeAndIgnore_data()
{
    QTest::addColumn<uint>("action");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QStringList>("calls");
    // The view does not override what action 22 calls, so the base class version runs: the command
    // counts as taken and nothing is recorded.
    QTest::newRow("22") << 22u << "x" << QStringList();
    QTest::newRow("23") << 23u << QString() << QStringList();
    QTest::newRow("27 1") << 27u << "1" << QStringList {"close true"};
    QTest::newRow("27 0") << 27u << "0" << QStringList {"close false"};
    QTest::newRow("27 empty") << 27u << "" << QStringList {"close false"};
    QTest::newRow("27 x") << 27u << "x" << QStringList {"close false"};
    QTest::newRow("21 0.5") << 21u << "0.5" << QStringList {"scroll 0.5"};
    QTest::newRow("21 x") << 21u << "x" << QStringList {"scroll 0"};
}

void TestCommandHandlers::presenterDefaultsTakeAndIgnore()
{
    // A view that acts on two actions only, as a document view does on a few.
    struct TwoActionView : Presenter
    {
        // Just these two are overridden. The view can still be created, so Presenter must keep a
        // default body for each of its other functions; making one pure virtual would break this
        // test and views like it.
        void scrollView(double ratio) override { calls << QStringLiteral("scroll %1").arg(ratio); }
        void closeDocument(bool isClean) override { calls << (isClean ? "close true" : "close false"); }
        QStringList calls;
    };
    QFETCH(uint, action);
    QFETCH(QString, payload);
    QFETCH(QStringList, calls);
    TwoActionView view;
    // The handler is called directly, without a subject, so the result is its own and not that of
    // the dispatching.
    HandlerDocument handler(&view);
    QVERIFY(handler.handle(action, payload));
    QCOMPARE(view.calls, calls);
}

// Each action used here is taken with an empty payload when a target is present, as the rows 16/10
// and 17/259 show, and 22 never looks at its payload. The false can therefore come only from the
// missing target.
void TestCommandHandlers::nullTargetsTakeNothing()
{
    HandlerDrawPanel drawing(nullptr, nullptr, nullptr);
    HandlerDrawPanelMiniRect view(nullptr);
    HandlerDocument document(nullptr);
    QVERIFY(!drawing.handle(10, QString()));
    QVERIFY(!view.handle(259, QString()));
    QVERIFY(!document.handle(22, QString()));
    // The module code must be readable without targets. The cast gives both sides the same type,
    // which QCOMPARE requires.
    QCOMPARE(HandlerDrawPanelMini(nullptr, nullptr, nullptr).moduleCode(), quint32(ModuleDrawPanelMini));
    QCOMPARE(HandlerDrawHistoryMini(nullptr).moduleCode(), quint32(ModuleDrawHistoryMini));
}

void TestCommandHandlers::rejectionsAreLogged_data()
{
    QTest::addColumn<uint>("module");
    QTest::addColumn<uint>("action");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("line"); // empty: the rejection is not logged
    // The line lists the keys that did arrive, in alphabetical order as QJsonObject keeps them, so
    // the missing one is found by its absence: here pressure.
    QTest::newRow("move lacking pressure")
        << 16u << 1u << with(kMove, ",\"pressure\":0.75", "") << "data incomplete keys=index,pageId,shapeId,userId,x,y";
    // The parser has nothing to complain about, since an array is valid JSON. The line therefore
    // reports no error even though the command is refused.
    QTest::newRow("end as an array") << 16u << 2u << "[" + kEnd + "]"
                                     << "error=no error occurred";
    // The refused command is quoted, cut to its first 200 characters when long. In the next row
    // the 3 characters of "u1|" and 197 of the 5000 p's are kept, and the full length is given as
    // 3 + 5000 = 5003.
    QTest::newRow("erase of two parts") << 16u << 5u << "u1|p1"
                                        << "cmd incomplete, command=u1|p1";
    // A peer's text of any length leaves a short line.
    QTest::newRow("erase of two long parts")
        << 16u << 5u << "u1|" + QString(5000, 'p')
        << "cmd incomplete, command=u1|" + QString(197, 'p') + "... (5003 characters)";
    QTest::newRow("start without a shape") << 16u << 0u << "{}"
                                           << "shape is nullptr";
    QTest::newRow("pointer with one number") << 16u << 9u << "0.5"
                                             << "";
    // A missing key is refused silently, while text that is not JSON, in the next row, leaves a
    // line.
    QTest::newRow("mini rectangle lacking a key") << 17u << 256u << R"({"offsetX":1,"offsetY":1,"offsetWidth":1})"
                                                  << "";
    QTest::newRow("mini rectangle not JSON") << 17u << 256u << "x"
                                             << "Invalid response:illegal value.";
}

void TestCommandHandlers::rejectionsAreLogged()
{
    QFETCH(uint, module);
    QFETCH(uint, action);
    QFETCH(QString, payload);
    QFETCH(QString, line);
    // Built outside the captured call, so that only lines written during the dispatch are counted.
    AllHandlers handlers(SessionData::StudentRole);
    // Starts as true so that the check below fails if the dispatch never ran.
    bool taken = true;
    const QStringList logged = loggedLines([&] { taken = handlers.subject.dispatch(module, action, payload); });
    QVERIFY(!taken);
    if (line.isEmpty()) {
        QCOMPARE(logged, QStringList());
    } else {
        // The size is checked first because first() needs a list that is not empty. It also
        // catches a rejection logged twice on its way through the handlers.
        QCOMPARE(logged.size(), 1);
        // Only the start and the end of the line are compared; what stands between the angle
        // brackets is left open.
        QVERIFY2(logged.first().startsWith("[error]<") && logged.first().endsWith("> #" + line),
                 qPrintable(logged.first()));
    }
}

QTEST_MAIN(TestCommandHandlers)
#include "tst_commandhandlers.moc"
