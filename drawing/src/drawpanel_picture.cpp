// The drawing panel's painting. A page full of strokes is slow to draw, and a
// live stroke repaints a little area at every point; so the panel keeps a
// picture of the page without what the scene calls live (the strokes being
// drawn, the text editor) and paints those over it. The scene's change reports
// keep the picture up to date: any area the scene reports as changed is drawn
// again, except where only a live stroke's item grew or shrank.
#include <nyDraw/drawpanel.h>

#include "drawscene.h"
#include "numberlimits.h"

#include <nyDraw/logicalshape.h>

#include <QGraphicsItem>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

QRect DrawPanel::toViewport(const QRectF &sceneRect) const
{
    // Antialiased edges reach a little beyond an item's rectangle. A zoomed
    // view may map a rectangle beyond what integer pixels hold.
    return NumberLimits::alignedRect(viewportTransform().mapRect(sceneRect)).adjusted(-2, -2, 2, 2);
}

void DrawPanel::onSceneChanged(const QList<QRectF> &rects)
{
    for (const QRectF &rect : rects) {
        // A change of the whole scene arrives as the scene's rectangle, the area shown.
        if (rect == m_scene->sceneRect()) {
            m_stale = viewport()->rect();
            viewport()->update();
            continue;
        }
        if (m_liveRects.removeOne(rect))
            continue;
        m_stale += toViewport(rect);
    }
    m_liveRects.clear();
}

void DrawPanel::onLiveAreaChanged(QRectF area)
{
    viewport()->update(toViewport(area));
}

void DrawPanel::onLiveItemRectChanged(QRectF before, QRectF after)
{
    if (!before.isNull())
        m_liveRects.append(before);
    if (!after.isNull())
        m_liveRects.append(after);
}

void DrawPanel::onLiveShapeEnded(LogicalShape *shape)
{
    if (!shape->isVisible() || shape->scene() != m_scene)
        return;
    syncPicture();
    const QRectF bounds = shape->sceneBoundingRect();
    // The finished stroke goes onto the picture as it is, unless something
    // drawn there lies above it.
    const QList<QGraphicsItem *> live = m_scene->liveItems();
    for (QGraphicsItem *item : m_scene->items(bounds, Qt::IntersectsItemBoundingRect, Qt::DescendingOrder)) {
        if (item == shape)
            break;
        if (item->isVisible() && !live.contains(item)) {
            m_stale += toViewport(bounds);
            return;
        }
    }
    QPainter painter(&m_picture);
    painter.setRenderHints(renderHints());
    painter.setClipRect(toViewport(bounds));
    painter.setTransform(viewportTransform());
    paintItems(painter, {shape}, bounds);
}

void DrawPanel::syncPicture()
{
    const qreal ratio = viewport()->devicePixelRatioF();
    const QSize size = viewport()->size() * ratio;
    if (m_picture.size() != size) {
        m_picture = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(ratio);
        m_stale = viewport()->rect();
    }
    if (m_pictureTransform != viewportTransform()) {
        m_pictureTransform = viewportTransform();
        m_stale = viewport()->rect();
    }
}

void DrawPanel::renderPicture(const QRegion &region)
{
    QPainter painter(&m_picture);
    painter.setClipRegion(region);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(region.boundingRect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHints(renderHints());
    painter.setTransform(viewportTransform());
    const QRectF sceneArea = viewportTransform().inverted().mapRect(QRectF(region.boundingRect()));
    drawBackground(&painter, sceneArea);
    const QList<QGraphicsItem *> live = m_scene->liveItems();
    QList<QGraphicsItem *> items;
    for (QGraphicsItem *item : m_scene->items(sceneArea, Qt::IntersectsItemBoundingRect, Qt::AscendingOrder)) {
        if (!live.contains(item))
            items.append(item);
    }
    paintItems(painter, items, sceneArea);
}

namespace {

// An item without width or height still paints, as the view has it: a
// horizontal line of a cosmetic pen, say.
QRectF paddedBounds(const QGraphicsItem *item)
{
    QRectF bounds = item->boundingRect();
    if (bounds.width() == 0)
        bounds.adjust(-0.00001, 0, 0.00001, 0);
    if (bounds.height() == 0)
        bounds.adjust(0, -0.00001, 0, 0.00001);
    return bounds;
}

} // namespace

void DrawPanel::paintItems(QPainter &painter, const QList<QGraphicsItem *> &items, const QRectF &sceneArea)
{
    const QTransform view = painter.transform();
    for (QGraphicsItem *item : items) {
        if (!item->isVisible() || (item->flags() & QGraphicsItem::ItemHasNoContents))
            continue;
        const QRectF exposed = item->sceneTransform().inverted().mapRect(sceneArea) & paddedBounds(item);
        if (exposed.isEmpty())
            continue;
        QStyleOptionGraphicsItem option;
        option.initFrom(viewport());
        option.state = QStyle::State_None;
        if (item->isEnabled())
            option.state |= QStyle::State_Enabled;
        if (item->hasFocus())
            option.state |= QStyle::State_HasFocus;
        if (item->isSelected())
            option.state |= QStyle::State_Selected;
        option.rect = NumberLimits::alignedRect(item->boundingRect());
        option.exposedRect = exposed;
        painter.save();
        painter.setTransform(item->sceneTransform() * view);
        painter.setOpacity(item->effectiveOpacity());
        item->paint(&painter, &option, viewport());
        painter.restore();
    }
}

void DrawPanel::paintEvent(QPaintEvent *event)
{
    syncPicture();
    if (!m_stale.isEmpty()) {
        renderPicture(m_stale);
        m_stale = QRegion();
    }
    QPainter painter(viewport());
    const qreal ratio = m_picture.devicePixelRatio();
    for (const QRect &rect : event->region()) {
        const QRect source(rect.topLeft() * ratio, rect.size() * ratio);
        painter.drawImage(rect, m_picture, source);
    }
    painter.setClipRegion(event->region());
    painter.setRenderHints(renderHints());
    painter.setTransform(viewportTransform());
    paintItems(painter, m_scene->liveItems(), viewportTransform().inverted().mapRect(QRectF(event->rect())));
}
