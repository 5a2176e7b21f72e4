#pragma once

#include "mediaserver.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The arithmetic of the UDP speed test, apart from its sockets and threads.
namespace zorvi {

// One packet of a server's burst.
struct SpeedTestPacketSlot
{
    bool sent = false;
    bool received = false;
    int64_t sendTime = 0;
    int64_t receiveTime = 0;
    int copies = 0; // replies received
};

// How a burst is spread: packetsPerSlot packets back to back every slotMs.
struct SpeedPacing
{
    int slotMs = 0;
    int totalPackets = 0;
    int packetsPerSlot = 0;
};

// Rate in bytes per ms, duration in s, packet size in bytes; no packets
// (totalPackets 0) for values that are not positive or too large.
SpeedPacing speedPacing(int rate, int durationSec, int packetSize);

// The packet index a reply carries: the int32 (little-endian) in the four
// bytes before its last one. False for a reply shorter than five bytes or
// longer than maxSize.
bool readSpeedIndex(const uint8_t *data, size_t size, size_t maxSize, int32_t &index);

// A probe (20 bytes) or burst packet (packetSize bytes) carrying its index.
std::vector<uint8_t> speedProbe(int32_t index);
std::vector<uint8_t> speedPacket(int32_t index, int repliesPerPacket, int packetSize);

// One server's result over its burst's slots (ip and port left empty); false
// when no packet was sent.
bool evaluateBurst(const std::vector<SpeedTestPacketSlot> &slots, int repliesPerPacket, int packetSize, int durationSec,
                   SpeedTestServerResult &result);

} // namespace zorvi
