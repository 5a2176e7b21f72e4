/*
 * Copies each piece to its offset in one frame buffer and ticks it off in a table with one entry
 * per piece. add() checks a packet, lets begin() reset the buffer and table when the picture is
 * newer, and reports completion when the count of missing pieces reaches zero.
 */
#include "videoframeassembler.h"

#include <algorithm>
#include <cstring>

void VideoFrameAssembler::begin(const MediaPacket &packet, size_t frameBytes)
{
    if (m_started && m_missing > 0)
        ++m_dropped;
    m_started = true;
    m_frameNumber = packet.frameNumber;
    m_width = packet.width;
    m_height = packet.height;
    m_frame.assign(frameBytes, 0);
    // Rounds up, so a picture one byte longer than two fragments gets three entries.
    m_have.assign((frameBytes + kMediaFragmentBytes - 1) / kMediaFragmentBytes, false);
    m_missing = m_have.size();
}

bool VideoFrameAssembler::add(const MediaPacket &packet)
{
    const size_t frameBytes = mediaFrameBytes(packet.width, packet.height);
    // Every piece but the last must be exactly one fragment long, which keeps the copy below
    // inside the buffer and gives each piece its own index.
    if (packet.kind != MediaPacketKind::Video || frameBytes == 0 || packet.offset >= frameBytes || !packet.piece
        || packet.offset % kMediaFragmentBytes != 0
        || packet.pieceBytes != std::min(kMediaFragmentBytes, frameBytes - packet.offset))
        return false;
    // Numbers wrap: a picture is newer when it is less than half the range ahead.
    const int32_t ahead = int32_t(packet.frameNumber - m_frameNumber);
    // After number 0xFFFFFFFF, number 1 gives ahead = 2 and starts a new picture. A repeat of a
    // finished picture ends in the branch below, leaving frame() as it was.
    if (!m_started || ahead > 0)
        begin(packet, frameBytes);
    else if (ahead < 0 || m_missing == 0)
        return false;
    if (packet.width != m_width || packet.height != m_height)
        return false;
    const size_t index = packet.offset / kMediaFragmentBytes;
    if (index >= m_have.size() || m_have[index])
        return false;
    std::memcpy(m_frame.data() + packet.offset, packet.piece, packet.pieceBytes);
    m_have[index] = true;
    return --m_missing == 0;
}
