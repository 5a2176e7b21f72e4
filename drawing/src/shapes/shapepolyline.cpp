#include "shapepolyline.h"

#include <nyDraw/shapetype.h>

ShapePolyline::ShapePolyline(const QString &userId, const QString &id)
    : LogicalShape(userId, id)
{ }

int ShapePolyline::shapeType() const
{
    return ShapeTypePolyline;
}
