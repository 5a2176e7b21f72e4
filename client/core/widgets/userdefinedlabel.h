#pragma once

#include <QLabel>

// A label that reports the mouse entering and leaving it.
class UserDefinedLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void sigEnter();
    void sigLeave();

protected:
    bool event(QEvent *event) override;
};
