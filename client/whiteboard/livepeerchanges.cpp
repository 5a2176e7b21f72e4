#include "livepeerchanges.h"

#include "log/tavrolog.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/pointdata.h>
#include <nyDraw/shapedataconverter.h>

#include <utility>

LivePeerChanges::LivePeerChanges(DrawPanel *panel)
    : m_panel(panel)
{ }

QSet<QString> LivePeerChanges::shapeIds() const
{
    QSet<QString> ids(m_openStrokes.begin(), m_openStrokes.end());
    for (auto it = m_noted.cbegin(); it != m_noted.cend(); ++it)
        ids.insert(it.key());
    return ids;
}

bool LivePeerChanges::overrides(const LogicalShape &copy) const
{
    const auto noted = m_noted.constFind(copy.id());
    if (noted != m_noted.cend() && noted.value())
        return true;
    if (noted == m_noted.cend() && !m_openStrokes.contains(copy.id()))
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
    if (m_noted.size() >= kMaxNoted && !m_noted.contains(shapeId)) {
        if (!std::exchange(m_toldFull, true))
            TLOG_WARN(QStringLiteral("over %1 shapes changed live that no answer of the store shows yet; a fetch "
                                     "may undo later ones")
                          .arg(kMaxNoted));
        return;
    }
    m_noted.insert(shapeId, erased);
}

void LivePeerChanges::onShapeAdded(QString userId, LogicalShape *shape, bool mapped)
{
    // The peer adds a shape live only to start a stroke.
    if (shape) {
        note(shape->id(), false);
        m_openStrokes.removeAll(shape->id());
        m_openStrokes.append(shape->id());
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
    m_openStrokes.removeAll(point.shapeId());
    m_panel->onDrawingEnd(userId, pageId, pointCount, point);
}

void LivePeerChanges::onShapeErased(QString userId, QString pageId, QStringList &shapeIds)
{
    for (const QString &id : qAsConst(shapeIds)) {
        note(id, true);
        m_openStrokes.removeAll(id);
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
