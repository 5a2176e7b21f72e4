// Selecting, moving and erasing shapes with the pointer: the region selector
// of the select and area-eraser tools, the eraser path, delete under the
// pointer, and moving shapes.
#include "drawscene.h"

#include "shapefactory.h"
#include "textedit.h"
#include "undostack.h"

#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapeoperatecontroller.h>

#include <QPainterPath>
#include <QSet>

namespace {

const QString gestureShapeId = QStringLiteral("RegionSelector");
const float eraserPenWidth = 18.0f;
// How far around a point a shape may still answer a hit: a shape's own test
// reaches 9 around the point, more for a wide pen or a scaled shape.
const qreal hitReach = 64;

} // namespace

bool DrawScene::mayOperate(LogicalShape *shape) const
{
    return !m_shapeController || m_shapeController->canOperate(shape);
}

bool DrawScene::isGestureItem(const QGraphicsItem *item) const
{
    return item && (item == m_regionSelector.get() || item == m_eraserPath.get());
}

LogicalShape *DrawScene::shapeAt(const QPointF &point) const
{
    const QRectF near(point.x() - hitReach, point.y() - hitReach, 2 * hitReach, 2 * hitReach);
    const QList<QGraphicsItem *> candidates = items(near, Qt::IntersectsItemBoundingRect, Qt::DescendingOrder);
    for (QGraphicsItem *item : candidates) {
        if (!item->isVisible() || isGestureItem(item))
            continue;
        // The editor answers in scene coordinates, the shapes in their own.
        const bool hit
            = item == m_textEdit.get() ? m_textEdit->contains(point) : item->contains(item->mapFromScene(point));
        if (hit)
            return dynamic_cast<LogicalShape *>(item);
    }
    return nullptr;
}

QList<LogicalShape *> DrawScene::shownShapesCrossing(const QPainterPath &scenePath, bool operable) const
{
    QList<LogicalShape *> hits;
    if (!m_currentPage || scenePath.isEmpty())
        return hits;
    // The index narrows the page down to the shapes near the path; only they
    // get the exact test, so the cost follows the path, not the page.
    const QRectF area = scenePath.controlPointRect().adjusted(-1, -1, 1, 1);
    const QList<QGraphicsItem *> candidates = items(area, Qt::IntersectsItemBoundingRect);
    QSet<LogicalShape *> found;
    for (QGraphicsItem *item : candidates) {
        auto *shape = dynamic_cast<LogicalShape *>(item);
        if (!shape || isGestureItem(item) || !shape->isVisible())
            continue;
        if (!shape->collidesWithPath(shape->mapFromScene(scenePath), Qt::IntersectsItemShape))
            continue;
        if (operable ? mayOperate(shape) : mayDelete(shape))
            found.insert(shape);
    }
    if (found.isEmpty())
        return hits;
    // In page order; this also leaves out what is no shape of the shown page.
    for (LogicalShape *shape : m_currentPage->logicalShapes()) {
        if (found.contains(shape))
            hits.append(shape);
    }
    return hits;
}

void DrawScene::dropRegionSelector()
{
    if (!m_regionSelector)
        return;
    // Leaving the scene repaints where it was.
    removeItem(m_regionSelector.get());
    m_regionSelector.reset();
}

void DrawScene::spanSelector(const QRectF &rect)
{
    PointData topLeft(gestureShapeId, float(rect.left()), float(rect.top()));
    PointData bottomRight(gestureShapeId, float(rect.right()), float(rect.bottom()));
    m_regionSelector->drawingStart(topLeft);
    m_regionSelector->drawingEnd(bottomRight);
}

void DrawScene::collectSelection()
{
    m_selectedShapes.clear();
    if (!m_regionSelector)
        return;
    const QPainterPath area = m_regionSelector->mapToScene(m_regionSelector->shape());
    m_selectedShapes = shownShapesCrossing(area, true);
    for (int i = 0; i < m_selectedShapes.size(); ++i) {
        const QRectF rect = m_selectedShapes.at(i)->boundingRectTransformed();
        m_selectedBounds = i == 0 ? rect : m_selectedBounds.united(rect);
    }
}

void DrawScene::regionPress(float x, float y)
{
    const QPointF at(x, y);
    PointData point(gestureShapeId, x, y);
    if (m_regionSelector) {
        if (m_regionSelector->isInControlPoint(at)) {
            m_regionSelector->controlStart(at);
            m_controlPressPos = at;
        } else if (m_regionSelector->boundingRectTransformed().contains(at)) {
            m_regionSelector->translateStart(at);
            m_translatePressPos = at;
        } else {
            m_regionSelector->hide();
            m_regionSelector->drawingStart(point);
        }
    } else {
        m_regionSelector.reset(ShapeFactory::getInstance().newShape(QString(), gestureShapeId, m_penStatus));
        m_regionSelector->setPageId(m_currentPage ? m_currentPage->id() : QString());
        addItem(m_regionSelector.get());
        LogicalShape *hit = shapeAt(at);
        if (hit && mayOperate(hit)) {
            // A press on a shape selects it and starts moving it at once.
            m_selectedShapes = {hit};
            m_selectedBounds = hit->boundingRectTransformed();
            spanSelector(m_selectedBounds);
            m_regionSelector->translateStart(at);
            m_translatePressPos = at;
        } else {
            m_regionSelector->drawingStart(point);
            m_regionSelector->hide();
        }
    }
    bringToFront(m_regionSelector.get());
    repaint(m_regionSelector->boundingRect());
}

void DrawScene::regionMove(float x, float y)
{
    if (!m_regionSelector)
        return;
    const QPointF at(x, y);
    m_regionSelector->show();
    switch (m_regionSelector->status()) {
    case VisualShape::Drawing: {
        PointData point(gestureShapeId, x, y);
        m_regionSelector->drawingMove(point);
        repaint(m_regionSelector->updatingArea());
        break;
    }
    case VisualShape::Moving: {
        m_regionSelector->translateMove(at);
        const QPointF step = at - m_translatePressPos;
        const QTransform t = QTransform::fromTranslate(step.x(), step.y());
        // A step that would carry the selection off the page is refused; the
        // next one is measured from the last accepted position.
        if (!m_normalizeRect.contains(t.mapRect(m_regionSelector->boundingRectTransformed())))
            break;
        m_translatePressPos = at;
        transformShape(m_regionSelector.get(), t, false);
        transformShapes(m_selectedShapes, m_currentPage ? m_currentPage->id() : QString(), t, true);
        break;
    }
    default:
        break;
    }
}

void DrawScene::regionRelease(float x, float y)
{
    if (!m_regionSelector)
        return;
    const QPointF at(x, y);
    if (m_penStatus == PenStatusAreaEraser) {
        collectSelection();
        if (!m_selectedShapes.isEmpty() && m_currentPage) {
            QStringList ids;
            for (LogicalShape *shape : qAsConst(m_selectedShapes)) {
                if (mayDelete(shape))
                    ids.append(shape->id());
            }
            const QString pageId = m_currentPage->id();
            m_undoStack->push(std::make_unique<PageRevertAction>(this, pageId, ids));
            eraseShapes(ids, pageId, true);
        }
        dropRegionSelector();
        return;
    }
    if (m_penStatus != PenStatusSelect)
        return;
    m_regionSelector->show();
    switch (m_regionSelector->status()) {
    case VisualShape::Drawing: {
        PointData point(gestureShapeId, x, y);
        m_regionSelector->drawingEnd(point);
        collectSelection();
        if (m_selectedShapes.isEmpty()) {
            dropRegionSelector();
            break;
        }
        const QRectF before = m_regionSelector->boundingRect();
        spanSelector(m_selectedBounds);
        repaint(before.united(m_regionSelector->boundingRect()));
        break;
    }
    case VisualShape::Moving:
        emit onLocalShapesTransformEnd(m_selectedShapes);
        dropRegionSelector();
        repaint(m_selectedBounds);
        recomputeExtent();
        break;
    case VisualShape::HandleHeld:
        m_regionSelector->controlEnd(at);
        repaint(m_regionSelector->boundingRect());
        break;
    default:
        break;
    }
}

void DrawScene::transformShape(LogicalShape *shape, const QTransform &t, bool notify)
{
    if (!shape || !pageById(shape->pageId()))
        return;
    // The item repaints where it was and where it lands.
    shape->setTransform(t, true);
    if (notify)
        emit onLocalShapesTransformed(QList<LogicalShape *> {shape}, t);
}

void DrawScene::transformShapes(const QList<LogicalShape *> &shapes, const QString &pageId, const QTransform &t,
                                bool notify)
{
    if (shapes.isEmpty() || !pageById(pageId))
        return;
    QList<LogicalShape *> moved;
    for (LogicalShape *shape : shapes) {
        if (!shape)
            continue;
        shape->setTransform(t, true);
        moved.append(shape);
    }
    if (notify)
        emit onLocalShapesTransformed(moved, t);
}

void DrawScene::deleteAt(float x, float y)
{
    LogicalShape *shape = shapeAt(QPointF(x, y));
    if (!shape || !mayDelete(shape) || !m_currentPage)
        return;
    const QString id = shape->id();
    const QString pageId = shape->pageId();
    const QRectF area = shape->boundingRectTransformed();
    takeOut(m_currentPage, id);
    // The shape left its page already: this only tells and recomputes the extent.
    eraseShapes(QStringList {id}, pageId, true);
    m_undoStack->push(std::make_unique<ShapeAddAction>(this, pageId, QStringList {id}));
    repaint(area);
}

void DrawScene::eraserStart(float x, float y)
{
    if (!m_eraserPath) {
        m_eraserPath.reset(ShapeFactory::getInstance().newShape(QString(), gestureShapeId, PenStatusEraser));
        PointData point(gestureShapeId, x, y);
        m_eraserPath->drawingStart(point);
        m_eraserPath->hide();
        m_eraserPath->setPenWidth(eraserPenWidth);
        addItem(m_eraserPath.get());
        m_eraserTested = 0;
    }
    eraseAt();
}

void DrawScene::eraserMove(float x, float y)
{
    if (!m_eraserPath)
        return;
    PointData point(gestureShapeId, x, y);
    m_eraserPath->drawingMove(point);
    eraseAt();
}

void DrawScene::eraserEnd(float x, float y)
{
    if (!m_eraserPath)
        return;
    PointData point(gestureShapeId, x, y);
    m_eraserPath->drawingMove(point);
    m_eraserPath->drawingEnd(point);
    eraseAt();
    dropEraserPath();
}

void DrawScene::dropEraserPath()
{
    if (!m_eraserPath)
        return;
    removeItem(m_eraserPath.get());
    m_eraserPath.reset();
}

void DrawScene::eraseAt()
{
    // The stretch of the path drawn since the last test: what the path crossed
    // before is no longer on the page.
    const QList<PointData> &points = m_eraserPath->pointList();
    if (points.size() - 1 <= m_eraserTested || !m_currentPage)
        return;
    QPainterPath stretch;
    for (int i = m_eraserTested + 1; i < points.size(); ++i) {
        stretch.moveTo(points.at(i - 1).pointF());
        stretch.lineTo(points.at(i).pointF());
    }
    m_eraserTested = points.size() - 1;

    QStringList ids;
    for (const LogicalShape *shape : shownShapesCrossing(m_eraserPath->mapToScene(stretch), false))
        ids.append(shape->id());
    if (ids.isEmpty())
        return;
    const QString pageId = m_currentPage->id();
    m_undoStack->push(std::make_unique<PageRevertAction>(this, pageId, ids));
    eraseShapes(ids, pageId, true);
}
