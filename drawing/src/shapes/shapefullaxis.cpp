#include "shapefullaxis.h"

#include <nyDraw/shapetype.h>

ShapeFullAxis::ShapeFullAxis(const QString &userId, const QString &id)
    : ShapeAxis(userId, id)
{ }

int ShapeFullAxis::shapeType() const
{
    return ShapeTypeFullAxis;
}

void ShapeFullAxis::calculateAxisPoints(QVector<QPointF> &p) const
{
    if (p.size() < 8 || pointCount() < 2)
        return;
    if (startPoint().x() == endPoint().x() || startPoint().y() == endPoint().y())
        return;
    const qreal sx = directionX();
    const qreal sy = directionY();
    const QRectF key = boundingMiddle();
    const qreal midY = key.top() + key.height() / 2;
    const qreal midX = key.left() + key.width() / 2;
    const QPointF left(key.left(), midY);
    const QPointF right(key.left() + key.width(), midY);
    const QPointF top(midX, key.top());
    const QPointF bottom(midX, key.top() + key.height());
    p[0] = sx > 0 ? left : right;
    p[1] = sx > 0 ? right : left;
    p[2] = sy > 0 ? top : bottom;
    p[3] = sy > 0 ? bottom : top;
    fillArrowHeads(p, sx, sy);
}

void ShapeFullAxis::paintTicks(QPainter *painter, const QVector<QPointF> &) const
{
    const QRectF key = boundingMiddle();
    const QPointF centre = key.center();
    for (int k = 1; k < key.width() / (2 * kTickSpacing); ++k) {
        paintTick(painter, centre.x() + kTickSpacing * k, centre.y(), true);
        paintTick(painter, centre.x() - kTickSpacing * k, centre.y(), true);
    }
    for (int k = 1; k < key.height() / (2 * kTickSpacing); ++k) {
        paintTick(painter, centre.x(), centre.y() + kTickSpacing * k, false);
        paintTick(painter, centre.x(), centre.y() - kTickSpacing * k, false);
    }
}
