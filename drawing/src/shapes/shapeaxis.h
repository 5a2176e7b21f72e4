#pragma once

#include "shapetwopoints.h"

#include <QVector>

// Coordinate axes drawn from the start corner toward the pointer, with arrow
// heads and tick marks 40 apart. Too small to read (under 20 either way) it is
// not valid and the scene drops it.
class ShapeAxis : public ShapeTwoPoints
{
public:
    ShapeAxis(const QString &userId, const QString &id);

    int shapeType() const override;
    bool isValid() const override;
    void calculateKeyPoints() override;
    // Axis ends p0-p1 (horizontal) and p2-p3 (vertical), then the two arrow heads'
    // side points p4, p5 and p6, p7. Fills nothing for fewer than 8 entries, or
    // when the first and last points share an x or a y.
    virtual void calculateAxisPoints(QVector<QPointF> &points) const;
    using ShapeTwoPoints::paint;
    void paint(QPainter *painter) override;
    QPainterPath shape() const override;

protected:
    static constexpr qreal kTickSpacing = 40;

    QVector<QPointF> axisPoints() const;
    static void fillArrowHeads(QVector<QPointF> &p, qreal sx, qreal sy);
    virtual void paintTicks(QPainter *painter, const QVector<QPointF> &p) const;
    static void paintTick(QPainter *painter, qreal x, qreal y, bool onHorizontalAxis);
    // +1 when the pointer went right (down), -1 when it went left (up).
    qreal directionX() const;
    qreal directionY() const;
};
