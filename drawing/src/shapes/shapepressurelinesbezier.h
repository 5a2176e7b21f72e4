#pragma once

#include "shapebezier.h"

// The smooth curve of a pressure pen: its samples keep an interpolated pressure
// each and are painted as segments whose width follows it.
class ShapePressureLinesBezier : public ShapeBezier
{
public:
    ShapePressureLinesBezier(const QString &userId, const QString &id);

    int shapeType() const override;
    void drawingEnd(PointData &point) override;
    void calculateKeyPoints() override;
    using ShapeBezier::paint;
    void paint(QPainter *painter) override;

    const QList<PointData> &curveSamples() const { return m_curveSamples; }

protected:
    void appendCurvePoint(const PointData &point) override;
    void clearCurve() override;
    bool isCurveEmpty() const override;
    PointData lastCurvePoint() const override;
    void updateDisplayCurve() override;
    bool isCurveEndAt(const PointData &point) const override;
    void setDisplayTail(const PointData &point) override;
    const QPainterPath &curvePath() const override;

    // The samples move with the pen points, or the curve would stay behind.
    void normalizeDependentPointsMapTo(const QRectF &rect) override;
    void normalizeDependentPointsToRender(const QRectF &rect) override;

private:
    QList<PointData> m_curveSamples;
    // Set by the end: only then does the last sample mark the curve's end.
    // The first piece's last sample lies on its pen point too, and a curve
    // taken for finished there would drop every later move.
    bool m_closed = false;
};
