#include "shapecontroller.h"

#include "log/tavrolog.h"
#include "session/sessioninfo.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>

#include <QJsonDocument>
#include <QJsonObject>

ShapeController::ShapeController(QObject *parent)
    : ShapeController(SessionInfo::instance(), parent)
{ }

ShapeController::ShapeController(SessionInfo *session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{ }

void ShapeController::attachTo(DrawPanel *panel)
{
    m_panel = panel;
    if (m_panel)
        m_panel->setShapeController(this);
}

QString ShapeController::ownUserId() const
{
    const SessionData *data = m_session ? m_session->data() : nullptr;
    return data ? data->userId : QString();
}

bool ShapeController::isTeacher() const
{
    const SessionData *data = m_session ? m_session->data() : nullptr;
    return data && data->isTeacher();
}

bool ShapeController::isOwn(LogicalShape *shape) const
{
    return shape->userId() == ownUserId();
}

bool ShapeController::canEdit(LogicalShape *shape)
{
    return shape && isOwn(shape);
}

bool ShapeController::canOperate(LogicalShape *shape)
{
    return shape && isOwn(shape);
}

bool ShapeController::canDelete(LogicalShape *shape)
{
    return !shape || isTeacher() || isOwn(shape);
}

bool ShapeController::authorOf(const QString &pageId, const QString &shapeId, QString *author) const
{
    if (!m_panel)
        return false;
    // The page shown is asked directly: a stroke's every point is judged.
    LogicalPage *page = m_panel->currentPage();
    if (page && page->id() == pageId) {
        LogicalShape *shape = page->logicalShapeById(shapeId);
        if (!shape)
            return false;
        *author = shape->userId();
        return true;
    }
    const QByteArray record = m_panel->shapeNormalizedDataById(shapeId, pageId);
    if (record.isEmpty())
        return false;
    *author = QJsonDocument::fromJson(record).object().value(QStringLiteral("userId")).toString();
    return true;
}

bool ShapeController::allowsPeer(Change change, const QString &senderId, int senderRole, const QString &pageId,
                                 const QStringList &shapeIds)
{
    if (change == AddRecord) {
        // A record names its author. The teacher's board is the reference:
        // the teacher's history brings the student's own shapes back too; the
        // student's names only the student.
        if (senderId.isEmpty())
            return false;
        if (senderRole == SessionData::TeacherRole)
            return mayReplace(senderId, pageId, shapeIds);
    }
    // The peer is never the local user.
    if (senderId == ownUserId())
        return false;
    if ((change == Erase || change == Revert) && senderRole == SessionData::TeacherRole)
        return true;
    // Shapes the board lacks are left to the board, which changes nothing of them.
    return mayReplace(senderId, pageId, shapeIds);
}

bool ShapeController::mayReplace(const QString &senderId, const QString &pageId, const QStringList &shapeIds) const
{
    for (const QString &shapeId : shapeIds) {
        QString author;
        if (authorOf(pageId, shapeId, &author) && (author != senderId || author == ownUserId()))
            return false;
    }
    return true;
}
