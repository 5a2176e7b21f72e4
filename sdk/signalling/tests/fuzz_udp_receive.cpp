// Feeds any byte stream, cut into messages, through the UDP session's receive
// path (the message reader and the frame assembler): every frame delivered
// is whole and within the limit, and a stream that cannot be followed is
// refused, never read past.
#include "signal/signalframe.h"
#include "udp/kcpconnection.h"
#include "udp/messagereader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte scales the message sizes: each message is prefixed by
    // two bytes of length, times the scale, so large messages stay reachable.
    if (size < 1)
        return 0;
    const size_t scale = size_t(data[0] % 64) + 1;
    std::deque<std::string> messages;
    for (size_t at = 1; at + 2 <= size;) {
        // Just past the largest message that can be followed is far enough.
        const size_t wanted = std::min<size_t>((size_t(data[at]) | size_t(data[at + 1]) << 8) * scale,
                                               zorvi::KcpConnection::maxMessageSize + 100);
        at += 2;
        std::string message;
        // Short input is repeated to reach the wanted size.
        while (message.size() < wanted && at < size)
            message.append(reinterpret_cast<const char *>(data + at), std::min(wanted - message.size(), size - at));
        at += std::min(wanted, size - at);
        messages.push_back(std::move(message));
    }
    zorvi::MessageReader reader(zorvi::KcpConnection::maxMessageSize);
    zorvi::FrameAssembler assembler;
    const auto peek = [&] {
        return messages.empty() ? -1 : int(messages.front().size());
    };
    const auto take = [&](char *buffer, int capacity) {
        if (messages.empty() || int(messages.front().size()) > capacity)
            std::abort();
        const int length = int(messages.front().size());
        std::memcpy(buffer, messages.front().data(), messages.front().size());
        messages.pop_front();
        return length;
    };
    const auto deliver = [](const char *frame, int length) {
        if (length < zorvi::SignalFrame::headerSize || length > zorvi::SignalFrame::maxFrameSize
            || zorvi::SignalFrame::bodyLength(frame) != length - zorvi::SignalFrame::headerSize)
            std::abort();
    };
    while (!messages.empty()) {
        const bool followed = zorvi::pullFrames(
            [&](char *buffer, int length) { return reader.read(buffer, length, peek, take); }, assembler, deliver, 64);
        if (!followed)
            return 0;
        if (!messages.empty() && messages.front().empty())
            messages.pop_front();
    }
    return 0;
}
