#pragma once

#include <nyDraw/logicalshape.h>

// A tablet stroke whose width follows the pen pressure of each point.
class ShapePressureLines : public LogicalShape
{
public:
    ShapePressureLines(const QString &userId, const QString &id);

    int shapeType() const override;
    using LogicalShape::paint;
    void paint(QPainter *painter) override;
    // Always opaque.
    void setPenColor(const QColor &color) override;
};
