// The speed test's reply handler with datagrams of any length and index,
// while probing and while measuring.
#include "speedreplies.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const zorvi::SpeedEndpoint target {0x7F000001, 4000};
    zorvi::SpeedReplies replies;
    replies.reset({target, {0x7F000001, 4001}, {}}, 16);
    replies.setPhase(zorvi::SpeedReplies::Probing);
    for (size_t i = 0; i < 3; ++i)
        replies.probeSent(i, 1);
    replies.onDatagram(data, size, 1200, target, 2);
    replies.setPhase(zorvi::SpeedReplies::Bursts);
    replies.setBurstTarget(target);
    for (int i = 0; i < 16; i += 2)
        replies.packetSent(i, 3);
    replies.onDatagram(data, size, 1200, target, 4);
    replies.onDatagram(data, size, size, target, 5);
    replies.takeSlots();
    return 0;
}
