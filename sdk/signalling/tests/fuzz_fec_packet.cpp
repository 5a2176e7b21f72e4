// Feeds arbitrary datagrams through the forward-error-correction parser and
// receive queue of a (3, 2) code. The input is a run of datagrams, each behind a
// 2-byte little-endian length; the clock moves a little with every datagram so
// expiry is reached too.
#include "udp/feccodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace zorvi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint32_t nowMs = 0;
    FecCodec codec(15, 3, 2, [&nowMs] { return nowMs; });
    for (size_t at = 0; at + 2 <= size;) {
        size_t length = size_t(data[at]) | size_t(data[at + 1]) << 8;
        at += 2;
        if (length > size - at)
            length = size - at;
        const std::vector<uint8_t> datagram(data + at, data + at + length);
        at += length;
        nowMs += 1000 + uint32_t(length) * 100;
        std::optional<FecPacket> packet = codec.decode(datagram.empty() ? nullptr : datagram.data(), datagram.size());
        if (!packet) {
            if (datagram.size() >= FecCodec::headerSize)
                std::abort();
            continue;
        }
        for (const Shard &shard : codec.input(*packet)) {
            if (!shard || shard->empty())
                std::abort();
        }
        if (codec.queuedPackets() > 15)
            std::abort();
    }
    return 0;
}
