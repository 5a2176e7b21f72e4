#pragma once

#include "shapetwopoints.h"

// A straight line from the start point to the current one.
class ShapeLine : public ShapeTwoPoints
{
public:
    ShapeLine(const QString &userId, const QString &id);

    int shapeType() const override;
    // The segment itself; the hit test grows it by the pointer's disc.
    QPainterPath shape() const override;
};
