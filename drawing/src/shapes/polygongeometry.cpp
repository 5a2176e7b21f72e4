/*
 * Computes the corner points of polygon shapes from a rectangle, and the frame between an outer
 * and an inner polygon. The functions keep no state: a caller builds the same shape from a larger
 * and a smaller rectangle, then passes both to the band functions.
 */
#include "polygongeometry.h"

#include <nyDraw/pointdata.h>

#include <QPainter>

#include <cmath>

namespace PolygonGeometry {

QPolygonF triangle(const QRectF &r)
{
    return QPolygonF(QVector<QPointF> {{r.left() + r.width() / 2, r.top()}, r.bottomLeft(), r.bottomRight()});
}

QPolygonF rhombus(const QRectF &r)
{
    const qreal midX = r.left() + r.width() / 2;
    const qreal midY = r.top() + r.height() / 2;
    return QPolygonF(QVector<QPointF> {{midX, r.top()}, {r.right(), midY}, {midX, r.bottom()}, {r.left(), midY}});
}

QPolygonF hexagon(const QRectF &r)
{
    // A rectangle 100 wide has its flat sides from 25 to 75. The six sides are equal only when the
    // height is about 0.866 of the width; otherwise the hexagon is stretched to fit.
    const qreal quarter = r.width() / 4;
    const qreal midY = r.top() + r.height() / 2;
    return QPolygonF(QVector<QPointF> {{r.left() + quarter, r.top()},
                                       {r.left() + 3 * quarter, r.top()},
                                       {r.right(), midY},
                                       {r.left() + 3 * quarter, r.bottom()},
                                       {r.left() + quarter, r.bottom()},
                                       {r.left(), midY}});
}

QPolygonF parallelogram(const PointData &start, const PointData &end, const QRectF &r, const QPolygonF &previous)
{
    if (start.x() == end.x() || start.y() == end.y())
        return previous;
    // Corners rather than the points themselves, so that the rectangles grown and
    // shrunk by the pen give parallel outlines and the whole frame is a hit.
    const bool rightward = end.x() > start.x();
    const bool downward = end.y() > start.y();
    const QPointF s(rightward ? r.left() : r.right(), downward ? r.top() : r.bottom());
    const QPointF e(rightward ? r.right() : r.left(), downward ? r.bottom() : r.top());
    const qreal root3 = std::sqrt(3.0);
    const qreal w = r.width();
    const qreal h = r.height();
    // The two short sides have length d; the slanted ones make 60 degrees with them.
    if (w > h) {
        // Leaning by h / root3 over a height of h gives the 60 degrees. For 200 by 100, drawn
        // right and down from (0, 0), d is about 142.3 and the corners are (0, 0), (142.3, 0),
        // (200, 100) and (57.7, 100).
        const qreal d = (rightward ? 1 : -1) * (w - h / root3);
        return QPolygonF(QVector<QPointF> {s, {s.x() + d, s.y()}, e, {e.x() - d, e.y()}});
    }
    // The same construction turned on its side, also used when w equals h.
    const qreal d = (downward ? 1 : -1) * (h - w / root3);
    return QPolygonF(QVector<QPointF> {s, {s.x(), s.y() + d}, e, {e.x(), e.y() - d}});
}

bool bandContains(const QPolygonF &outer, const QPolygonF &inner, const QPointF &point)
{
    return outer.containsPoint(point, Qt::OddEvenFill) && !inner.containsPoint(point, Qt::OddEvenFill);
}

QPainterPath bandPath(const QPolygonF &outer, const QPolygonF &inner)
{
    // The same band as in bandContains, but as an area.
    QPainterPath outerPath;
    outerPath.addPolygon(outer);
    outerPath.closeSubpath();
    QPainterPath innerPath;
    innerPath.addPolygon(inner);
    innerPath.closeSubpath();
    return outerPath.subtracted(innerPath);
}

void paintPolygon(QPainter *painter, const QPolygonF &vertices)
{
    painter->drawPolygon(vertices, Qt::OddEvenFill);
}

} // namespace PolygonGeometry
