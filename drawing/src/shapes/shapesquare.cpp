#include "shapesquare.h"

#include <nyDraw/shapetype.h>

ShapeSquare::ShapeSquare(const QString &userId, const QString &id)
    : ShapeRectangle(userId, id)
{ }

int ShapeSquare::shapeType() const
{
    return ShapeTypeSquare;
}

void ShapeSquare::calculateKeyPoints()
{
    applyRectangleRule();
    if (pointCount() >= 2) {
        if (const auto square = anchoredRect(squareExtent(keyRect())))
            setBoundingMiddle(*square);
    }
    growBoundingRect();
}
