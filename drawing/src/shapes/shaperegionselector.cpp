#include "shaperegionselector.h"

namespace {
const float selectorMargin = 3.0f;
const qreal handleSide = 6.0;
} // namespace

ShapeRegionSelector::ShapeRegionSelector(const QString &userId, const QString &id)
    : ShapeRectangle(userId, id)
{
    LogicalShape::setPenColor(Qt::gray);
    LogicalShape::setPenWidth(2.0f);
    setDrawingPen(QPen(Qt::gray, 2.0, Qt::DashLine, Qt::FlatCap, Qt::MiterJoin));
}

void ShapeRegionSelector::drawingStart(PointData &point)
{
    LogicalShape::drawingStart(point);
    storeStatus(Drawing);
}

void ShapeRegionSelector::drawingEnd(PointData &point)
{
    LogicalShape::drawingEnd(point);
    storeStatus(SelectedRegion);
}

void ShapeRegionSelector::calculateKeyPoints()
{
    applyRectangleRule();
    growBoundingRect(selectorMargin);
    QRectF handle(0, 0, handleSide, handleSide);
    handle.moveCenter(boundingMiddle().bottomRight());
    m_handleRect = handle;
}

QPainterPath ShapeRegionSelector::shape() const
{
    QPainterPath path;
    path.addRect(boundingMiddle());
    return path;
}

bool ShapeRegionSelector::isInControlPoint(const QPointF &point)
{
    return m_handleRect.contains(point);
}

void ShapeRegionSelector::controlStart(const QPointF &)
{
    storeStatus(HandleHeld);
}

void ShapeRegionSelector::controlMove(const QPointF &)
{
    storeStatus(HandleHeld);
}

void ShapeRegionSelector::controlEnd(const QPointF &)
{
    storeStatus(SelectedRegion);
}

void ShapeRegionSelector::translateStart(const QPointF &)
{
    storeStatus(Moving);
}

void ShapeRegionSelector::translateMove(const QPointF &)
{
    storeStatus(Moving);
}

void ShapeRegionSelector::translateEnd(const QPointF &)
{
    storeStatus(Finished);
}
