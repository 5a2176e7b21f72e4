#include "handlerdrawhistory.h"

#include "drawpanelsynchronizer.h"

HandlerDrawHistory::HandlerDrawHistory(DrawPanelSynchronizer *target)
    : HandlerDrawHistory(ModuleDrawHistory, target)
{ }

HandlerDrawHistory::HandlerDrawHistory(quint32 moduleCode, DrawPanelSynchronizer *target)
    : m_moduleCode(moduleCode)
    , m_target(target)
{ }

bool HandlerDrawHistory::handle(quint32 actionCode, const QString &payload)
{
    if (!m_target)
        return false;
    switch (actionCode) {
    case 0:
        m_target->responseCurrentStatus();
        break;
    case 1:
        m_target->responseAllShapes();
        break;
    case 2:
        m_target->compareDrawHistoryList(payload);
        break;
    case 3:
        m_target->receiveHistoreShape(payload);
        break;
    case 4:
        m_target->getDrawHistoryShapes(payload);
        break;
    case 5:
        m_target->responseFileId();
        break;
    case 6:
        m_target->fetchStoredAgain(payload);
        break;
    default:
        return false;
    }
    return true;
}
