/*
 * Drives the camera window and the widgets inside it with synthetic input, then compares geometry,
 * cursor, announcements and painted icons with fixed values. Stage holds a box in a shown parent,
 * sends it mouse and enter events and records what it announces as strings, so one comparison
 * checks both content and order. The _data functions hold rows of input and expected results, and
 * the matching test reads one row with QFETCH and builds a fresh Stage or widget for it. Screen
 * metrics and session data are process-wide instead: initTestCase sets them before the first test,
 * and portraits() later changes the role in that shared data.
 */
#include "mypushbutton.h"
#include "session/sessioninfo.h"
#include "util/screenscale.h"
#include "videomovablewidget.h"
#include "videoplaywidget.h"
#include "videoshadewidget.h"
#include "videothumbwidget.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QtTest>

#include <climits>
#include <memory>

// QTest::addColumn and QFETCH carry values in a QVariant, so the cursor column in hitTest_data
// needs this type registered. The macro has to stand at global scope, ahead of that use.
Q_DECLARE_METATYPE(Qt::CursorShape)

namespace {

// A camera window in a parent, and what it announced, in order.
class Stage
{
public:
    // The screen is passed in as a 16:9 rectangle, so the box's starting size does not depend on
    // the machine running the test: 1920 gives 1920 x 1080, and 1366 gives 1366 x 768 after
    // integer division.
    explicit Stage(const QSize &parentSize, int screenWidth = 1920, bool localCamera = false)
    {
        m_parent.resize(parentSize);
        // Qt reports a child as visible only when its ancestors are shown too, so shadeLayout's
        // isVisible() checks depend on this call.
        m_parent.show();
        box = new VideoMovableWidget(&m_parent, QRect(0, 0, screenWidth, screenWidth * 9 / 16));
        // The second and third options put the lock and the hide button in the shade, as
        // shadeLayout exercises; the last marks the camera as the user's own, which decides
        // whether hiding the video also switches the camera.
        box->setOptions(true, true, true, localCamera);
        box->setCameraSwitch([this](bool on) { cameraSwitched << on; });
        box->show();
        // The recorders are connected last, so anything the box emits while it is built,
        // configured and shown stays out of the list. Tests can therefore expect an empty list on
        // a new Stage.
        QObject::connect(box, &VideoMovableWidget::sigShowVideo,
                         [this](bool shown) { events << QStringLiteral("show %1").arg(int(shown)); });
        QObject::connect(box, &VideoMovableWidget::sigLockStudent,
                         [this](bool locked) { events << QStringLiteral("lock %1").arg(int(locked)); });
        QObject::connect(box, &VideoMovableWidget::sigSizeChange,
                         [this](int shown, int x, int y, int w, int h, int sw, int sh, int pw, int ph) {
                             // The nine values are the shown flag, the box's x, y, width and
                             // height, the screen's width and height, and the area the box may
                             // use. For a 1280 x 720 parent that area is 1212 x 720, because the
                             // 68 pixel strip at the right is taken off.
                             events << QStringLiteral("size %1,%2,%3,%4,%5,%6,%7,%8,%9")
                                           .arg(shown)
                                           .arg(x)
                                           .arg(y)
                                           .arg(w)
                                           .arg(h)
                                           .arg(sw)
                                           .arg(sh)
                                           .arg(pw)
                                           .arg(ph);
                         });
    }

    // A mouse event at a point of the parent.
    void mouse(QEvent::Type type, const QPoint &inParent, Qt::MouseButton button = Qt::NoButton,
               Qt::MouseButtons buttons = Qt::NoButton)
    {
        // The local position is worked out from where the box is now. During a drag the box may
        // already have moved between two events, so a fixed local point would drift away from the
        // intended point of the parent.
        QMouseEvent event(type, box->mapFromParent(inParent), m_parent.mapToGlobal(inParent), button, buttons,
                          Qt::NoModifier);
        // sendEvent delivers before it returns, so the event can live on the stack and the effects
        // can be checked on the next line.
        QCoreApplication::sendEvent(box, &event);
    }

    // Pointer over from, left button down, moved to to, released.
    void drag(const QPoint &from, const QPoint &to)
    {
        // The move without a button comes first because hovering is what sets the box's drag
        // region, as hitTest shows. The press then starts from the region under the pointer, which
        // decides between moving and resizing.
        mouse(QEvent::MouseMove, from);
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

    // The pointer enters the box: its buttons show.
    void enter()
    {
        QEvent event(QEvent::Enter);
        QCoreApplication::sendEvent(box, &event);
    }

    // Takes the button's object name, "btnLock" or "btnHide"; a name that findChild does not find
    // would hand a null widget to mouseClick. The click lands on the button's centre, so the
    // button is painted in its hover look afterwards.
    void click(const char *button)
    {
        // The buttons sit in the shade, which appears on enter and goes on leave, so it is brought
        // up before the click.
        enter();
        QTest::mouseClick(box->findChild<MyPushButton *>(button), Qt::LeftButton);
    }

    // Parent of the box, declared first so that it outlives the other members. Tests may resize it
    // after the box is placed, as syncGeometry does.
    QWidget m_parent;
    VideoMovableWidget *box = nullptr;
    // Announcements such as "show 0" or "lock 1", oldest first. Tests that care about a single
    // step clear it just before that step.
    QStringList events;
    // Values passed to the camera switch callback, kept apart from events because the callback is
    // not a signal and is expected to run for the user's own camera alone.
    QList<bool> cameraSwitched;
};

// What the widget paints itself, on a transparent ground.
QImage paintedBy(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out the DrawWindowBackground default, so the ground stays
    // transparent and the result can equal a bare icon drawing.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Draws the icon straight from its resource, at the button's size and in the same image format as
// paintedBy, since QImage equality covers size and format as well as pixels. An SVG that cannot be
// loaded gives a null image, which the caller can tell from an empty drawing.
QImage iconDrawing(const QString &name, const QSize &size)
{
    QSvgRenderer renderer(QStringLiteral(":/newimages/newimages/%1.svg").arg(name));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!renderer.isValid())
        return QImage();
    QPainter painter(&image);
    renderer.render(&painter, QRect(QPoint(), size));
    return image;
}

} // namespace

// Qt Test runs the private slots in the order declared, starting with initTestCase, and pairs a
// test with the slot of the same name plus _data. A new test has to be declared here as a private
// slot to be run at all.
class TestCameraWindows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void newBoxFollowsTheFirstScreen_data();
    void newBoxFollowsTheFirstScreen();
    void hideAndShowTheVideo_data();
    void hideAndShowTheVideo();
    void hitTest_data();
    void hitTest();
    void dragMovesWithinTheParent_data();
    void dragMovesWithinTheParent();
    void resizeFromEdgesAndCorners_data();
    void resizeFromEdgesAndCorners();
    void syncGeometry_data();
    void syncGeometry();
    void shadeLayout_data();
    void shadeLayout();
    void lockAndVideoButtons_data();
    void lockAndVideoButtons();
    void videoStates_data();
    void videoStates();
    void hiddenVideoShowsThePortrait();
    void portraits_data();
    void portraits();
};

void TestCameraWindows::initTestCase()
{
    // The free strip at the parent's right is 68 pixels at this density.
    setScreenMetrics(ScreenMetrics {0, 1920, 1080, 111, 111});
    // The session needs data before portraits() writes a role through data(), and setting it here
    // covers the tests before it as well.
    SessionInfo::instance()->setRoomData(new SessionData);
}

void TestCameraWindows::newBoxFollowsTheFirstScreen_data()
{
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<QSize>("size");

    // The expected width is 264/1920 of the screen's and the height three quarters of that, both
    // rounded down: 1366 * 264 / 1920 = 187.8 gives 187, and 187 * 3 / 4 = 140.25 gives 140.
    QTest::newRow("1920") << 1920 << QSize(264, 198);
    QTest::newRow("1280") << 1280 << QSize(176, 132);
    QTest::newRow("1366") << 1366 << QSize(187, 140);
}

void TestCameraWindows::newBoxFollowsTheFirstScreen()
{
    QFETCH(int, screenWidth);
    QFETCH(QSize, size);

    Stage stage(QSize(1280, 720), screenWidth);
    QCOMPARE(stage.box->geometry(), QRect(QPoint(0, 0), size));
    QVERIFY(stage.box->isVideoShown());
    // While the video shows, the box cannot be made smaller.
    stage.box->resize(size / 2);
    QCOMPARE(stage.box->size(), size);
    QVERIFY(stage.events.isEmpty());
}

void TestCameraWindows::hideAndShowTheVideo_data()
{
    QTest::addColumn<bool>("localCamera");
    QTest::addColumn<QList<bool>>("cameraSwitched");

    // Hiding and then showing the user's own video turns the camera off and on again; with the
    // peer's video the callback must stay silent.
    QTest::newRow("own camera") << true << QList<bool> {false, true};
    QTest::newRow("peer's camera") << false << QList<bool> {};
}

void TestCameraWindows::hideAndShowTheVideo()
{
    QFETCH(bool, localCamera);
    QFETCH(QList<bool>, cameraSwitched);

    Stage stage(QSize(1280, 720), 1920, localCamera);
    stage.box->move(100, 50);

    // The same button hides and shows. The top-left corner stays at (100, 50) while the size
    // changes to the 86 x 98 tile, and "show" is announced ahead of "size", so the size message
    // already carries the new state.
    stage.click("btnHide");
    QCOMPARE(stage.box->geometry(), QRect(100, 50, 86, 98));
    QVERIFY(!stage.box->isVideoShown());
    QCOMPARE(stage.events, QStringList({"show 0", "size 0,100,50,86,98,1920,1080,1212,720"}));
    // A hidden tile is moved, not resized.
    stage.box->resize(40, 40);
    QCOMPARE(stage.box->size(), QSize(86, 98));

    stage.events.clear();
    stage.click("btnHide");
    // The tile has forgotten nothing: the box returns to the 264 x 198 it had before hiding, in
    // spite of the resize tried in between.
    QCOMPARE(stage.box->geometry(), QRect(100, 50, 264, 198));
    QCOMPARE(stage.events, QStringList({"show 1", "size 1,100,50,264,198,1920,1080,1212,720"}));
    QCOMPARE(stage.cameraSwitched, cameraSwitched);
}

void TestCameraWindows::hitTest_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<int>("region");
    QTest::addColumn<Qt::CursorShape>("cursor");

    // The box covers (100, 50) to (363, 247).
    QTest::newRow("5 inside the top-left") << false << QPoint(105, 55) << int(DragTopLeft) << Qt::SizeFDiagCursor;
    QTest::newRow("bottom-right") << false << QPoint(358, 242) << int(DragBottomRight) << Qt::SizeFDiagCursor;
    QTest::newRow("bottom-left") << false << QPoint(105, 242) << int(DragBottomLeft) << Qt::SizeBDiagCursor;
    QTest::newRow("top-right") << false << QPoint(358, 55) << int(DragTopRight) << Qt::SizeBDiagCursor;
    QTest::newRow("left") << false << QPoint(100, 150) << int(DragLeft) << Qt::SizeHorCursor;
    // The band reaches 10 pixels in from the edge, inclusive: 100 + 10 = 110 still resizes and 111
    // does not. The right and bottom sides count back from 363 and 247, so 247 - 10 = 237 is the
    // last row of the bottom band.
    QTest::newRow("left band's inner edge") << false << QPoint(110, 150) << int(DragLeft) << Qt::SizeHorCursor;
    QTest::newRow("right") << false << QPoint(363, 150) << int(DragRight) << Qt::SizeHorCursor;
    QTest::newRow("top") << false << QPoint(200, 60) << int(DragTop) << Qt::SizeVerCursor;
    QTest::newRow("bottom") << false << QPoint(200, 237) << int(DragBottom) << Qt::SizeVerCursor;
    QTest::newRow("just past the band") << false << QPoint(111, 150) << int(DragNone) << Qt::ArrowCursor;
    QTest::newRow("inside") << false << QPoint(200, 150) << int(DragNone) << Qt::ArrowCursor;
    // The point lies 5 pixels inside the tile's corner as well, so it is the hidden state that
    // turns resizing off here, not the distance.
    QTest::newRow("hidden tile's corner") << true << QPoint(105, 55) << int(DragNone) << Qt::ArrowCursor;
}

void TestCameraWindows::hitTest()
{
    QFETCH(bool, hidden);
    QFETCH(QPoint, pointer);
    QFETCH(int, region);
    QFETCH(Qt::CursorShape, cursor);

    Stage stage(QSize(1280, 720));
    stage.box->move(100, 50);
    // Starts from the middle of the box, so the region and cursor checked below come from the
    // second move and not from the box's initial state.
    stage.mouse(QEvent::MouseMove, QPoint(200, 150));
    if (hidden)
        stage.box->setVideoShown(false);
    stage.mouse(QEvent::MouseMove, pointer);
    QCOMPARE(int(stage.box->dragRegion()), region);
    QCOMPARE(stage.box->cursor().shape(), cursor);
}

void TestCameraWindows::dragMovesWithinTheParent_data()
{
    QTest::addColumn<QPoint>("by");
    QTest::addColumn<QPoint>("position");

    // A 264 x 198 box at (100, 50) in 1280 x 720; the right 68 pixels stay free.
    QTest::newRow("inside") << QPoint(50, 30) << QPoint(150, 80);
    // The limits are the usable area less the box: 1212 - 264 = 948 across and 720 - 198 = 522
    // down. Each axis is held on its own, so a drag past the left edge still moves the box 10
    // pixels down.
    QTest::newRow("past the free strip") << QPoint(2000, 0) << QPoint(948, 50);
    QTest::newRow("above the top") << QPoint(0, -500) << QPoint(100, 0);
    QTest::newRow("past the left") << QPoint(-500, 10) << QPoint(0, 60);
    QTest::newRow("below the bottom") << QPoint(0, 2000) << QPoint(100, 522);
}

void TestCameraWindows::dragMovesWithinTheParent()
{
    QFETCH(QPoint, by);
    QFETCH(QPoint, position);

    Stage stage(QSize(1280, 720));
    stage.box->move(100, 50);
    // (232, 149) is the middle of the box, 132 and 99 pixels from its corner, well clear of the
    // resize bands; a start in a band would resize instead of move.
    stage.drag(QPoint(232, 149), QPoint(232, 149) + by);
    QCOMPARE(stage.box->pos(), position);
    // The position announced is the held one, not the one the pointer asked for, and a drag gives
    // exactly one message, on top of an unchanged size.
    QCOMPARE(
        stage.events,
        QStringList {QStringLiteral("size 1,%1,%2,264,198,1920,1080,1212,720").arg(position.x()).arg(position.y())});
}

void TestCameraWindows::resizeFromEdgesAndCorners_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QRect>("announced"); // null: nothing announced

    // A 264 x 198 box at (100, 100) in 1280 x 720: right 363, bottom 297.
    const QRect unchanged(100, 100, 264, 198);
    // The bottom-right corner stays; width R - px + 1, height 3 (R - px) / 4 + 1.
    QTest::newRow("top-left") << QPoint(105, 105) << QPoint(80, 90) << QRect(80, 85, 284, 213)
                              << QRect(80, 85, 284, 213);
    // The width is the pointer's x less the left edge, 500 - 100 = 400, and the height follows at
    // 3:4. The 5 pixels between the grab point and the real edge are not carried along.
    QTest::newRow("right edge to 500") << QPoint(358, 200) << QPoint(500, 200) << QRect(100, 100, 400, 300)
                                       << QRect(100, 100, 400, 300);
    QTest::newRow("bottom edge") << QPoint(200, 292) << QPoint(200, 400) << QRect(100, 100, 400, 300)
                                 << QRect(100, 100, 400, 300);
    // The pointer sets the height, 297 - 40 + 1 = 258, and the width follows as 4 * 257 / 3 + 1 =
    // 343. The right edge stays, so the left one moves to 363 - 343 + 1 = 21.
    QTest::newRow("top edge") << QPoint(200, 105) << QPoint(200, 40) << QRect(21, 40, 343, 258)
                              << QRect(21, 40, 343, 258);
    // The top right corner stays. The height is 3 * 313 / 4 = 234 without the added 1 of the
    // top-left case, so the two corners must not be folded into one formula without changing this
    // row.
    QTest::newRow("bottom-left") << QPoint(105, 292) << QPoint(50, 292) << QRect(50, 100, 314, 234)
                                 << QRect(50, 100, 314, 234);
    // The width of 320 gives a height of 240 + 1, and the fixed bottom edge then puts the top at
    // 297 - 241 + 1 = 57.
    QTest::newRow("top-right") << QPoint(358, 105) << QPoint(420, 105) << QRect(100, 57, 320, 241)
                               << QRect(100, 57, 320, 241);
    // Announced as asked; the box itself keeps its minimum size.
    QTest::newRow("bottom-right below the minimum")
        << QPoint(358, 292) << QPoint(300, 250) << unchanged << QRect(100, 100, 200, 150);
    // A resize that would leave the parent is dropped whole, neither trimmed nor announced. In the
    // next row a width of 400 needs a height of 301, which would put the top at 297 - 301 + 1 =
    // -3.
    QTest::newRow("right edge past the parent") << QPoint(358, 200) << QPoint(1300, 200) << unchanged << QRect();
    QTest::newRow("top-right past the top") << QPoint(358, 105) << QPoint(500, 105) << unchanged << QRect();
    QTest::newRow("bottom edge past the parent") << QPoint(200, 292) << QPoint(200, 800) << unchanged << QRect();
}

void TestCameraWindows::resizeFromEdgesAndCorners()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QRect, geometry);
    QFETCH(QRect, announced);

    Stage stage(QSize(1280, 720));
    stage.box->move(100, 100);
    stage.drag(from, to);
    QCOMPARE(stage.box->geometry(), geometry);
    QStringList expected;
    // A null rectangle leaves the expected list empty, so those rows also prove that nothing was
    // sent.
    if (!announced.isNull()) {
        expected << QStringLiteral("size 1,%1,%2,%3,%4,1920,1080,1212,720")
                        .arg(announced.x())
                        .arg(announced.y())
                        .arg(announced.width())
                        .arg(announced.height());
    }
    QCOMPARE(stage.events, expected);
    // The release must put the arrow back even though the pointer may still be over an edge.
    QCOMPARE(stage.box->cursor().shape(), Qt::ArrowCursor);
}

void TestCameraWindows::syncGeometry_data()
{
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<QSize>("parentSize");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QVector<int>>("peer"); // x, y, width, height, reference width and height
    QTest::addColumn<QRect>("geometry");

    const QSize parent(1280, 720);
    // Where the box stands before the call: moved to (10, 10), at the starting size for a 1280
    // screen. Rows with a zero or negative value must leave it there.
    const QRect unchanged(10, 10, 176, 132);
    // Values are scaled from the peer's reference size to the local screen, here by 2/3: 264 x 198
    // becomes 176 x 132, and (100, 50) becomes (66, 33) after rounding down.
    QTest::newRow("1920 to 1280") << 1280 << parent << false << QVector<int> {100, 50, 264, 198, 1920, 1080}
                                  << QRect(66, 33, 176, 132);
    QTest::newRow("hidden keeps the tile")
        << 1280 << parent << true << QVector<int> {100, 50, 264, 198, 1920, 1080} << QRect(66, 33, 86, 98);
    QTest::newRow("width 0") << 1280 << parent << false << QVector<int> {100, 50, 0, 198, 1920, 1080} << unchanged;
    QTest::newRow("height 0") << 1280 << parent << false << QVector<int> {100, 50, 264, 0, 1920, 1080} << unchanged;
    QTest::newRow("reference width 0") << 1280 << parent << false << QVector<int> {100, 50, 264, 198, 0, 1080}
                                       << unchanged;
    QTest::newRow("reference height 0") << 1280 << parent << false << QVector<int> {100, 50, 264, 198, 1920, 0}
                                        << unchanged;
    QTest::newRow("x negative") << 1280 << parent << false << QVector<int> {-1, 50, 264, 198, 1920, 1080} << unchanged;
    QTest::newRow("y negative") << 1280 << parent << false << QVector<int> {100, -1, 264, 198, 1920, 1080} << unchanged;
    QTest::newRow("width negative") << 1280 << parent << false << QVector<int> {100, 50, -264, 198, 1920, 1080}
                                    << unchanged;
    QTest::newRow("reference negative") << 1280 << parent << false << QVector<int> {100, 50, 264, 198, -1920, 1080}
                                        << unchanged;
    // Larger than the parent: 4:3 at the parent's height, pushed inside both edges.
    QTest::newRow("parent shrank") << 1920 << QSize(640, 400) << false << QVector<int> {400, 100, 800, 600, 1920, 1080}
                                   << QRect(107, 0, 533, 400);
    // INT_MAX times 1280 does not fit in an int, so scaling has to survive such input and still
    // end at the largest 4:3 box, 960 x 720, against the right edge at 1280 - 960 = 320.
    QTest::newRow("everything at the int limit")
        << 1280 << parent << false << QVector<int> {INT_MAX, INT_MAX, INT_MAX, INT_MAX, 1, 1}
        << QRect(320, 0, 960, 720);
    // Only the position is extreme, so the size scales as usual and the box is pushed back to 1280
    // - 176 = 1104 and 720 - 132 = 588.
    QTest::newRow("position near the int limit")
        << 1280 << parent << false << QVector<int> {INT_MAX - 1, INT_MAX - 1, 264, 198, 1920, 1080}
        << QRect(1104, 588, 176, 132);
}

void TestCameraWindows::syncGeometry()
{
    QFETCH(int, screenWidth);
    QFETCH(QSize, parentSize);
    QFETCH(bool, hidden);
    QFETCH(QVector<int>, peer);
    QFETCH(QRect, geometry);

    Stage stage(QSize(1280, 720), screenWidth);
    stage.box->move(10, 10);
    if (hidden)
        stage.box->setVideoShown(false);
    stage.m_parent.resize(parentSize);
    // Drops whatever the set-up announced, so the last check speaks for syncGeometry alone:
    // applying a peer's geometry must not announce it back.
    stage.events.clear();

    stage.box->syncGeometry(peer[0], peer[1], peer[2], peer[3], peer[4], peer[5]);
    QCOMPARE(stage.box->geometry(), geometry);
    QVERIFY(stage.events.isEmpty());
}

void TestCameraWindows::shadeLayout_data()
{
    QTest::addColumn<QSize>("boxSize");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("lockButton");
    QTest::addColumn<bool>("hideButton");
    QTest::addColumn<QRect>("shade");
    QTest::addColumn<QRect>("lock"); // null: not shown
    QTest::addColumn<QRect>("hide");

    // The shade covers the lower half of the box, and the button rectangles are relative to the
    // shade. The pair is centred: 66 pixels are free on the left, and 264 - (149 + 49) = 66 on the
    // right.
    QTest::newRow("264x198") << QSize(264, 198) << false << true << true << QRect(0, 99, 264, 99)
                             << QRect(66, 32, 49, 49) << QRect(149, 32, 49, 49);
    QTest::newRow("800x600") << QSize(800, 600) << false << true << true << QRect(0, 300, 800, 300)
                             << QRect(272, 218, 60, 60) << QRect(468, 218, 60, 60);
    QTest::newRow("hidden tile") << QSize(264, 198) << true << true << true << QRect(0, 49, 86, 49)
                                 << QRect(10, 14, 30, 30) << QRect(46, 14, 30, 30);
    // A button on its own is centred too, at (264 - 49) / 2 = 107, whichever of the two it is.
    QTest::newRow("video button alone") << QSize(264, 198) << false << false << true << QRect(0, 99, 264, 99) << QRect()
                                        << QRect(107, 32, 49, 49);
    QTest::newRow("lock button alone") << QSize(264, 198) << false << true << false << QRect(0, 99, 264, 99)
                                       << QRect(107, 32, 49, 49) << QRect();
}

void TestCameraWindows::shadeLayout()
{
    QFETCH(QSize, boxSize);
    QFETCH(bool, hidden);
    QFETCH(bool, lockButton);
    QFETCH(bool, hideButton);
    QFETCH(QRect, shade);
    QFETCH(QRect, lock);
    QFETCH(QRect, hide);

    Stage stage(QSize(1280, 720));
    stage.box->setOptions(true, lockButton, hideButton, false);
    // The resize has to come before hiding, because a hidden tile keeps its size. Options are set
    // before the enter event, so the layout checked is the one for this row's buttons.
    stage.box->resize(boxSize);
    if (hidden)
        stage.box->setVideoShown(false);
    stage.enter();
    auto *shadeWidget = stage.box->findChild<VideoShadeWidget *>();
    QVERIFY(shadeWidget->isVisible());
    QCOMPARE(shadeWidget->geometry(), shade);
    const auto placed = [](QWidget *button) {
        return button->isVisible() ? button->geometry() : QRect();
    };
    QCOMPARE(placed(shadeWidget->findChild<MyPushButton *>("btnLock")), lock);
    QCOMPARE(placed(shadeWidget->findChild<MyPushButton *>("btnHide")), hide);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(stage.box, &leave);
    QVERIFY(!shadeWidget->isVisible());
}

void TestCameraWindows::lockAndVideoButtons_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("lockIcon");
    QTest::addColumn<QString>("videoIcon");

    QTest::newRow("untouched") << "" << QStringList() << "unlock_normal"
                               << "video_normal";
    // A clicked button still has the pointer over it, hence the hover icon, while the other keeps
    // its normal one. In the setLocked row the icon changes with no pointer and no "lock" message.
    QTest::newRow("lock clicked") << "lock" << QStringList {"lock 1"} << "lock_hover"
                                  << "video_normal";
    QTest::newRow("lock clicked twice") << "lock lock" << QStringList {"lock 1", "lock 0"} << "unlock_hover"
                                        << "video_normal";
    QTest::newRow("locked by the owner") << "setLocked" << QStringList() << "lock_normal"
                                         << "video_normal";
    QTest::newRow("video clicked") << "video" << QStringList {"show 0", "size 0,0,0,86,98,1920,1080,1212,720"}
                                   << "unlock_normal"
                                   << "videohide_hover";
}

void TestCameraWindows::lockAndVideoButtons()
{
    QFETCH(QString, action);
    QFETCH(QStringList, events);
    QFETCH(QString, lockIcon);
    QFETCH(QString, videoIcon);

    Stage stage(QSize(1280, 720));
    // SkipEmptyParts matters for the "untouched" row: splitting an empty string would otherwise
    // give one empty step, which would fall through to setLocked(true).
    for (const QString &step : action.split(' ', Qt::SkipEmptyParts)) {
        if (step == "lock")
            stage.click("btnLock");
        else if (step == "video")
            stage.click("btnHide");
        else
            stage.box->setLocked(true);
    }
    QCOMPARE(stage.events, events);
    stage.enter(); // the buttons show, at their size
    auto *lock = stage.box->findChild<MyPushButton *>("btnLock");
    auto *video = stage.box->findChild<MyPushButton *>("btnHide");
    const QImage lockDrawing = iconDrawing(lockIcon, lock->size());
    // Catches a missing or broken icon resource by itself, before the comparison could report it
    // as a painting difference.
    QVERIFY(!lockDrawing.isNull());
    QCOMPARE(paintedBy(lock), lockDrawing);
    QCOMPARE(paintedBy(video), iconDrawing(videoIcon, video->size()));
}

void TestCameraWindows::videoStates_data()
{
    QTest::addColumn<QVector<int>>("states");
    QTest::addColumn<bool>("pictureShown");

    QTest::newRow("new view") << QVector<int>() << true;
    QTest::newRow("1 picture") << QVector<int> {0, 1} << true;
    QTest::newRow("0 no peer yet") << QVector<int> {0} << false;
    QTest::newRow("2 no camera") << QVector<int> {2} << false;
    QTest::newRow("3 room left") << QVector<int> {1, 3} << false;
    // States outside the handled ones keep the previous picture, so 7 is tried after both a state
    // without picture and one with it.
    QTest::newRow("7 after 2 changes nothing") << QVector<int> {2, 7} << false;
    QTest::newRow("7 after 1 changes nothing") << QVector<int> {1, 7} << true;
    QTest::newRow("-1 changes nothing") << QVector<int> {2, -1} << false;
}

void TestCameraWindows::videoStates()
{
    QFETCH(QVector<int>, states);
    QFETCH(bool, pictureShown);

    VideoPlayWidget view;
    QSignalSpy changed(&view, &VideoPlayWidget::sigVideoStateChanged);
    for (int state : states)
        view.setVideoState(state);
    // The signal is expected once for each call, including those that leave the display as it was.
    QCOMPARE(changed.count(), states.size());
    // The view itself is not shown here, so isVisible() would be false throughout. isHidden()
    // reports the widget's own flag and works without a window.
    QCOMPARE(!view.findChild<QWidget *>("wgtVideo")->isHidden(), pictureShown);
    QCOMPARE(!view.findChild<QWidget *>("wgtInit")->isHidden(), !pictureShown);
}

void TestCameraWindows::hiddenVideoShowsThePortrait()
{
    VideoPlayWidget view;
    // The video area and the portrait replace each other, so each step checks both; the first pair
    // of checks covers the state of a new view.
    QWidget *videoArea = view.findChild<QWidget *>("widget");
    auto *thumb = view.findChild<VideoThumbWidget *>("wgtThumb");
    QVERIFY(!videoArea->isHidden());
    QVERIFY(thumb->isHidden());

    view.setVideoVisible(false);
    QVERIFY(videoArea->isHidden());
    QVERIFY(!thumb->isHidden());

    view.setVideoVisible(true);
    QVERIFY(!videoArea->isHidden());
    QVERIFY(thumb->isHidden());
}

void TestCameraWindows::portraits_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("local");
    QTest::addColumn<int>("gender");
    QTest::addColumn<QString>("picture");

    const int teacher = SessionData::TeacherRole;
    const int student = SessionData::StudentRole;
    // Unknown gender: the local view shows the own role, the remote view the other.
    QTest::newRow("teacher, own view") << teacher << true << 0 << "thumb_teacher";
    QTest::newRow("teacher, peer's view") << teacher << false << 0 << "thumb_student";
    QTest::newRow("student, own view") << student << true << 0 << "thumb_student";
    QTest::newRow("student, peer's view") << student << false << 0 << "thumb_teacher";
    // A known gender overrides role and side. The last row shows that values other than 0 and 1
    // end at the woman's picture, including -1.
    QTest::newRow("man") << teacher << false << 1 << "thumb_man";
    QTest::newRow("woman") << student << true << 2 << "thumb_woman";
    QTest::newRow("any other gender") << teacher << true << -1 << "thumb_woman";
}

void TestCameraWindows::portraits()
{
    QFETCH(int, role);
    QFETCH(bool, local);
    QFETCH(int, gender);
    QFETCH(QString, picture);

    // The role has to be set before setPortrait, which picks the picture from it when the gender
    // is 0. The value stays in the shared session data, so each row sets its own.
    SessionInfo::instance()->data()->role = role;
    VideoThumbWidget thumb;
    thumb.setPortrait(local, gender);
    const QImage expected(QStringLiteral(":/newimages/newimages/%1.png").arg(picture));
    // Without this check, a missing picture could compare equal to a portrait that failed to load
    // as well.
    QVERIFY(!expected.isNull());
    QCOMPARE(thumb.portrait(), expected);
}

// Creates the QApplication that widgets need and runs the test class. The moc file is included
// after it because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(TestCameraWindows)
#include "tst_camerawindows.moc"
