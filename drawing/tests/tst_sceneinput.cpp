#include "drawscene.h"
#include "scenerecorder.h"
#include "undostack.h"

#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>

#include <QGraphicsView>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

enum Kind { Mouse, Touch, Tablet, PenDevice };

// Delivers pointer input to a scene the way each kind of pointer arrives:
// mouse events through a view, touch and tablet events as the panel hands
// them to the scene, pen devices through the pointer operations.
class Pointer
{
public:
    Pointer(DrawScene *scene, Kind kind)
        : m_scene(scene)
        , m_kind(kind)
    {
        if (kind == Mouse) {
            m_view = std::make_unique<QGraphicsView>(scene);
            m_view->setFrameShape(QFrame::NoFrame);
            m_view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scene->setSceneRect(0, 0, 1, 1);
            m_view->resize(1000, 600);
            m_view->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        }
        m_touchDevice.setType(QTouchDevice::TouchScreen);
    }

    void press(QPointF p, qreal pressure = 0.5, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(QEvent::MouseButtonPress, p, pressure, modifiers);
    }
    void move(QPointF p, qreal pressure = 0.5) { send(QEvent::MouseMove, p, pressure, Qt::NoModifier); }
    void release(QPointF p, qreal pressure = 0.5) { send(QEvent::MouseButtonRelease, p, pressure, Qt::NoModifier); }

    QGraphicsView *view() const { return m_view.get(); }

private:
    void send(QEvent::Type what, QPointF p, qreal pressure, Qt::KeyboardModifiers modifiers)
    {
        switch (m_kind) {
        case Mouse:
            sendMouse(what, p, modifiers);
            break;
        case Touch:
            sendTouch(what, p, pressure);
            break;
        case Tablet:
            sendTablet(what, p, pressure, modifiers);
            break;
        case PenDevice: {
            const float x = float(p.x());
            const float y = float(p.y());
            if (what == QEvent::MouseButtonPress)
                m_scene->pointerDown(PointerSourcePenDevice, x, y, float(pressure));
            else if (what == QEvent::MouseMove)
                m_scene->pointerMove(PointerSourcePenDevice, x, y, float(pressure));
            else
                m_scene->pointerUp(PointerSourcePenDevice, x, y, float(pressure));
            break;
        }
        }
    }

    void sendMouse(QEvent::Type what, QPointF p, Qt::KeyboardModifiers modifiers)
    {
        QWidget *viewport = m_view->viewport();
        if (what == QEvent::MouseButtonPress) {
            QTest::mousePress(viewport, Qt::LeftButton, modifiers, p.toPoint());
        } else if (what == QEvent::MouseButtonRelease) {
            QTest::mouseRelease(viewport, Qt::LeftButton, modifiers, p.toPoint());
        } else {
            QMouseEvent event(QEvent::MouseMove, p, viewport->mapToGlobal(p.toPoint()), Qt::NoButton, Qt::LeftButton,
                              modifiers);
            QApplication::sendEvent(viewport, &event);
        }
    }

    void sendTouch(QEvent::Type what, QPointF p, qreal pressure)
    {
        QTouchEvent::TouchPoint point(1);
        point.setPos(p);
        point.setPressure(pressure);
        QEvent::Type type = QEvent::TouchUpdate;
        Qt::TouchPointState state = Qt::TouchPointMoved;
        if (what == QEvent::MouseButtonPress) {
            type = QEvent::TouchBegin;
            state = Qt::TouchPointPressed;
        } else if (what == QEvent::MouseButtonRelease) {
            type = QEvent::TouchEnd;
            state = Qt::TouchPointReleased;
        }
        point.setState(state);
        QTouchEvent event(type, &m_touchDevice, Qt::NoModifier, state, {point});
        QVERIFY(QCoreApplication::sendEvent(m_scene, &event));
    }

    void sendTablet(QEvent::Type what, QPointF p, qreal pressure, Qt::KeyboardModifiers modifiers)
    {
        QEvent::Type type = QEvent::TabletMove;
        if (what == QEvent::MouseButtonPress)
            type = QEvent::TabletPress;
        else if (what == QEvent::MouseButtonRelease)
            type = QEvent::TabletRelease;
        QTabletEvent event(type, p, p, QTabletEvent::Stylus, QTabletEvent::Pen, pressure, 0, 0, 0, 0, 0, modifiers, 1,
                           Qt::LeftButton, type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        QVERIFY(QCoreApplication::sendEvent(m_scene, &event));
    }

    DrawScene *m_scene;
    Kind m_kind;
    std::unique_ptr<QGraphicsView> m_view;
    QTouchDevice m_touchDevice;
};

struct Board
{
    Board()
    {
        scene.setNormalizeCoordinate(QRectF(0, 0, 1000, 600));
        scene.setPage(QStringLiteral("p1"));
        scene.setCurrentUserId(QStringLiteral("me"));
        recorder.lines.clear();
    }
    DrawScene scene;
    SceneRecorder recorder {&scene};
};

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestSceneInput : public QObject
{
    Q_OBJECT
private slots:
    void strokeOfEachSource_data();
    void strokeOfEachSource();
    void toolDecidesWhatDraws_data();
    void toolDecidesWhatDraws();
    void secondPressEndsTheFirstStroke_data();
    void secondPressEndsTheFirstStroke();
    void otherSourcesAreIgnoredDuringAStroke();
    void mousePressMadeUpForTouchIsIgnored();
    void onlyTheLeftButtonDraws();
    void penSettingsOfNewStrokes();
    void pageSwitchEndsTheStroke();
    void nothingDrawsWithoutAPage();
    void tabletProximity();
    void liveStrokeRepaintsOnlyWhatChanged();
    void shiftPicksTheRegularVariant_data();
    void shiftPicksTheRegularVariant();
    void invalidStrokeIsReportedErased();
    void textBoxShowsFromItsFirstMove();
    void strokeWhoseShapeWentEndsQuietly_data();
    void strokeWhoseShapeWentEndsQuietly();
};

void TestSceneInput::strokeOfEachSource_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("pressure");

    QTest::newRow("mouse") << Mouse << int(ShapeTypeLines) << "1";
    QTest::newRow("touch") << Touch << int(ShapeTypeLines) << "0.5";
    QTest::newRow("tablet") << Tablet << int(ShapeTypePressureLines) << "0.5";
    QTest::newRow("pen device") << PenDevice << int(ShapeTypePressureLines) << "0.5";
}

void TestSceneInput::strokeOfEachSource()
{
    QFETCH(Kind, kind);
    QFETCH(int, type);
    QFETCH(QString, pressure);

    Board board;
    Pointer pointer(&board.scene, kind);
    pointer.press(QPointF(100, 100));
    pointer.move(QPointF(100, 100)); // no move to the last point: the shape keeps its points
    pointer.move(QPointF(150, 120));
    pointer.release(QPointF(200, 140));

    QCOMPARE(board.recorder.take(),
             QStringList({
                 "history 1 0",
                 QStringLiteral("started %1 100,100,%2").arg(type).arg(pressure),
                 QStringLiteral("moving 100,100,%1").arg(pressure),
                 QStringLiteral("moving 150,120,%1").arg(pressure),
                 QStringLiteral("end 200,140,%1").arg(pressure),
             }));
    LogicalShape *shape = board.recorder.started.value(0);
    QVERIFY(shape);
    QCOMPARE(shape->pointCount(), 3);
    QCOMPARE(shape->userId(), QStringLiteral("me"));
    QCOMPARE(shape->pageId(), QStringLiteral("p1"));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(shape->id()).hasMatch());
    QCOMPARE(shape->status(), VisualShape::Finished);
    QVERIFY(shape->isVisible());
    QCOMPARE(shape->scene(), &board.scene);
    QCOMPARE(board.scene.currentPage()->getShapeIds(), QStringList {shape->id()});
    QCOMPARE(board.scene.pointerSource(), int(PointerSourceNone));
    QVERIFY(!board.scene.isPointerActive());
}

void TestSceneInput::toolDecidesWhatDraws_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("drawnType"); // 0: nothing drawn

    const struct
    {
        const char *name;
        Kind kind;
    } sources[] = {{"mouse", Mouse}, {"touch", Touch}, {"tablet", Tablet}, {"pen device", PenDevice}};
    for (const auto &source : sources) {
        const bool pressureSource = source.kind == Tablet || source.kind == PenDevice;
        const int any = pressureSource ? int(ShapeTypePressureLines) : 0;
        QTest::addRow("%s, drawing locked", source.name) << source.kind << int(PenStatusNone) << 0;
        QTest::addRow("%s, select", source.name) << source.kind << int(PenStatusSelect) << any;
        QTest::addRow("%s, eraser", source.name) << source.kind << int(PenStatusEraser) << any;
        QTest::addRow("%s, unknown tool", source.name) << source.kind << 5000 << any;
        QTest::addRow("%s, free-hand", source.name)
            << source.kind << int(ShapeTypeLines) << (pressureSource ? any : int(ShapeTypeLines));
    }
}

void TestSceneInput::toolDecidesWhatDraws()
{
    QFETCH(Kind, kind);
    QFETCH(int, tool);
    QFETCH(int, drawnType);

    Board board;
    board.scene.setPenStatus(DrawingPenStatus(tool));
    Pointer pointer(&board.scene, kind);
    pointer.press(QPointF(100, 100));
    QVERIFY(board.scene.isPointerActive());
    pointer.move(QPointF(150, 120));
    pointer.release(QPointF(200, 140));

    QCOMPARE(board.recorder.started.size(), drawnType ? 1 : 0);
    if (drawnType)
        QCOMPARE(board.recorder.started.first()->shapeType(), drawnType);
    else
        QCOMPARE(board.scene.currentPage()->shapeCount(), 0);
    QVERIFY(!board.scene.isPointerActive());
    QCOMPARE(board.scene.pointerSource(), int(PointerSourceNone));
}

void TestSceneInput::secondPressEndsTheFirstStroke_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("mouse") << Mouse;
    QTest::newRow("tablet") << Tablet;
    QTest::newRow("pen device") << PenDevice;
}

void TestSceneInput::secondPressEndsTheFirstStroke()
{
    QFETCH(Kind, kind);
    Board board;
    Pointer pointer(&board.scene, kind);
    pointer.press(QPointF(100, 100), 1);
    pointer.move(QPointF(150, 120), 1);
    pointer.press(QPointF(300, 300), 1); // the release of the first press never came
    pointer.release(QPointF(320, 310), 1);

    QCOMPARE(board.recorder.started.size(), 2);
    const QStringList lines = board.recorder.take();
    const int type = board.recorder.started.first()->shapeType();
    QCOMPARE(lines,
             QStringList({
                 "history 1 0",
                 QStringLiteral("started %1 100,100,1").arg(type),
                 "moving 150,120,1",
                 "end 150,120,1",
                 "history 2 0",
                 QStringLiteral("started %1 300,300,1").arg(type),
                 "end 320,310,1",
             }));
    QCOMPARE(board.recorder.started.first()->status(), VisualShape::Finished);
}

void TestSceneInput::otherSourcesAreIgnoredDuringAStroke()
{
    Board board;
    Pointer tablet(&board.scene, Tablet);
    tablet.press(QPointF(100, 100), 1);
    board.scene.pointerMove(PointerSourceTouch, 500, 500, 1);
    board.scene.pointerUp(PointerSourceMouse, 500, 500, 1);
    tablet.move(QPointF(150, 120), 1);
    board.scene.pointerUp(PointerSourcePenDevice, 500, 500, 1);
    tablet.release(QPointF(200, 140), 1);

    QCOMPARE(board.recorder.take(),
             QStringList({"history 1 0", "started 512 100,100,1", "moving 150,120,1", "end 200,140,1"}));
}

void TestSceneInput::mousePressMadeUpForTouchIsIgnored()
{
    Board board;
    Pointer touch(&board.scene, Touch);
    touch.press(QPointF(100, 100), 1);
    board.scene.pointerDown(PointerSourceMouse, 100, 100, 1);
    touch.move(QPointF(150, 120), 1);
    touch.release(QPointF(200, 140), 1);

    QCOMPARE(board.recorder.take(),
             QStringList({"history 1 0", "started 288 100,100,1", "moving 150,120,1", "end 200,140,1"}));
}

void TestSceneInput::onlyTheLeftButtonDraws()
{
    Board board;
    Pointer mouse(&board.scene, Mouse);
    QTest::mousePress(mouse.view()->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseRelease(mouse.view()->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(120, 100));
    QVERIFY(board.recorder.lines.isEmpty());
    QVERIFY(!board.scene.isPointerActive());
}

void TestSceneInput::penSettingsOfNewStrokes()
{
    Board board;
    board.scene.setPenWidth(5);
    board.scene.setPenColor(Qt::red);
    board.scene.setPenStatus(DrawingPenStatus(ShapeTypeHighLighter));
    board.scene.setPenWidth(14);
    board.scene.setPenColor(Qt::green);
    QCOMPARE(board.scene.penWidth(), 5.0f);
    QCOMPARE(board.scene.highlighterWidth(), 14.0f);

    Pointer mouse(&board.scene, Mouse);
    mouse.press(QPointF(10, 10));
    mouse.release(QPointF(40, 10));
    board.scene.setPenStatus(DrawingPenStatus(ShapeTypeLines));
    mouse.press(QPointF(10, 50));
    mouse.release(QPointF(40, 50));

    QCOMPARE(board.recorder.started.size(), 2);
    QCOMPARE(board.recorder.started.at(0)->penWidth(), 14.0f);
    QCOMPARE(board.recorder.started.at(0)->penColor().rgb(), QColor(Qt::green).rgb()); // the highlighter's own alpha
    QCOMPARE(board.recorder.started.at(1)->penWidth(), 5.0f);
    QCOMPARE(board.recorder.started.at(1)->penColor(), QColor(Qt::red));
    QCOMPARE(board.recorder.started.at(1)->textColor(), QColor(0x2E, 0x2E, 0x2E));
}

void TestSceneInput::pageSwitchEndsTheStroke()
{
    Board board;
    Pointer tablet(&board.scene, Tablet);
    tablet.press(QPointF(100, 100), 1);
    tablet.move(QPointF(150, 120), 1);
    board.scene.setPage(QStringLiteral("p2"));
    tablet.move(QPointF(180, 130), 1);
    tablet.release(QPointF(200, 140), 1);

    QCOMPARE(board.recorder.take(),
             QStringList({"history 1 0", "started 512 100,100,1", "moving 150,120,1", "end 150,120,1", "history 0 0"}));
    QCOMPARE(board.scene.pageById(QStringLiteral("p1"))->shapeCount(), 1);
}

void TestSceneInput::nothingDrawsWithoutAPage()
{
    DrawScene scene;
    SceneRecorder recorder(&scene);
    scene.pointerDown(PointerSourceTablet, 10, 10, 1);
    scene.pointerMove(PointerSourceTablet, 20, 20, 1);
    scene.pointerUp(PointerSourceTablet, 30, 30, 1);
    QVERIFY(recorder.lines.isEmpty());
}

void TestSceneInput::tabletProximity()
{
    Board board;
    QTabletEvent enter(QEvent::TabletEnterProximity, QPointF(), QPointF(), QTabletEvent::Stylus, QTabletEvent::Pen, 0,
                       0, 0, 0, 0, 0, Qt::NoModifier, 1, Qt::NoButton, Qt::NoButton);
    QVERIFY(QCoreApplication::sendEvent(&board.scene, &enter));
    QCOMPARE(board.scene.pointerSource(), int(PointerSourceTablet));
    QTabletEvent leave(QEvent::TabletLeaveProximity, QPointF(), QPointF(), QTabletEvent::Stylus, QTabletEvent::Pen, 0,
                       0, 0, 0, 0, 0, Qt::NoModifier, 1, Qt::NoButton, Qt::NoButton);
    QVERIFY(QCoreApplication::sendEvent(&board.scene, &leave));
    QCOMPARE(board.scene.pointerSource(), int(PointerSourceNone));
}

void TestSceneInput::liveStrokeRepaintsOnlyWhatChanged()
{
    Board board;
    QSignalSpy changed(&board.scene, &QGraphicsScene::changed);
    board.scene.pointerDown(PointerSourceMouse, 100, 100, 1);
    LogicalShape *shape = board.scene.currentShape();
    QSet<QString> extents;
    int repaintedOnlyNewArea = 0;
    for (int i = 1; i < 200; ++i) {
        changed.clear();
        board.scene.pointerMove(PointerSourceMouse, 100 + 3 * i, 100 + 80 * std::sin(i / 10.0), 1);
        QCoreApplication::processEvents();
        const QRectF newArea = QRectF(shape->updatingArea().toAlignedRect());
        if (changed.count() == 1 && changed.first().first().value<QList<QRectF>>() == QList<QRectF> {newArea})
            ++repaintedOnlyNewArea;
        const QRectF extent = shape->boundingRect();
        extents.insert(
            QStringLiteral("%1 %2 %3 %4").arg(extent.x()).arg(extent.y()).arg(extent.width()).arg(extent.height()));
    }
    // A new extent makes the whole stroke repaint: it happens only a few times.
    QVERIFY2(extents.size() <= 8, qPrintable(QString::number(extents.size())));
    QVERIFY2(repaintedOnlyNewArea >= 190, qPrintable(QString::number(repaintedOnlyNewArea)));

    board.scene.pointerUp(PointerSourceMouse, 700, 100, 1);
    QRectF exact = shape->boundingMiddle();
    LogicalShape::extend(exact, 1, 1); // half the pen
    QCOMPARE(shape->boundingRect(), exact);
}

void TestSceneInput::shiftPicksTheRegularVariant_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("drawnType");

    QTest::newRow("rectangle") << Mouse << int(ShapeTypeRectangle) << int(Qt::NoModifier) << int(ShapeTypeRectangle);
    QTest::newRow("shift: square") << Mouse << int(ShapeTypeRectangle) << int(Qt::ShiftModifier)
                                   << int(ShapeTypeSquare);
    QTest::newRow("shift and control: rectangle")
        << Mouse << int(ShapeTypeRectangle) << int(Qt::ShiftModifier | Qt::ControlModifier) << int(ShapeTypeRectangle);
    QTest::newRow("shift: circle") << Mouse << int(ShapeTypeEllipse) << int(Qt::ShiftModifier) << int(ShapeTypeCircle);
    QTest::newRow("shift: equilateral triangle")
        << Mouse << int(ShapeTypeTriangle) << int(Qt::ShiftModifier) << int(ShapeTypeEqualTriangle);
    QTest::newRow("shift: full axis") << Mouse << int(ShapeTypeAxis) << int(Qt::ShiftModifier)
                                      << int(ShapeTypeFullAxis);
    QTest::newRow("shift: free-hand stays")
        << Mouse << int(ShapeTypeLines) << int(Qt::ShiftModifier) << int(ShapeTypeLines);
    QTest::newRow("tablet under the rectangle tool")
        << Tablet << int(ShapeTypeRectangle) << int(Qt::NoModifier) << int(ShapeTypePressureLines);
    QTest::newRow("tablet, shift: square")
        << Tablet << int(ShapeTypeRectangle) << int(Qt::ShiftModifier) << int(ShapeTypeSquare);
}

void TestSceneInput::shiftPicksTheRegularVariant()
{
    QFETCH(Kind, kind);
    QFETCH(int, tool);
    QFETCH(int, modifiers);
    QFETCH(int, drawnType);

    Board board;
    board.scene.setPenStatus(DrawingPenStatus(tool));
    Pointer pointer(&board.scene, kind);
    // The keyboard state comes from the latest input event the application saw.
    QWidget keyboard;
    QTest::keyPress(&keyboard, Qt::Key_A, Qt::KeyboardModifiers(modifiers));
    pointer.press(QPointF(100, 100), 1, Qt::KeyboardModifiers(modifiers));
    pointer.move(QPointF(200, 160), 1);
    pointer.release(QPointF(220, 180), 1);
    QTest::keyRelease(&keyboard, Qt::Key_A, Qt::NoModifier);

    QCOMPARE(board.recorder.started.size(), 1);
    QCOMPARE(board.recorder.started.first()->shapeType(), drawnType);
}

void TestSceneInput::invalidStrokeIsReportedErased()
{
    Board board;
    board.scene.setPenStatus(DrawingPenStatus(ShapeTypeAxis));
    Pointer mouse(&board.scene, Mouse);
    mouse.press(QPointF(100, 100));
    mouse.move(QPointF(105, 140));
    mouse.release(QPointF(110, 150)); // narrower than an axis may be

    QCOMPARE(board.recorder.take(),
             QStringList({"history 1 0", "started 310 100,100,1", "moving 105,140,1", "history 0 0", "erased #1"}));
    QCOMPARE(board.scene.currentPage()->shapeCount(), 0);
    QVERIFY(!board.recorder.started.first()->isVisible());
    board.scene.undo();
    QVERIFY(board.recorder.lines.isEmpty());

    // A wide enough axis ends as usual.
    mouse.press(QPointF(100, 100));
    mouse.release(QPointF(200, 200));
    QCOMPARE(board.recorder.take(), QStringList({"history 1 0", "started 310 100,100,1", "end 200,200,1"}));
}

void TestSceneInput::textBoxShowsFromItsFirstMove()
{
    Board board;
    board.scene.setPenStatus(DrawingPenStatus(ShapeTypeText));
    board.scene.pointerDown(PointerSourceMouse, 100, 100, 1);
    LogicalShape *box = board.scene.currentShape();
    QVERIFY(box);
    QCOMPARE(box->shapeType(), int(ShapeTypeText));
    QVERIFY(!box->isVisible());
    board.scene.pointerMove(PointerSourceMouse, 300, 150, 1);
    QVERIFY(box->isVisible());
}

void TestSceneInput::strokeWhoseShapeWentEndsQuietly_data()
{
    QTest::addColumn<bool>("moveFirst");
    QTest::newRow("moved, then released") << true;
    QTest::newRow("released") << false;
}

// The stroke's shape is ended and erased by the peer, and the peer's copy of
// it takes its place: the scene lets go of it while the pointer is still down.
void TestSceneInput::strokeWhoseShapeWentEndsQuietly()
{
    QFETCH(bool, moveFirst);
    Board board;
    board.scene.pointerDown(PointerSourceMouse, 100, 100, 1);
    board.scene.pointerMove(PointerSourceMouse, 150, 120, 1);
    LogicalShape *shape = board.scene.currentShape();
    QVERIFY(shape);
    const QString id = shape->id();
    shape->setStatus(VisualShape::Finished);
    board.scene.eraseShape(id, QStringLiteral("p1"), false);
    board.scene.addShape(makeStroke(id, QStringLiteral("p1"), {{10, 10}, {90, 40}}), false);
    QVERIFY(!board.scene.currentShape());
    board.recorder.lines.clear();

    if (moveFirst)
        board.scene.pointerMove(PointerSourceMouse, 180, 130, 1);
    board.scene.pointerUp(PointerSourceMouse, 200, 140, 1);
    QCOMPARE(board.recorder.take().filter(QRegularExpression("^(moving|end)")), QStringList());
    // The next stroke draws as usual.
    board.scene.pointerDown(PointerSourceMouse, 300, 300, 1);
    board.scene.pointerUp(PointerSourceMouse, 320, 310, 1);
    QCOMPARE(board.recorder.take().filter(QRegularExpression("^(started|end)")),
             QStringList({"started 288 300,300,1", "end 320,310,1"}));
}

QTEST_MAIN(TestSceneInput)
#include "tst_sceneinput.moc"
