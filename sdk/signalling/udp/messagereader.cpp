#include "udp/messagereader.h"

#include <algorithm>
#include <cstring>

namespace zorvi {

namespace {

// Storage kept between messages: the frames of a burst, each larger than the
// header asked for first, reuse it; a larger message's is given back once
// handed out, so an idle connection holds next to nothing.
constexpr size_t kKeptBytes = 4096;

} // namespace

MessageReader::MessageReader(int maxMessageSize)
    : m_maxMessageSize(std::max(maxMessageSize, 1))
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
        if (m_length == 0)
            handedOut();
        return count;
    }
    const int size = peek();
    if (size < 0)
        return 0;
    if (size > m_maxMessageSize)
        return -1;
    if (size <= length)
        return std::max(0, take(buffer, length));
    // Only a message larger than the piece asked for is kept, in storage of
    // its own size, given back once it is handed out.
    m_kept.resize(size_t(size));
    const int got = take(m_kept.data(), size);
    if (got <= 0) {
        handedOut();
        return 0;
    }
    const int count = std::min(length, got);
    std::memcpy(buffer, m_kept.data(), size_t(count));
    m_offset = count;
    m_length = got - count;
    if (m_length == 0)
        handedOut();
    return count;
}

void MessageReader::handedOut()
{
    m_offset = 0;
    m_length = 0;
    if (m_kept.capacity() > kKeptBytes)
        std::vector<char>().swap(m_kept);
}

void MessageReader::reset()
{
    m_offset = 0;
    m_length = 0;
    std::vector<char>().swap(m_kept);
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
