// Feeds arbitrary datagrams through the forward-error-correction parser and
// receive queue of a (3, 2) code. The input is a run of length-framed datagrams;
// the clock moves a little with every datagram so expiry is reached too.
#include "framedinput.h"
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
    forEachFramedDatagram<uint8_t>(data, size, [&](const std::vector<uint8_t> &datagram) {
        nowMs += 1000 + uint32_t(datagram.size()) * 100;
        std::optional<FecPacket> packet = codec.decode(datagram.empty() ? nullptr : datagram.data(), datagram.size());
        if (!packet) {
            if (datagram.size() >= FecCodec::headerSize)
                std::abort();
            return;
        }
        for (const Shard &shard : codec.input(*packet)) {
            if (!shard || shard->empty())
                std::abort();
        }
        if (codec.queuedPackets() > 15)
            std::abort();
    });
    return 0;
}
