#pragma once

#include "picturelook.h"
#include "picturetiles.h"

#include <cstddef>
#include <deque>
#include <optional>

class LogicalPage;

// The drawing panel's pictures of pages it showed lately, so that a page
// turned back to shows at once instead of being drawn anew. Each is kept as
// the tiles the viewport was given of it (a GL viewport keeps its textures
// of them while they last), with the hash of the items it shows; the panel
// takes a picture back only while its page's items hash the same. A few
// pages, all at the size of the view: a picture of another size would not
// be shown again.
class KeptPictures
{
public:
    static constexpr int kPages = 3;

    struct Picture
    {
        PictureLook look;
        PictureTiles tiles;
        size_t settledHash = 0;
        qreal topZ = 0;
    };

    // Keeps the picture in place of any kept of its page, dropping those of
    // another size, pixel ratio or transform, then the oldest beyond kPages
    // but that of the page to be shown next, which is about to be taken.
    void keep(Picture picture, const LogicalPage *next);
    // Whether a picture of the page is kept: telling backgrounds apart takes
    // their pixels, and is left to take().
    bool holds(const LogicalPage *page) const;
    // The picture kept for that look, no longer kept.
    std::optional<Picture> take(const PictureLook &look);
    BrushLook lookOf(const QBrush &brush) { return BrushLook(brush, m_digests); }

private:
    // The newest last.
    std::deque<Picture> m_pictures;
    TextureDigests m_digests;
};
