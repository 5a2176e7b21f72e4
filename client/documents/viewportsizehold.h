#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

class QAbstractScrollArea;
class QWidget;

// Keeps a scroll area's viewport at its size while the area takes several
// sizes in turn, then lets the viewport take the last one at once. Placing
// a page's picture resizes the drawing panel up to three times (the page
// area, the picture's size, the page area again), and a GL viewport makes
// its framebuffers anew at each size it takes: a wait on the GL's threads
// every time. The area's own handling of its viewport's size runs once, with
// the last size: the panel scales its view by each size over the one before,
// so the steps come to the last one's.
class ViewportSizeHold : public QObject
{
public:
    explicit ViewportSizeHold(QAbstractScrollArea *area);
    ~ViewportSizeHold() override;
    ViewportSizeHold(const ViewportSizeHold &) = delete;
    ViewportSizeHold &operator=(const ViewportSizeHold &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QAbstractScrollArea> m_area;
    QPointer<QWidget> m_viewport;
    QSize m_minimum;
    QSize m_maximum;
    QSize m_held;
    bool m_areaResized = false;
};
