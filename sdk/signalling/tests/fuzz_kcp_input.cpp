// Feeds arbitrary datagrams to a KCP endpoint that has data in flight. The input
// is a run of length-framed datagrams; the first datagram's conv is taken as the
// endpoint's, so mutations reach past that check.
#include "framedinput.h"
#include "udp/kcp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace zorvi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint32_t conv = 0;
    if (size >= 6)
        conv = uint32_t(data[2]) | uint32_t(data[3]) << 8 | uint32_t(data[4]) << 16 | uint32_t(data[5]) << 24;
    std::unique_ptr<KcpControl> kcp = kcpCreate(conv, nullptr);
    kcp->output = [](const char *, int length, KcpControl *kcp, void *) {
        if (length <= 0 || size_t(length) > kcp->buffer.size())
            std::abort();
        return 0;
    };
    kcpNoDelay(*kcp, 1, 10, 2, 1);
    kcpWndSize(*kcp, 64, 64);
    const std::vector<char> message(3000, 'm');
    kcpSend(*kcp, message.data(), int(message.size()));
    kcpSend(*kcp, "short", 5);

    static std::vector<char> received(1 << 20);
    uint32_t now = 0;
    kcpUpdate(*kcp, now);
    forEachFramedDatagram<char>(data, size, [&](const std::vector<char> &datagram) {
        kcpInput(*kcp, datagram.empty() ? nullptr : datagram.data(), long(datagram.size()));
        now += 10;
        kcpUpdate(*kcp, now);
        int got;
        while ((got = kcpRecv(*kcp, received.data(), int(received.size()))) >= 0) {
            if (size_t(got) > received.size())
                std::abort();
        }
    });
    return 0;
}
