/*
 * Plans the pace of a burst, writes and reads the index a packet carries, and turns a finished
 * burst's slots into loss, delay and throughput. speedProbe and speedPacket put the index where
 * readSpeedIndex looks for it, counted from the end, so one reader serves both packet sizes. The
 * functions work on their arguments alone and share no state.
 */
#include "speedtestmath.h"

#include <cstring>
#include <limits>

namespace zorvi {

SpeedPacing speedPacing(int rate, int durationSec, int packetSize)
{
    SpeedPacing pacing;
    if (rate <= 0 || durationSec <= 0 || packetSize <= 0)
        return pacing;
    const int64_t total = int64_t(rate) * durationSec * 1000 / packetSize;
    const int64_t perSecond = int64_t(rate) * 1000 / packetSize;
    if (total <= 0 || total > std::numeric_limits<int>::max() / 2)
        return pacing;
    pacing.slotMs = 20;
    pacing.totalPackets = int(total);
    // Fifty slots of 20 ms make a second, and a remainder above 20 adds a packet to each slot: 130
    // packets per second become 2 + 1 = 3 per slot.
    int64_t perSlot = perSecond / 50 + (perSecond % 50 > 20 ? 1 : 0);
    // Halving both values keeps the pace but shortens the run of back-to-back packets: 12 per 20
    // ms become 6 per 10 ms, then 3 per 5 ms.
    while (perSlot > 5 && pacing.slotMs > 2) {
        perSlot /= 2;
        pacing.slotMs /= 2;
    }
    pacing.packetsPerSlot = int(perSlot < 1 ? 1 : perSlot);
    return pacing;
}

bool readSpeedIndex(const uint8_t *data, size_t size, size_t maxSize, int32_t &index)
{
    if (size < 5 || size > maxSize)
        return false;
    const uint8_t *at = data + size - 5;
    index = int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
    return true;
}

namespace {

void putIndex(std::vector<uint8_t> &bytes, size_t at, int32_t index)
{
    const uint32_t value = uint32_t(index);
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

} // namespace

std::vector<uint8_t> speedProbe(int32_t index)
{
    std::vector<uint8_t> bytes(20, 0);
    bytes[14] = 0x01;
    putIndex(bytes, 15, index);
    bytes[19] = 0xFF;
    return bytes;
}

std::vector<uint8_t> speedPacket(int32_t index, int repliesPerPacket, int packetSize)
{
    // Six bytes are the least that hold the reply count, the index and the end byte.
    std::vector<uint8_t> bytes(size_t(packetSize < 6 ? 6 : packetSize), 0);
    const size_t size = bytes.size();
    bytes[size - 6] = uint8_t(repliesPerPacket);
    putIndex(bytes, size - 5, index);
    bytes[size - 1] = 0xFF;
    return bytes;
}

// Times are compared on their low 32 bits, as the probe's are.
bool evaluateBurst(const std::vector<SpeedTestPacketSlot> &slots, int repliesPerPacket, int packetSize, int durationSec,
                   SpeedTestServerResult &result)
{
    int64_t sent = 0;
    int64_t received = 0;
    int64_t copies = 0;
    int64_t delaySum = 0;
    int64_t minimum = 0;
    int64_t maximum = 0;
    int64_t lastReceive = 0;
    for (const SpeedTestPacketSlot &slot : slots) {
        if (slot.sent)
            ++sent;
        if (!slot.received)
            continue;
        lastReceive = slot.receiveTime;
        if (slot.receiveTime < slot.sendTime)
            continue;
        ++received;
        copies += slot.copies;
        const int64_t d = int32_t(uint32_t(slot.receiveTime) - uint32_t(slot.sendTime));
        delaySum += d;
        if (minimum == 0 || d < minimum)
            minimum = d;
        if (maximum == 0 || d > maximum)
            maximum = d;
    }
    // A sent count above 0 also means slots is not empty, which front() below relies on.
    if (sent == 0 || repliesPerPacket <= 0)
        return false;
    const int64_t expected = int64_t(repliesPerPacket) * sent;
    // With 100 packets sent and 2 replies asked for each, 200 are expected; 190 copies give 10 *
    // 100 / 200 = 5 percent.
    result.loss = int((expected - copies) * 100 / expected);
    result.rtt = received > 0 ? int(delaySum / received) : -1;
    result.jitter = int(maximum - minimum);
    const int64_t firstSend = slots.front().sendTime;
    // Bytes over milliseconds give the unit speedPacing takes its rate in; the other branch
    // divides by seconds and then by 1000 to reach the same unit.
    if (lastReceive > firstSend) {
        const int64_t elapsed = lastReceive - firstSend;
        result.up = int(int64_t(packetSize) * sent / elapsed);
        result.down = int(int64_t(packetSize) * copies / elapsed);
    } else {
        const int64_t duration = durationSec > 0 ? durationSec : 1;
        result.up = int(int64_t(packetSize) * sent / duration / 1000);
        result.down = int(int64_t(packetSize) * copies / duration / 1000);
    }
    return true;
}

} // namespace zorvi
