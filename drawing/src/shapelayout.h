#pragma once

#include <nyDraw/logicalshape.h>

#include <QGraphicsItem>
#include <QList>
#include <QRectF>
#include <QVariant>

#include <optional>

// The rectangle a shape's points are laid out in. A page's shapes are laid
// out in the page's rectangle; a shape built from a record away from the
// page (a fetch builds off the GUI thread) notes the rectangle it was built
// in, so that the page can take it whatever size the page has by then.
namespace ShapeLayout {

const int dataKey = 0x6e7945; // an item data key of the library's own

inline void note(QGraphicsItem *shape, const QRectF &rect)
{
    shape->setData(dataKey, rect);
}

// The rectangle noted on the shape, if any; the note goes.
inline std::optional<QRectF> take(QGraphicsItem *shape)
{
    const QVariant noted = shape->data(dataKey);
    shape->setData(dataKey, QVariant());
    if (!noted.isValid())
        return std::nullopt;
    return noted.toRectF();
}

// Maps shapes laid out in `from` into `to`, each keeping its place relative
// to the rectangle. Shapes laid out in no rectangle, or in `to` already,
// stay as they are.
inline void relayOut(const QList<LogicalShape *> &shapes, const QRectF &from, const QRectF &to)
{
    if (from == to || from.width() == 0 || from.height() == 0 || to.width() == 0 || to.height() == 0)
        return;
    for (LogicalShape *shape : shapes) {
        shape->normalizeMapTo(from);
        shape->normalizedToRender(to);
    }
}

} // namespace ShapeLayout
