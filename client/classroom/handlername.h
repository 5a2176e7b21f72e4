#pragma once

#include "commandobserver.h"

class NameController;

// Name commands (module 96): the peer's name, and its request for ours.
class HandlerName : public CommandObserver
{
public:
    explicit HandlerName(NameController *target); // not owned

    quint32 moduleCode() const override { return ModuleName; }
    bool handle(quint32 actionCode, const QString &payload) override;

private:
    NameController *const m_target;
};
