#include "pictureredraw.h"

#include <QGraphicsItem>
#include <QPainter>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <limits>

namespace {

// An item data key of the library's own, beside the started shape's mark.
const int drawnByKey = 0x6e7945;

quint64 nextRedrawNumber()
{
    static std::atomic<quint64> last {0};
    return ++last;
}

} // namespace

PictureRedraw::PictureRedraw(const QRegion &area, qreal pixelRatio, std::optional<size_t> settledHash)
    : m_area(area)
    , m_image(area.boundingRect().size() * pixelRatio, QImage::Format_ARGB32_Premultiplied)
    , m_settledHash(settledHash)
    , m_number(nextRedrawNumber())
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

bool PictureRedraw::isDrawn(const QGraphicsItem *item) const
{
    return item->data(drawnByKey).toULongLong() == m_number;
}

void PictureRedraw::markDrawn(QGraphicsItem *item)
{
    item->setData(drawnByKey, m_number);
    m_topZ = std::max(m_topZ, item->zValue());
}

bool PictureRedraw::willDrawInPlace(const QGraphicsItem *item) const
{
    return m_walk.willReach(item) && item->zValue() > m_topZ;
}

void PictureRedraw::addSettled(size_t itemSeed)
{
    if (m_settledHash)
        *m_settledHash += itemSeed;
}

void PictureRedraw::copyInto(QImage &picture) const
{
    QPainter painter(&picture);
    painter.setClipRegion(m_area);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(m_area.boundingRect().topLeft(), m_image);
}
