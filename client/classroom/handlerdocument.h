#pragma once

#include "commandobserver.h"

class Presenter;

// Document commands (module 32), each one call of the document view.
class HandlerDocument : public CommandObserver
{
public:
    // Not owned; a null presenter takes nothing.
    explicit HandlerDocument(Presenter *presenter);

    quint32 moduleCode() const override { return ModuleDocument; }
    bool handle(quint32 actionCode, const QString &payload) override;

private:
    Presenter *const m_presenter;
};
