#include "shaperhombus.h"

#include "polygongeometry.h"

#include <nyDraw/shapetype.h>

ShapeRhombus::ShapeRhombus(const QString &userId, const QString &id)
    : ShapePolygon(userId, id, 4)
{ }

int ShapeRhombus::shapeType() const
{
    return ShapeTypeRhombus;
}

QPolygonF ShapeRhombus::verticesIn(const QRectF &rect) const
{
    return PolygonGeometry::rhombus(rect);
}
