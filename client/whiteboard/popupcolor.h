#pragma once

#include "popupinterface.h"

// The colour picker: six pen colours, three to a row; a click hides the
// popup and announces the colour. It starts on the second colour.
class PopupColor : public PopupInterface
{
    Q_OBJECT
public:
    explicit PopupColor(QWidget *parent);

    // The colour of a button id, fully opaque; invalid for an unknown id.
    static QColor colorOf(int id);
    QColor color() const { return m_color; }
    void setBackgroundColor(const QColor &color) override;

signals:
    void sigPenColorChanged(const QColor &color);

private:
    QColor m_color;
    QButtonGroup *m_group;
};
