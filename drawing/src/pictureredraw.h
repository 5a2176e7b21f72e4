#pragma once

#include <QImage>
#include <QRegion>
#include <QSet>

class QGraphicsItem;
class QPainter;

// An area of the drawing panel's page picture drawn anew, over as many turns
// of the event loop as it takes. It is drawn into an image of its own that
// the picture takes over once complete, so the panel never shows it half drawn.
class PictureRedraw
{
public:
    // The area in viewport coordinates, of a viewport with that pixel ratio.
    PictureRedraw(const QRegion &area, qreal pixelRatio);

    const QRegion &area() const { return m_area; }
    // Opens the painter on the area's image, in viewport coordinates, clipped to the area.
    void begin(QPainter &painter);
    // Items are told apart by address only: one may be gone by the next turn.
    bool isDrawn(const QGraphicsItem *item) const { return m_drawn.contains(item); }
    void markDrawn(const QGraphicsItem *item, qreal z);
    // The highest stacking value drawn so far; the lowest there is when none was.
    qreal topZ() const { return m_topZ; }
    // Puts the area, as drawn, into the picture.
    void copyInto(QImage &picture) const;

private:
    QRegion m_area;
    QImage m_image;
    QSet<const QGraphicsItem *> m_drawn;
    qreal m_topZ;
};
