#include "signal/signalframe.h"

#include <algorithm>

namespace zorvi {

std::string SignalFrame::build(uint8_t type, const std::string &body)
{
    const uint32_t length = uint32_t(body.size());
    std::string frame;
    frame.reserve(headerSize + body.size());
    frame.push_back(char(type));
    for (int shift = 0; shift < 32; shift += 8)
        frame.push_back(char((length >> shift) & 0xFF));
    frame += body;
    return frame;
}

SignalMessage SignalMessage::fromBytes(const char *data, int size)
{
    SignalMessage message;
    if (!data || size < SignalFrame::headerSize)
        return message;
    message.length = SignalFrame::bodyLength(data);
    if (message.length < 0)
        return message;
    message.type = uint8_t(data[0]);
    const int available = size - SignalFrame::headerSize;
    message.body.assign(data + SignalFrame::headerSize, size_t(std::min(message.length, available)));
    return message;
}

} // namespace zorvi
