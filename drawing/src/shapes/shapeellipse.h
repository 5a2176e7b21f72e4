#pragma once

#include "shapetwopoints.h"

// An ellipse in the dragged rectangle. Only its outline band, as wide as the
// pen, is a hit.
class ShapeEllipse : public ShapeTwoPoints
{
public:
    ShapeEllipse(const QString &userId, const QString &id);

    int shapeType() const override;
    void calculateKeyPoints() override;
    using ShapeTwoPoints::paint;
    void paint(QPainter *painter) override;
    void paintAssistantShapes(QPainter *painter) override;
    QPainterPath shape() const override;
    bool contains(const QPointF &point) const override;

    QPointF center() const { return m_center; }
    float radiusX() const { return m_radiusX; }
    float radiusY() const { return m_radiusY; }

protected:
    // The key rectangle and radii of a drag with two or more points.
    virtual void fitToDrag();
    void setRadii(float rx, float ry);

private:
    QPointF m_center;
    float m_radiusX = 0;
    float m_radiusY = 0;
};
