#include "shapecircle.h"

#include <nyDraw/shapetype.h>

ShapeCircle::ShapeCircle(const QString &userId, const QString &id)
    : ShapeEllipse(userId, id)
{ }

int ShapeCircle::shapeType() const
{
    return ShapeTypeCircle;
}

void ShapeCircle::fitToDrag()
{
    const QSizeF extent = squareExtent(keyRect());
    if (const auto square = anchoredRect(extent))
        setBoundingMiddle(*square);
    setRadii(float(extent.width() / 2), float(extent.width() / 2));
}
