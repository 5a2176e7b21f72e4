#pragma once

#include <QWidget>

// A question or notice laid over a window: a title, tips and up to two
// buttons. The classroom and the document view show it; the whiteboard's
// popups implement it. Whoever makes one shows it and decides when it goes.
class WarningPopup : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    // 0 the orange style, any other value the blue one.
    virtual void setColorStyle(int style) = 0;
    virtual void setTips(const QString &tips) = 0;
    // Leaves the buttons as the only ways out.
    virtual void hideCloseButton() = 0;

signals:
    void sigOkClicked();
    void sigCancelClicked();
};
