#pragma once

#include "commandobserver.h"

class DrawPanelSynchronizer;

// Whiteboard history commands of the main board (module 64), for the board's synchroniser.
class HandlerDrawHistory : public CommandObserver
{
public:
    explicit HandlerDrawHistory(DrawPanelSynchronizer *target); // not owned

    quint32 moduleCode() const override { return m_moduleCode; }
    bool handle(quint32 actionCode, const QString &payload) override;

protected:
    HandlerDrawHistory(quint32 moduleCode, DrawPanelSynchronizer *target);

private:
    const quint32 m_moduleCode;
    DrawPanelSynchronizer *const m_target;
};

// The same for the mini board (module 65).
class HandlerDrawHistoryMini : public HandlerDrawHistory
{
public:
    explicit HandlerDrawHistoryMini(DrawPanelSynchronizer *target)
        : HandlerDrawHistory(ModuleDrawHistoryMini, target)
    { }
};
