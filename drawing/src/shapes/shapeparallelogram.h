#pragma once

#include "shapepolygon.h"

// A parallelogram with the start and end points as opposite corners and 60-degree slants.
class ShapeParallelogram : public ShapePolygon
{
public:
    ShapeParallelogram(const QString &userId, const QString &id);

    int shapeType() const override;

private:
    QPolygonF verticesIn(const QRectF &rect) const override;
};
