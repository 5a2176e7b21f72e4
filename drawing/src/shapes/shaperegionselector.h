#pragma once

#include "shaperectangle.h"

// The dashed selection rectangle of the select and area-eraser tools. Its look
// is fixed and its status follows only its own drawing, handle and move steps.
class ShapeRegionSelector : public ShapeRectangle
{
public:
    ShapeRegionSelector(const QString &userId, const QString &id);

    void drawingStart(PointData &point) override;
    // Finished means selected.
    void drawingEnd(PointData &point) override;
    void calculateKeyPoints() override;
    void setStatus(ShapeStatus) override { }
    void setPenWidth(float) override { }
    void setPenColor(const QColor &) override { }
    QPainterPath shape() const override;

    void paintBounding(QPainter *) override { }
    // The grip at the bottom-right corner.
    bool isInControlPoint(const QPointF &point) override;
    void controlStart(const QPointF &) override;
    void controlMove(const QPointF &) override;
    void controlEnd(const QPointF &) override;
    void translateStart(const QPointF &) override;
    void translateMove(const QPointF &) override;
    void translateEnd(const QPointF &) override;

    QRectF handleRect() const { return m_handleRect; }

private:
    QRectF m_handleRect;
};
