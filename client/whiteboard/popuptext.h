#pragma once

#include "popupinterface.h"
#include "tippopup.h"

class QLabel;

// A hover tip: one line of white text on a horizontal gradient, in a rounded
// bubble with a pointer centred on one of its edges.
class PopupText : public PopupInterface, public TipPopup
{
    Q_OBJECT
public:
    enum ArrowDirection { ArrowTop = 0, ArrowLeft = 1, ArrowRight = 2, ArrowBottom = 3 };

    PopupText(const QString &text, QWidget *parent);
    QWidget *widget() override { return this; }

    // Sets the text and fits the bubble round it.
    void setText(const QString &text) override;
    void setArrowDirection(int direction) override;
    // Shifts a pointer on the top or bottom edge by offset pixels.
    void setArrowPosition(int offset) override;
    void setColors(const QColor &start, const QColor &end) override { setStartColor(start)->setEndColor(end); }
    PopupText *setStartColor(const QColor &color);
    PopupText *setEndColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_arrowX = 0;
    int m_arrowY = 0;
    int m_arrowOffset = 0;
    int m_arrowDirection = ArrowTop;
    QLabel *m_label = nullptr;
    QColor m_startColor {70, 69, 255};
    QColor m_endColor {129, 107, 255};
    // Scaled lengths: tip gap, pointer base and height, corner radius, body
    // inset, label margin.
    int m_tipGap = 0;
    int m_pointerBase = 0;
    int m_pointerHeight = 0;
    int m_radius = 0;
    int m_bodyInset = 0;
    int m_labelMargin = 0;
};
