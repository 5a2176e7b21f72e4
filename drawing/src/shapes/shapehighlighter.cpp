#include "shapehighlighter.h"

#include <nyDraw/shapetype.h>

namespace {
const float minimumWidth = 10.0f;
const int markerAlpha = 120;
} // namespace

ShapeHighLighter::ShapeHighLighter(const QString &userId, const QString &id)
    : ShapePolyline(userId, id)
{
    LogicalShape::setPenWidth(minimumWidth);
    setPenColor(QColor(0x4A, 0x90, 0xE2));
}

int ShapeHighLighter::shapeType() const
{
    return ShapeTypeHighLighter;
}

void ShapeHighLighter::setPenWidth(float width)
{
    float newWidth = std::max(recordPenWidth(), minimumWidth);
    if (width >= minimumWidth)
        newWidth = width;
    LogicalShape::setPenWidth(newWidth);
}

void ShapeHighLighter::setPenColor(const QColor &color)
{
    QColor translucent = color;
    translucent.setAlpha(markerAlpha);
    LogicalShape::setPenColor(translucent);
}
