#pragma once

#include "shapetwopoints.h"

// A rectangle between the start point and the current one. Only its frame,
// as wide as the pen, is a hit.
class ShapeRectangle : public ShapeTwoPoints
{
public:
    ShapeRectangle(const QString &userId, const QString &id);

    int shapeType() const override;
    void calculateKeyPoints() override;
    using ShapeTwoPoints::paint;
    void paint(QPainter *painter) override;
    QPainterPath shape() const override;
    bool contains(const QPointF &point) const override;
};
