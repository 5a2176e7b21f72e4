#pragma once

#include "commandobserver.h"

class HandleDrawPanelMiniBase;

// The teacher's view of the mini board mirrored on the student's (module 17,
// actions 256 to 259); attached after the mini board's drawing handler, so
// offered module 17 first.
class HandlerDrawPanelMiniRect : public CommandObserver
{
public:
    enum Action { DrawRectResize = 256, HScroll = 257, VScroll = 258, RequestState = 259 };

    // Not owned; a null target takes nothing.
    explicit HandlerDrawPanelMiniRect(HandleDrawPanelMiniBase *target);

    quint32 moduleCode() const override { return ModuleDrawPanelMini; }
    bool handle(quint32 actionCode, const QString &payload) override;

private:
    bool handleDrawrectResize(const QString &payload);

    HandleDrawPanelMiniBase *const m_target;
};
