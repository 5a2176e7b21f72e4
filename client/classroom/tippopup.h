#pragma once

#include <QColor>
#include <QString>

class QWidget;

// A hover tip bubble with a pointer on one edge. The classroom and the
// document view show it; the whiteboard's popups implement it. The bubble
// is a widget of its parent's and goes with it or when closed and deleted.
class TipPopup
{
public:
    virtual ~TipPopup() = default;

    virtual QWidget *widget() = 0;
    virtual void setText(const QString &text) = 0;
    // 0 top, 1 left, 2 right, 3 bottom.
    virtual void setArrowDirection(int direction) = 0;
    // Shifts a pointer on the top or bottom edge.
    virtual void setArrowPosition(int offset) = 0;
    // The bubble's horizontal gradient.
    virtual void setColors(const QColor &start, const QColor &end) = 0;
};
