#include "shapelines.h"

#include <nyDraw/shapetype.h>

ShapeLines::ShapeLines(const QString &userId, const QString &id)
    : LogicalShape(userId, id)
{ }

int ShapeLines::shapeType() const
{
    return ShapeTypeLines;
}
