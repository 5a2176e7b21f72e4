#pragma once

#include <QGraphicsItem>
#include <QVariant>

// A shape built from a drawing-start payload, its point still normalised.
// The payload carries no translation: the shape's identity transform is no
// normalised translation, and mapping the shape into a page moves its points
// only. (A record's translation is normalised like a point and is mapped so.)
namespace StartedShape {

const int dataKey = 0x6e7944; // an item data key of the library's own

inline void mark(QGraphicsItem *shape)
{
    shape->setData(dataKey, true);
}

inline bool isMarked(const QGraphicsItem *shape)
{
    return shape->data(dataKey).toBool();
}

// Whether the shape was marked; the mark goes.
inline bool take(QGraphicsItem *shape)
{
    const bool marked = shape->data(dataKey).toBool();
    shape->setData(dataKey, QVariant());
    return marked;
}

} // namespace StartedShape
