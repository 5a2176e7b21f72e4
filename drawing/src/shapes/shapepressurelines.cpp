#include "shapepressurelines.h"

#include "pressurepainting.h"

#include <nyDraw/shapetype.h>

#include <QPainter>

ShapePressureLines::ShapePressureLines(const QString &userId, const QString &id)
    : LogicalShape(userId, id)
{ }

int ShapePressureLines::shapeType() const
{
    return ShapeTypePressureLines;
}

void ShapePressureLines::paint(QPainter *painter)
{
    paintPressureSegments(painter, drawingPen(), penWidth(), pointList(), this);
}

void ShapePressureLines::setPenColor(const QColor &color)
{
    QColor opaque = color;
    opaque.setAlpha(255);
    LogicalShape::setPenColor(opaque);
}
