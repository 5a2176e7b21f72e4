#include "pictureredraw.h"

#include <QPainter>

#include <algorithm>
#include <limits>

PictureRedraw::PictureRedraw(const QRegion &area, qreal pixelRatio)
    : m_area(area)
    , m_image(area.boundingRect().size() * pixelRatio, QImage::Format_ARGB32_Premultiplied)
    , m_topZ(std::numeric_limits<qreal>::lowest())
{
    m_image.setDevicePixelRatio(pixelRatio);
    m_image.fill(Qt::transparent);
}

void PictureRedraw::begin(QPainter &painter)
{
    painter.begin(&m_image);
    const QPoint origin = m_area.boundingRect().topLeft();
    painter.translate(-origin);
    painter.setClipRegion(m_area);
}

void PictureRedraw::markDrawn(const QGraphicsItem *item, qreal z)
{
    m_drawn.insert(item);
    m_topZ = std::max(m_topZ, z);
}

void PictureRedraw::copyInto(QImage &picture) const
{
    QPainter painter(&picture);
    painter.setClipRegion(m_area);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(m_area.boundingRect().topLeft(), m_image);
}
