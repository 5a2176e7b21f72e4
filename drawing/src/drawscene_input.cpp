// Pointer input of the scene: mouse, touch, tablet and pen devices, and the
// life of a locally drawn stroke.
#include "drawscene.h"

#include "numberlimits.h"
#include "shapefactory.h"
#include "textedit.h"
#include "undostack.h"

#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>

#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QUuid>

#include <algorithm>

namespace {

// These two sources skip the tool dispatch: pointerDown opens a stroke for them under any tool but
// PenStatusNone, and pointerMove and pointerUp keep them away from the region and eraser gestures.
bool drawsWhateverTheTool(int source)
{
    return source == PointerSourceTablet || source == PointerSourcePenDevice;
}

QString newShapeId()
{
    // QUuid::toString gives 38 characters, braces and dashes included; without them an id is 32
    // hex digits.
    return QUuid::createUuid().toString().remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
}

// Shift picks the regular variant of a shape.
int regularVariant(int tool)
{
    switch (tool) {
    case ShapeTypeEllipse:
        return ShapeTypeCircle;
    case ShapeTypeRectangle:
        return ShapeTypeSquare;
    case ShapeTypeTriangle:
        return ShapeTypeEqualTriangle;
    case ShapeTypeAxis:
        return ShapeTypeFullAxis;
    default:
        // Zero means the tool has no regular variant, and strokeType then keeps the type it had.
        return 0;
    }
}

} // namespace

// Tablet and touch events are turned into pointer calls here. Mouse events take the default
// branch, from which QGraphicsScene calls the mouse handlers below.
bool DrawScene::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TabletMove:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletEnterProximity:
    case QEvent::TabletLeaveProximity:
    case QEvent::TabletTrackingChange:
        return tabletEvent(static_cast<QTabletEvent *>(event));
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return touchEvent(static_cast<QTouchEvent *>(event));
    default:
        return QGraphicsScene::event(event);
    }
}

bool DrawScene::tabletEvent(QTabletEvent *event)
{
    // The position is passed on unmapped while pointerDown, pointerMove and pointerUp expect scene
    // coordinates, so whoever sends the event has to map it first.
    const float x = float(event->posF().x());
    const float y = float(event->posF().y());
    const float pressure = float(event->pressure());
    switch (event->type()) {
    case QEvent::TabletMove:
        pointerMove(PointerSourceTablet, x, y, pressure);
        return true;
    case QEvent::TabletPress:
        pointerDown(PointerSourceTablet, x, y, pressure);
        return true;
    case QEvent::TabletRelease:
        pointerUp(PointerSourceTablet, x, y, pressure);
        return true;
    case QEvent::TabletEnterProximity:
        // Proximity sets only the source, not m_pointerActive, so a pen hovering before its press
        // draws nothing: pointerMove needs both.
        m_pointerSource = PointerSourceTablet;
        return true;
    case QEvent::TabletLeaveProximity:
        m_pointerSource = PointerSourceNone;
        return true;
    default:
        return false;
    }
}

bool DrawScene::touchEvent(QTouchEvent *event)
{
    if (event->touchPoints().isEmpty())
        return true;
    // Only the first touch point draws. The check above has to come first, since first() needs a
    // list that is not empty.
    const QTouchEvent::TouchPoint &point = event->touchPoints().first();
    const float x = float(point.pos().x());
    const float y = float(point.pos().y());
    const float pressure = float(point.pressure());
    switch (point.state()) {
    case Qt::TouchPointPressed:
        pointerDown(PointerSourceTouch, x, y, pressure);
        break;
    case Qt::TouchPointMoved:
        pointerMove(PointerSourceTouch, x, y, pressure);
        break;
    case Qt::TouchPointReleased:
        pointerUp(PointerSourceTouch, x, y, pressure);
        break;
    // A stationary first point ends up here, for instance when the event was caused by another
    // finger.
    default:
        break;
    }
    return true;
}

void DrawScene::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // While text is typed the editor takes the mouse; a press outside it takes
    // its focus away, which ends the input.
    if (m_textEdit->isVisible()) {
        QGraphicsScene::mousePressEvent(event);
        return;
    }
    // Accepted whatever the button, so the view keeps sending this press's moves and release.
    event->accept();
    // Another button leaves m_pointerActive as it was, so with no press running the moves that
    // follow are dropped in pointerMove.
    if (event->button() != Qt::LeftButton)
        return;
    // A mouse reports no pressure, so its points carry the constant 1.0.
    pointerDown(PointerSourceMouse, float(event->scenePos().x()), float(event->scenePos().y()), 1.0f);
}

void DrawScene::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_textEdit->isVisible()) {
        // While the editor is visible, moves outside it are dropped: they reach neither the items
        // nor pointerMove.
        if (m_textEdit->contains(event->scenePos()))
            QGraphicsScene::mouseMoveEvent(event);
        return;
    }
    pointerMove(PointerSourceMouse, float(event->scenePos().x()), float(event->scenePos().y()), 1.0f);
}

void DrawScene::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_textEdit->isVisible()) {
        QGraphicsScene::mouseReleaseEvent(event);
        return;
    }
    pointerUp(PointerSourceMouse, float(event->scenePos().x()), float(event->scenePos().y()), 1.0f);
}

void DrawScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    // A double click is no second press: it neither starts a stroke nor
    // reaches the items. Under the select tool it opens a selected text.
    event->accept();
    if (m_penStatus == PenStatusSelect)
        editSelectedTextAt(event->scenePos());
}

void DrawScene::pointerDown(int source, float x, float y, float pressure)
{
    // The mouse press the system makes up for a running touch stroke.
    if (m_pointerActive && m_pointerSource == PointerSourceTouch && source == PointerSourceMouse)
        return;
    // A press may arrive while the last stroke is still open. The order matters: ending an open
    // text stroke puts its box into the editor, and only the finishTextInput after it can close
    // that input again.
    endOpenStroke();
    finishTextInput();
    // Set before the tool is looked at, so that the press is tracked until its release even when
    // it starts nothing.
    m_pointerActive = true;
    m_pointerSource = source;
    // Tool 0 locks the participant out of drawing with every kind of pointer.
    if (m_penStatus == PenStatusNone)
        return;
    if (drawsWhateverTheTool(source) || isDrawingStatus()) {
        // The id is empty because the shape does not exist yet; drawingStart fills it in.
        PointData point(QString(), x, y, pressure);
        drawingStart(point);
        return;
    }
    switch (int(m_penStatus)) {
    case PenStatusDeleteUnderPointer:
        deleteAt(x, y);
        break;
    case PenStatusSelect:
    case PenStatusAreaEraser:
        regionPress(x, y);
        break;
    case PenStatusEraser:
        m_currentShape = nullptr;
        eraserStart(x, y);
        break;
    default:
        break;
    }
}

bool DrawScene::isRegionTool() const
{
    return m_penStatus == PenStatusSelect || m_penStatus == PenStatusAreaEraser;
}

void DrawScene::pointerMove(int source, float x, float y, float pressure)
{
    // Only the source that pressed may go on with the gesture: during a touch stroke (2) a mouse
    // move (4) is ignored, and so is a hover without a press.
    if (source != m_pointerSource || !m_pointerActive)
        return;
    if (!drawsWhateverTheTool(source)) {
        if (isRegionTool())
            regionMove(x, y);
        else if (m_penStatus == PenStatusEraser)
            eraserMove(x, y);
    }
    if (m_strokeOpen && m_currentShape) {
        PointData point(m_currentShape->id(), x, y, pressure);
        drawingMove(point);
    }
}

void DrawScene::pointerUp(int source, float x, float y, float pressure)
{
    // The same test as in pointerMove: a release from another source must not end the running
    // gesture.
    if (source != m_pointerSource || !m_pointerActive)
        return;
    if (m_strokeOpen && m_currentShape) {
        PointData point(m_currentShape->id(), x, y, pressure);
        drawingEnd(point);
    } else {
        // The scene let go of the stroke's shape: the stroke ends with the pointer.
        m_strokeOpen = false;
    }
    if (!drawsWhateverTheTool(source)) {
        if (isRegionTool())
            regionRelease(x, y);
        else if (m_penStatus == PenStatusEraser)
            eraserEnd(x, y);
    }
    // Reset last, after the stroke or gesture has ended; until the next press, moves and releases
    // are ignored.
    m_pointerSource = PointerSourceNone;
    m_pointerActive = false;
}

int DrawScene::strokeType() const
{
    int type = drawsWhateverTheTool(m_pointerSource) ? int(ShapeTypePressureLines) : int(m_penStatus);
    // The comparison is exact, so Ctrl+Shift does not count as Shift. With the mouse, the
    // rectangle tool gives a rectangle and with Shift a square; a tool without a variant gives the
    // same type either way.
    if (QGuiApplication::keyboardModifiers() == Qt::ShiftModifier) {
        if (const int regular = regularVariant(m_penStatus))
            type = regular;
    }
    return type;
}

void DrawScene::applyPenSettings(LogicalShape *shape) const
{
    // The choice follows the selected tool, not the type of the shape. The highlighter has a width
    // and colour of its own and leaves the text settings of the shape untouched.
    if (m_penStatus == DrawingPenStatus(ShapeTypeHighLighter)) {
        shape->setPenWidth(m_highlighterWidth);
        shape->setPenColor(m_highlighterColor);
        return;
    }
    shape->setPenWidth(m_penWidth);
    shape->setPenColor(m_penColor);
    shape->setTextFont(m_textFont);
    shape->setFontPixelRatio(m_fontPixelRatio);
    shape->setTextColor(m_textColor);
}

void DrawScene::drawingStart(PointData &point)
{
    // Without a page no stroke opens, and the moves and the release of this press then find
    // m_strokeOpen false and do nothing to a shape.
    if (!m_currentPage)
        return;
    if (m_regionSelector) {
        // The area has to be read while the selector still exists.
        repaint(m_regionSelector->boundingRect());
        dropRegionSelector();
    }
    const int type = strokeType();
    if (type == ShapeTypeText) {
        finishTextInput();
        // A press on one's own text opens it instead of starting a new box.
        if (startTextEdit(shapeAt(point.pointF()))) {
            // The press ends here instead of in pointerUp: once the editor is visible,
            // mouseReleaseEvent hands the release to the items and pointerUp would not be called
            // to reset this state.
            m_pointerSource = PointerSourceNone;
            m_pointerActive = false;
            return;
        }
    }
    const QString id = newShapeId();
    LogicalShape *shape = ShapeFactory::getInstance().newShape(m_currentUserId, id, DrawingPenStatus(type));
    shape->setPageId(m_currentPage->id());
    shape->setWidthScale(m_currentPage->widthScale());
    applyPenSettings(shape);
    point.setShapeId(id);

    // Stays on for the length of the stroke; drawingEnd turns it off, or takeOut when the shape is
    // erased while being drawn.
    shape->reserveGrowth(true);
    shape->drawingStart(point);
    bringToFront(shape);
    // The shape is not in the scene yet, so changeLive reports an empty rectangle as `before` and
    // the new item's rectangle as `after`.
    changeLive(shape, [&] { addItem(shape); });
    m_currentPage->append(shape);
    m_currentShape = shape;
    m_strokeOpen = true;

    // Undoing a stroke removes its shape.
    auto step = std::make_unique<ShapeRemoveAction>(this, m_currentPage->id(), QStringList {id});
    // Taken before std::move empties `step`. The undo stack owns the step; this pointer only tells
    // drawingEnd which one to discard if the stroke turns out invalid.
    m_strokeStep = step.get();
    m_undoStack->push(std::move(step));

    // A text box shows from its first move on.
    shape->setVisible(shape->shapeType() != ShapeTypeText);
    // Sent once the shape is on its page and its undo step is pushed, so a listener can already
    // find it by the id that `point` now carries.
    emit onLocalDrawingStarted(shape, point);
    repaintLive(shape->updatingArea());
}

void DrawScene::drawingMove(PointData &point)
{
    if (!m_strokeOpen || !m_currentShape)
        return;
    point.setShapeId(m_currentShape->id());
    // The change runs inside changeLive because a new point can enlarge the item's rectangle.
    changeLive(m_currentShape, [&] { m_currentShape->drawingMove(point); });
    m_currentShape->show();
    emit onLocalDrawingMoving(m_currentShape, point);
    repaintLive(m_currentShape->updatingArea());
}

// Finishes the open stroke, whether its release came or endOpenStroke supplies the last point. An
// invalid shape is taken back; a valid one is announced and widens the extent.
void DrawScene::drawingEnd(PointData &point)
{
    if (!m_strokeOpen || !m_currentShape)
        return;
    LogicalShape *shape = m_currentShape;
    point.setShapeId(shape->id());
    const bool isText = shape->shapeType() == ShapeTypeText;
    // Has to come first: it takes `point` by reference, and the same point then goes to the shape
    // and out with onLocalDrawingEnd.
    if (isText)
        adjustTextBox(shape, point);
    // Both calls share one changeLive, so a listener hears of at most one change of the rectangle.
    changeLive(shape, [&] {
        shape->drawingEnd(point);
        shape->reserveGrowth(false);
    });
    shape->show();
    if (isText)
        openInEditor(shape);
    const StepAction *step = m_strokeStep;
    // The stroke is closed before liveShapeEnded goes out, so a view that asks for liveItems in
    // its handler no longer gets this shape among them. m_currentShape stays set.
    m_strokeOpen = false;
    m_strokeStep = nullptr;
    emit liveShapeEnded(shape);

    if (!shape->isValid()) {
        // Its start went out already: the peer is told it is gone, and there is nothing to undo.
        m_undoStack->discard(step);
        // Erasing with notify on sends onLocalShapeErased and recomputes the extent; the return
        // then skips onLocalDrawingEnd.
        eraseShape(shape->id(), shape->pageId(), true);
        return;
    }
    emit onLocalDrawingEnd(shape, point);
    repaintLive(shape->updatingArea());
    const QPointF corner = shape->boundingRectTransformed().bottomRight();
    // The extent only grows here, each axis by itself: with an extent of (800, 600), a corner at
    // (900, 500) gives (900, 600). Shrinking is left to recomputeExtent.
    m_shapesExtent.setX(std::max(m_shapesExtent.x(), corner.x()));
    m_shapesExtent.setY(std::max(m_shapesExtent.y(), corner.y()));
}

void DrawScene::endOpenStroke()
{
    if (!m_strokeOpen)
        return;
    // Without a shape or a point there is nothing to end the stroke with, so it is closed without
    // a signal.
    if (!m_currentShape || m_currentShape->pointCount() == 0) {
        m_strokeOpen = false;
        return;
    }
    // A copy, since drawingEnd writes to the point and hands it to the very shape whose list it
    // comes from.
    PointData last = m_currentShape->points()->last();
    drawingEnd(last);
}

void DrawScene::dropStroke()
{
    m_strokeOpen = false;
    m_strokeStep = nullptr;
    // With the pointer state reset as well, the remaining moves and the release of this press are
    // ignored instead of reaching a shape that is gone.
    m_pointerSource = PointerSourceNone;
    m_pointerActive = false;
}

void DrawScene::repaint(const QRectF &area)
{
    update(QRectF(NumberLimits::alignedRect(area)));
}

QList<QGraphicsItem *> DrawScene::liveItems() const
{
    QList<QGraphicsItem *> live;
    if (m_strokeOpen && m_currentShape)
        live.append(m_currentShape);
    // The test is for membership in the scene, not visibility, so a hidden editor that is still an
    // item is listed too.
    if (m_textEdit->scene() == this)
        live.append(m_textEdit.get());
    return live;
}

void DrawScene::repaintLive(const QRectF &area)
{
    // Looked up once, as the signal's method does not change, while the connection is tested at
    // each call: a view may connect or disconnect at any time.
    static const QMetaMethod signal = QMetaMethod::fromSignal(&DrawScene::liveAreaChanged);
    if (isSignalConnected(signal))
        emit liveAreaChanged(QRectF(NumberLimits::alignedRect(area)));
    else
        repaint(area);
}

template<typename Change> void DrawScene::changeLive(LogicalShape *shape, Change change)
{
    // A shape outside the scene counts as an empty rectangle, which lets the same code report an
    // item being added. `change` runs exactly once, between the two readings, and an unchanged
    // rectangle sends nothing.
    const QRectF before = shape->scene() == this ? shape->sceneBoundingRect() : QRectF();
    change();
    const QRectF after = shape->scene() == this ? shape->sceneBoundingRect() : QRectF();
    if (before != after)
        emit liveItemRectChanged(before, after);
}

// Extends the shape it is given rather than m_currentShape, and opens no stroke and pushes no undo
// step. The shape need not be among the live items, so the area is repainted the ordinary way.
void DrawScene::onShapeExtending(LogicalShape *shape, PointData &point)
{
    if (!shape)
        return;
    shape->drawingMove(point);
    emit onLocalDrawingMoving(shape, point);
    repaint(shape->updatingArea());
}

void DrawScene::onShapeExtendEnd(LogicalShape *shape, PointData &point)
{
    if (!shape)
        return;
    // Unlike the scene's own drawingEnd, this neither checks the shape for validity nor widens the
    // extent.
    shape->drawingEnd(point);
    emit onLocalDrawingEnd(shape, point);
    repaint(shape->updatingArea());
}
