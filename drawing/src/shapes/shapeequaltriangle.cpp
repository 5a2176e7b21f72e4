#include "shapeequaltriangle.h"

#include <nyDraw/shapetype.h>

ShapeEqualTriangle::ShapeEqualTriangle(const QString &userId, const QString &id)
    : ShapeTriangle(userId, id)
{ }

int ShapeEqualTriangle::shapeType() const
{
    return ShapeTypeEqualTriangle;
}

void ShapeEqualTriangle::fitToDrag()
{
    fitEquilateral();
}
