#include "pressurepainting.h"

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
                                               const QList<PointData> &points)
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
        if (prev.x() < 2 || prev.y() < 2)
            continue;
        paintPressureLine(painter, pen, penWidth, prev, cur, cur.pressure());
        lastDrawn = cur;
    }
    return lastDrawn;
}
