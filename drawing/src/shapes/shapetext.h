#pragma once

#include "shaperectangle.h"

// The text tool's box: two opposite corners, and a text painted inside that
// makes the box grow and shrink with the number of wrapped lines.
class ShapeText : public ShapeRectangle
{
public:
    ShapeText(const QString &userId, const QString &id);

    int shapeType() const override;
    void drawingEnd(PointData &point) override;
    void calculateKeyPoints() override;
    using ShapeRectangle::paint;
    void paint(QPainter *painter) override;
    // Text is always opaque.
    void setPenColor(const QColor &color) override;
    QRectF boundingRect() const override;
    bool contains(const QPointF &point) const override;

protected:
    // The text's pixel size follows the width of the page it is shown on.
    void normalizeDependentPointsToRender(const QRectF &rect) override;

private:
    void setTextRect(const QRectF &rect);
    void fitBoxToText();

    QRectF m_textRect;
};
