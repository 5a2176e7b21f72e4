#pragma once

#include <QString>

// What the class-state commands (module 48) change: implemented by the
// classroom window.
class ClassController
{
public:
    virtual ~ClassController() = default;

    virtual void ClassStart() = 0;
    virtual void ClassStop() = 0;
    virtual void SwtichMiniBoard(QString command) = 0; // "open" or "close"
    virtual void RequestMiniBoardStatus() = 0;
    virtual void SwtichOperation(QString command) = 0; // "open" or "close"
    virtual void RequestOperationStatus() = 0;
};
