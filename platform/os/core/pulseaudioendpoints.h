#pragma once

#include "audioendpoints.h"

#include <chrono>

// A sound server that does not answer within this time counts as gone.
inline constexpr std::chrono::milliseconds kPulseServerWait {2000};

// The sound server's sinks (render) and sources (capture) by name, over
// libpulse. Each call and each opened endpoint holds its own connection, so
// calls from different threads never share one. Without a running server
// every call answers NoSoundSystem.
class PulseAudioEndpoints : public AudioEndpoints
{
public:
    Result defaultEndpoint(AudioFlow flow, AudioRole role, std::string &id) override;
    std::unique_ptr<AudioEndpoint> open(AudioFlow flow, const std::string &id, Result &result) override;
    bool setDefaultEndpoint(const std::string &id, AudioRole role) override;
};
