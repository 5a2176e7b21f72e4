#include "signal/frameassembler.h"

#include "signal/signalframe.h"

#include <algorithm>
#include <cstring>

namespace zorvi {

namespace {

// Storage kept between frames: small frames reuse it, a larger one's is given
// back once delivered, so an idle connection holds next to nothing.
constexpr size_t kKeptBytes = 4096;
// Storage grows by this much as bytes arrive, not to the length a header
// announced: a peer that announces a large frame and stops holds little.
constexpr int kGrowBytes = 16384;

} // namespace

FrameAssembler::FrameAssembler()
    : m_expected(SignalFrame::headerSize)
{ }

std::pair<char *, int> FrameAssembler::space()
{
    const int end = std::min(m_expected, m_received + kGrowBytes);
    if (m_buffer.size() < size_t(end))
        m_buffer.resize(size_t(end));
    return {m_buffer.data() + m_received, end - m_received};
}

bool FrameAssembler::received(int count, const Deliver &deliver)
{
    m_received += count;
    if (m_received < m_expected)
        return true;
    if (m_expected == SignalFrame::headerSize) {
        // Checked before any arithmetic: a length near 2^31 must not wrap.
        const int32_t length = SignalFrame::bodyLength(m_buffer.data());
        if (length < 0 || length > SignalFrame::maxBodySize)
            return false;
        if (length > 0) {
            m_expected = SignalFrame::headerSize + length;
            return true;
        }
    }
    const int frameLength = m_expected;
    reset();
    deliver(m_buffer.data(), frameLength);
    if (m_buffer.capacity() > kKeptBytes)
        std::vector<char>().swap(m_buffer);
    return true;
}

void FrameAssembler::reset()
{
    m_expected = SignalFrame::headerSize;
    m_received = 0;
}

bool FrameAssembler::feed(const char *data, size_t size, const Deliver &deliver)
{
    while (size > 0) {
        // Frames that lie whole in the input go out from where they are: a
        // copy each cost more than a small frame's delivery.
        if (m_received == 0 && size >= size_t(SignalFrame::headerSize)) {
            const int32_t length = SignalFrame::bodyLength(data);
            if (length < 0 || length > SignalFrame::maxBodySize)
                return false;
            const size_t frameLength = size_t(SignalFrame::headerSize) + size_t(length);
            if (frameLength <= size) {
                deliver(data, int(frameLength));
                data += frameLength;
                size -= frameLength;
                continue;
            }
        }
        const auto [at, wanted] = space();
        const int count = int(std::min(size, size_t(wanted)));
        std::memcpy(at, data, size_t(count));
        data += count;
        size -= size_t(count);
        if (!received(count, deliver))
            return false;
    }
    return true;
}

} // namespace zorvi
