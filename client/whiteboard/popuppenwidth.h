#pragma once

#include "popupinterface.h"

// Three size buttons in a row: pen line pictures (type 1) or text pictures
// (any other type), each standing for one of the three values. A click hides
// the popup and announces the value; it starts on the middle one.
class PopupPenWidth : public PopupInterface
{
    Q_OBJECT
public:
    PopupPenWidth(QWidget *parent, int type, double value1, double value2, double value3);

    double width() const { return m_value; }
    void setBackgroundColor(const QColor &color) override;

signals:
    void sigPenWidthChanged(double width);

private:
    QButtonGroup *m_group;
    double m_value;
    double m_values[3];
    int m_type;
};
