#pragma once

#include "shapetriangle.h"

// A triangle held equilateral, anchored at the start point.
class ShapeEqualTriangle : public ShapeTriangle
{
public:
    ShapeEqualTriangle(const QString &userId, const QString &id);

    int shapeType() const override;

protected:
    void fitToDrag() override;
};
