/*
 * Draws a pixmap clipped to a circle and advances its angle on each timer tick, repainting at
 * once. The first start creates the timer and later ones reuse it; the show and hide handlers
 * restart and halt that same timer, and do nothing to it before it exists.
 */
#include "widgets/roundimagewidget.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

RoundImageWidget::RoundImageWidget(QWidget *parent)
    : QWidget(parent)
{ }

void RoundImageWidget::setStep(int intervalMs, double stepDegrees)
{
    m_intervalMs = intervalMs;
    m_step = stepDegrees;
}

void RoundImageWidget::start(const QString &imagePath, bool counterClockwise)
{
    m_image.load(imagePath);
    if (!m_timer) {
        m_counterClockwise = counterClockwise;
        m_timer = new QTimer(this);
        m_timer->setInterval(m_intervalMs);
        connect(m_timer, &QTimer::timeout, this, &RoundImageWidget::onTick);
    }
    m_timer->start();
}

void RoundImageWidget::stop()
{
    if (m_timer)
        m_timer->stop();
}

bool RoundImageWidget::isTurning() const
{
    return m_timer && m_timer->isActive();
}

void RoundImageWidget::onTick()
{
    m_angle += m_counterClockwise ? -m_step : m_step;
    // One correction is enough for steps up to 360 degrees. Counter-clockwise by 30 from 0 gives
    // -30, stored as 330; clockwise, 360 itself is kept and the next step, 390, becomes 30.
    if (m_angle < 0)
        m_angle += 360;
    else if (m_angle > 360)
        m_angle -= 360;
    repaint();
}

void RoundImageWidget::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const int side = qMin(width(), height());
    QPainterPath circle;
    circle.addEllipse(0, 0, side, side);
    painter.setClipPath(circle);
    const int centreX = width() / 2;
    const int centreY = height() / 2;
    // Moves the origin to the centre, turns, and moves it back, so the image spins about its
    // middle rather than the top left corner. The clip was set before this and does not turn.
    painter.translate(centreX, centreY);
    painter.rotate(m_angle);
    painter.translate(-centreX, -centreY);
    painter.drawPixmap(rect(), m_image);
}

void RoundImageWidget::showEvent(QShowEvent *event)
{
    if (m_timer)
        m_timer->start();
    QWidget::showEvent(event);
}

void RoundImageWidget::hideEvent(QHideEvent *event)
{
    stop();
    QWidget::hideEvent(event);
}
