#pragma once

#include "commandobserver.h"
#include "peerpermission.h"

class DrawableRemote;
class SessionInfo;

// The peer's live drawing on the main board (module 16): strokes, erasing and
// bringing back, property changes and the pointer. A peer's change to shapes
// that are there already is applied only when the permission allows it.
class HandlerDrawPanel : public CommandObserver
{
public:
    enum Action {
        DrawStart = 0,
        DrawMove = 1,
        DrawEnd = 2,
        EraseShape = 5,
        RevertShape = 6,
        PropertyChange = 7,
        Pointer = 9,
        RemovePointer = 10,
    };

    // None is owned; a null target takes nothing, a null permission allows all.
    HandlerDrawPanel(DrawableRemote *target, SessionInfo *session, PeerPermission *permission);

    quint32 moduleCode() const override { return m_moduleCode; }
    bool handle(quint32 actionCode, const QString &payload) override;

    // The colour of the pointer that follows the peer's pen.
    static QLatin1String pointerColor() { return QLatin1String("#FF892E"); }

protected:
    HandlerDrawPanel(quint32 moduleCode, DrawableRemote *target, SessionInfo *session, PeerPermission *permission);

private:
    bool handleDrawStart(const QString &payload);
    bool handleDrawMove(const QString &payload);
    bool handleDrawEnd(const QString &payload);
    // Erase (action 5) or bring back (action 6).
    bool handleShapeList(PeerPermission::Change change, const QString &payload);
    bool handlePropertyChange(const QString &payload);
    bool handlePointer(const QString &payload);
    bool handleRemovePointer();

    bool allowed(PeerPermission::Change change, const QString &senderId, const QString &pageId,
                 const QStringList &shapeIds);
    bool ownUserIsTeacher() const;

    const quint32 m_moduleCode;
    DrawableRemote *const m_target;
    SessionInfo *const m_session;
    PeerPermission *const m_permission;
};

// The same on the mini board (module 17).
class HandlerDrawPanelMini : public HandlerDrawPanel
{
public:
    HandlerDrawPanelMini(DrawableRemote *target, SessionInfo *session, PeerPermission *permission)
        : HandlerDrawPanel(ModuleDrawPanelMini, target, session, permission)
    { }
};
