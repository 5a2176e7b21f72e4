#pragma once

#include <QBoxLayout>
#include <QWidget>

class QPropertyAnimation;

// A frameless strip that belongs to an anchor widget: it shows beside the
// anchor while the mouse is on the anchor or on the strip, slides its content
// in, and slides it out and hides a moment after the mouse has left both.
class StretchWidget : public QWidget
{
    Q_OBJECT
public:
    enum Placement { RightOfAnchor = 0, LeftOfAnchor = 1, BelowAnchor = 2, AboveAnchor = 3 };

    static constexpr int kLeaveDelayMs = 200;
    static constexpr int kSlideDurationMs = 250;

    // The anchor is not owned and must outlive the strip.
    StretchWidget(QWidget *anchor, QWidget *parent);

    // A null widget is ignored.
    void addWidget(QWidget *widget);
    void addWidget(QWidget *widget, int spacingBefore, int spacingAfter);
    // Takes effect at the next positioning; a value outside 0-3 leaves the
    // strip on the anchor's centre.
    void setPlacement(int placement) { m_placement = placement; }
    int placement() const { return m_placement; }
    void setDirection(QBoxLayout::Direction direction);
    void updatePosition();
    void slideOut();
    // An empty style gives the container its own rounded gradient; any other
    // text becomes the container's style sheet as it is.
    void updateStyle(const QString &style);

    QWidget *container() const { return m_container; }
    void setLeaveDelayMs(int delayMs) { m_leaveDelayMs = delayMs; }
    void setSlideDurationMs(int durationMs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fitSizes();
    void leave();
    QPoint hiddenPos() const;
    void slide(const QPoint &from, const QPoint &to);

    bool m_hovered = false;
    // Before the layout: its first direction is the placement's value.
    int m_placement = BelowAnchor;
    QWidget *m_anchor;
    QWidget *m_container;
    QBoxLayout *m_layout;
    QPropertyAnimation *m_slideAnimation;
    int m_leaveDelayMs = kLeaveDelayMs;
};
