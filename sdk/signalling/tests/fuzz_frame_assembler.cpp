// Arbitrary bytes in arbitrary chunks through the reassembly and the frame
// reader: nothing may crash, read or write out of bounds, or deliver a frame
// longer than the limit.
#include "signal/frameassembler.h"
#include "signal/signalframe.h"
#include "v3/entity/signalbodies.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the chunk size, the rest is the stream.
    const size_t chunk = size_t(data[0]) + 1;
    const char *stream = reinterpret_cast<const char *>(data + 1);
    const size_t length = size - 1;
    zorvi::FrameAssembler assembler;
    auto deliver = [](const char *frame, int frameLength) {
        if (frameLength < zorvi::SignalFrame::headerSize || frameLength > zorvi::SignalFrame::maxFrameSize)
            std::abort();
        const zorvi::SignalMessage message = zorvi::SignalMessage::fromBytes(frame, frameLength);
        zorvi::readPackageIndex(message.body);
        zorvi::readSignalSession(message.body);
    };
    for (size_t at = 0; at < length; at += chunk) {
        if (!assembler.feed(stream + at, std::min(chunk, length - at), deliver))
            assembler.reset();
    }
    zorvi::SignalMessage::fromBytes(stream, int(length));
    return 0;
}
