#include "shapetriangle.h"

#include "polygongeometry.h"

#include <nyDraw/shapetype.h>

ShapeTriangle::ShapeTriangle(const QString &userId, const QString &id)
    : ShapePolygon(userId, id, 3)
{ }

int ShapeTriangle::shapeType() const
{
    return ShapeTypeTriangle;
}

QPolygonF ShapeTriangle::verticesIn(const QRectF &rect) const
{
    return PolygonGeometry::triangle(rect);
}

void ShapeTriangle::paintAssistantShapes(QPainter *painter)
{
    paintDragRectangle(painter);
}

QPainterPath ShapeTriangle::shape() const
{
    QPainterPath path;
    path.addPolygon(vertices());
    path.closeSubpath();
    const QRectF key = boundingMiddle();
    const float w = penWidth();
    if (!(key.width() > 4 * w && key.height() > 4 * w))
        return path;
    // The frame only: cut out a triangle moved in by the pen width from each side.
    const QPointF apex = vertices().at(0);
    const QPointF left = vertices().at(1);
    const QPointF right = vertices().at(2);
    const qreal toLeft = distance(apex, left);
    const qreal toRight = distance(apex, right);
    const QPolygonF inner(
        QVector<QPointF> {{apex.x(), apex.y() + w},
                          {left.x() + key.width() * w / toLeft, left.y() - key.height() * w / toLeft},
                          {right.x() - key.width() * w / toRight, right.y() - key.height() * w / toRight}});
    QPainterPath cut;
    cut.addPolygon(inner);
    cut.closeSubpath();
    return path.subtracted(cut);
}
