#pragma once

#include "enginetrace.h"
#include "mediapacket.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

// Counts the received datagrams that were no usable media packet and says so
// in the trace: the first of each kind at once, later ones at most once a
// second each, with the count so far, so a flood cannot flood the trace.
class DroppedPackets
{
public:
    explicit DroppedPackets(const EngineTrace &trace)
        : m_trace(trace)
    { }

    void count(MediaPacketError error, const std::string &peer);
    uint64_t total(MediaPacketError error) const;

private:
    static constexpr size_t kKinds = size_t(MediaPacketError::BadValue) + 1;

    const EngineTrace &m_trace;
    mutable std::mutex m_mutex;
    std::array<uint64_t, kKinds> m_counts {};
    std::array<std::chrono::steady_clock::time_point, kKinds> m_lastLine {};
};
