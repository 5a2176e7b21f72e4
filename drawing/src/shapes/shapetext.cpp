#include "shapetext.h"

#include "numberlimits.h"

#include <nyDraw/shapetype.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>

namespace {

const int textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;
// A fitted box settles after a step or two; more would mean no size fits.
const int maxFitSteps = 4;

// The font's size in pixels, without asking the font database: a font sized
// in points is taken at the usual 96 dots per inch.
qreal pixelSizeOf(const QFont &font)
{
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return std::max(0.0, font.pointSizeF() * 96 / 72);
}

// Where the text goes inside its box.
QRectF textAreaOf(const QRectF &box)
{
    return box.adjusted(3, 3, -5, 0);
}

} // namespace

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
    // The base takes its key-point bounds for the text area when the end
    // adds a corner; the text keeps its margins, live and read back alike.
    setTextArea(textAreaOf(boundingMiddle()));
}

void ShapeText::calculateKeyPoints()
{
    applyRectangleRule();
    const QRectF box = boundingMiddle();
    setBoundingRectangle(box);
    setTextArea(textAreaOf(box));
    setTextRect(box | measuredText());
}

QRectF ShapeText::measuredText() const
{
    // Measuring needs the font database, which needs an application object.
    if (text().isEmpty() || pointCount() < 2 || !qGuiApp)
        return QRectF();
    return QFontMetricsF(textFont()).boundingRect(textArea(), textFlags, text());
}

qreal ShapeText::oneLineHeight(const QFont &font, float penWidth)
{
    return pixelSizeOf(font) + 2 * qreal(penWidth);
}

void ShapeText::fitToText()
{
    if (pointCount() < 2 || status() == Drawing)
        return;
    const qreal pen = penWidth();
    const qreal oneLine = oneLineHeight(textFont(), penWidth());
    for (int step = 0; step < maxFitSteps; ++step) {
        const qreal top = startPoint().y();
        const qreal area = textArea().height();
        const qreal taken = measuredText().height();
        qreal bottom = endPoint().y();
        if (taken > area + 3)
            bottom += taken - area + 5 + pen;
        else if (area > taken + pixelSizeOf(textFont()) + 2 * pen)
            bottom = top + oneLine;
        if (bottom - top < oneLine)
            bottom = top + oneLine;
        if (float(bottom) == endPoint().y())
            return;
        PointData last = endPoint();
        last.setPos(last.x(), float(bottom));
        replacePoint(pointCount() - 1, last);
    }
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
    QPen textPen = drawingPen();
    QColor colour = textColor();
    colour.setAlpha(255);
    textPen.setColor(colour);
    painter->setPen(textPen);
    painter->setFont(textFont());
    painter->drawText(textArea(), textFlags, text());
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
    setTextSize(NumberLimits::textPixelSize(rect.width(), fontPixelRatio()));
    fitToText();
}

void ShapeText::setTextRect(const QRectF &rect)
{
    if (rect != m_textRect)
        prepareGeometryChange();
    m_textRect = rect;
}

void fitTextBox(LogicalShape *shape)
{
    if (auto *text = dynamic_cast<ShapeText *>(shape))
        text->fitToText();
}
