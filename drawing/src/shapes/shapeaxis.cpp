/*
 * Draws a pair of crossing axes from two pointer positions. The key rectangle gives their lengths
 * and the order of the two points gives their directions. Eight derived points carry the geometry
 * from calculateAxisPoints to painting and to the hit path; they are computed afresh on each use,
 * so calculateKeyPoints must have stored the current rectangle first.
 */
#include "shapeaxis.h"

#include <nyDraw/shapetype.h>

#include <QLine>
#include <QPainter>

namespace {
const qreal minimumSize = 20;
const qreal inset = 10;
} // namespace

ShapeAxis::ShapeAxis(const QString &userId, const QString &id)
    : ShapeTwoPoints(userId, id)
{ }

int ShapeAxis::shapeType() const
{
    return ShapeTypeAxis;
}

bool ShapeAxis::isValid() const
{
    // A side of exactly 20 still counts as valid; paint uses the same limits.
    return !(boundingRect().width() < minimumSize || boundingRect().height() < minimumSize);
}

void ShapeAxis::calculateKeyPoints()
{
    if (pointCount() < 2)
        return;
    setBoundingMiddle(keyRect());
    growBoundingRect();
}

qreal ShapeAxis::directionX() const
{
    return endPoint().x() > startPoint().x() ? 1 : -1;
}

qreal ShapeAxis::directionY() const
{
    return endPoint().y() > startPoint().y() ? 1 : -1;
}

void ShapeAxis::calculateAxisPoints(QVector<QPointF> &p) const
{
    if (p.size() < 8 || pointCount() < 2)
        return;
    const PointData s = startPoint();
    const PointData e = endPoint();
    if (s.x() == e.x() || s.y() == e.y())
        return;
    const qreal sx = directionX();
    const qreal sy = directionY();
    const QRectF key = boundingMiddle();
    // From (100, 100) toward the lower right with a 200 by 150 key rectangle, the horizontal axis
    // runs from (100, 110) to (300, 110) and the vertical one from (110, 100) to (110, 250),
    // crossing at (110, 110).
    p[0] = QPointF(s.x(), s.y() + inset * sy);
    p[1] = QPointF(s.x() + key.width() * sx, s.y() + inset * sy);
    p[2] = QPointF(s.x() + inset * sx, s.y());
    p[3] = QPointF(s.x() + inset * sx, s.y() + key.height() * sy);
    fillArrowHeads(p, sx, sy);
}

void ShapeAxis::fillArrowHeads(QVector<QPointF> &p, qreal sx, qreal sy)
{
    // Reads the tips p[1] and p[3], so those must be filled in before the call. Each head reaches
    // 10 back from its tip and 3 to either side.
    p[4] = QPointF(p[1].x() - inset * sx, p[1].y() - 3);
    p[5] = QPointF(p[1].x() - inset * sx, p[1].y() + 3);
    p[6] = QPointF(p[3].x() - 3, p[3].y() - inset * sy);
    p[7] = QPointF(p[3].x() + 3, p[3].y() - inset * sy);
}

QVector<QPointF> ShapeAxis::axisPoints() const
{
    // Sized up front so that callers can index all eight entries; they stay at (0, 0) when there
    // is nothing to compute.
    QVector<QPointF> points(8);
    calculateAxisPoints(points);
    return points;
}

void ShapeAxis::paint(QPainter *painter)
{
    if (boundingRect().width() < minimumSize || boundingRect().height() < minimumSize) {
        painter->eraseRect(boundingRect());
        return;
    }
    const QVector<QPointF> p = axisPoints();
    painter->drawLine(p[0], p[1]);
    painter->drawLine(p[2], p[3]);
    painter->drawPolygon(QPolygonF(QVector<QPointF> {p[1], p[4], p[5]}), Qt::OddEvenFill);
    painter->drawPolygon(QPolygonF(QVector<QPointF> {p[3], p[6], p[7]}), Qt::OddEvenFill);
    paintTicks(painter, p);
}

void ShapeAxis::paintTicks(QPainter *painter, const QVector<QPointF> &p) const
{
    // Counted from the crossing point, 10 inside the start corner.
    const QRectF key = boundingMiddle();
    const qreal sx = directionX();
    const qreal sy = directionY();
    // For a width of 200 the limit is 4.75, giving ticks at 50, 90, 130 and 170 from the start.
    // The strict comparison keeps a tick off the arrow tip: at width 210 a fifth one would fall
    // exactly there.
    for (int k = 1; k < (key.width() - inset) / kTickSpacing; ++k)
        paintTick(painter, p[0].x() + (kTickSpacing * k + inset) * sx, p[0].y(), true);
    for (int k = 1; k < (key.height() - inset) / kTickSpacing; ++k)
        paintTick(painter, p[2].x(), p[2].y() + (kTickSpacing * k + inset) * sy, false);
}

void ShapeAxis::paintTick(QPainter *painter, qreal x, qreal y, bool onHorizontalAxis)
{
    if (onHorizontalAxis)
        painter->drawLine(QLine(int(x), int(y - 3), int(x), int(y + 3)));
    else
        painter->drawLine(QLine(int(x - 3), int(y), int(x + 3), int(y)));
}

QPainterPath ShapeAxis::shape() const
{
    // Only the two axis lines belong to the path; heads and ticks are left out.
    const QVector<QPointF> p = axisPoints();
    QPainterPath path;
    path.moveTo(p[0]);
    path.lineTo(p[1]);
    path.moveTo(p[2]);
    path.lineTo(p[3]);
    return path;
}
