#pragma once

#include "shapeaxis.h"

// Coordinate axes crossing at the centre of the dragged rectangle.
class ShapeFullAxis : public ShapeAxis
{
public:
    ShapeFullAxis(const QString &userId, const QString &id);

    int shapeType() const override;
    void calculateAxisPoints(QVector<QPointF> &points) const override;

protected:
    void paintTicks(QPainter *painter, const QVector<QPointF> &p) const override;
};
