#pragma once

#include "itemwalk.h"

#include <QImage>
#include <QRegion>

#include <optional>

class QGraphicsItem;
class QPainter;

// An area of the drawing panel's page picture drawn anew, over as many turns
// of the event loop as it takes. It is drawn into an image of its own that
// the picture takes over once complete, so the panel never shows it half drawn.
class PictureRedraw
{
public:
    // The area in viewport coordinates, of a viewport with that pixel ratio.
    // A redraw of the whole view takes the scene's settled items as they
    // summed at its start: each slice drew them as they lay then, so a change
    // that comes before the last slice must still find a difference.
    PictureRedraw(const QRegion &area, qreal pixelRatio, std::optional<size_t> settledHash);

    const QRegion &area() const { return m_area; }
    std::optional<size_t> settledHash() const { return m_settledHash; }
    // Opens the painter on the area's image, in viewport coordinates, clipped to the area.
    void begin(QPainter &painter);
    // An item may be gone by the next turn and its address taken by a new
    // one: the items drawn carry the redraw's own number, which no new item does.
    bool isDrawn(const QGraphicsItem *item) const;
    void markDrawn(QGraphicsItem *item);
    // The highest stacking value drawn so far; the lowest there is when none was.
    qreal topZ() const { return m_topZ; }
    // Whether the redraw will still draw the item in its place in the stack:
    // it is yet to come to it, and drew nothing that lies above it.
    bool willDrawInPlace(const QGraphicsItem *item) const;
    // An item that settled while the redraw was under way is drawn with the
    // rest of the picture: a redraw of the whole view counts it among what it shows.
    void addSettled(size_t itemSeed);
    // Puts the area, as drawn, into the picture.
    void copyInto(QImage &picture) const;
    // Where the redraw is among the items it goes through.
    ItemWalk &walk() { return m_walk; }

private:
    QRegion m_area;
    QImage m_image;
    std::optional<size_t> m_settledHash;
    quint64 m_number;
    qreal m_topZ;
    ItemWalk m_walk;
};
