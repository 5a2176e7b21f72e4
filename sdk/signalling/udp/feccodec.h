#pragma once

#include "reedsolomon.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zorvi {

// One forward-error-correction datagram as received. Integers on the wire are
// little-endian: sequence id (4), flag (2), then for data the 2-byte size field
// (KCP packet length + 2) and the KCP packet, for parity the parity shard.
struct FecPacket
{
    uint32_t seqid = 0;
    uint16_t flag = 0;
    Shard data; // bytes 6 onward: the shard
    uint32_t ts = 0; // arrival time, ms
};

// Groups every dataShards data datagrams with parityShards parity datagrams and
// rebuilds lost data datagrams of a group from any dataShards of its datagrams.
class FecCodec
{
public:
    static constexpr uint16_t typeData = 0xF1;
    static constexpr uint16_t typeParity = 0xF2;
    static constexpr size_t headerSize = 6; // sequence id and flag
    static constexpr size_t dataHeaderSize = 8; // and the size field
    static constexpr uint32_t expireMs = 30000;

    using Clock = std::function<uint32_t()>; // milliseconds, wrapping at 32 bits

    // Throws std::invalid_argument("invalid arguments") unless both counts are
    // positive and rxlimit is at least their sum, and whatever ReedSolomon throws.
    // Without a clock the steady clock is used.
    FecCodec(int rxlimit, int dataShards, int parityShards, Clock clock = {});

    // Nothing when the datagram is shorter than the sequence id and flag.
    std::optional<FecPacket> decode(const uint8_t *datagram, size_t length) const;
    // Writes the data header in front of a KCP packet of packetLength bytes;
    // false, writing nothing, when the size field cannot hold it.
    bool markData(uint8_t *buffer, size_t packetLength);
    void markParity(uint8_t *buffer);
    // Ids run from 0 to just below this multiple of the group size, so a group
    // never straddles the wrap back to 0.
    uint32_t sequenceWrap() const { return m_wrap; }
    // The id of the next datagram sent; a connection starts at 0.
    void startSequenceAt(uint32_t id) { m_next = id % m_wrap; }
    // Pads the data shards to the longest of them, makes absent shards zero and
    // fills the parity shards.
    void encode(Shards &shards);
    // Queues the packet and returns the data shards it lets rebuild. Duplicates,
    // unknown flags, ids at or past the wrap and groups already complete give
    // nothing; never throws. The packet's bytes are never changed.
    Shards input(const FecPacket &packet);

    size_t queuedPackets() const { return m_rx.size(); }

private:
    uint32_t now() const;
    void expire(uint32_t nowMs);
    Shards tryGroup(size_t insertAt, uint32_t seqid);

    std::vector<FecPacket> m_rx; // ordered by sequence id, oldest first across the wrap
    size_t m_rxlimit;
    int m_dataShards;
    int m_parityShards;
    int m_totalShards;
    ReedSolomon m_encoder;
    uint32_t m_wrap;
    uint32_t m_lastCheck = 0;
    uint32_t m_next = 0;
    Clock m_clock;
};

} // namespace zorvi
