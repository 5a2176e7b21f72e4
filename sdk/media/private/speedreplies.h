#pragma once

#include "speedtestmath.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zorvi {

// An IPv4 address and port, host order; address 0 is no address.
struct SpeedEndpoint
{
    uint32_t address = 0;
    uint16_t port = 0;

    bool operator==(const SpeedEndpoint &other) const { return address == other.address && port == other.port; }
    uint64_t key() const { return uint64_t(address) << 16 | port; }
    static SpeedEndpoint fromKey(uint64_t key) { return {uint32_t(key >> 16), uint16_t(key & 0xFFFF)}; }
};

// The speed test's bookkeeping shared by its two threads: the probe replies
// of the candidates and the slots of the current server's burst. The
// receiver records replies while the sender marks what it sent; each field is
// a single atomic value, so neither side locks. A reply counts only when it
// comes from where its probe or packet went, and only indexes within the
// candidates or the burst are read.
class SpeedReplies
{
public:
    enum Phase { Idle = 0, Probing = 1, Ranking = 2, Bursts = 3 };

    // Only while no reply can arrive (before the threads start).
    void reset(const std::vector<SpeedEndpoint> &candidates, int totalPackets);

    void setPhase(Phase phase) { m_phase = phase; }
    Phase phase() const { return Phase(m_phase.load()); }

    void probeSent(size_t candidate, int64_t now);
    // The probe's reply time when the candidate answered.
    bool probeReply(size_t candidate, int64_t &sendTime, int64_t &replyTime) const;

    void setBurstTarget(const SpeedEndpoint &target) { m_burstTarget = target.key(); }
    void packetSent(int index, int64_t now);

    // What the receiver does with one datagram of `size` bytes (replies
    // longer than maxSize are not read).
    void onDatagram(const uint8_t *data, size_t size, size_t maxSize, const SpeedEndpoint &from, int64_t now);

    // A copy of the burst's slots; the sent, received and copies marks are
    // cleared for the next server.
    std::vector<SpeedTestPacketSlot> takeSlots();

private:
    struct Probe
    {
        SpeedEndpoint target;
        std::atomic<int64_t> sendTime {0};
        std::atomic<int64_t> replyTime {0};
        std::atomic<bool> replied {false};
    };
    struct Slot
    {
        std::atomic<bool> sent {false};
        std::atomic<bool> received {false};
        std::atomic<int64_t> sendTime {0};
        std::atomic<int64_t> receiveTime {0};
        std::atomic<int> copies {0};
    };

    std::unique_ptr<Probe[]> m_probes;
    size_t m_probeCount = 0;
    std::unique_ptr<Slot[]> m_slots;
    int m_slotCount = 0;
    std::atomic<int> m_phase {Idle};
    std::atomic<uint64_t> m_burstTarget {0};
};

} // namespace zorvi
