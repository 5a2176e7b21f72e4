#include "handlerclass.h"

#include "classcontroller.h"

HandlerClass::HandlerClass(ClassController *target)
    : m_target(target)
{ }

bool HandlerClass::handle(quint32 actionCode, const QString &payload)
{
    if (!m_target)
        return false;
    switch (actionCode) {
    case ClassStart:
        m_target->ClassStart();
        break;
    case ClassStop:
        m_target->ClassStop();
        break;
    case SwitchMiniBoard:
        m_target->SwtichMiniBoard(payload);
        break;
    case RequestMiniBoardStatus:
        m_target->RequestMiniBoardStatus();
        break;
    case SwitchOperation:
        m_target->SwtichOperation(payload);
        break;
    case RequestOperationStatus:
        m_target->RequestOperationStatus();
        break;
    default:
        return false;
    }
    return true;
}
