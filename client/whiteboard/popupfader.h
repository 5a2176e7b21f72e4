#pragma once

#include <QObject>
#include <QPointer>

class QPropertyAnimation;
class QWidget;

// Fades a popup's content box in and out. Fading in raises the popup and ends
// with a drop shadow on the box; fading out ends by closing or hiding the
// popup. A new fade stops the one still running.
class PopupFader : public QObject
{
    Q_OBJECT
public:
    // Both widgets must outlive the fader; the popup is its parent.
    PopupFader(QWidget *popup, QWidget *content);

    static constexpr int kDefaultDurationMs = 400;
    void setDurationMs(int durationMs) { m_durationMs = durationMs; }

    void fadeIn();
    void fadeOut(bool closeAfter);

private:
    QPropertyAnimation *startOpacity(qreal from, qreal to, int easing);

    QWidget *m_popup;
    QWidget *m_content;
    int m_durationMs = kDefaultDurationMs;
    QPointer<QPropertyAnimation> m_running;
};
