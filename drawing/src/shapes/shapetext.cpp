#include "shapetext.h"

#include <nyDraw/shapetype.h>

#include <QPainter>

ShapeText::ShapeText(const QString &userId, const QString &id)
    : ShapeRectangle(userId, id)
{ }

int ShapeText::shapeType() const
{
    return ShapeTypeText;
}

void ShapeText::drawingEnd(PointData &point)
{
    ShapeRectangle::drawingEnd(point);
    storeStatus(Finished);
}

void ShapeText::calculateKeyPoints()
{
    applyRectangleRule();
    const QRectF box = boundingMiddle();
    setBoundingRectangle(box);
    setTextRect(box);
    setTextArea(box.adjusted(3, 3, -5, 0));
}

void ShapeText::paint(QPainter *painter)
{
    if (status() == Drawing && text().isEmpty()) {
        painter->setPen(pen());
        painter->drawRect(boundingMiddle());
        return;
    }
    if (pointCount() < 2)
        return;
    setPenColor(textColor());
    painter->setPen(drawingPen());
    painter->setFont(textFont());
    QRectF taken;
    painter->drawText(textArea(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, text(), &taken);
    setTextRect(taken);
    fitBoxToText();
}

// Grows the box while the text wraps to more lines and shrinks it back to one
// line when text is removed.
void ShapeText::fitBoxToText()
{
    const float pen = penWidth();
    const int fontSize = textFont().pixelSize();
    const QRectF area = textArea();
    PointData last = endPoint();
    if (m_textRect.height() > area.height() + 3)
        last.setPos(last.x(), float(last.y() + (m_textRect.height() - area.height()) + 5 + pen));
    else if (area.height() > m_textRect.height() + fontSize + 2 * pen)
        last.setPos(last.x(), startPoint().y() + fontSize + 2 * pen);
    else
        return;
    replacePoint(pointCount() - 1, last);
    update(textArea());
}

void ShapeText::setPenColor(const QColor &color)
{
    QColor opaque = color;
    opaque.setAlpha(255);
    LogicalShape::setPenColor(opaque);
}

QRectF ShapeText::boundingRect() const
{
    return m_textRect;
}

bool ShapeText::contains(const QPointF &point) const
{
    return textArea().contains(point);
}

void ShapeText::normalizeDependentPointsToRender(const QRectF &rect)
{
    setTextSize(int(rect.width() * fontPixelRatio()));
}

void ShapeText::setTextRect(const QRectF &rect)
{
    if (rect != m_textRect)
        prepareGeometryChange();
    m_textRect = rect;
}
