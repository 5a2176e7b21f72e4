#include "shapepressurelinesbezier.h"

#include "pressurepainting.h"

#include <nyDraw/shapetype.h>

#include <cmath>

namespace {

QPointF positionOf(const PointData &p)
{
    return p.pointF();
}

} // namespace

ShapePressureLinesBezier::ShapePressureLinesBezier(const QString &userId, const QString &id)
    : ShapeBezier(userId, id)
{ }

int ShapePressureLinesBezier::shapeType() const
{
    return ShapeTypePressureLinesBezier;
}

void ShapePressureLinesBezier::drawingEnd(PointData &point)
{
    ShapeBezier::drawingEnd(point);
    m_closed = !m_curveSamples.isEmpty();
}

void ShapePressureLinesBezier::calculateKeyPoints()
{
    if (m_curveSamples.isEmpty()) {
        setOutline(QPainterPath());
        return;
    }
    m_curveOutline.sync(m_curveSamples, positionOf);
    applyCurveOutline();
}

const QPainterPath &ShapePressureLinesBezier::curvePath() const
{
    return m_curveOutline.path(m_curveSamples, positionOf);
}

void ShapePressureLinesBezier::paint(QPainter *painter)
{
    if (const auto lastDrawn = paintPressureSegments(painter, drawingPen(), penWidth(), m_curveSamples))
        paintPressureLine(painter, drawingPen(), penWidth(), *lastDrawn, m_lastPoint, m_lastPoint.pressure());
}

void ShapePressureLinesBezier::appendCurvePoint(const PointData &point)
{
    m_curveSamples.append(point);
}

void ShapePressureLinesBezier::clearCurve()
{
    m_curveSamples.clear();
    m_closed = false;
    m_curveOutline.invalidate();
}

bool ShapePressureLinesBezier::isCurveEmpty() const
{
    return m_curveSamples.isEmpty();
}

PointData ShapePressureLinesBezier::lastCurvePoint() const
{
    return m_curveSamples.isEmpty() ? PointData(0.0f, 0.0f) : m_curveSamples.last();
}

void ShapePressureLinesBezier::updateDisplayCurve() { }

bool ShapePressureLinesBezier::isCurveEndAt(const PointData &point) const
{
    if (!m_closed || m_curveSamples.isEmpty())
        return false;
    const PointData &last = m_curveSamples.last();
    return last.isSamePos(point) && std::fabs(last.pressure() - point.pressure()) < 1e-6f;
}

void ShapePressureLinesBezier::setDisplayTail(const PointData &) { }

void ShapePressureLinesBezier::normalizeDependentPointsMapTo(const QRectF &rect)
{
    ShapeBezier::normalizeDependentPointsMapTo(rect);
    for (PointData &p : m_curveSamples)
        p.normalizeMapTo(rect);
}

void ShapePressureLinesBezier::normalizeDependentPointsToRender(const QRectF &rect)
{
    ShapeBezier::normalizeDependentPointsToRender(rect);
    for (PointData &p : m_curveSamples)
        p.normalizedToRender(rect);
}
