#pragma once

#include "signal/frameassembler.h"

#include <functional>
#include <vector>

namespace zorvi {

// Hands out received messages as one byte stream, in pieces of any size: a
// message larger than the piece asked for is kept and handed out over the
// next reads. Messages come from a source that tells the size of the next
// whole one (-1: none) and copies it out.
class MessageReader
{
public:
    using Peek = std::function<int()>;
    // Copies the next message into buffer (capacity bytes): its size, or
    // negative when there is none.
    using Take = std::function<int(char *buffer, int capacity)>;

    // maxMessageSize: the largest message that can be kept.
    explicit MessageReader(int maxMessageSize);

    // Up to length bytes; 0 when nothing waits, -1 when the next message is
    // larger than the largest that can be kept (the stream can no longer be
    // followed).
    int read(char *buffer, int length, const Peek &peek, const Take &take);
    // Drops what is kept of a message.
    void reset();
    // Bytes of storage held now: a few kilobytes at most unless part of a
    // larger message waits.
    size_t heldBytes() const { return m_kept.capacity(); }

private:
    void handedOut();

    int m_maxMessageSize;
    std::vector<char> m_kept;
    int m_offset = 0;
    int m_length = 0;
};

// The receive step of a signalling connection: reads pieces of the byte
// stream into the assembler, delivering each whole frame, until nothing
// waits or maxReads reads were made. False when the connection must end: a
// message too large to follow, or a frame header announcing a length out of
// range.
bool pullFrames(const std::function<int(char *, int)> &read, FrameAssembler &assembler,
                const FrameAssembler::Deliver &deliver, int maxReads);

} // namespace zorvi
