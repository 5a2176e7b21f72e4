#include "shapeline.h"

#include <nyDraw/shapetype.h>

ShapeLine::ShapeLine(const QString &userId, const QString &id)
    : ShapeTwoPoints(userId, id)
{ }

int ShapeLine::shapeType() const
{
    return ShapeTypeLine;
}

QPainterPath ShapeLine::shape() const
{
    QPainterPath path;
    if (pointCount() == 1)
        path.addEllipse(startPoint().pointF(), penWidth(), penWidth());
    else if (pointCount() > 1)
        path.addPolygon(QPolygonF(QVector<QPointF> {startPoint().pointF(), endPoint().pointF()}));
    return path;
}
