// The drawing panel's painting. A page full of strokes is slow to draw, and a
// live stroke repaints a little area at every point; so the panel keeps a
// picture of the page without what is live (the strokes being drawn, the
// peer's among them, the text editor, the pointer markers) and paints those
// over it. The scene's change reports keep the picture up to date: any area
// the scene reports as changed is drawn again, except where only a live
// item grew, shrank or moved, and where a shape joined the page from outside. A report of the whole scene may be a
// mere request to repaint, or stand for changes the scene folded into it (an
// item left, an item's old extent was empty, a repaint of the whole scene came
// in the same turn of the event loop): the picture is drawn anew only when
// the items it shows lie otherwise than at the last such report. So a page
// that did not change is shown from the picture, however often it is
// repainted.
//
// Shapes come in by the thousand when a board is fetched or loaded. Each is
// drawn once, over the picture, when nothing the picture shows lies above it;
// and the picture's work is done a slice at a time, each turn of the event
// loop taking one, so that input is never held up for long.
//
// The viewport is given the picture in tiles: a GL viewport takes every image
// that changed as a new texture, and a stroke then costs the tiles it crossed.
//
// A page turned away from leaves its picture behind, for a few pages, so
// that turning back to it shows it at once instead of drawing it anew: it is
// taken back only for the page shown as it was then, its items hashed as
// they lay then and each background by its pixels.
#include <nyDraw/drawpanel.h>

#include "bitmix.h"
#include "drawpanel_p.h"
#include "drawscene.h"
#include "joinedshapes.h"
#include "numberlimits.h"
#include "pictureredraw.h"
#include "pictureslice.h"

#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>

#include <QCoreApplication>
#include <QGraphicsItem>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

const int maxStaleRects = 64;

template<typename Area> void addCapped(QRegion &region, const Area &area)
{
    region += area;
    // Each union walks the region's rectangles: thousands of shapes coming
    // in at once would cost the square of their number.
    if (region.rectCount() > maxStaleRects)
        region = region.boundingRect();
}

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

// Cheap: at every report of the whole scene the hash takes in every point of the page.
void combine(size_t &seed, qreal value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    seed = seed * 31 + bits;
}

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
        if (m_joined.takeReport(rect))
            continue;
        markStale(toViewport(rect));
    }
    // A report may come empty, before the one that holds the rectangles expected.
    if (rects.isEmpty())
        return;
    m_liveRects.clear();
    m_joined.forgetReports();
}

void DrawPanelPrivate::onShapeJoined(LogicalShape *shape)
{
    // A hidden panel draws its page when it shows again.
    if (!q->isVisible())
        return;
    // What the scene reports for a new item, as QGraphicsScene works it out.
    m_joined.add(shape, shape->sceneTransform().mapRect(paddedBounds(shape)));
    queueContinuation();
}

void DrawPanelPrivate::markStale(const QRect &viewportArea)
{
    // A shape may reach far beyond the view: the area drawn anew becomes a
    // picture of its own, which only what the view shows should size.
    addCapped(m_stale, viewportArea & q->viewport()->rect());
}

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
    // Seeds are summed, and the chain above is linear: unmixed, two items of
    // as many points that trade a colour or a place would sum the same.
    return size_t(mixedBits(seed));
}

size_t DrawPanelPrivate::settledItemsHash() const
{
    const QList<QGraphicsItem *> live = liveItems();
    size_t sum = 0;
    // Unsorted: the stacking order counts through each item's z value, and a sum does not depend on the order.
    for (QGraphicsItem *item : m_scene->items(Qt::SortOrder(-1))) {
        if (!live.contains(item) && !m_joined.contains(item))
            sum += itemSeed(item);
    }
    return sum;
}

QList<QGraphicsItem *> DrawPanelPrivate::liveItems() const
{
    QList<QGraphicsItem *> live = m_scene->liveItems();
    if (LogicalShape *stroke = peerStroke())
        live.append(stroke);
    for (const auto &entry : m_lasers) {
        if (entry.second->scene() == m_scene)
            live.append(entry.second);
    }
    return live;
}

QRegion DrawPanelPrivate::changeLive(QGraphicsItem *item, const std::function<void()> &change)
{
    // The scene reports an item's old place from the transform it last
    // worked out: brought up to date first, it is where the item lies now.
    const auto place = [&] {
        return item->scene() == m_scene ? item->sceneTransform().mapRect(item->boundingRect()) : QRectF();
    };
    const QRectF before = place();
    change();
    const QRectF after = place();
    QRegion areas;
    if (before == after)
        return areas;
    onLiveItemRectChanged(before, after);
    for (const QRectF &rect : {before, after}) {
        if (!rect.isNull())
            areas += toViewport(rect);
    }
    return areas;
}

void DrawPanelPrivate::pictureChanged(const QRegion &viewportArea)
{
    for (const QRect &rect : viewportArea)
        m_tiles.invalidate(PictureTiles::pixelsOf(rect, m_picture.devicePixelRatio()));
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
    // Settled, it is drawn as any shape is, not as one that joined the page.
    m_joined.remove(shape);
    const QRect area = toViewport(shape->sceneBoundingRect());
    if (m_redraw) {
        m_redraw->addSettled(itemSeed(shape));
        // A redraw under way that will not come to the stroke (it went past
        // it while it was live, or the stroke grew into its area since it
        // began), or that drew what lies above it, would put its image of the
        // area over the stroke: the area is drawn anew after it.
        if (m_redraw->area().intersects(area) && !m_redraw->willDrawInPlace(shape))
            markStale(area);
    }
    // The finished stroke goes onto the picture as it is, unless something
    // drawn there lies above it.
    if (hasDrawnItemAbove(shape)) {
        markStale(area);
        // No report of the scene may follow (the peer left with its stroke
        // unchanged) to have the area drawn before the view is next painted,
        // which would show the picture without the stroke until it is.
        queueContinuation();
        return;
    }
    drawOnTop(shape);
}

bool DrawPanelPrivate::hasDrawnItemAbove(const QGraphicsItem *item) const
{
    if (item->zValue() > m_pictureTopZ)
        return false;
    const QList<QGraphicsItem *> live = liveItems();
    for (QGraphicsItem *other :
         m_scene->items(item->sceneBoundingRect(), Qt::IntersectsItemBoundingRect, Qt::DescendingOrder)) {
        if (other == item)
            return false;
        if (other->isVisible() && !live.contains(other) && !m_joined.contains(other))
            return true;
    }
    return false;
}

QRect DrawPanelPrivate::drawOnTop(QGraphicsItem *item)
{
    const QRectF bounds = item->sceneBoundingRect();
    const QRect area = toViewport(bounds);
    QPainter painter(&m_picture);
    painter.setRenderHints(q->renderHints());
    painter.setClipRect(area);
    painter.setTransform(q->viewportTransform());
    paintItem(painter, item, bounds);
    painter.end();
    pictureChanged(area);
    m_joined.remove(item);
    m_pictureTopZ = std::max(m_pictureTopZ, item->zValue());
    m_settledHash += itemSeed(item);
    return area;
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

PictureLook DrawPanelPrivate::lookOf(const PictureView &view)
{
    return {view.page,
            view.pixelSize,
            view.ratio,
            view.transform,
            m_kept.lookOf(view.viewBackground),
            m_kept.lookOf(view.sceneBackground)};
}

void DrawPanelPrivate::keepPicture(const QString &nextPageId)
{
    const LogicalPage *shown = m_scene->currentPage();
    if (!shown || shown->id() == nextPageId || m_pictureView.page != shown || m_picture.isNull())
        return;
    // The scene tells of its changes a turn later: one it has yet to tell of
    // would be missing from the picture, and no longer told once its items leave.
    QCoreApplication::sendPostedEvents(m_scene, QEvent::MetaCall);
    if (m_redraw || !m_stale.isEmpty() || !m_joined.isEmpty())
        return;
    m_tiles.holdWhole(m_picture);
    m_kept.keep({lookOf(m_pictureView), std::exchange(m_tiles, PictureTiles()), settledItemsHash(), m_pictureTopZ},
                m_scene->pageById(nextPageId));
}

bool DrawPanelPrivate::showKeptPicture(const PictureView &view)
{
    if (!m_kept.holds(view.page))
        return false;
    std::optional<KeptPictures::Picture> kept = m_kept.take(lookOf(view));
    // Items that changed while the page was away have the page drawn anew.
    if (!kept || kept->settledHash != settledItemsHash())
        return false;
    m_tiles = std::move(kept->tiles);
    m_picture.setDevicePixelRatio(view.ratio);
    m_tiles.copyTo(m_picture);
    m_pictureView = view;
    m_stale = QRegion();
    m_redraw.reset();
    // Shapes that joined the page since it came back are drawn over the picture, as always.
    m_pictureTopZ = kept->topZ;
    m_settledHash = kept->settledHash;
    return true;
}

void DrawPanelPrivate::syncPicture()
{
    const PictureView view = currentView();
    if (view == m_pictureView || showKeptPicture(view))
        return;
    // Until the page is drawn anew the picture shows what it showed, when it can.
    if (m_picture.size() != view.pixelSize || m_picture.devicePixelRatio() != view.ratio) {
        m_picture = QImage(view.pixelSize, QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(view.ratio);
        m_picture.fill(Qt::transparent);
        m_tiles.reset();
    }
    m_pictureView = view;
    m_stale = q->viewport()->rect();
    // All of it is drawn anew, the shapes that joined the page included.
    m_redraw.reset();
    m_joined.clear();
    m_pictureTopZ = std::numeric_limits<qreal>::lowest();
}

QRegion DrawPanelPrivate::advancePicture()
{
    PictureSlice slice;
    QRegion drawn;
    do {
        if (!m_redraw && !m_stale.isEmpty())
            startRedraw();
        if (m_redraw) {
            if (!continueRedraw(slice))
                break;
            addCapped(drawn, finishRedraw());
        } else if (!m_joined.isEmpty()) {
            // What joined the page waits for the areas drawn anew: it lies above them.
            addCapped(drawn, drawJoined(slice));
        } else {
            break;
        }
    } while (slice.hasTimeLeft());
    if (m_redraw || !m_stale.isEmpty() || !m_joined.isEmpty())
        queueContinuation();
    return drawn;
}

QRectF DrawPanelPrivate::beginRedraw(QPainter &painter)
{
    m_redraw->begin(painter);
    painter.setRenderHints(q->renderHints());
    painter.setTransform(q->viewportTransform(), true);
    return q->viewportTransform().inverted().mapRect(QRectF(m_redraw->area().boundingRect()));
}

void DrawPanelPrivate::startRedraw()
{
    const bool wholeView = (QRegion(q->viewport()->rect()) - m_stale).isEmpty();
    m_redraw = std::make_unique<PictureRedraw>(m_stale, m_picture.devicePixelRatio(),
                                               wholeView ? std::optional(settledItemsHash()) : std::nullopt);
    m_stale = QRegion();
    QPainter painter;
    const QRectF sceneArea = beginRedraw(painter);
    q->drawBackground(&painter, sceneArea);
}

bool DrawPanelPrivate::continueRedraw(PictureSlice &slice)
{
    QPainter painter;
    const QRectF sceneArea = beginRedraw(painter);
    const QRegion &area = m_redraw->area();
    ItemWalk &walk = m_redraw->walk();
    // Items may have gone since the last turn. The scene's own list of them
    // is a copy of its index, in no order: quick to have and to compare.
    const QList<QGraphicsItem *> sceneItems = m_scene->items(Qt::SortOrder(-1));
    if (walk.isStale(sceneItems)) {
        // Over a large area the scene's index would walk every cell it holds,
        // most strokes lying in many: all items in order are quicker to have.
        const QRect bounds = area.boundingRect();
        const bool large
            = qint64(bounds.width()) * bounds.height() * 4 > qint64(q->viewport()->width()) * q->viewport()->height();
        walk.take(sceneItems,
                  large ? m_scene->items(Qt::AscendingOrder)
                        : m_scene->items(sceneArea, Qt::IntersectsItemBoundingRect, Qt::AscendingOrder));
    }
    const QList<QGraphicsItem *> live = liveItems();
    for (; QGraphicsItem *item = walk.current(); walk.next()) {
        if (m_redraw->isDrawn(item) || live.contains(item) || m_joined.contains(item)
            || !area.intersects(toViewport(item->sceneBoundingRect())))
            continue;
        if (!slice.takeItem())
            return false;
        paintItem(painter, item, sceneArea);
        m_redraw->markDrawn(item);
    }
    return true;
}

QRegion DrawPanelPrivate::finishRedraw()
{
    m_redraw->copyInto(m_picture);
    const QRegion area = m_redraw->area();
    pictureChanged(area);
    // Drawn whole, the picture shows the items as they lay at the start; a
    // change since then is on its way as a report.
    if (const std::optional<size_t> settled = m_redraw->settledHash()) {
        m_settledHash = *settled;
        m_pictureTopZ = m_redraw->topZ();
    } else {
        m_pictureTopZ = std::max(m_pictureTopZ, m_redraw->topZ());
    }
    m_redraw.reset();
    return area;
}

QRegion DrawPanelPrivate::drawJoined(PictureSlice &slice)
{
    // Only the joined shapes the scene still holds.
    const QList<QGraphicsItem *> joined = m_joined.inStackOrder(m_scene->items(Qt::SortOrder(-1)));
    const QList<QGraphicsItem *> live = liveItems();
    QRegion drawn;
    int next = 0;
    for (; next < joined.size() && slice.takeItem(); ++next) {
        QGraphicsItem *item = joined.at(next);
        m_joined.remove(item);
        const QRect area = toViewport(item->sceneBoundingRect());
        if (live.contains(item))
            continue;
        // The picture already shows all there is of it: nothing.
        if (!item->isVisible() || !q->viewport()->rect().intersects(area)) {
            m_settledHash += itemSeed(item);
            continue;
        }
        if (hasDrawnItemAbove(item))
            markStale(area);
        else
            addCapped(drawn, drawOnTop(item));
    }
    m_joined.keepOnly(joined.mid(next));
    return drawn;
}

void DrawPanelPrivate::queueContinuation()
{
    if (m_continuationQueued)
        return;
    m_continuationQueued = true;
    QMetaObject::invokeMethod(this, &DrawPanelPrivate::continuePicture, Qt::QueuedConnection);
}

void DrawPanelPrivate::continuePicture()
{
    m_continuationQueued = false;
    // A hidden panel goes on when it is painted again.
    if (!q->isVisible())
        return;
    syncPicture();
    const QRegion drawn = advancePicture();
    if (!drawn.isEmpty())
        q->viewport()->update(drawn);
}

void DrawPanelPrivate::paintItem(QPainter &painter, QGraphicsItem *item, const QRectF &sceneArea)
{
    if (!item->isVisible() || (item->flags() & QGraphicsItem::ItemHasNoContents))
        return;
    const QRectF exposed = item->sceneTransform().inverted().mapRect(sceneArea) & paddedBounds(item);
    if (exposed.isEmpty())
        return;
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
    const QTransform view = painter.transform();
    painter.save();
    painter.setTransform(item->sceneTransform() * view);
    painter.setOpacity(item->effectiveOpacity());
    item->paint(&painter, &option, q->viewport());
    painter.restore();
}

void DrawPanelPrivate::paint(QPaintEvent *event)
{
    syncPicture();
    // Work that takes several turns goes on in turns of its own.
    QRegion drawn;
    if (!m_continuationQueued)
        drawn = advancePicture();
    QPainter painter(q->viewport());
    m_tiles.paint(painter, m_picture, event->region());
    painter.setRenderHints(q->renderHints());
    painter.setTransform(q->viewportTransform());
    const QRectF sceneArea = q->viewportTransform().inverted().mapRect(QRectF(event->rect()));
    for (QGraphicsItem *item : liveItems())
        paintItem(painter, item, sceneArea);
    const QRegion unshown = drawn - event->region();
    if (!unshown.isEmpty())
        q->viewport()->update(unshown);
}
