/*
 * Smooths pen points into cubic Bezier pieces and keeps each piece as sampled positions that are
 * painted as a polyline. The tangent at a point depends on the point after it, so while drawing
 * the curve runs one pen point behind, and drawingEnd closes the gap. The raw points stay in the
 * base class beside the samples, and a separate tail point completes the picture until the end is
 * stored. Points must arrive in drawing order, because each piece takes over a control point from
 * the one before.
 */
#include "shapebezier.h"

#include <nyDraw/shapetype.h>

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const int maxSamplesPerPiece = 10;
const double sampleSpacing = 3.0;

struct ControlPoints
{
    QPointF incoming;
    QPointF outgoing;
};

double length(const QPointF &v)
{
    return std::sqrt(v.x() * v.x() + v.y() * v.y());
}

// Tangent at b from its neighbours a and c, scaled to the shorter side.
ControlPoints computeControlPoints(const QPointF &a, const QPointF &b, const QPointF &c, double tension)
{
    // The small term avoids a division by zero when a and b coincide. For a (0, 0), b (10, 0) and
    // c (10, 20), r is 2 and v becomes (-10, -10); a tension of 0.5 would then give the controls
    // (5, -5) and (15, 5), in line with b. When c equals b, v is zero and both controls fall on b.
    const double r = length(c - b) / (length(b - a) + 1e-6);
    QPointF v;
    if (r > 1) {
        const double rr = r + 1e-6;
        v = a - (b + (c - b) / rr);
    } else {
        v = (b + (a - b) * r) - c;
    }
    v *= tension;
    return {b + v, b - v};
}

QPointF curvePointPosition(const QPointF &p)
{
    return p;
}

} // namespace

ShapeBezier::ShapeBezier(const QString &userId, const QString &id)
    : LogicalShape(userId, id)
{ }

int ShapeBezier::shapeType() const
{
    return ShapeTypeBezier;
}

void ShapeBezier::appendPoint(const PointData &point)
{
    if (pointCount() == 0) {
        // One point makes no piece yet, so the base class works out the key points and the tail
        // alone stands for the stroke.
        ShapeData::appendPoint(point);
        LogicalShape::calculateKeyPoints();
        clearCurve();
        setDisplayTail(point);
        setUpdatingArea(bounding(point, penWidth()));
        m_lastPoint = point;
        return;
    }
    const PointData last = pointList().last();
    if (point.isSamePos(last))
        return;
    if (isCurveEndAt(last)) {
        // A finished curve takes no more points; only show where the pen is.
        setDisplayTail(point);
        QRectF area = updatingArea();
        extendTo(area, point);
        setUpdatingArea(area);
        return;
    }
    ShapeData::appendPoint(point);
    buildSegment(pointCount() > 2 ? 3 : 2);
    m_lastPoint = point;
}

void ShapeBezier::drawingMove(PointData &point)
{
    storeStatus(Drawing);
    appendPoint(point);
}

void ShapeBezier::drawingEnd(PointData &point)
{
    // An end away from the last pen point is a move there first. A record
    // does not tell whether its last point came as a move or as the end (a
    // quick stroke keeps just its press and its one move), so read back
    // either way it must give the curve that was drawn.
    if (pointCount() > 0 && !point.isSamePos(pointList().last()))
        appendPoint(point);
    storeStatus(Finished);
    // A stroke of a single point has no curve and stays a dot.
    if (pointCount() == 0 || isCurveEmpty())
        return;
    // The curve already reaches this end, so a repeated call adds nothing.
    if (point.isSamePos(pointList().last()) && point.isSamePos(lastCurvePoint()))
        return;
    // Usually stores the last position a second time. For points A, B, C the list becomes A, B, C,
    // C, and buildSegment then makes the outstanding piece from B to C with C as its own
    // look-ahead.
    ShapeData::appendPoint(point);
    buildSegment(2);
    m_lastPoint = point;
    appendCurvePoint(point);
    QRectF area = updatingArea();
    extendTo(area, point);
    setUpdatingArea(area);
    updateDisplayCurve();
}

void ShapeBezier::buildSegment(int mode)
{
    const QList<PointData> &p = pointList();
    const int c = p.size();
    if (c < 2 || c < mode)
        return;
    if (c == 2) {
        // With the first point as look-ahead the tangent all but vanishes, so the provisional
        // piece is a straight line.
        buildPiece(p.at(0), p.at(1), p.at(0));
    } else if (mode != 2 || p.at(c - 2).isSamePos(p.at(c - 1))) {
        // The third point sets the tangent of the provisional first piece: build it again.
        if (c == 3)
            clearCurve();
        buildPiece(p.at(c - 3), p.at(c - 2), p.at(c - 1));
    } else {
        buildPiece(p.at(c - 2), p.at(c - 1), p.at(c - 1));
    }
}

void ShapeBezier::buildPiece(const PointData &p0, const PointData &p1, const PointData &lookAhead)
{
    const ControlPoints controls = computeControlPoints(p0.pointF(), p1.pointF(), lookAhead.pointF(), m_tension);
    // Points 12 apart get 4 samples, at t = 0.2, 0.4, 0.6 and 0.8; points 50 apart would get 16
    // but are held to 10.
    const int n = std::clamp(int(double(p0.distance(p1)) / sampleSpacing), 1, maxSamplesPerPiece);
    // The first piece has no predecessor to take a control from and uses its own end point. From
    // the fourth pen point on, the control left by the previous piece keeps the direction steady
    // across the joint.
    const QPointF c1 = pointCount() < 4 ? p1.pointF() : m_carriedControl;
    const QPointF start = p0.pointF();
    const QPointF end = p1.pointF();

    QList<PointData> piece;
    piece.reserve(n + 1);
    piece.append(p0);
    for (int i = 1; i <= n; ++i) {
        const double t = double(i) / (n + 1);
        const double u = 1 - t;
        const QPointF pos
            = u * u * u * start + 3 * u * u * t * c1 + 3 * u * t * t * controls.incoming + t * t * t * end;
        const double pressure = p0.pressure() + i * (double(p1.pressure()) - p0.pressure()) / (n + 1);
        piece.append(PointData(float(pos.x()), float(pos.y()), float(pressure)));
    }
    // The end p1 is not among the samples, because the next piece begins with it; storing it here
    // would double it. Until then the tail shows it.
    appendCurvePoints(piece);
    calculateKeyPoints();
    setDisplayTail(p1);

    // Added after the samples were stored, so these two points widen only the area to repaint and
    // never enter the curve.
    piece.append(p1);
    piece.append(m_lastPoint);
    setUpdatingArea(bounding(&piece, penWidth() + 3));
    // Must come after c1 was read, since it replaces the control this piece started from.
    m_carriedControl = controls.outgoing;
}

void ShapeBezier::calculateKeyPoints()
{
    if (isCurveEmpty()) {
        LogicalShape::calculateKeyPoints();
        QPainterPath start;
        if (pointCount() > 0)
            start.moveTo(pointList().first().pointF());
        setOutline(start);
        return;
    }
    m_curveOutline.sync(m_curvePoints, curvePointPosition);
    applyCurveOutline();
}

void ShapeBezier::applyCurveOutline()
{
    const QRectF bounds = m_curveOutline.bounds();
    setBoundingMiddle(bounds);
    setTextArea(bounds);
    QRectF rect = bounds;
    // Only the bounding rectangle allows for the pen width; the middle rectangle and the text area
    // keep the bare curve bounds.
    extend(rect, penWidth() / 2, penWidth() / 2);
    setBoundingRectangle(rect);
}

void ShapeBezier::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    // A finished curve is drawn as it is kept; only a curve being drawn needs its tail added.
    const QPolygonF &shown = m_hasTail ? displayPoints() : m_curvePoints;
    // Happens for a lone point whose tail was dropped, as after a mapping. A stroke just begun
    // still has its tail and takes the one-point branch instead.
    if (shown.isEmpty()) {
        if (pointCount() > 0)
            LogicalShape::paint(painter);
    } else if (shown.size() == 1) {
        painter->drawPoint(shown.first());
    } else {
        painter->drawPolyline(shown);
    }
}

QPolygonF ShapeBezier::displayPoints() const
{
    // Works on a copy, so the tail can be replaced with each move without touching the stored
    // samples.
    QPolygonF shown = m_curvePoints;
    if (m_hasTail)
        shown.append(m_tail);
    return shown;
}

QPainterPath ShapeBezier::shape() const
{
    if (pointCount() == 1) {
        QPainterPath disc;
        disc.addEllipse(pointList().first().pointF(), penWidth(), penWidth());
        return disc;
    }
    return isCurveEmpty() ? outline() : curvePath();
}

const QPainterPath &ShapeBezier::curvePath() const
{
    return m_curveOutline.path(m_curvePoints, curvePointPosition);
}

void ShapeBezier::appendCurvePoint(const PointData &point)
{
    m_curvePoints.append(point.pointF());
}

void ShapeBezier::appendCurvePoints(const QList<PointData> &points)
{
    for (const PointData &p : points)
        appendCurvePoint(p);
}

void ShapeBezier::clearCurve()
{
    m_curvePoints.clear();
    m_hasTail = false;
    // Needed wherever stored samples are removed or moved; appending alone does without it.
    m_curveOutline.invalidate();
}

bool ShapeBezier::isCurveEmpty() const
{
    return m_curvePoints.isEmpty();
}

PointData ShapeBezier::lastCurvePoint() const
{
    // (0, 0) could also be a real position, so check isCurveEmpty first, as drawingEnd does.
    return m_curvePoints.isEmpty() ? PointData(0.0f, 0.0f) : PointData(m_curvePoints.last());
}

void ShapeBezier::updateDisplayCurve()
{
    // drawingEnd has just put the true end into the curve, which makes the tail redundant.
    m_hasTail = false;
}

bool ShapeBezier::isCurveEndAt(const PointData &point) const
{
    // Only ever asked about the last pen point itself, so false while drawing.
    if (pointCount() == 0)
        return true;
    return point.distance(pointList().last()) >= 3;
}

void ShapeBezier::setDisplayTail(const PointData &point)
{
    m_tail = point.pointF();
    m_hasTail = true;
}

namespace {

template<typename Map> void mapCurve(QPolygonF &curve, Map map)
{
    for (QPointF &p : curve) {
        // The mappings are defined on PointData, hence the detour; only the position is written
        // back.
        PointData point(p);
        map(point);
        p = point.pointF();
    }
}

} // namespace

void ShapeBezier::normalizeDependentPointsMapTo(const QRectF &rect)
{
    // The samples are mapped themselves, not rebuilt from the pen points, so the curve keeps its
    // form. The tail is dropped instead of mapped.
    mapCurve(m_curvePoints, [&rect](PointData &p) { p.normalizeMapTo(rect); });
    m_lastPoint.normalizeMapTo(rect);
    m_hasTail = false;
    m_curveOutline.invalidate();
}

void ShapeBezier::normalizeDependentPointsToRender(const QRectF &rect)
{
    // Counterpart of the mapping above: relayOut calls the two in turn, first out of the old
    // rectangle and then into the new one.
    mapCurve(m_curvePoints, [&rect](PointData &p) { p.normalizedToRender(rect); });
    m_lastPoint.normalizedToRender(rect);
    m_hasTail = false;
    m_curveOutline.invalidate();
}
