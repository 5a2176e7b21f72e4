// What reaches the drawing panel from outside its own input events: the
// peer's drawing, pen tablets driven by the client, and pointer markers.
// Nothing applied here leaves through the panel's local-change signals, so the
// peer never gets its own changes back.
#include <nyDraw/drawpanel.h>

#include "drawpanel_p.h"
#include "drawscene.h"
#include "numberlimits.h"
#include "savefolder.h"
#include "shapelayout.h"
#include "shapetext.h"
#include "startedshape.h"

#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>
#include <nyDraw/shapepropertyid.h>

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QPen>

#include <memory>

namespace {

// The generic pen device every panel accepts without registration; it draws as the mouse does.
const QString commonDeviceKey = QStringLiteral("Common1.0");
const QString unnamedMarkerKey = QStringLiteral("unknow");
const qreal markerDiameter = 10;
// Above the highest stacking value a shape may have.
const qreal markerZValue = 2e9;

QString deviceKey(const QString &manufacturer, const QString &version)
{
    return QStringLiteral("%1%2").arg(manufacturer, version);
}

} // namespace

// The peer's drawing.

LogicalShape *DrawPanelPrivate::remoteShape(const QString &pageId, const QString &shapeId)
{
    const LogicalPage *page = m_scene->pageById(pageId);
    if (!page)
        return nullptr;
    LogicalShape *shape = page->logicalShapeById(shapeId);
    if (!shape)
        emit q->onLocalShapeIncomplete(pageId, shapeId);
    return shape;
}

LogicalShape *DrawPanelPrivate::peerStroke() const
{
    if (!m_peerStroke)
        return nullptr;
    const LogicalPage *page = m_scene->pageById(m_peerStroke->pageId);
    LogicalShape *shape = page ? page->logicalShapeById(m_peerStroke->shapeId) : nullptr;
    return shape && shape->scene() == m_scene ? shape : nullptr;
}

void DrawPanelPrivate::beginPeerStroke(const QString &pageId, const QString &shapeId)
{
    // A peer draws one stroke at a time: one whose end never came is done.
    settlePeerStroke();
    m_peerStroke = PeerStroke {pageId, shapeId};
}

void DrawPanelPrivate::settlePeerStroke()
{
    LogicalShape *stroke = peerStroke();
    m_peerStroke.reset();
    if (stroke)
        onLiveShapeEnded(stroke);
}

void DrawPanelPrivate::extendPeerShape(LogicalShape *shape, const std::function<void()> &extend)
{
    if (shape != peerStroke()) {
        extend();
        m_scene->update(shape->mapRectToScene(shape->updatingArea()));
        return;
    }
    changeLive(shape, extend);
    onLiveAreaChanged(shape->mapRectToScene(shape->updatingArea()));
}

void DrawPanel::onDrawingMove(QString userId, QString pageId, PointData &point)
{
    Q_UNUSED(userId)
    LogicalShape *shape = d->remoteShape(pageId, point.shapeId());
    if (!shape)
        return;
    point.normalizedToRender(d->layoutOf(pageId));
    if (!NumberLimits::isPoint(point))
        return;
    d->extendPeerShape(shape, [&] { shape->drawingMove(point); });
}

void DrawPanel::onDrawingEnd(QString userId, QString pageId, int pointCount, PointData &point)
{
    Q_UNUSED(userId)
    Q_UNUSED(pointCount)
    LogicalShape *shape = d->remoteShape(pageId, point.shapeId());
    if (!shape)
        return;
    point.normalizedToRender(d->layoutOf(pageId));
    if (!NumberLimits::isPoint(point))
        return;
    d->extendPeerShape(shape, [&] { shape->drawingEnd(point); });
    if (shape == d->peerStroke())
        d->settlePeerStroke();
    d->autoSave(pageId);
}

void DrawPanel::onShapeErased(QString userId, QString pageId, QStringList &shapeIds)
{
    Q_UNUSED(userId)
    if (!d->m_scene->pageById(pageId))
        return;
    d->m_scene->eraseShapes(shapeIds, pageId, false);
    d->autoSave(pageId);
}

void DrawPanel::onShapeRevert(QString userId, QString pageId, QStringList &shapeIds)
{
    Q_UNUSED(userId)
    if (!d->m_scene->pageById(pageId))
        return;
    d->m_scene->revertShapes(shapeIds, pageId, false);
    d->autoSave(pageId);
}

void DrawPanel::onPeerGone()
{
    d->settlePeerStroke();
}

bool DrawPanelPrivate::prepareRemoteShape(const QString &userId, LogicalShape *shape, bool mapped)
{
    if (!SaveFolder::isSafeId(shape->id()) || !SaveFolder::isSafeId(shape->pageId()))
        return false;
    // Laid out in the rectangle of its own page, which need not be the page shown.
    const bool started = StartedShape::take(shape);
    const std::optional<QRectF> builtIn = shape->takeBuiltIn();
    if (!mapped) {
        const QTransform unmoved = shape->transform();
        shape->normalizedToRender(m_scene->pageNormalizeRect(shape->pageId()));
        if (started)
            shape->setTransform(unmoved);
    } else if (builtIn) {
        // Built while the page had another size, or for a page shown at another.
        const QRectF pageRect = m_scene->pageNormalizeRect(shape->pageId());
        ShapeLayout::relayOut({shape}, *builtIn, pageRect, m_scene->pageById(shape->pageId())->widthScale());
    }
    if (shape->userId().isEmpty())
        shape->setUserId(userId);
    return true;
}

void DrawPanel::onShapeAdded(QString userId, LogicalShape *shape, bool mapped)
{
    std::unique_ptr<LogicalShape> given(shape);
    if (!given)
        return;
    const bool started = StartedShape::isMarked(given.get());
    if (!d->prepareRemoteShape(userId, given.get(), mapped))
        return;
    if (started)
        d->beginPeerStroke(given->pageId(), given->id());
    // A shape whose id its page holds already takes the older one's place.
    d->m_scene->addShape(given.release(), false);
}

void DrawPanel::onShapeReplaced(QString userId, LogicalShape *shape, bool mapped)
{
    if (!shape || !d->m_scene->isInItsPage(shape))
        return;
    std::unique_ptr<LogicalShape> given(shape);
    if (d->prepareRemoteShape(userId, given.get(), mapped))
        d->m_scene->addShape(given.release(), false);
}

void DrawPanel::onShapePropertyChanged(QString const &value)
{
    QString userId;
    QString pageId;
    QStringList shapeIds;
    int propertyId = -1;
    QVariant property;
    if (!ShapeDataConverter::fromShapeProperty(value, userId, pageId, shapeIds, propertyId, property))
        return;
    DrawableRemote *remote = this;
    for (const QString &shapeId : shapeIds)
        remote->onShapePropertyChanged(userId, pageId, shapeId, propertyId, property);
}

void DrawPanel::onShapePropertyChanged(QString userId, QString pageId, QString shapeId, int propertyId, QVariant value)
{
    Q_UNUSED(userId)
    LogicalShape *shape = d->remoteShape(pageId, shapeId);
    if (!shape)
        return;
    switch (propertyId) {
    case PropertyPenWidth: {
        if (!NumberLimits::isPropertyValue(PropertyPenWidth, value))
            return;
        shape->setPenWidth(value.toFloat());
        // The outline and the item's extent follow the pen.
        shape->calculateKeyPoints();
        break;
    }
    case PropertyPenColor:
        if (!value.canConvert<QColor>())
            return;
        shape->setPenColor(value.value<QColor>());
        break;
    case PropertyTransform: {
        if (!value.canConvert<QTransform>())
            return;
        const QTransform t = value.value<QTransform>();
        if (!NumberLimits::isTransform(t))
            return;
        PointData step(float(t.dx()), float(t.dy()));
        step.normalizedToRender(d->layoutOf(pageId));
        const QTransform mapped(t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), step.x(), step.y(), t.m33());
        // Steps add up: what the shape would end up with must be in range too.
        if (!NumberLimits::isTransform(mapped * shape->transform()))
            return;
        d->m_scene->transformShape(shape, mapped, false);
        break;
    }
    case PropertyText:
        if (!value.canConvert<QString>())
            return;
        shape->setText(value.toString());
        fitTextBox(shape);
        break;
    case PropertyTextColor:
        if (!value.canConvert<QColor>())
            return;
        shape->setTextColor(value.value<QColor>());
        break;
    default:
        return;
    }
    // Written at the page's next save, though no save follows a property from the peer.
    shape->setIsChanged(true);
    shape->update();
}

// Pen devices.

void DrawPanel::registerExtensiableDrawing(QString const &manufacturer, QString const &version)
{
    if (!manufacturer.isEmpty() && !version.isEmpty())
        d->m_deviceKeys.append(deviceKey(manufacturer, version));
}

void DrawPanelPrivate::penDevice(void (DrawScene::*pointer)(int, float, float, float), const QString &manufacturer,
                                 const QString &version, float x, float y, float pressure)
{
    const QString key = deviceKey(manufacturer, version);
    // Device positions are panel pixels: they land where the view shows them,
    // as tablet and touch positions do, whatever resizes and the graph
    // controller made of the view.
    const QPointF at = toScene(QPointF(x, y));
    const float sceneX = float(at.x());
    const float sceneY = float(at.y());
    if (key == commonDeviceKey)
        (m_scene->*pointer)(PointerSourceMouse, sceneX, sceneY, 1.0f);
    else if (m_deviceKeys.contains(key))
        (m_scene->*pointer)(PointerSourcePenDevice, sceneX, sceneY, pressure);
}

void DrawPanel::onHandleDown(QString manufacturer, QString version, float x, float y, float pressure)
{
    d->penDevice(&DrawScene::pointerDown, manufacturer, version, x, y, pressure);
}

void DrawPanel::onHandleMove(QString manufacturer, QString version, float x, float y, float pressure)
{
    d->penDevice(&DrawScene::pointerMove, manufacturer, version, x, y, pressure);
}

void DrawPanel::onHandleUp(QString manufacturer, QString version, float x, float y, float pressure)
{
    d->penDevice(&DrawScene::pointerUp, manufacturer, version, x, y, pressure);
}

// Pointer markers.

void DrawPanel::laserPointerMove(QString key, QPointF &point, QColor const &color, bool inPanel)
{
    if (key.isEmpty())
        key = unnamedMarkerKey;
    auto it = d->m_lasers.find(key);
    const bool made = it == d->m_lasers.end();
    if (made) {
        // A marker keeps the colour it was made with.
        auto *marker = new QGraphicsEllipseItem(0, 0, markerDiameter, markerDiameter);
        marker->setPen(QPen(color));
        marker->setBrush(QBrush(color));
        // Painted over the page's picture, so above every shape.
        marker->setZValue(markerZValue);
        it = d->m_lasers.emplace(key, marker).first;
    }
    QGraphicsEllipseItem *marker = it->second;
    if (!inPanel && d->m_normalizeRect.width() != 0 && d->m_normalizeRect.height() != 0) {
        point = QPointF(d->m_normalizeRect.left() + point.x() * d->m_normalizeRect.width(),
                        d->m_normalizeRect.top() + point.y() * d->m_normalizeRect.height());
    }
    // The point becomes the marker's top left, with the marker centred where the point was.
    point -= marker->boundingRect().center();
    viewport()->update(d->changeLive(marker, [&] {
        marker->setPos(point);
        if (made)
            d->m_scene->addItem(marker);
    }));
}

void DrawPanel::removeLaserPointer(QString const &key)
{
    const auto it = d->m_lasers.find(key.isEmpty() ? unnamedMarkerKey : key);
    if (it == d->m_lasers.end())
        return;
    std::unique_ptr<QGraphicsEllipseItem> marker(it->second);
    d->m_lasers.erase(it);
}

void DrawPanelPrivate::removeLaserPointers()
{
    for (auto &entry : m_lasers) {
        std::unique_ptr<QGraphicsEllipseItem> marker(entry.second);
    }
    m_lasers.clear();
}
