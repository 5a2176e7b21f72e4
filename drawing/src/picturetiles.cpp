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

void PictureTiles::paint(QPainter &painter, const QImage &picture, const QRegion &region)
{
    if (picture.size() != m_pictureSize) {
        m_pictureSize = picture.size();
        m_columns = (m_pictureSize.width() + kTilePx - 1) / kTilePx;
        const int rows = (m_pictureSize.height() + kTilePx - 1) / kTilePx;
        m_tiles.assign(size_t(m_columns * rows), Tile {});
    }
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
