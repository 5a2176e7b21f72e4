/*
 * Counts unusable datagrams by kind under one mutex and writes the warning after releasing it, so
 * a slow trace callback holds up no other counter.
 */
#include "droppedpackets.h"

void DroppedPackets::count(MediaPacketError error, const std::string &peer)
{
    const size_t kind = size_t(error);
    if (error == MediaPacketError::None || kind >= kKinds)
        return;
    uint64_t sofar = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        sofar = ++m_counts[kind];
        const auto now = std::chrono::steady_clock::now();
        // The first of its kind gets past this test; a later one within a second of the last line
        // is counted, not written.
        if (sofar > 1 && now - m_lastLine[kind] < std::chrono::seconds(1))
            return;
        m_lastLine[kind] = now;
    }
    m_trace.format(AveTraceWarning, "dropped a media packet from %s: %s (%llu so far)", peer.c_str(),
                   mediaPacketErrorText(error), static_cast<unsigned long long>(sofar));
}

uint64_t DroppedPackets::total(MediaPacketError error) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t kind = size_t(error);
    return kind < kKinds ? m_counts[kind] : 0;
}
