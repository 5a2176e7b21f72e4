#pragma once

#include "commandobserver.h"

class ClassController;

// Class-state commands (module 48): start, stop, the mini board and the lock.
class HandlerClass : public CommandObserver
{
public:
    enum Action {
        ClassStart = 16,
        ClassStop = 17,
        SwitchMiniBoard = 32,
        RequestMiniBoardStatus = 33,
        SwitchOperation = 34,
        RequestOperationStatus = 35,
    };

    explicit HandlerClass(ClassController *target); // not owned

    quint32 moduleCode() const override { return ModuleClass; }
    bool handle(quint32 actionCode, const QString &payload) override;

private:
    ClassController *const m_target;
};
