#pragma once

#include "polylineoutline.h"

#include <nyDraw/logicalshape.h>

#include <QPolygonF>

// A smooth curve through the pen points: each new pen point completes the cubic
// piece ending at the point before it, sampled once. The pen points stay as
// drawn, so a curve rebuilt from its stored points is the curve that was drawn.
class ShapeBezier : public LogicalShape
{
public:
    ShapeBezier(const QString &userId, const QString &id);

    int shapeType() const override;
    void drawingMove(PointData &point) override;
    void drawingEnd(PointData &point) override;
    void calculateKeyPoints() override;
    using LogicalShape::paint;
    void paint(QPainter *painter) override;
    QPainterPath shape() const override;
    using LogicalShape::appendPoint;
    void appendPoint(const PointData &point) override;

    // What is painted: the finished curve and, while drawing, the newest piece's end.
    QPolygonF displayPoints() const;
    const QPolygonF &curvePoints() const { return m_curvePoints; }

protected:
    virtual void appendCurvePoint(const PointData &point);
    virtual void appendCurvePoints(const QList<PointData> &points);
    virtual void clearCurve();
    virtual bool isCurveEmpty() const;
    virtual PointData lastCurvePoint() const;
    virtual void updateDisplayCurve();
    virtual bool isCurveEndAt(const PointData &point) const;
    virtual void setDisplayTail(const PointData &point);
    // The path through the curve's samples.
    virtual const QPainterPath &curvePath() const;

    void normalizeDependentPointsMapTo(const QRectF &rect) override;
    void normalizeDependentPointsToRender(const QRectF &rect) override;

    // Outline and rectangles from the curve the outline has taken in.
    void applyCurveOutline();

    PolylineOutline m_curveOutline;
    PointData m_lastPoint;

private:
    void buildSegment(int mode);
    void buildPiece(const PointData &p0, const PointData &p1, const PointData &lookAhead);

    QPolygonF m_curvePoints;
    // Shown after the curve while drawing. Only the curve is kept as a list:
    // a second copy of a long stroke grows through big reallocations.
    QPointF m_tail;
    bool m_hasTail = false;
    QPointF m_carriedControl;
    float m_tension = 0.2f;
};
