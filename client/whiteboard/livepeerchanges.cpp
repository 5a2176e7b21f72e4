#include "livepeerchanges.h"

#include "log/tavrolog.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/pointdata.h>
#include <nyDraw/shapedataconverter.h>

#include <algorithm>
#include <utility>

namespace {

// Whether a bounded map takes one more key; past its bound that is logged
// once, until it has room again.
template<typename Map, typename Warning>
bool takesAnother(const Map &map, const QString &key, int bound, bool &told, Warning warning)
{
    if (map.size() < bound || map.contains(key))
        return true;
    if (!std::exchange(told, true))
        TLOG_WARN(warning());
    return false;
}

} // namespace

LivePeerChanges::LivePeerChanges(DrawPanel *panel)
    : m_panel(panel)
{ }

QSet<QString> LivePeerChanges::shapeIds() const
{
    QSet<QString> ids;
    for (const OpenStroke &stroke : m_openStrokes)
        ids.insert(stroke.shapeId);
    for (auto it = m_noted.cbegin(); it != m_noted.cend(); ++it)
        ids.insert(it.key());
    return ids;
}

bool LivePeerChanges::overrides(const LogicalShape &copy) const
{
    const auto noted = m_noted.constFind(copy.id());
    if (noted != m_noted.cend() && noted.value())
        return true;
    if (noted == m_noted.cend() && !isOpenStroke(copy.id()))
        return false;
    // A change that found no shape to change leaves the copy to be laid.
    return !m_panel->shapeNormalizedDataById(copy.id(), copy.pageId()).isEmpty();
}

void LivePeerChanges::forgetWhatTheStoreHolds(const QSet<QString> &heldBefore, const QSet<QString> &heldNow)
{
    for (auto noted = m_noted.begin(); noted != m_noted.end();) {
        const bool erased = noted.value();
        const bool caughtUp = erased ? heldBefore.contains(noted.key()) && !heldNow.contains(noted.key())
                                     : heldNow.contains(noted.key());
        noted = caughtUp ? m_noted.erase(noted) : std::next(noted);
    }
    if (m_noted.size() < kMaxNoted)
        m_toldFull = false;
}

void LivePeerChanges::note(const QString &shapeId, bool erased)
{
    // The peer is there after all: the shape is its own again.
    m_settled.remove(shapeId);
    const bool takes = takesAnother(m_noted, shapeId, kMaxNoted, m_toldFull, [] {
        return QStringLiteral("over %1 shapes changed live that no answer of the store shows yet; a fetch may "
                              "undo later ones")
            .arg(kMaxNoted);
    });
    if (takes)
        m_noted.insert(shapeId, erased);
}

bool LivePeerChanges::isOpenStroke(const QString &shapeId) const
{
    return std::any_of(m_openStrokes.cbegin(), m_openStrokes.cend(),
                       [&](const OpenStroke &stroke) { return stroke.shapeId == shapeId; });
}

void LivePeerChanges::endOpenStroke(const QString &shapeId)
{
    m_openStrokes.erase(std::remove_if(m_openStrokes.begin(), m_openStrokes.end(),
                                       [&](const OpenStroke &stroke) { return stroke.shapeId == shapeId; }),
                        m_openStrokes.end());
}

void LivePeerChanges::settle(const QString &shapeId, const QString &pageId)
{
    const bool takes = takesAnother(m_settled, shapeId, kMaxSettled, m_toldSettledFull, [] {
        return QStringLiteral("over %1 shapes of the peer wait for the store's word; later ones stay as they are")
            .arg(kMaxSettled);
    });
    if (takes)
        m_settled.insert(shapeId, {pageId, m_settles});
}

void LivePeerChanges::peerGone()
{
    ++m_settles;
    for (const OpenStroke &stroke : std::exchange(m_openStrokes, {})) {
        m_noted.remove(stroke.shapeId);
        settle(stroke.shapeId, stroke.pageId);
    }
    m_panel->onPeerGone();
    // The peer's pointer is the marker its commands show without a key.
    m_panel->removeLaserPointer(QString());
}

void LivePeerChanges::linkLost()
{
    peerGone();
    // The peer may have undone, moved or changed them meanwhile. A shape no
    // answer held yet still stays while an answer lacks it: the store may
    // not have taken it yet. The peer's own list of each page tells.
    m_noted.clear();
    m_toldFull = false;
    m_linkLost = true;
    m_listedSinceTheLoss.clear();
}

bool LivePeerChanges::firstListSinceTheLoss(const QString &pageId)
{
    if (!m_linkLost || m_listedSinceTheLoss.contains(pageId))
        return false;
    m_listedSinceTheLoss.insert(pageId);
    return true;
}

QSet<QString> LivePeerChanges::settledPageIds() const
{
    QSet<QString> pageIds;
    for (const Settled &settled : m_settled)
        pageIds.insert(settled.pageId);
    return pageIds;
}

QSet<QString> LivePeerChanges::settledAfter(int askedAt) const
{
    QSet<QString> ids;
    for (auto settled = m_settled.cbegin(); settled != m_settled.cend(); ++settled) {
        if (settled->settledAt > askedAt)
            ids.insert(settled.key());
    }
    return ids;
}

QHash<QString, QStringList> LivePeerChanges::decideSettled(const std::function<bool(const QString &)> &isFilePage,
                                                           int askedAt, const QSet<QString> &held)
{
    QHash<QString, QStringList> lacking;
    for (auto settled = m_settled.begin(); settled != m_settled.end();) {
        if (settled->settledAt > askedAt || !isFilePage(settled->pageId)) {
            ++settled;
            continue;
        }
        if (!held.contains(settled.key()))
            lacking[settled->pageId] << settled.key();
        settled = m_settled.erase(settled);
    }
    if (m_settled.size() < kMaxSettled)
        m_toldSettledFull = false;
    return lacking;
}

void LivePeerChanges::onShapeAdded(QString userId, LogicalShape *shape, bool mapped)
{
    // The peer adds a shape live only to start a stroke.
    if (shape) {
        note(shape->id(), false);
        endOpenStroke(shape->id());
        m_openStrokes.append({shape->id(), shape->pageId()});
        if (m_openStrokes.size() > kMaxOpenStrokes)
            m_openStrokes.removeFirst();
    }
    m_panel->onShapeAdded(userId, shape, mapped);
}

void LivePeerChanges::addAnsweredShape(const QString &userId, LogicalShape *shape)
{
    note(shape->id(), false);
    m_panel->onShapeAdded(userId, shape, true);
}

void LivePeerChanges::onShapeReplaced(QString userId, LogicalShape *shape, bool mapped)
{
    if (shape)
        note(shape->id(), false);
    m_panel->onShapeReplaced(userId, shape, mapped);
}

void LivePeerChanges::onDrawingMove(QString userId, QString pageId, PointData &point)
{
    note(point.shapeId(), false);
    m_panel->onDrawingMove(userId, pageId, point);
}

void LivePeerChanges::onDrawingEnd(QString userId, QString pageId, int pointCount, PointData &point)
{
    note(point.shapeId(), false);
    endOpenStroke(point.shapeId());
    m_panel->onDrawingEnd(userId, pageId, pointCount, point);
}

void LivePeerChanges::onShapeErased(QString userId, QString pageId, QStringList &shapeIds)
{
    for (const QString &id : qAsConst(shapeIds)) {
        note(id, true);
        endOpenStroke(id);
    }
    m_panel->onShapeErased(userId, pageId, shapeIds);
}

void LivePeerChanges::onShapeRevert(QString userId, QString pageId, QStringList &shapeIds)
{
    for (const QString &id : qAsConst(shapeIds))
        note(id, false);
    m_panel->onShapeRevert(userId, pageId, shapeIds);
}

void LivePeerChanges::onShapePropertyChanged(QString const &value)
{
    // Read as the panel reads it.
    QString userId;
    QString pageId;
    QStringList shapeIds;
    int propertyId = -1;
    QVariant property;
    if (ShapeDataConverter::fromShapeProperty(value, userId, pageId, shapeIds, propertyId, property)) {
        for (const QString &id : qAsConst(shapeIds))
            note(id, false);
    }
    m_panel->onShapePropertyChanged(value);
}

void LivePeerChanges::onShapePropertyChanged(QString userId, QString pageId, QString shapeId, int propertyId,
                                             QVariant value)
{
    note(shapeId, false);
    DrawableRemote *panel = m_panel;
    panel->onShapePropertyChanged(userId, pageId, shapeId, propertyId, value);
}

void LivePeerChanges::onLaserPointerMove(QString key, QPointF &point, QColor const &color, bool inPanel)
{
    m_panel->onLaserPointerMove(key, point, color, inPanel);
}

void LivePeerChanges::onRemoveLaserPointer(QString key)
{
    m_panel->onRemoveLaserPointer(key);
}

void LivePeerChanges::laserPointerMove(QString key, QPointF &point, QColor const &color, bool inPanel)
{
    m_panel->laserPointerMove(key, point, color, inPanel);
}

void LivePeerChanges::removeLaserPointer(QString const &key)
{
    m_panel->removeLaserPointer(key);
}
