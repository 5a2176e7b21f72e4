#include "handlerdrawpanel.h"

#include "log/logexcerpt.h"
#include "log/tavrolog.h"
#include "payloadnumbers.h"
#include "session/sessioninfo.h"

#include <nyDraw/drawableremote.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/pointdata.h>
#include <nyDraw/shapedataconverter.h>

#include <QColor>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace {

// A stroke point as the peer sends it.
struct StrokePoint
{
    QString userId;
    QString pageId;
    QString shapeId;
    int index = 0;
    float x = 0;
    float y = 0;
    float pressure = 0;
    int pointCount = 0;
};

// Reads a move or end payload; false (logged as the payload's fault) when it
// is no JSON object, lacks a key, or carries a number no float holds.
bool readStrokePoint(const QString &payload, bool withCount, StrokePoint *point)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        TLOG_ERROR(QStringLiteral("error=%1").arg(error.errorString()));
        return false;
    }
    const QJsonObject object = document.object();
    QStringList keys {"userId", "pageId", "shapeId", "index", "x", "y", "pressure"};
    if (withCount)
        keys << QStringLiteral("pointCount");
    for (const QString &key : qAsConst(keys)) {
        if (!object.contains(key)) {
            TLOG_ERROR(QStringLiteral("data incomplete keys=%1").arg(logList(object.keys(), 10)));
            return false;
        }
    }
    if (!PayloadNumbers::toFloat(object.value("x"), &point->x) || !PayloadNumbers::toFloat(object.value("y"), &point->y)
        || !PayloadNumbers::toFloat(object.value("pressure"), &point->pressure)) {
        TLOG_ERROR(QStringLiteral("data not finite, command=%1").arg(logExcerpt(payload)));
        return false;
    }
    point->userId = object.value("userId").toString();
    point->pageId = object.value("pageId").toString();
    point->shapeId = object.value("shapeId").toString();
    point->index = object.value("index").toInt();
    point->pointCount = object.value("pointCount").toInt();
    return true;
}

} // namespace

HandlerDrawPanel::HandlerDrawPanel(DrawableRemote *target, SessionInfo *session, PeerPermission *permission)
    : HandlerDrawPanel(ModuleDrawPanel, target, session, permission)
{ }

HandlerDrawPanel::HandlerDrawPanel(quint32 moduleCode, DrawableRemote *target, SessionInfo *session,
                                   PeerPermission *permission)
    : m_moduleCode(moduleCode)
    , m_target(target)
    , m_session(session)
    , m_permission(permission)
{ }

bool HandlerDrawPanel::handle(quint32 actionCode, const QString &payload)
{
    if (!m_target)
        return false;
    switch (actionCode) {
    case DrawStart:
        return handleDrawStart(payload);
    case DrawMove:
        return handleDrawMove(payload);
    case DrawEnd:
        return handleDrawEnd(payload);
    case EraseShape:
        return handleShapeList(PeerPermission::Erase, payload);
    case RevertShape:
        return handleShapeList(PeerPermission::Revert, payload);
    case PropertyChange:
        return handlePropertyChange(payload);
    case Pointer:
        return handlePointer(payload);
    case RemovePointer:
        return handleRemovePointer();
    default:
        return false;
    }
}

bool HandlerDrawPanel::ownUserIsTeacher() const
{
    return m_session && m_session->data() && m_session->data()->isTeacher();
}

bool HandlerDrawPanel::allowed(PeerPermission::Change change, const QString &senderId, const QString &pageId,
                               const QStringList &shapeIds)
{
    // A lesson has two sides: the sender holds the other role.
    const int senderRole = ownUserIsTeacher() ? SessionData::StudentRole : SessionData::TeacherRole;
    if (!m_permission || m_permission->allowsPeer(change, senderId, senderRole, pageId, shapeIds))
        return true;
    TLOG_WARN(QStringLiteral("peer %1 may not change %2 on page %3")
                  .arg(logExcerpt(senderId), logList(shapeIds), logExcerpt(pageId)));
    return false;
}

bool HandlerDrawPanel::handleDrawStart(const QString &payload)
{
    const QJsonObject object = QJsonDocument::fromJson(payload.toUtf8()).object();
    std::unique_ptr<LogicalShape> shape;
    if (PayloadNumbers::numbersFitFloat(object))
        shape.reset(ShapeDataConverter::fromDrawingStartArg(payload, QRectF(0, 0, 0, 0)));
    if (!shape) {
        TLOG_ERROR(QStringLiteral("shape is nullptr"));
        return false;
    }
    // A stroke's lines are debug lines: the log must not grow with the board.
    TLOG_DEBUG(shape->userId() + shape->id());
    const QString userId = shape->userId();
    m_target->onShapeAdded(userId, shape.release(), false);
    return true;
}

bool HandlerDrawPanel::handleDrawMove(const QString &payload)
{
    StrokePoint read;
    if (!readStrokePoint(payload, false, &read)
        || !allowed(PeerPermission::ContinueStroke, read.userId, read.pageId, {read.shapeId}))
        return false;
    PointData point(read.shapeId, read.index, read.x, read.y, read.pressure);
    m_target->onDrawingMove(read.userId, read.pageId, point);
    // The student sees a pointer following the teacher's pen.
    if (!ownUserIsTeacher()) {
        QPointF at(read.x, read.y);
        m_target->onLaserPointerMove(QString(), at, QColor(pointerColor()), false);
    }
    return true;
}

bool HandlerDrawPanel::handleDrawEnd(const QString &payload)
{
    StrokePoint read;
    if (!readStrokePoint(payload, true, &read)
        || !allowed(PeerPermission::ContinueStroke, read.userId, read.pageId, {read.shapeId}))
        return false;
    TLOG_DEBUG(read.userId + read.pageId + read.shapeId);
    PointData point(read.shapeId, read.index, read.x, read.y, read.pressure);
    m_target->onDrawingEnd(read.userId, read.pageId, read.pointCount, point);
    return true;
}

namespace {

// "userId|pageId|id1,id2,...": false, logged, with fewer than three parts.
bool readShapeList(const QString &payload, QString *userId, QString *pageId, QStringList *ids)
{
    const QStringList parts = payload.split(QLatin1Char('|'));
    if (parts.size() < 3) {
        TLOG_ERROR(QStringLiteral("cmd incomplete, command=%1").arg(logExcerpt(payload)));
        return false;
    }
    *userId = parts[0];
    *pageId = parts[1];
    *ids = parts[2].split(QLatin1Char(','));
    return true;
}

} // namespace

bool HandlerDrawPanel::handleShapeList(PeerPermission::Change change, const QString &payload)
{
    QString userId, pageId;
    QStringList ids;
    if (!readShapeList(payload, &userId, &pageId, &ids) || !allowed(change, userId, pageId, ids))
        return false;
    if (change == PeerPermission::Erase)
        m_target->onShapeErased(userId, pageId, ids);
    else
        m_target->onShapeRevert(userId, pageId, ids);
    return true;
}

bool HandlerDrawPanel::handlePropertyChange(const QString &payload)
{
    // Read here only to judge it: the board reads the payload itself.
    QString userId, pageId, shapeId;
    QStringList shapeIds;
    int propertyId = 0;
    QVariant value;
    if (!ShapeDataConverter::fromShapeProperty(payload, userId, pageId, shapeIds, propertyId, value)) {
        if (!ShapeDataConverter::fromShapeProperty(payload, userId, pageId, shapeId, propertyId, value)) {
            TLOG_ERROR(QStringLiteral("cmd incomplete, command=%1").arg(logExcerpt(payload)));
            return false;
        }
        shapeIds = QStringList {shapeId};
    }
    if (!PayloadNumbers::isFiniteValue(value)) {
        TLOG_ERROR(QStringLiteral("data not finite, command=%1").arg(logExcerpt(payload)));
        return false;
    }
    if (!allowed(PeerPermission::ChangeProperty, userId, pageId, shapeIds))
        return false;
    m_target->onShapePropertyChanged(payload);
    return true;
}

bool HandlerDrawPanel::handlePointer(const QString &payload)
{
    const QStringList parts = payload.split(QLatin1Char(','));
    if (parts.size() < 2)
        return false;
    QPointF at(PayloadNumbers::decimal(parts[0]), PayloadNumbers::decimal(parts[1]));
    m_target->onLaserPointerMove(QString(), at, QColor(pointerColor()), false);
    return true;
}

bool HandlerDrawPanel::handleRemovePointer()
{
    m_target->onRemoveLaserPointer(QString());
    return true;
}
