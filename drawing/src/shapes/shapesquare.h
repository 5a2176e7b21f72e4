#pragma once

#include "shaperectangle.h"

// A rectangle held square: its side is the shorter side of the drag.
class ShapeSquare : public ShapeRectangle
{
public:
    ShapeSquare(const QString &userId, const QString &id);

    int shapeType() const override;
    void calculateKeyPoints() override;
};
