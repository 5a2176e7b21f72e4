#pragma once

#include <nyDraw/logicalshape.h>

// A free-hand stroke, painted as a polyline through its points.
class ShapeLines : public LogicalShape
{
public:
    ShapeLines(const QString &userId, const QString &id);

    int shapeType() const override;
};
