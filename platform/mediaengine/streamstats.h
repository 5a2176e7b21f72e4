#pragma once

#include "mediapacket.h"

#include <cstdint>
#include <mutex>

// The figures of one stream over the last second: packets and bytes that
// went out or came in, and for received media the packets that never came,
// from the gaps in each kind's sequence numbers.
class StreamStats
{
public:
    struct Window
    {
        int packets = 0;
        int lossPercent = 0;
        int kbps = 0;
    };

    void count(size_t bytes);
    // A received Video or Audio packet's sequence number.
    void received(MediaPacketKind kind, uint32_t sequence);
    // The figures since the last call, over elapsedMs, and a new window.
    Window take(int64_t elapsedMs);

private:
    struct Sequence
    {
        bool started = false;
        uint32_t highest = 0;
        uint32_t windowStart = 0;
        uint32_t received = 0;
    };

    std::mutex m_mutex;
    int m_packets = 0;
    uint64_t m_bytes = 0;
    Sequence m_video;
    Sequence m_audio;
};
