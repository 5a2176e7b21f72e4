#pragma once

#include "peerpermission.h"

#include <nyDraw/shapeoperatecontroller.h>

#include <QObject>

class DrawPanel;
class SessionInfo;

// Who may change which shape on a class board. The local user edits, moves
// and transforms only the user's own shapes, and deletes them too, the
// teacher any shape. The peer's changes are judged the same way by the
// sender's rights: the teacher's erase of any shape applies, a move or edit
// only of the sender's own shapes, and nothing that claims to come from the
// local user. A record from the peer's history may name any author when the
// teacher sends it, only the student when the student does, and takes the
// place of a held shape only where the sender may edit it. GUI thread only.
class ShapeController : public QObject, public ShapeOperateController, public PeerPermission
{
    Q_OBJECT
public:
    // The process's session.
    explicit ShapeController(QObject *parent = nullptr);
    // The session is not owned and outlives the controller.
    ShapeController(SessionInfo *session, QObject *parent);

    // Installs the controller on the panel, whose shapes it then looks up for
    // the peer's changes; the panel does not own it.
    void attachTo(DrawPanel *panel);
    // Only the panel whose shapes are looked up (a board's synchroniser tells
    // its controller, installed on the panel by whoever made the board).
    void setDrawPanel(DrawPanel *panel) { m_panel = panel; }

    bool canEdit(LogicalShape *shape) override;
    bool canOperate(LogicalShape *shape) override;
    bool canDelete(LogicalShape *shape) override;

    bool allowsPeer(Change change, const QString &senderId, int senderRole, const QString &pageId,
                    const QStringList &shapeIds) override;

private:
    QString ownUserId() const;
    bool isTeacher() const;
    bool isOwn(LogicalShape *shape) const;
    // No shape on the board by these ids, or each one the sender's own and
    // not the local user's.
    bool mayReplace(const QString &senderId, const QString &pageId, const QStringList &shapeIds) const;
    // The author of a shape on the panel; false when the panel lacks the shape.
    bool authorOf(const QString &pageId, const QString &shapeId, QString *author) const;

    SessionInfo *const m_session;
    DrawPanel *m_panel = nullptr;
};
