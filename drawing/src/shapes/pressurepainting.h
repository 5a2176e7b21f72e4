#pragma once

#include <nyDraw/pointdata.h>

#include <QList>
#include <QPen>

#include <optional>

class LogicalShape;
class QPainter;

// One integer line from a to b, as wide as the pressure asks (at least 1).
void paintPressureLine(QPainter *painter, QPen pen, float penWidth, const PointData &a, const PointData &b,
                       float pressure);

// Paints points as segments whose width follows the pressure of each segment's
// end; a segment starting within 2 of the page's top or left edge is skipped.
// Answers the last point a segment was drawn to (the first point when every
// segment was skipped), or nothing for fewer than two points. With `shape`,
// segments outside the shape's paint area are not painted but count as drawn.
std::optional<PointData> paintPressureSegments(QPainter *painter, const QPen &pen, float penWidth,
                                               const QList<PointData> &points, const LogicalShape *shape = nullptr);
