#pragma once

#include <QString>

// What the video commands (module 80) change: implemented by the classroom window.
class VideoController
{
public:
    virtual ~VideoController() = default;

    virtual void MirrorOn() = 0;
    virtual void MirrorOff() = 0;
    virtual void VideoSize(const QString &geometry) = 0; // the camera windows' geometry text
    virtual void NeedSyncVideo() = 0;
};
