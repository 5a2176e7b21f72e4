#include "shaperectangle.h"

#include <nyDraw/shapetype.h>

#include <QPainter>

ShapeRectangle::ShapeRectangle(const QString &userId, const QString &id)
    : ShapeTwoPoints(userId, id)
{ }

int ShapeRectangle::shapeType() const
{
    return ShapeTypeRectangle;
}

void ShapeRectangle::calculateKeyPoints()
{
    applyRectangleRule();
    growBoundingRect();
}

void ShapeRectangle::paint(QPainter *painter)
{
    painter->drawRect(boundingMiddle());
}

QPainterPath ShapeRectangle::shape() const
{
    // Four strips along the sides.
    const QRectF r = boundingMiddle();
    const float w = penWidth();
    const float left = float(r.left());
    const float top = float(r.top());
    const float right = float(r.right());
    const float bottom = float(r.bottom());
    QPainterPath path;
    path.addRect(bounding(left, top, right, top, w));
    path.addRect(bounding(left, top + w, left, bottom - w, w));
    path.addRect(bounding(left, bottom, right, bottom, w));
    path.addRect(bounding(right, bottom - w, right, top + w, w));
    return path;
}

bool ShapeRectangle::contains(const QPointF &point) const
{
    return boundingRect().contains(point) && !shrunk(boundingRect(), penWidth()).contains(point);
}
