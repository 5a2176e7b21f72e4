/*
 * Shows a strip of widgets next to an anchor widget while the mouse is on either, with the content
 * sliding inside the strip's fixed frame. An event filter on the anchor and on the strip keeps one
 * hover flag, and a delayed check of that flag decides whether to slide out. Showing the strip
 * positions it and starts the slide in; when a slide ends away from the origin, the strip hides.
 * The strip is kept at exactly its container's size, so content moved aside is clipped from view.
 */
#include "stretchwidget.h"

#include "util/screenscale.h"

#include <QEvent>
#include <QPropertyAnimation>
#include <QTimer>

// The default placement has the value 2, which as a box layout direction is TopToBottom, so a new
// strip is a column until setDirection is called.
StretchWidget::StretchWidget(QWidget *anchor, QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint)
    , m_anchor(anchor)
    , m_container(new QWidget(this))
    , m_layout(new QBoxLayout(QBoxLayout::Direction(m_placement), m_container))
    , m_slideAnimation(new QPropertyAnimation(m_container, "pos", this))
{
    if (m_anchor)
        m_anchor->installEventFilter(this);
    installEventFilter(this);

    m_container->setAttribute(Qt::WA_StyledBackground);
    m_layout->setContentsMargins(scaledWidth(8), scaledHeight(3), scaledWidth(8), scaledHeight(3));
    m_layout->setSpacing(0);

    m_slideAnimation->setDuration(kSlideDurationMs);
    // Only the slide out ends away from the origin: the strip goes, and its
    // content waits at the origin for the next time.
    connect(m_slideAnimation, &QPropertyAnimation::finished, this, [this] {
        if (m_container->pos() != QPoint(0, 0)) {
            hide();
            m_container->move(0, 0);
        }
    });
    updateStyle(QString());
    hide();
}

void StretchWidget::setSlideDurationMs(int durationMs)
{
    m_slideAnimation->setDuration(durationMs);
}

void StretchWidget::fitSizes()
{
    // The container takes its layout's size first, then the strip copies it; the other order would
    // copy the old size.
    m_container->adjustSize();
    resize(m_container->size());
}

void StretchWidget::addWidget(QWidget *widget)
{
    addWidget(widget, 0, 0);
}

void StretchWidget::addWidget(QWidget *widget, int spacingBefore, int spacingAfter)
{
    if (!widget)
        return;
    if (spacingBefore > 0)
        m_layout->addSpacing(spacingBefore);
    m_layout->addWidget(widget);
    if (spacingAfter > 0)
        m_layout->addSpacing(spacingAfter);
    // The sizes are fitted before the style, whose corner radius comes from the new height. As
    // this restores the gradient, a custom style has to be set after the last widget and direction
    // change.
    fitSizes();
    updateStyle(QString());
}

void StretchWidget::setDirection(QBoxLayout::Direction direction)
{
    if (m_layout->direction() == direction)
        return;
    m_layout->setDirection(direction);
    fitSizes();
    updateStyle(QString());
}

void StretchWidget::updateStyle(const QString &style)
{
    if (!style.isEmpty()) {
        m_container->setStyleSheet(style);
        return;
    }
    m_container->setObjectName(QStringLiteral("Container"));
    // The radius is half the height less 1, which rounds the ends: a height of 30 gives 14px. The
    // selector uses the name set above, so the gradient isn't handed down to the widgets inside.
    m_container->setStyleSheet(
        QStringLiteral("QWidget#Container{background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:1, "
                       "stop:0 rgba(70,69,255,255), stop:1 rgba(129,107,255,255));border-radius:%1px;}")
            .arg(QString::number(height() * 0.5 - 1, 'g')));
}

void StretchWidget::updatePosition()
{
    if (!m_anchor)
        return;
    // The anchor's box in the strip's parent's coordinates, so that an anchor
    // inside a layout of another widget is followed too.
    QRect box = m_anchor->geometry();
    QWidget *anchorParent = m_anchor->parentWidget();
    if (anchorParent && parentWidget() && anchorParent != parentWidget())
        box.moveTopLeft(parentWidget()->mapFromGlobal(anchorParent->mapToGlobal(box.topLeft())));
    const int cx = int(box.x() + box.width() * 0.5);
    const int cy = int(box.y() + box.height() * 0.5);
    switch (m_placement) {
    case RightOfAnchor:
        move(cx + int(box.width() * 0.5 + 5), cy + int(-height() * 0.5));
        break;
    case LeftOfAnchor:
        // Leaves 5 pixels between strip and anchor. With an anchor at (200, 100) of 40 by 40 and a
        // strip of 90 by 30, the centre is (220, 120) and the strip goes to (105, 105), its right
        // edge at 195.
        move(cx - int(width() + box.width() * 0.5 + 5), cy + int(-height() * 0.5));
        break;
    case BelowAnchor:
        move(cx + int(-width() * 0.5), cy + int(box.height() * 0.5 + 5));
        break;
    case AboveAnchor:
        move(cx + int(-width() * 0.5), cy - int(height() + box.height() * 0.5 + 5));
        break;
    default:
        move(cx, cy);
        break;
    }
}

// The content is shifted by its full size towards the anchor, so it seems to come out from behind
// it. Left of the anchor that is a shift to the right by the width.
QPoint StretchWidget::hiddenPos() const
{
    const int w = m_container->width();
    const int h = m_container->height();
    switch (m_placement) {
    case RightOfAnchor:
        return QPoint(-w, 0);
    case LeftOfAnchor:
        return QPoint(w, 0);
    case BelowAnchor:
        return QPoint(0, -h);
    case AboveAnchor:
        return QPoint(0, h);
    default:
        return QPoint(0, 0);
    }
}

// Stopping a slide midway doesn't emit finished, so a slide that is cut off doesn't hide the
// strip.
void StretchWidget::slide(const QPoint &from, const QPoint &to)
{
    // A slide that is still running would ignore the new start.
    m_slideAnimation->stop();
    m_container->move(from);
    m_slideAnimation->setStartValue(from);
    m_slideAnimation->setEndValue(to);
    m_slideAnimation->start();
}

void StretchWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updatePosition();
    // show() on a strip already visible sends no show event, so going back to the anchor doesn't
    // replay the slide.
    slide(hiddenPos(), QPoint(0, 0));
}

void StretchWidget::slideOut()
{
    updatePosition();
    slide(QPoint(0, 0), hiddenPos());
}

void StretchWidget::leave()
{
    m_hovered = false;
    // The delay lets the mouse cross the gap between anchor and strip. If it reaches the strip
    // after 80 ms, the flag is true again when the 200 ms are over and nothing slides out.
    QTimer::singleShot(m_leaveDelayMs, this, [this] {
        if (!m_hovered)
            slideOut();
    });
}

bool StretchWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_anchor) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter:
            m_hovered = true;
            show();
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
            leave();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            updatePosition();
            break;
        case QEvent::Hide:
            // An anchor that disappears takes the strip with it at once, without a slide.
            hide();
            break;
        case QEvent::HoverMove:
            m_hovered = true;
            break;
        default:
            break;
        }
    } else if (watched == this) {
        if (event->type() == QEvent::Enter)
            m_hovered = true;
        else if (event->type() == QEvent::Leave)
            leave();
    }
    // The event isn't consumed, so the anchor still works as a button.
    return QWidget::eventFilter(watched, event);
}
