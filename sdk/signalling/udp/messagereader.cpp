#include "udp/messagereader.h"

#include <algorithm>
#include <cstring>

namespace zorvi {

MessageReader::MessageReader(int maxMessageSize)
    : m_kept(size_t(std::max(maxMessageSize, 1)))
{ }

int MessageReader::read(char *buffer, int length, const Peek &peek, const Take &take)
{
    if (length <= 0)
        return 0;
    if (m_length > 0) {
        const int count = std::min(length, m_length);
        std::memcpy(buffer, m_kept.data() + m_offset, size_t(count));
        m_offset += count;
        m_length -= count;
        return count;
    }
    const int size = peek();
    if (size < 0)
        return 0;
    if (size > int(m_kept.size()))
        return -1;
    if (size <= length)
        return std::max(0, take(buffer, length));
    const int got = take(m_kept.data(), int(m_kept.size()));
    if (got <= 0)
        return 0;
    const int count = std::min(length, got);
    std::memcpy(buffer, m_kept.data(), size_t(count));
    m_offset = count;
    m_length = got - count;
    return count;
}

void MessageReader::reset()
{
    m_offset = 0;
    m_length = 0;
}

bool pullFrames(const std::function<int(char *, int)> &read, FrameAssembler &assembler,
                const FrameAssembler::Deliver &deliver, int maxReads)
{
    for (int reads = 0; reads < maxReads; ++reads) {
        const auto [at, wanted] = assembler.space();
        const int count = read(at, wanted);
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        if (!assembler.received(count, deliver))
            return false;
    }
    return true;
}

} // namespace zorvi
