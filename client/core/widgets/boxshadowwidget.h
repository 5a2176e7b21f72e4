#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QVector>
#include <QWidget>

// Paints soft shadows round registered widgets (normally its children): a
// ring per shadow width step, each half as opaque as the one inside it.
class BoxShadowWidget : public QWidget
{
    Q_OBJECT
public:
    struct Ring
    {
        QRect rect;
        QColor color;
    };

    explicit BoxShadowWidget(QWidget *parent = nullptr);

    // Registers a widget once; it leaves the list by itself when destroyed.
    void addShadowWidget(QWidget *widget);
    QList<QWidget *> shadowWidgets() const;
    void setShadowColor(const QColor &color);
    // The number of rings is the largest of the three.
    void setShadowWidths(int first, int second, int third);
    // The width given at index 0, 1 or 2; 0 for another index.
    int shadowWidth(int index) const;

    // The rings paintEvent strokes, in painting order.
    QVector<Ring> shadowRings() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_shadowColor {0, 0, 0, 255};
    // Not owned: a widget may go away at any time.
    QList<QPointer<QWidget>> m_widgets;
    int m_widths[3] = {0, 0, 0};
};
