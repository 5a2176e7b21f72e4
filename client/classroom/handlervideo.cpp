#include "handlervideo.h"

#include "videocontroller.h"

HandlerVideo::HandlerVideo(VideoController *target)
    : m_target(target)
{ }

bool HandlerVideo::handle(quint32 actionCode, const QString &payload)
{
    if (!m_target)
        return false;
    switch (actionCode) {
    case 0:
        m_target->MirrorOn();
        break;
    case 1:
        m_target->MirrorOff();
        break;
    case 2:
        m_target->VideoSize(payload);
        break;
    case 3:
        m_target->NeedSyncVideo();
        break;
    default:
        return false;
    }
    return true;
}
