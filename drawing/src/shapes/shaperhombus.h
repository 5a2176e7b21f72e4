#pragma once

#include "shapepolygon.h"

// A rhombus with its corners at the middles of the dragged rectangle's sides.
class ShapeRhombus : public ShapePolygon
{
public:
    ShapeRhombus(const QString &userId, const QString &id);

    int shapeType() const override;

private:
    QPolygonF verticesIn(const QRectF &rect) const override;
};
