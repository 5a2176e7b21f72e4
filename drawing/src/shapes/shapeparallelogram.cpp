#include "shapeparallelogram.h"

#include "polygongeometry.h"

#include <nyDraw/shapetype.h>

ShapeParallelogram::ShapeParallelogram(const QString &userId, const QString &id)
    : ShapePolygon(userId, id, 4)
{ }

int ShapeParallelogram::shapeType() const
{
    return ShapeTypeParallelogram;
}

QPolygonF ShapeParallelogram::verticesIn(const QRectF &rect) const
{
    return PolygonGeometry::parallelogram(startPoint(), endPoint(), rect, vertices());
}
