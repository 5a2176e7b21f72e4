/*
 * Numbers outgoing datagrams, fills their parity shards, and rebuilds lost data on the receiving
 * side. A sender marks each group's data datagrams first and its parity datagrams after them,
 * because a receiver takes a shard's place from its id modulo the group size; both ends therefore
 * need the same shard counts. Received bytes go through decode to input, which keeps a queue
 * sorted by id and lets tryGroup look for enough shards around the new packet.
 */
#include "feccodec.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace zorvi {

namespace {

// Runs while the members are initialised, ahead of the encoder and of the division by the total
// that gives m_wrap.
int checkedTotal(int rxlimit, int dataShards, int parityShards)
{
    if (dataShards <= 0 || parityShards <= 0 || rxlimit < dataShards + parityShards)
        throw std::invalid_argument("invalid arguments");
    return dataShards + parityShards;
}

void putU16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void putU32(uint8_t *p, uint32_t v)
{
    putU16(p, uint16_t(v));
    putU16(p + 2, uint16_t(v >> 16));
}

// Ids compare as distances, so that after the wrap 0 counts as newer than the
// ids just below the wrap; no two queued packets are anywhere near 2^31 apart.
bool isBefore(uint32_t a, uint32_t b)
{
    // The unsigned difference wraps: for a = 0xFFFFFFFA and b = 0 it reads as -6, so a comes
    // first.
    return int32_t(a - b) < 0;
}

uint32_t steadyMs()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

} // namespace

// With 10 data and 3 parity shards, 0xFFFFFFFF / 13 is 330382099; one less, times 13, puts the
// wrap at 4294967274, a whole number of groups.
FecCodec::FecCodec(int rxlimit, int dataShards, int parityShards, Clock clock)
    : m_rxlimit(size_t(rxlimit))
    , m_dataShards(dataShards)
    , m_parityShards(parityShards)
    , m_totalShards(checkedTotal(rxlimit, dataShards, parityShards))
    , m_encoder(dataShards, parityShards)
    , m_wrap((0xFFFFFFFFu / uint32_t(m_totalShards) - 1) * uint32_t(m_totalShards))
    , m_clock(clock ? std::move(clock) : Clock(steadyMs))
{ }

uint32_t FecCodec::now() const
{
    return m_clock();
}

std::optional<FecPacket> FecCodec::decode(const uint8_t *datagram, size_t length) const
{
    if (!datagram || length < headerSize)
        return std::nullopt;
    FecPacket packet;
    packet.seqid = uint32_t(datagram[0]) | uint32_t(datagram[1]) << 8 | uint32_t(datagram[2]) << 16
        | uint32_t(datagram[3]) << 24;
    packet.flag = uint16_t(datagram[4] | datagram[5] << 8);
    packet.data = std::make_shared<std::vector<uint8_t>>(datagram + headerSize, datagram + length);
    packet.ts = now();
    return packet;
}

bool FecCodec::markData(uint8_t *buffer, size_t packetLength)
{
    // The size field counts its own two bytes, so 65533 is the longest packet. A refusal uses up
    // no id, which keeps the group aligned.
    if (packetLength > 0xFFFF - 2)
        return false;
    putU32(buffer, m_next);
    putU16(buffer + 4, typeData);
    putU16(buffer + 6, uint16_t(packetLength + 2));
    // No wrap check is needed here: the wrap is a multiple of the group size, and a group ends
    // with parity.
    ++m_next;
    return true;
}

void FecCodec::markParity(uint8_t *buffer)
{
    putU32(buffer, m_next);
    putU16(buffer + 4, typeParity);
    if (++m_next >= m_wrap)
        m_next = 0;
}

void FecCodec::encode(Shards &shards)
{
    size_t longest = 0;
    for (int i = 0; i < m_dataShards && size_t(i) < shards.size(); ++i) {
        if (shards[size_t(i)])
            longest = std::max(longest, shards[size_t(i)]->size());
    }
    // Works on the caller's vectors in place. Data shards of 40 and 100 bytes both become 100, and
    // so does each parity shard, whatever it held.
    for (Shard &shard : shards) {
        if (shard)
            shard->resize(longest, 0);
        else
            shard = std::make_shared<std::vector<uint8_t>>(longest);
    }
    m_encoder.encode(shards);
}

void FecCodec::expire(uint32_t nowMs)
{
    // Sweeps at most once per expireMs, so a packet that arrives just after one sweep is still too
    // young at the next and can stay for about twice that time.
    if (nowMs - m_lastCheck < expireMs)
        return;
    m_rx.erase(std::remove_if(m_rx.begin(), m_rx.end(),
                              [nowMs](const FecPacket &packet) { return nowMs - packet.ts > expireMs; }),
               m_rx.end());
    m_lastCheck = nowMs;
}

Shards FecCodec::input(const FecPacket &packet)
{
    if ((packet.flag != typeData && packet.flag != typeParity) || !packet.data || packet.seqid >= m_wrap)
        return {};
    expire(now());

    size_t insertAt = m_rx.size();
    // Searches from the back, where a packet arriving in order finds its place at once.
    for (; insertAt > 0; --insertAt) {
        const uint32_t queued = m_rx[insertAt - 1].seqid;
        if (queued == packet.seqid)
            return {};
        if (isBefore(queued, packet.seqid))
            break;
    }
    m_rx.insert(m_rx.begin() + std::ptrdiff_t(insertAt), packet);

    // Has to precede the trim below, which shifts the queue and would make insertAt stale.
    Shards recovered = tryGroup(insertAt, packet.seqid);
    if (m_rx.size() > m_rxlimit)
        m_rx.erase(m_rx.begin());
    return recovered;
}

Shards FecCodec::tryGroup(size_t insertAt, uint32_t seqid)
{
    const uint32_t total = uint32_t(m_totalShards);
    const uint32_t position = seqid % total;
    const uint32_t groupBegin = seqid - position;
    const uint32_t groupEnd = groupBegin + total - 1;
    // The queue is sorted without duplicates, so at most position members of the group lie before
    // the packet. For id 30 in groups of 13, position is 4 and the group is 26 to 38; with
    // insertAt 6 the search starts at 2. Gaps can let neighbouring groups into this window, hence
    // the checks in the loop.
    const size_t searchBegin = insertAt > position ? insertAt - position : 0;
    const size_t searchEnd = std::min(searchBegin + total, m_rx.size()); // exclusive
    if (searchEnd - searchBegin < 2 || searchEnd - searchBegin < size_t(m_dataShards))
        return {};

    Shards shards(total);
    size_t first = 0;
    int count = 0;
    int dataCount = 0;
    size_t longest = 0;
    for (size_t i = searchBegin; i < searchEnd; ++i) {
        const FecPacket &queued = m_rx[i];
        if (isBefore(groupEnd, queued.seqid))
            break;
        if (isBefore(queued.seqid, groupBegin))
            continue;
        shards[queued.seqid % total] = queued.data;
        if (count++ == 0)
            first = i;
        // A data flag counts only where data belongs, so a mislabelled parity
        // packet cannot make an incomplete group look complete.
        if (queued.flag == typeData && queued.seqid % total < uint32_t(m_dataShards))
            ++dataCount;
        longest = std::max(longest, queued.data->size());
    }
    if (dataCount == m_dataShards) {
        // The members are adjacent in the sorted queue, so first and count describe them all.
        m_rx.erase(m_rx.begin() + std::ptrdiff_t(first), m_rx.begin() + std::ptrdiff_t(first) + count);
        return {};
    }
    if (count < m_dataShards)
        return {};

    std::vector<bool> arrived(total);
    for (uint32_t i = 0; i < total; ++i) {
        // Noted before reconstruct fills the gaps, as afterwards a rebuilt shard looks like a
        // received one.
        arrived[i] = bool(shards[i]);
        // The queued bytes are the caller's too: a short shard is padded in a copy.
        if (shards[i] && shards[i]->size() < longest) {
            Shard padded = std::make_shared<std::vector<uint8_t>>(longest, 0);
            std::copy(shards[i]->begin(), shards[i]->end(), padded->begin());
            shards[i] = std::move(padded);
        }
    }
    Shards recovered;
    try {
        m_encoder.reconstruct(shards);
        for (int i = 0; i < m_dataShards; ++i) {
            // Only data shards are returned, in id order. Each still starts with its size field
            // and may end in padding, so the size field tells where the packet stops.
            if (!arrived[size_t(i)])
                recovered.push_back(shards[size_t(i)]);
        }
    } catch (const std::exception &) {
        // Only shards that are all empty get here: the group holds nothing to rebuild.
    }
    m_rx.erase(m_rx.begin() + std::ptrdiff_t(first), m_rx.begin() + std::ptrdiff_t(first) + count);
    return recovered;
}

} // namespace zorvi
