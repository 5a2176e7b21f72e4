#pragma once

#include <nyDraw/laserpointer.h>
#include <nyDraw/nydraw_export.h>

#include <QString>
#include <QStringList>
#include <QVariant>

class LogicalShape;
class PointData;

// What the peer does on its whiteboard, replayed on this one. Points and
// transforms arrive normalised; applying them never produces the board's own
// local-change reports, so nothing goes back to the peer.
class NYDRAW_EXPORT DrawableRemote : public virtual LaserPointer
{
public:
    DrawableRemote() = default;
    DrawableRemote(const DrawableRemote &) = default;
    DrawableRemote(DrawableRemote &&) = default;
    DrawableRemote &operator=(const DrawableRemote &) = default;
    DrawableRemote &operator=(DrawableRemote &&) = default;
    ~DrawableRemote() override = default;

    // One more point, and the last point, of a shape the peer is drawing; the
    // point comes back mapped into the board's coordinates.
    virtual void onDrawingMove(QString userId, QString pageId, PointData &point) = 0;
    virtual void onDrawingEnd(QString userId, QString pageId, int pointCount, PointData &point) = 0;
    virtual void onShapeErased(QString userId, QString pageId, QStringList &shapeIds) = 0;
    virtual void onShapeRevert(QString userId, QString pageId, QStringList &shapeIds) = 0;
    // Takes the shape over; `mapped` tells that its points are in the board's
    // coordinates already rather than normalised.
    virtual void onShapeAdded(QString userId, LogicalShape *shape, bool mapped) = 0;
    // Takes the shape over only when its page holds a shape of its id.
    virtual void onShapeReplaced(QString userId, LogicalShape *shape, bool mapped) = 0;
    // A property payload as the peer's board sends it.
    virtual void onShapePropertyChanged(QString const &value) = 0;
    virtual void onShapePropertyChanged(QString userId, QString pageId, QString shapeId, int propertyId, QVariant value)
        = 0;
    virtual void onLaserPointerMove(QString key, QPointF &point, QColor const &color, bool inPanel)
    {
        laserPointerMove(key, point, color, inPanel);
    }
    virtual void onRemoveLaserPointer(QString key) { removeLaserPointer(key); }
};
