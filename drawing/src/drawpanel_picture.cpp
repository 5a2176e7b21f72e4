// The drawing panel's painting. A page full of strokes is slow to draw, and a
// live stroke repaints a little area at every point; so the panel keeps a
// picture of the page without what the scene calls live (the strokes being
// drawn, the text editor) and paints those over it. The scene's change reports
// keep the picture up to date: any area the scene reports as changed is drawn
// again, except where only a live stroke's item grew or shrank. A report of
// the whole scene may be a mere request to repaint, or stand for changes the
// scene folded into it (an item left, an item's old extent was empty, a
// repaint of the whole scene came in the same turn of the event loop): the
// picture is drawn anew only when the items it shows lie otherwise than at the
// last such report. So a page that did not change is shown from the picture,
// however often it is repainted.
#include <nyDraw/drawpanel.h>

#include "drawpanel_p.h"
#include "drawscene.h"
#include "numberlimits.h"

#include <nyDraw/logicalshape.h>

#include <QGraphicsItem>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <cstring>

namespace {

const int maxStaleRects = 64;

} // namespace

QRect DrawPanelPrivate::toViewport(const QRectF &sceneRect) const
{
    // Antialiased edges reach a little beyond an item's rectangle. A zoomed
    // view may map a rectangle beyond what integer pixels hold.
    return NumberLimits::alignedRect(q->viewportTransform().mapRect(sceneRect)).adjusted(-2, -2, 2, 2);
}

void DrawPanelPrivate::onSceneChanged(const QList<QRectF> &rects)
{
    for (const QRectF &rect : rects) {
        // A report of the whole scene arrives as the scene's rectangle, the area shown.
        if (rect == m_scene->sceneRect()) {
            const size_t settled = settledItemsHash();
            if (settled != m_settledHash)
                m_stale = q->viewport()->rect();
            m_settledHash = settled;
            q->viewport()->update();
            continue;
        }
        if (m_liveRects.removeOne(rect))
            continue;
        markStale(toViewport(rect));
    }
    m_liveRects.clear();
}

void DrawPanelPrivate::markStale(const QRect &viewportArea)
{
    m_stale += viewportArea;
    // Each union walks the region's rectangles: thousands of shapes coming
    // in at once would cost the square of their number.
    if (m_stale.rectCount() > maxStaleRects)
        m_stale = m_stale.boundingRect();
}

namespace {

// Cheap: at every report of the whole scene the hash takes in every point of the page.
void combine(size_t &seed, qreal value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    seed = seed * 31 + bits;
}

} // namespace

size_t DrawPanelPrivate::itemSeed(const QGraphicsItem *item)
{
    size_t seed = qHash(item);
    const QTransform t = item->sceneTransform();
    for (qreal value : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33(), item->zValue(),
                        item->effectiveOpacity(), qreal(item->isVisible())})
        combine(seed, value);
    // Everything else a shape's look depends on.
    if (const auto *shape = dynamic_cast<const LogicalShape *>(item)) {
        for (const PointData &point : shape->pointList()) {
            for (qreal value : {qreal(point.x()), qreal(point.y()), qreal(point.pressure())})
                combine(seed, value);
        }
        for (qreal value : {qreal(shape->penWidth()), qreal(shape->penColor().rgba()), qreal(qHash(shape->text())),
                            qreal(shape->textColor().rgba()), qreal(qHash(shape->textFont())), qreal(shape->status()),
                            qreal(shape->isPaintBasePoints())})
            combine(seed, value);
    }
    return seed;
}

size_t DrawPanelPrivate::settledItemsHash() const
{
    const QList<QGraphicsItem *> live = m_scene->liveItems();
    size_t sum = 0;
    // Unsorted: the stacking order counts through each item's z value, and a sum does not depend on the order.
    for (QGraphicsItem *item : m_scene->items(Qt::SortOrder(-1))) {
        if (!live.contains(item))
            sum += itemSeed(item);
    }
    return sum;
}

void DrawPanelPrivate::onLiveAreaChanged(QRectF area)
{
    q->viewport()->update(toViewport(area));
}

void DrawPanelPrivate::onLiveItemRectChanged(QRectF before, QRectF after)
{
    if (!before.isNull())
        m_liveRects.append(before);
    if (!after.isNull())
        m_liveRects.append(after);
}

void DrawPanelPrivate::onLiveShapeEnded(LogicalShape *shape)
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
    painter.setRenderHints(q->renderHints());
    painter.setClipRect(toViewport(bounds));
    painter.setTransform(q->viewportTransform());
    paintItems(painter, {shape}, bounds);
}

bool DrawPanelPrivate::PictureView::operator==(const PictureView &other) const
{
    return pixelSize == other.pixelSize && ratio == other.ratio && transform == other.transform
        && viewBackground == other.viewBackground && sceneBackground == other.sceneBackground && page == other.page;
}

DrawPanelPrivate::PictureView DrawPanelPrivate::currentView() const
{
    const qreal ratio = q->viewport()->devicePixelRatioF();
    // A new background, also one of the same size, is painted anew; the
    // scene's shows where the view has none.
    return {q->viewport()->size() * ratio, ratio,
            q->viewportTransform(),        q->backgroundBrush(),
            m_scene->backgroundBrush(),    m_scene->currentPage()};
}

void DrawPanelPrivate::syncPicture()
{
    const PictureView view = currentView();
    if (view == m_pictureView)
        return;
    if (m_picture.size() != view.pixelSize || m_picture.devicePixelRatio() != view.ratio) {
        m_picture = QImage(view.pixelSize, QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(view.ratio);
    }
    m_pictureView = view;
    m_stale = q->viewport()->rect();
}

void DrawPanelPrivate::renderPicture(const QRegion &region)
{
    QPainter painter(&m_picture);
    painter.setRenderHints(q->renderHints());
    const QTransform view = q->viewportTransform();
    const QList<QGraphicsItem *> live = m_scene->liveItems();
    // Rectangle by rectangle: changes far apart draw only the shapes near each.
    for (const QRect &rect : region) {
        painter.resetTransform();
        painter.setClipRect(rect);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setTransform(view);
        const QRectF sceneArea = view.inverted().mapRect(QRectF(rect));
        q->drawBackground(&painter, sceneArea);
        QList<QGraphicsItem *> items;
        for (QGraphicsItem *item : m_scene->items(sceneArea, Qt::IntersectsItemBoundingRect, Qt::AscendingOrder)) {
            if (!live.contains(item))
                items.append(item);
        }
        paintItems(painter, items, sceneArea);
    }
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

void DrawPanelPrivate::paintItems(QPainter &painter, const QList<QGraphicsItem *> &items, const QRectF &sceneArea)
{
    const QTransform view = painter.transform();
    for (QGraphicsItem *item : items) {
        if (!item->isVisible() || (item->flags() & QGraphicsItem::ItemHasNoContents))
            continue;
        const QRectF exposed = item->sceneTransform().inverted().mapRect(sceneArea) & paddedBounds(item);
        if (exposed.isEmpty())
            continue;
        QStyleOptionGraphicsItem option;
        option.initFrom(q->viewport());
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
        item->paint(&painter, &option, q->viewport());
        painter.restore();
    }
}

void DrawPanelPrivate::paint(QPaintEvent *event)
{
    syncPicture();
    if (!m_stale.isEmpty()) {
        // Drawn whole, the picture shows the items as they lie now.
        if ((QRegion(q->viewport()->rect()) - m_stale).isEmpty())
            m_settledHash = settledItemsHash();
        renderPicture(m_stale);
        m_stale = QRegion();
    }
    QPainter painter(q->viewport());
    const qreal ratio = m_picture.devicePixelRatio();
    for (const QRect &rect : event->region()) {
        const QRect source(rect.topLeft() * ratio, rect.size() * ratio);
        painter.drawImage(rect, m_picture, source);
    }
    painter.setClipRegion(event->region());
    painter.setRenderHints(q->renderHints());
    painter.setTransform(q->viewportTransform());
    paintItems(painter, m_scene->liveItems(), q->viewportTransform().inverted().mapRect(QRectF(event->rect())));
}
