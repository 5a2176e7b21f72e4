#pragma once

#include <QString>
#include <QtGlobal>

// The module codes of classroom commands, and whose observers take them.
enum CommandModule : quint32 {
    ModuleDrawPanel = 16, // main whiteboard live drawing
    ModuleDrawPanelMini = 17, // mini board live drawing, and the mini board's view
    ModuleDocument = 32,
    ModuleClass = 48,
    ModuleDrawHistory = 64, // main whiteboard history
    ModuleDrawHistoryMini = 65, // mini board history
    ModuleVideo = 80,
    ModuleName = 96,
};

// Takes the classroom commands of one module. Whoever attaches an observer
// owns it, and detaches it before deleting it.
class CommandObserver
{
public:
    virtual ~CommandObserver() = default;

    // Constant over the observer's life.
    virtual quint32 moduleCode() const = 0;
    // True when the observer took the command; false when the action is not
    // one of its own or its payload was rejected.
    virtual bool handle(quint32 actionCode, const QString &payload) = 0;
};
