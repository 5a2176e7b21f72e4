#pragma once

#include <nyDraw/logicalshape.h>

#include <optional>

// Base of the shapes dragged out between two points: the start point and the
// current one (after the end step possibly a third, the release point). All
// geometry comes from the first and the last point.
class ShapeTwoPoints : public LogicalShape
{
public:
    ShapeTwoPoints(const QString &userId, const QString &id);

    // Moves the current point instead of adding one.
    void drawingMove(PointData &point) override;

protected:
    // A default point when there are none, so geometry of an emptied shape stays defined.
    PointData startPoint() const { return pointList().isEmpty() ? PointData() : pointList().first(); }
    PointData endPoint() const { return pointList().isEmpty() ? PointData() : pointList().last(); }
    // The rectangle spanned by the first and the last point.
    QRectF keyRect() const;
    // Key rectangle with a stand-in for fewer than two points.
    void applyRectangleRule();
    // boundingRect := boundingMiddle grown by half the pen width and extra.
    void growBoundingRect(float extra = 0);

    // An extent placed with a corner on the start point, reaching toward the end
    // point; nothing when the two share an x or a y.
    std::optional<QRectF> anchoredRect(const QSizeF &extent) const;
    static QSizeF squareExtent(const QRectF &key);
    static QSizeF equilateralExtent(const QRectF &key);
    static QRectF shrunk(const QRectF &rect, float by);
    // The dotted rectangle spanned by the first and the last point.
    void paintDragRectangle(QPainter *painter) const;
};
