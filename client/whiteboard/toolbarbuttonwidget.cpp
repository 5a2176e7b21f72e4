/*
 * Turns mouse and pen taps into sigClicked and paints the button from its stored fields. A press
 * saves the display state and shows Selected; the release puts the saved state back and then emits
 * sigClicked, so a connected slot can choose the lasting state through setState. The setters store
 * their values and schedule a repaint.
 */
#include "toolbarbuttonwidget.h"

#include "util/screenscale.h"
#include "whiteboardresources.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTabletEvent>

ToolBarButtonWidget::ToolBarButtonWidget(QWidget *parent)
    : QWidget(parent)
{
    // Pictures are found by resource path, so the resources must be registered before the first
    // paint.
    ensureWhiteboardResources();
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_TabletTracking);
    setFixedSize(side(), side());
}

int ToolBarButtonWidget::side() const
{
    return dpiScaledWidth(32);
}

void ToolBarButtonWidget::setButton(int type, const QString &imageName, const QString &toolTip)
{
    m_type = type;
    m_imageName = imageName;
    setToolTip(toolTip);
    update();
}

void ToolBarButtonWidget::setColors(const QColor &normal, const QColor &active)
{
    m_normalColor = normal;
    m_activeColor = active;
    update();
}

void ToolBarButtonWidget::setUsable(bool usable)
{
    m_usable = usable;
    update();
}

void ToolBarButtonWidget::setState(int state)
{
    m_state = state;
    update();
}

bool ToolBarButtonWidget::containsGlobal(const QPoint &globalPos) const
{
    // With a side of 32, local coordinates 1 to 32 count as inside and 0 does not.
    const QRect square(mapToGlobal(QPoint(1, 1)), QSize(side(), side()));
    return square.contains(globalPos);
}

void ToolBarButtonWidget::mousePressEvent(QMouseEvent *event)
{
    if (m_usable) {
        m_pressed = true;
        m_savedState = m_state;
        m_state = Selected;
        update();
    }
    QWidget::mousePressEvent(event);
}

void ToolBarButtonWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_usable && m_pressed) {
        // Restored before the signal, so that a state set by a connected slot is not overwritten.
        m_state = m_savedState;
        emit sigClicked();
        update();
        m_pressed = false;
    }
    QWidget::mouseReleaseEvent(event);
}

void ToolBarButtonWidget::tabletEvent(QTabletEvent *event)
{
    const bool tap = event->type() == QEvent::TabletPress || event->type() == QEvent::TabletRelease;
    if (m_usable && tap) {
        // Ends a mouse press still open, so that a later mouse release does not click again.
        m_pressed = false;
        if (event->type() == QEvent::TabletPress) {
            m_savedState = m_state;
            m_state = Selected;
        } else {
            m_state = m_savedState;
            emit sigClicked();
        }
        update();
    }
    // The base class ignores the event, so the accept below has to come after this call.
    QWidget::tabletEvent(event);
    // Taken here, the pen's tap must not come back as a mouse click as well;
    // pen moves go on to the bar, which follows them for its popups.
    if (m_usable && tap)
        event->accept();
}

void ToolBarButtonWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect square(0, 0, side(), side());
    // Hovered and Selected share the active colour.
    const QColor background = m_state == Normal ? m_normalColor : m_activeColor;
    painter.setPen(background);
    painter.setBrush(background);
    painter.drawRect(square);
    if (m_imageName.isEmpty())
        return;
    const QPixmap image(QStringLiteral(":/images/mainToolBar/%1.png").arg(m_imageName));
    if (m_usable) {
        painter.drawPixmap(square, image);
        return;
    }
    QPixmap faded(image.size());
    faded.fill(Qt::transparent);
    QPainter fader(&faded);
    // Source copies the picture with its own alpha; DestinationIn then scales that alpha by
    // 127/255, so 255 becomes 127 and a clear pixel stays clear.
    fader.setCompositionMode(QPainter::CompositionMode_Source);
    fader.drawPixmap(0, 0, image);
    fader.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    fader.fillRect(faded.rect(), QColor(0, 0, 0, 127));
    // Painting on the pixmap must end before it is drawn onto the button.
    fader.end();
    painter.drawPixmap(square, faded);
}
