#include "handlername.h"

#include "namecontroller.h"

HandlerName::HandlerName(NameController *target)
    : m_target(target)
{ }

bool HandlerName::handle(quint32 actionCode, const QString &payload)
{
    if (!m_target)
        return false;
    switch (actionCode) {
    case 0:
        m_target->setRemoteName(payload);
        return true;
    case 1:
        m_target->sendLocalName();
        return true;
    default:
        return false;
    }
}
