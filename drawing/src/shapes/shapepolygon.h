#pragma once

#include "shapetwopoints.h"

// Common ground of the polygon shapes: vertices fitted into the key rectangle,
// painted as one polygon, and a hit area that is the frame band as wide as the
// pen (inside the vertices of boundingRect, outside those of it shrunk by the pen).
class ShapePolygon : public ShapeTwoPoints
{
public:
    ShapePolygon(const QString &userId, const QString &id, int vertexCount);

    void calculateKeyPoints() override;
    using ShapeTwoPoints::paint;
    void paint(QPainter *painter) override;
    QPainterPath shape() const override;
    bool contains(const QPointF &point) const override;

    const QPolygonF &vertices() const { return m_vertices; }

protected:
    virtual QPolygonF verticesIn(const QRectF &rect) const = 0;
    // The key rectangle of a drag with two or more points.
    virtual void fitToDrag();
    // Equilateral proportions, anchored at the start point.
    void fitEquilateral();

private:
    int m_vertexCount;
    QPolygonF m_vertices;
};
