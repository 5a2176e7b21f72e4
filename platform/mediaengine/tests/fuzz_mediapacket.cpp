// Feeds any datagram to the local engine's packet reader and, when it is a
// picture piece, to the picture assembler: each is refused with a reason or
// read within its bounds.
#include "mediapacket.h"
#include "videoframeassembler.h"

#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static VideoFrameAssembler assembler;
    // A copy of exactly the datagram's size, so a read past it is seen.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
    std::copy(data, data + size, exact.get());
    MediaPacket packet;
    const MediaPacketError error = readMediaPacket(exact.get(), size, packet);
    if (error != MediaPacketError::None)
        return 0;
    if (size > kMaxMediaPacketBytes)
        std::abort();
    if (packet.kind == MediaPacketKind::Audio
        && (packet.sampleCount < 1 || packet.sampleCount > kMaxMediaAudioSamples
            || size != kMediaHeaderBytes + 6 + 2 * packet.sampleCount))
        std::abort();
    if (packet.kind == MediaPacketKind::Video) {
        if (packet.piece < exact.get() || packet.piece + packet.pieceBytes > exact.get() + size)
            std::abort();
        if (assembler.add(packet) && assembler.frame().size() != mediaFrameBytes(assembler.width(), assembler.height()))
            std::abort();
    }
    return 0;
}
