#pragma once

#include <QWidget>

// A small dark toast saying "copied"; its owner sizes, places, shows and
// hides it.
class PopupTipsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PopupTipsWidget(QWidget *parent = nullptr);
};
