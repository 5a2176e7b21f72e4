#pragma once

#include "audioendpointmonitor.h"

#include <memory>
#include <mutex>

// Endpoint changes of the sound server (sinks render, sources capture, by
// name), over a libpulse subscription whose main loop runs on a thread of its
// own. Start fails when no server answers.
class PulseAudioEndpointMonitor : public AudioEndpointMonitor
{
public:
    PulseAudioEndpointMonitor();
    ~PulseAudioEndpointMonitor() override;

    Result start(HotPlugCallback callback) override;
    void stop() override;

    struct Watch;

private:
    std::mutex m_mutex;
    std::unique_ptr<Watch> m_watch;
};
