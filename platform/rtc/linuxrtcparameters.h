#pragma once

#include "rtcparameters.h"

class LinuxRtcEngine;

// The engine's settings. Those this engine acts on: the capture switch
// ("rtc.video.capture", "che.video.local.capture"), the volume indication,
// the log file and the file playout; every other setting is logged.
class LinuxRtcParameters final : public RtcParameters
{
public:
    explicit LinuxRtcParameters(LinuxRtcEngine &engine)
        : m_engine(engine)
    { }

    int setParameters(const char *json) override;
    int convertPath(const char *filePath, char *out, size_t outSize) override;
    void release() override { }

private:
    LinuxRtcEngine &m_engine;
};
