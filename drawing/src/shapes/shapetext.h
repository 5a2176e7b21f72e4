#pragma once

#include "shaperectangle.h"

// The text tool's box: two opposite corners, and a text painted inside that
// makes the box grow and shrink with the number of wrapped lines.
//
// The box is fitted to its text when the text or its font changes (fitToText),
// never while it is painted: painting draws the model and changes nothing.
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

    // Moves the box's last point so the box holds the text: it grows while the
    // text wraps to more lines and shrinks back to one line when text is
    // removed, never below one line. A box still being dragged keeps its size.
    void fitToText();
    // The height of a box of one line of text in that font.
    static qreal oneLineHeight(const QFont &font, float penWidth);

protected:
    // The text's pixel size follows the width of the page it is shown on.
    void normalizeDependentPointsToRender(const QRectF &rect) override;

private:
    // The rectangle the text takes in the text area; null for no text.
    QRectF measuredText() const;
    void setTextRect(const QRectF &rect);

    // The box and whatever of the text reaches beyond it: the item's extent.
    QRectF m_textRect;
};

// Fits a text box to its text after its text or font changed; other shapes are left alone.
void fitTextBox(LogicalShape *shape);
