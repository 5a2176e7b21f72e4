#pragma once

#include "shapeline.h"

// A straight line drawn dash-dotted.
class ShapeDottedLine : public ShapeLine
{
public:
    ShapeDottedLine(const QString &userId, const QString &id);

    int shapeType() const override;
    using ShapeLine::paint;
    void paint(QPainter *painter) override;
};
