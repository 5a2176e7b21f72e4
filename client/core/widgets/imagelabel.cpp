/*
 * Turns a mouse press and release, or a pen's release alone, into one clicked signal, and paints
 * the label. The image fills the widget unless there is a caption as well; a caption without an
 * image paints nothing.
 */
#include "widgets/imagelabel.h"

#include "util/screenscale.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTabletEvent>

ImageLabel::ImageLabel(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_TabletTracking);
}

void ImageLabel::setImage(const QString &path)
{
    m_image = QImage(path);
    update();
}

void ImageLabel::setCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void ImageLabel::mousePressEvent(QMouseEvent *event)
{
    if (m_clickable) {
        m_pressed = true;
        update();
    }
    QWidget::mousePressEvent(event);
}

void ImageLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_clickable)
        return;
    // A release with no press remembered emits nothing. Slots of clicked still see isPressed() as
    // true, since the flag falls after the signal.
    if (m_pressed) {
        emit clicked();
        update();
        m_pressed = false;
    }
    QWidget::mouseReleaseEvent(event);
}

void ImageLabel::tabletEvent(QTabletEvent *event)
{
    if (m_clickable) {
        if (event->type() == QEvent::TabletPress) {
            m_pressed = false;
        } else if (event->type() == QEvent::TabletRelease) {
            m_pressed = false;
            emit clicked();
        }
    }
    update();
    // The base handler ignores the event, so accepting it has to come afterwards.
    QWidget::tabletEvent(event);
    // Taken here, the pen's touch must not come back as a mouse click too.
    if (m_clickable)
        event->accept();
}

void ImageLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const int w = width();
    const int h = height();
    if (m_caption.isEmpty() || m_image.isNull()) {
        if (!m_image.isNull())
            painter.drawImage(rect(), m_image);
        return;
    }
    // At a width of 90 the image covers x 5 to 34 and the caption starts at 37.
    painter.drawImage(QRect(5, 4, w / 3, h - 8), m_image);
    QFont captionFont = font();
    captionFont.setFamily(QStringLiteral("Microsoft YaHei"));
    captionFont.setPixelSize(scaledWidth(12));
    painter.setFont(captionFont);
    painter.drawText(QRectF(w / 3 + 7, 4, 2 * w / 3, h - 8), m_caption, QTextOption());
    // Set after the caption is drawn, so the grey reaches only the outline.
    painter.setPen(QColor(0x99, 0x99, 0x99));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRect(1, 1, w - 1, h - 1), 11, 11);
}
