/*
 * Turns counted packets and sequence numbers into figures per window. count and received add up
 * under a mutex, and take computes the figures and opens the next window.
 */
#include "streamstats.h"

void StreamStats::count(size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_packets;
    m_bytes += bytes;
}

void StreamStats::received(MediaPacketKind kind, uint32_t sequence)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Sequence &s = kind == MediaPacketKind::Video ? m_video : m_audio;
    if (!s.started) {
        s.started = true;
        s.highest = sequence;
        // One below the first number, so that packet itself is expected: 100 gives 99 and a span
        // of 1.
        s.windowStart = sequence - 1;
    } else if (int32_t(sequence - s.highest) > 0) {
        s.highest = sequence;
    }
    ++s.received;
}

StreamStats::Window StreamStats::take(int64_t elapsedMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Window window;
    window.packets = m_packets;
    // Bits per millisecond equal kbit/s: 125000 bytes in 1000 ms give 1000.
    if (elapsedMs > 0)
        window.kbps = int(m_bytes * 8 / uint64_t(elapsedMs));
    uint64_t expected = 0;
    uint64_t missing = 0;
    for (Sequence *s : {&m_video, &m_audio}) {
        if (!s->started)
            continue;
        const uint32_t span = s->highest - s->windowStart;
        expected += span;
        // From 99 to 109 is a span of 10; with 8 received, 2 are missing, or 20 percent. Repeats
        // can push received above the span, and the unsigned difference would then wrap.
        if (span > s->received)
            missing += span - s->received;
        s->windowStart = s->highest;
        s->received = 0;
    }
    if (expected > 0)
        window.lossPercent = int(missing * 100 / expected);
    m_packets = 0;
    m_bytes = 0;
    return window;
}
