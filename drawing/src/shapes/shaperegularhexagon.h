#pragma once

#include "shapepolygon.h"

// A regular hexagon with flat top and bottom, anchored at the start point.
class ShapeRegularHexagon : public ShapePolygon
{
public:
    ShapeRegularHexagon(const QString &userId, const QString &id);

    int shapeType() const override;

protected:
    void fitToDrag() override;

private:
    QPolygonF verticesIn(const QRectF &rect) const override;
};
