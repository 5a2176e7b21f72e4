/*
 * Strokes one-pixel outlines round registered widgets to look like a shadow. shadowWidgets filters
 * out destroyed widgets, shadowRings turns the live ones into rectangles in this widget's
 * coordinates, and paintEvent draws them, worked out afresh at each paint.
 */
#include "widgets/boxshadowwidget.h"

#include <QPainter>

#include <algorithm>

BoxShadowWidget::BoxShadowWidget(QWidget *parent)
    : QWidget(parent)
{ }

void BoxShadowWidget::addShadowWidget(QWidget *widget)
{
    if (!widget || shadowWidgets().contains(widget))
        return;
    // shadowWidgets only skips the null entries of destroyed widgets; they leave the list here.
    m_widgets.removeAll(nullptr);
    m_widgets.append(widget);
    update();
}

QList<QWidget *> BoxShadowWidget::shadowWidgets() const
{
    QList<QWidget *> alive;
    for (const QPointer<QWidget> &widget : m_widgets) {
        if (widget)
            alive.append(widget);
    }
    return alive;
}

void BoxShadowWidget::setShadowColor(const QColor &color)
{
    m_shadowColor = color;
    update();
}

void BoxShadowWidget::setShadowWidths(int first, int second, int third)
{
    m_widths[0] = first;
    m_widths[1] = second;
    m_widths[2] = third;
    update();
}

int BoxShadowWidget::shadowWidth(int index) const
{
    return index >= 0 && index < 3 ? m_widths[index] : 0;
}

QVector<BoxShadowWidget::Ring> BoxShadowWidget::shadowRings() const
{
    const int count = *std::max_element(std::begin(m_widths), std::end(m_widths));
    QVector<Ring> rings;
    const QList<QWidget *> widgets = shadowWidgets();
    for (QWidget *widget : widgets) {
        const QRect own = widget->rect();
        // mapTo works only from a descendant, so a widget outside this one goes through global
        // coordinates.
        const bool inside = isAncestorOf(widget);
        const QPoint topLeft
            = inside ? widget->mapTo(this, own.topLeft()) : mapFromGlobal(widget->mapToGlobal(own.topLeft()));
        const QPoint bottomRight
            = inside ? widget->mapTo(this, own.bottomRight()) : mapFromGlobal(widget->mapToGlobal(own.bottomRight()));
        const QRect r(topLeft, bottomRight);
        QColor color = m_shadowColor;
        for (int i = 0; i < count; ++i) {
            // Halved before use, so from 255 the rings get 127, 63, 31; the next widget starts
            // from the full colour again.
            color.setAlpha(color.alpha() / 2);
            // The top edge stays put and the bottom drops every second step: at i = 3 the ring is
            // 6 wider and 1 higher.
            rings.append({QRect(r.left() - i, r.top(), r.width() + 2 * i, r.height() + i / 2), color});
        }
    }
    return rings;
}

void BoxShadowWidget::paintEvent(QPaintEvent *)
{
    const QVector<Ring> rings = shadowRings();
    if (rings.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (const Ring &ring : rings) {
        painter.setPen(QPen(ring.color, 1));
        painter.drawRect(ring.rect);
    }
}
