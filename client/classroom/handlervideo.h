#pragma once

#include "commandobserver.h"

class VideoController;

// Video commands (module 80): mirroring and the camera windows' geometry.
class HandlerVideo : public CommandObserver
{
public:
    explicit HandlerVideo(VideoController *target); // not owned

    quint32 moduleCode() const override { return ModuleVideo; }
    bool handle(quint32 actionCode, const QString &payload) override;

private:
    VideoController *const m_target;
};
