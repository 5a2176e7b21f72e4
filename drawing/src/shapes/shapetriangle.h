#pragma once

#include "shapepolygon.h"

// A triangle with its apex at the top of the dragged rectangle.
class ShapeTriangle : public ShapePolygon
{
public:
    ShapeTriangle(const QString &userId, const QString &id);

    int shapeType() const override;
    void paintAssistantShapes(QPainter *painter) override;
    QPainterPath shape() const override;

protected:
    QPolygonF verticesIn(const QRectF &rect) const override;
};
