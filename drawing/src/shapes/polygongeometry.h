#pragma once

#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>

class QPainter;
class PointData;

// Vertices of the polygon shapes within a rectangle, and the frame band that
// makes up their hit area: inside the outer polygon, outside the inner one.
namespace PolygonGeometry {

// Apex at the top, whichever way the pointer moved.
QPolygonF triangle(const QRectF &r);
QPolygonF rhombus(const QRectF &r);
// Flat top and bottom, clockwise from the top-left corner.
QPolygonF hexagon(const QRectF &r);
// Start and end are opposite corners of r, on the sides the points lie on;
// for the key rectangle those corners are the points themselves. When the
// points share an x or a y there is no parallelogram and previous stays.
QPolygonF parallelogram(const PointData &start, const PointData &end, const QRectF &r, const QPolygonF &previous);

bool bandContains(const QPolygonF &outer, const QPolygonF &inner, const QPointF &point);
QPainterPath bandPath(const QPolygonF &outer, const QPolygonF &inner);
void paintPolygon(QPainter *painter, const QPolygonF &vertices);

} // namespace PolygonGeometry
