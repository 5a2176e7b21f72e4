#pragma once

#include "mediapacket.h"

#include <cstdint>
#include <vector>

// Puts the pictures of one played stream together from their pieces, which
// may come late, twice or not at all. One picture is built at a time: a piece
// of a newer picture drops an unfinished one, pieces of older ones are
// ignored.
class VideoFrameAssembler
{
public:
    // Takes a Video packet that readMediaPacket accepted; true when it
    // completed its picture, which frame() then shows until the next add.
    bool add(const MediaPacket &packet);

    const std::vector<uint8_t> &frame() const { return m_frame; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    uint32_t frameNumber() const { return m_frameNumber; }
    // Pictures dropped unfinished so far.
    uint64_t dropped() const { return m_dropped; }

private:
    void begin(const MediaPacket &packet, size_t frameBytes);

    std::vector<uint8_t> m_frame;
    std::vector<bool> m_have;
    size_t m_missing = 0;
    bool m_started = false;
    uint32_t m_frameNumber = 0;
    int m_width = 0;
    int m_height = 0;
    uint64_t m_dropped = 0;
};
