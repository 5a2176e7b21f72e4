/*
 * Records when each probe and each burst packet was sent and when its reply arrived. reset sizes
 * both arrays, the sending side stores times through probeSent and packetSent, and onDatagram uses
 * the index in a reply to find the entry, in the array the current phase selects. probeReply and
 * takeSlots hand the results out. Replies arriving outside Probing and Bursts are dropped, so the
 * phase has to be set before the replies it covers can come in.
 */
#include "speedreplies.h"

namespace zorvi {

void SpeedReplies::reset(const std::vector<SpeedEndpoint> &candidates, int totalPackets)
{
    m_probeCount = candidates.size();
    m_probes = std::make_unique<Probe[]>(m_probeCount);
    for (size_t i = 0; i < m_probeCount; ++i)
        m_probes[i].target = candidates[i];
    m_slotCount = totalPackets > 0 ? totalPackets : 0;
    m_slots = std::make_unique<Slot[]>(size_t(m_slotCount));
    m_phase = Idle;
    m_burstTarget = 0;
}

void SpeedReplies::probeSent(size_t candidate, int64_t now)
{
    if (candidate >= m_probeCount)
        return;
    m_probes[candidate].replied = false;
    m_probes[candidate].sendTime = now;
}

bool SpeedReplies::probeReply(size_t candidate, int64_t &sendTime, int64_t &replyTime) const
{
    if (candidate >= m_probeCount || !m_probes[candidate].replied)
        return false;
    sendTime = m_probes[candidate].sendTime;
    replyTime = m_probes[candidate].replyTime;
    return true;
}

void SpeedReplies::packetSent(int index, int64_t now)
{
    if (index < 0 || index >= m_slotCount)
        return;
    // The time is stored before the mark, so whoever sees sent as true also finds this packet's
    // time.
    m_slots[index].sendTime = now;
    m_slots[index].sent = true;
}

void SpeedReplies::onDatagram(const uint8_t *data, size_t size, size_t maxSize, const SpeedEndpoint &from, int64_t now)
{
    int32_t index = 0;
    if (!readSpeedIndex(data, size, maxSize, index) || index < 0)
        return;
    switch (phase()) {
    case Probing: {
        if (size_t(index) >= m_probeCount)
            return;
        Probe &probe = m_probes[size_t(index)];
        if (probe.replied || !(probe.target == from))
            return;
        // The mark comes last because probeReply reads the time only once replied is true.
        probe.replyTime = now;
        probe.replied = true;
        return;
    }
    case Bursts: {
        if (index >= m_slotCount || from.key() != m_burstTarget.load())
            return;
        Slot &slot = m_slots[index];
        if (!slot.sent)
            return;
        if (!slot.received) {
            slot.receiveTime = now;
            slot.received = true;
        }
        // Duplicates keep the first arrival time but still count, so three replies to one packet
        // give copies 3.
        ++slot.copies;
        return;
    }
    default:
        return;
    }
}

std::vector<SpeedTestPacketSlot> SpeedReplies::takeSlots()
{
    std::vector<SpeedTestPacketSlot> copy(static_cast<size_t>(m_slotCount));
    for (int i = 0; i < m_slotCount; ++i) {
        Slot &slot = m_slots[i];
        copy[size_t(i)] = {slot.sent.exchange(false), slot.received.exchange(false), slot.sendTime, slot.receiveTime,
                           slot.copies.exchange(0)};
    }
    return copy;
}

} // namespace zorvi
