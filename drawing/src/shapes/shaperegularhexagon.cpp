#include "shaperegularhexagon.h"

#include "polygongeometry.h"

#include <nyDraw/shapetype.h>

ShapeRegularHexagon::ShapeRegularHexagon(const QString &userId, const QString &id)
    : ShapePolygon(userId, id, 6)
{ }

int ShapeRegularHexagon::shapeType() const
{
    return ShapeTypeRegularHexagon;
}

QPolygonF ShapeRegularHexagon::verticesIn(const QRectF &rect) const
{
    return PolygonGeometry::hexagon(rect);
}

void ShapeRegularHexagon::fitToDrag()
{
    fitEquilateral();
}
