#pragma once

#include "shapeellipse.h"

// An ellipse held round: its diameter is the shorter side of the drag.
class ShapeCircle : public ShapeEllipse
{
public:
    ShapeCircle(const QString &userId, const QString &id);

    int shapeType() const override;

protected:
    void fitToDrag() override;
};
