#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace zorvi {

// Turns the byte stream of a connection into whole frames. The reader asks
// for space, receives into it at most the bytes the current frame still
// lacks, and reports how many came; each completed frame is delivered whole.
class FrameAssembler
{
public:
    using Deliver = std::function<void(const char *frame, int length)>;

    FrameAssembler();

    // Where the next bytes go and how many of what the current frame still
    // needs fit there now (at least one).
    std::pair<char *, int> space();
    // False when a header announced a body length outside 0..maxBodySize:
    // the stream can no longer be trusted and the connection must end.
    bool received(int count, const Deliver &deliver);
    // The start of a connection: any partial frame is dropped.
    void reset();

    // The same for bytes already in memory, in chunks of any size; frames
    // that lie whole in a chunk are delivered from it.
    bool feed(const char *data, size_t size, const Deliver &deliver);

    // Bytes of storage held now: what the frame under way needs, or a few
    // kilobytes between frames.
    size_t heldBytes() const { return m_buffer.capacity(); }

private:
    std::vector<char> m_buffer;
    int m_expected;
    int m_received = 0;
};

} // namespace zorvi
