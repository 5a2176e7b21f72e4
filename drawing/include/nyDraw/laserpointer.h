#pragma once

#include <nyDraw/nydraw_export.h>

#include <QColor>
#include <QPointF>
#include <QString>

// Pointer markers on a whiteboard, one per key (the own pen, the peer's pen).
class NYDRAW_EXPORT LaserPointer
{
public:
    LaserPointer() = default;
    LaserPointer(const LaserPointer &) = default;
    LaserPointer(LaserPointer &&) = default;
    LaserPointer &operator=(const LaserPointer &) = default;
    LaserPointer &operator=(LaserPointer &&) = default;
    virtual ~LaserPointer() = default;

    // Shows or moves the marker of `key`; `inPanel` tells that `point` is in
    // panel coordinates already rather than normalised. `point` comes back as
    // the marker's new top-left corner.
    virtual void laserPointerMove(QString key, QPointF &point, QColor const &color, bool inPanel) = 0;
    virtual void removeLaserPointer(QString const &key) = 0;
};
