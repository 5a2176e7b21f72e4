#pragma once

#include <nyDraw/logicalshape.h>

// A handwriting stroke: points closer than 3 are not taken, and painting
// replays the points as pressure-weighted curve pieces through their midpoints.
class ShapeHandWriting : public LogicalShape
{
public:
    ShapeHandWriting(const QString &userId, const QString &id);

    int shapeType() const override;
    void drawingMove(PointData &point) override;
    // An end point closer than 3 is dropped and leaves the stroke being drawn.
    void drawingEnd(PointData &point) override;
    using LogicalShape::paint;
    void paint(QPainter *painter) override;

private:
    bool takesPoint(const PointData &point) const;
};
