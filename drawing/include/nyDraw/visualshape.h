#pragma once

#include <nyDraw/nydraw_export.h>

class QPainter;
class QPointF;

// Painter of a shape's own look, and the hooks through which a shape follows
// a drag on its body or on one of its control points.
class NYDRAW_EXPORT VisualShape
{
public:
    enum ShapeStatus : int {
        Finished = 1,
        UnderMouse = 2, // painting only, never stored
        SelectedRegion = 3,
        Drawing = 4,
        Moving = 6,
        HandleHeld = 7,
        Editing = 8,
    };

    virtual ~VisualShape() = default;

    virtual void paint(QPainter *painter) = 0;
    virtual void paint(QPainter *painter, ShapeStatus status) = 0;
    virtual void paintBasePoints(QPainter *painter) = 0;
    virtual void paintBaseLines(QPainter *painter) = 0;
    virtual void paintBounding(QPainter *painter) = 0;
    virtual void paintAssistantShapes(QPainter *painter) = 0;
    virtual void paintControlPoints(QPainter *) { }
    virtual bool isInControlPoint(const QPointF &) { return false; }
    virtual void controlStart(const QPointF &) { }
    virtual void controlMove(const QPointF &) { }
    virtual void controlEnd(const QPointF &) { }
    virtual void translateStart(const QPointF &) { }
    virtual void translateMove(const QPointF &) { }
    virtual void translateEnd(const QPointF &) { }
};
