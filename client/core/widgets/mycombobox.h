#pragma once

#include <QComboBox>

// A combo box whose open list is flat (see NoFocusFrameDelegate) in a thin
// bordered popup without a drop shadow.
class MyComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit MyComboBox(QWidget *parent = nullptr);

    void setAccent(bool accent);
    bool accent() const { return m_accent; }

private:
    bool m_accent = true;
};
