#pragma once

#include "shapepolyline.h"

// A translucent marker stroke: never thinner than 10, always drawn at alpha 120.
class ShapeHighLighter : public ShapePolyline
{
public:
    ShapeHighLighter(const QString &userId, const QString &id);

    int shapeType() const override;
    // A request below 10 keeps the current width (at least 10).
    void setPenWidth(float width) override;
    void setPenColor(const QColor &color) override;
};
