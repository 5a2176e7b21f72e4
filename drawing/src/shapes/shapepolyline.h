#pragma once

#include <nyDraw/logicalshape.h>

// A free-hand polyline; also the hidden path of the eraser.
class ShapePolyline : public LogicalShape
{
public:
    ShapePolyline(const QString &userId, const QString &id);

    int shapeType() const override;
};
