#pragma once

#include <nyDraw/logicalshape.h>

#include <QList>
#include <QRectF>

// Shapes moved from the rectangle their points were laid out in into another.
namespace ShapeLayout {

// Maps shapes laid out in `from` into `to`, each keeping its place relative
// to the rectangle, and draws their lines at the width scale given. Shapes
// laid out in no rectangle, or in `to` already, keep their places.
inline void relayOut(const QList<LogicalShape *> &shapes, const QRectF &from, const QRectF &to, double widthScale)
{
    const bool maps = from != to && from.width() != 0 && from.height() != 0 && to.width() != 0 && to.height() != 0;
    for (LogicalShape *shape : shapes) {
        // Before the points: a text box fits itself to the width it is drawn with.
        const bool widened = shape->setWidthScale(widthScale);
        if (maps) {
            shape->normalizeMapTo(from);
            shape->normalizedToRender(to);
        } else if (widened) {
            shape->calculateKeyPoints();
        }
    }
}

} // namespace ShapeLayout
