#include "shapetwopoints.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

ShapeTwoPoints::ShapeTwoPoints(const QString &userId, const QString &id)
    : LogicalShape(userId, id)
{ }

void ShapeTwoPoints::drawingMove(PointData &point)
{
    if (pointCount() < 2) {
        LogicalShape::drawingMove(point);
        return;
    }
    const PointData first = startPoint();
    const PointData previous = pointList().at(1);
    replacePoint(1, point);
    setBoundingMiddle(bounding(first, point, 0));
    const float plusOne = penWidth() + 1.0f;
    setUpdatingArea(bounding(first, previous, point, plusOne + 2.0f));
    calculateKeyPoints();
}

QRectF ShapeTwoPoints::keyRect() const
{
    return bounding(startPoint(), endPoint(), 0);
}

void ShapeTwoPoints::applyRectangleRule()
{
    if (pointCount() == 0)
        setBoundingMiddle(QRectF(-penWidth(), -penWidth(), 1, 1));
    else if (pointCount() == 1)
        setBoundingMiddle(QRectF(startPoint().x(), startPoint().y(), 1, 1));
    else
        setBoundingMiddle(keyRect());
}

void ShapeTwoPoints::growBoundingRect(float extra)
{
    QRectF rect = boundingMiddle();
    const float grow = penWidth() / 2 + extra;
    extend(rect, grow, grow);
    setBoundingRectangle(rect);
}

std::optional<QRectF> ShapeTwoPoints::anchoredRect(const QSizeF &extent) const
{
    const PointData s = startPoint();
    const PointData e = endPoint();
    if (e.x() == s.x() || e.y() == s.y())
        return std::nullopt;
    const qreal left = e.x() > s.x() ? s.x() : s.x() - extent.width();
    const qreal top = e.y() > s.y() ? s.y() : s.y() - extent.height();
    return QRectF(QPointF(left, top), extent);
}

QSizeF ShapeTwoPoints::squareExtent(const QRectF &key)
{
    const qreal side = std::min(key.width(), key.height());
    return QSizeF(side, side);
}

QSizeF ShapeTwoPoints::equilateralExtent(const QRectF &key)
{
    const qreal root3 = std::sqrt(3.0);
    if (key.width() * root3 / 2 > key.height())
        return QSizeF(2 * key.height() / root3, key.height());
    return QSizeF(key.width(), key.width() * root3 / 2);
}

QRectF ShapeTwoPoints::shrunk(const QRectF &rect, float by)
{
    return rect.adjusted(by, by, -by, -by);
}

void ShapeTwoPoints::paintDragRectangle(QPainter *painter) const
{
    if (pointCount() < 2)
        return;
    QPen pen = painter->pen();
    pen.setStyle(Qt::DotLine);
    pen.setWidthF(1);
    painter->setPen(pen);
    painter->drawRect(keyRect());
}
