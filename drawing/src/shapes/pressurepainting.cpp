/*
 * Paints a stroke as separate straight segments, since one polyline cannot change its width along
 * the way. Each visible segment goes through paintPressureLine, which leaves its pen set on the
 * painter.
 */
#include "pressurepainting.h"

#include <nyDraw/logicalshape.h>

#include <QLine>
#include <QPainter>

#include <algorithm>

void paintPressureLine(QPainter *painter, QPen pen, float penWidth, const PointData &a, const PointData &b,
                       float pressure)
{
    pen.setWidthF(std::max(1.0f, pressure * penWidth));
    painter->setPen(pen);
    painter->drawLine(QLine(int(a.x()), int(a.y()), int(b.x()), int(b.y())));
}

std::optional<PointData> paintPressureSegments(QPainter *painter, const QPen &pen, float penWidth,
                                               const QList<PointData> &points, const LogicalShape *shape)
{
    if (points.isEmpty())
        return std::nullopt;
    if (points.size() == 1) {
        painter->drawPoint(int(points.first().x()), int(points.first().y()));
        return std::nullopt;
    }
    PointData lastDrawn = points.first();
    for (int i = 1; i < points.size(); ++i) {
        const PointData &prev = points.at(i - 1);
        const PointData &cur = points.at(i);
        // Skipping leaves lastDrawn as it was, so the answer can lie before the final point.
        if (prev.x() < 2 || prev.y() < 2)
            continue;
        // Same formula as in paintPressureLine; change both together, or the area test uses a
        // margin that differs from the painted width.
        const float width = std::max(1.0f, cur.pressure() * penWidth);
        if (!shape || shape->meetsPaintArea(prev.pointF(), cur.pointF(), width / 2))
            paintPressureLine(painter, pen, penWidth, prev, cur, cur.pressure());
        lastDrawn = cur;
    }
    return lastDrawn;
}
