#include "picturetiles.h"

#include <QPainter>

#include <cstring>

namespace {

// The picture's pixels into the tile's image, whose memory is used again when it has the size.
void copyInto(QImage &tile, const QImage &picture, const QRect &pixels)
{
    if (tile.size() != pixels.size() || tile.format() != picture.format()) {
        tile = picture.copy(pixels);
        return;
    }
    // Written to, the image takes a new key: the viewport's texture of it goes.
    const int lineBytes = pixels.width() * picture.depth() / 8;
    const int offset = pixels.left() * picture.depth() / 8;
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(tile.scanLine(y), picture.constScanLine(pixels.top() + y) + offset, size_t(lineBytes));
}

} // namespace

QRect PictureTiles::pixelsOf(const QRect &viewportArea, qreal ratio)
{
    return QRectF(QPointF(viewportArea.topLeft()) * ratio, QSizeF(viewportArea.size()) * ratio).toAlignedRect();
}

template<typename Visit> void PictureTiles::forTilesOver(const QRect &pictureArea, Visit visit) const
{
    const QRect picture(QPoint(0, 0), m_pictureSize);
    const QRect area = pictureArea & picture;
    if (area.isEmpty())
        return;
    for (int row = area.top() / kTilePx; row <= area.bottom() / kTilePx; ++row) {
        for (int column = area.left() / kTilePx; column <= area.right() / kTilePx; ++column)
            visit(size_t(row * m_columns + column), QRect(column * kTilePx, row * kTilePx, kTilePx, kTilePx) & picture);
    }
}

void PictureTiles::reset()
{
    for (Tile &tile : m_tiles)
        tile.stale = true;
}

void PictureTiles::invalidate(const QRect &pictureArea)
{
    forTilesOver(pictureArea, [this](size_t index, const QRect &) { m_tiles[index].stale = true; });
}

void PictureTiles::fit(const QSize &pictureSize)
{
    if (pictureSize == m_pictureSize && !m_tiles.empty())
        return;
    m_pictureSize = pictureSize;
    m_columns = (m_pictureSize.width() + kTilePx - 1) / kTilePx;
    const int rows = (m_pictureSize.height() + kTilePx - 1) / kTilePx;
    m_tiles.assign(size_t(m_columns * rows), Tile {});
}

void PictureTiles::holdWhole(const QImage &picture)
{
    fit(picture.size());
    forTilesOver(picture.rect(), [&](size_t index, const QRect &pixels) {
        Tile &tile = m_tiles[index];
        if (tile.stale) {
            copyInto(tile.image, picture, pixels);
            tile.stale = false;
        }
    });
}

void PictureTiles::copyTo(QImage &picture) const
{
    const QImage::Format format = m_tiles.empty() ? picture.format() : m_tiles.front().image.format();
    if (picture.size() != m_pictureSize || picture.format() != format) {
        const qreal ratio = picture.devicePixelRatio();
        picture = QImage(m_pictureSize, format);
        picture.setDevicePixelRatio(ratio);
    }
    forTilesOver(picture.rect(), [&](size_t index, const QRect &pixels) {
        const QImage &tile = m_tiles[index].image;
        const int lineBytes = pixels.width() * tile.depth() / 8;
        const int offset = pixels.left() * tile.depth() / 8;
        for (int y = 0; y < pixels.height(); ++y)
            std::memcpy(picture.scanLine(pixels.top() + y) + offset, tile.constScanLine(y), size_t(lineBytes));
    });
}

void PictureTiles::paint(QPainter &painter, const QImage &picture, const QRegion &region)
{
    fit(picture.size());
    const qreal ratio = picture.devicePixelRatio();
    painter.setClipRegion(region);
    forTilesOver(pixelsOf(region.boundingRect(), ratio), [&](size_t index, const QRect &pixels) {
        const QRectF shown(QPointF(pixels.topLeft()) / ratio, QSizeF(pixels.size()) / ratio);
        if (!region.intersects(shown.toAlignedRect()))
            return;
        Tile &tile = m_tiles[index];
        if (tile.stale) {
            copyInto(tile.image, picture, pixels);
            tile.stale = false;
        }
        painter.drawImage(shown, tile.image);
    });
}
