#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <vector>

class QPainter;

// The drawing panel's picture as the viewport is given it: in tiles, each an
// image of its own. A GL viewport keeps a texture per image and takes an
// image that changed as a new texture whole; a change to the picture then
// costs the tiles it touched, instead of a texture of the whole view that
// the allocator may never get back.
class PictureTiles
{
public:
    // Tiles of this many pixels square: a few tens of them cover a view.
    static constexpr int kTilePx = 128;

    // Every tile is copied from the picture afresh when next painted.
    void reset();
    // The tiles over an area of the picture (in its pixels) are copied afresh when next painted.
    void invalidate(const QRect &pictureArea);
    // Paints what the picture shows in the region, in viewport coordinates
    // of the picture's pixel ratio; the painter is left clipped to the region.
    void paint(QPainter &painter, const QImage &picture, const QRegion &region);
    // Copies the picture into every tile not up to date, so that the tiles
    // hold all of it (a viewport keeps its textures of tiles it was given).
    void holdWhole(const QImage &picture);
    // Puts the picture the tiles hold whole into the image, in its memory
    // when it has the size (a new picture's pages of memory cost more than the copy).
    void copyTo(QImage &picture) const;

    // An area of the viewport in the pixels of a picture of that pixel ratio.
    static QRect pixelsOf(const QRect &viewportArea, qreal ratio);

private:
    struct Tile
    {
        QImage image;
        bool stale = true;
    };

    // Calls visit(tile index, the tile's pixels) for each tile over the area
    // of the picture, cut to the picture.
    template<typename Visit> void forTilesOver(const QRect &pictureArea, Visit visit) const;
    // Tiles for a picture of that size, all to be copied.
    void fit(const QSize &pictureSize);

    // The picture's tiles in rows; its size is that of the picture they were made for.
    std::vector<Tile> m_tiles;
    QSize m_pictureSize {0, 0};
    int m_columns = 0;
};
