/*
 * Paints the picture of the current state, stretched to a scaled 34 by 24 whatever its own
 * proportions. Where that picture is null, because it was not set or did not load, QCheckBox
 * paints instead.
 */
#include "widgets/imagecheckbox.h"

#include "util/screenscale.h"

#include <QPainter>

ImageCheckBox::ImageCheckBox(QWidget *parent)
    : QCheckBox(parent)
{
    // The two pictures may differ over their whole area and sit at different offsets, so the whole
    // widget is repainted.
    connect(this, &QCheckBox::stateChanged, this, [this] { update(); });
}

void ImageCheckBox::setCheckedImage(const QString &path)
{
    if (!path.isEmpty())
        m_checkedImage = QImage(path);
}

void ImageCheckBox::setUncheckedImage(const QString &path)
{
    if (!path.isEmpty())
        m_uncheckedImage = QImage(path);
}

void ImageCheckBox::paintEvent(QPaintEvent *event)
{
    const QImage &image = isChecked() ? m_checkedImage : m_uncheckedImage;
    if (image.isNull()) {
        QCheckBox::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The checked picture sits a little further right than the unchecked one.
    const int left = isChecked() ? scaledWidth(4) : 0;
    painter.drawImage(QRect(left, 0, scaledWidth(34), scaledWidth(24)), image);
}
