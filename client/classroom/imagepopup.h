#pragma once

#include <QSize>
#include <QWidget>

// A notice with a picture laid over a window, with one OK button that may
// count down. The classroom shows it; the whiteboard's popups implement it.
class ImagePopup : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    // 0 the orange style, any other value the blue one.
    virtual void setColorStyle(int style) = 0;
    virtual void setImage(const QString &path, const QSize &size) = 0;
    // At 0 the popup answers OK itself.
    virtual void startCountdown(int seconds) = 0;
    virtual void hideCloseButton() = 0;

signals:
    void sigOkClicked();
};
