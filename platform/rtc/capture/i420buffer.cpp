/*
 * Keeps the three planes of a picture in one block of memory and copies them out without row
 * padding. The constructor fixes strides and offsets; view lends pointers into the block, which
 * hold only while the buffer lives and keeps its memory.
 */
#include "i420buffer.h"

#include <algorithm>
#include <cstring>

namespace capture {

size_t i420Size(int width, int height)
{
    if (width < 1 || height < 1)
        return 0;
    // Odd sides round up: 5x3 has 3x2 chroma planes, so 15 + 2 * 6 = 27 bytes.
    const size_t chroma = size_t((width + 1) / 2) * size_t((height + 1) / 2);
    return size_t(width) * size_t(height) + 2 * chroma;
}

I420Buffer::I420Buffer(int width, int height)
    : I420Buffer(width, height, width, (width + 1) / 2, (width + 1) / 2)
{ }

I420Buffer::I420Buffer(int width, int height, int strideY, int strideU, int strideV)
{
    if (width < 1 || height < 1)
        return;
    // The size is set before the strides, since chromaWidth and chromaHeight read it.
    m_width = width;
    m_height = height;
    m_strideY = std::max(strideY, width);
    m_strideU = std::max(strideU, chromaWidth());
    m_strideV = std::max(strideV, chromaWidth());
    // A 4x2 picture with strides 8, 4 and 4 has U at 16, V at 20 and 24 bytes in all.
    m_offsetU = size_t(m_strideY) * size_t(height);
    m_offsetV = m_offsetU + size_t(m_strideU) * size_t(chromaHeight());
    m_data.resize(m_offsetV + size_t(m_strideV) * size_t(chromaHeight()));
}

I420Frame I420Buffer::view(uint64_t frameNumber, int64_t timestampUs) const
{
    I420Frame frame;
    // An empty buffer gives a frame of size 0 with null planes, and the number and time passed in
    // are dropped.
    if (isEmpty())
        return frame;
    frame.width = m_width;
    frame.height = m_height;
    frame.y = dataY();
    frame.u = dataU();
    frame.v = dataV();
    frame.strideY = m_strideY;
    frame.strideU = m_strideU;
    frame.strideV = m_strideV;
    frame.frameNumber = frameNumber;
    frame.timestampUs = timestampUs;
    return frame;
}

void I420Buffer::fill(uint8_t value)
{
    std::fill(m_data.begin(), m_data.end(), value);
}

std::vector<uint8_t> I420Buffer::packed() const
{
    std::vector<uint8_t> out(i420Size(m_width, m_height));
    if (!isEmpty())
        copyPacked(view(), out.data());
    return out;
}

void copyPacked(const I420Frame &frame, uint8_t *out)
{
    if (frame.width < 1 || frame.height < 1)
        return;
    // Captures out by reference, so each plane begins where the one before ended.
    auto copyPlane = [&out](const uint8_t *from, int stride, int rowBytes, int rows) {
        for (int row = 0; row < rows; ++row, out += rowBytes)
            std::memcpy(out, from + size_t(row) * size_t(stride), size_t(rowBytes));
    };
    const int chromaWidth = (frame.width + 1) / 2;
    const int chromaHeight = (frame.height + 1) / 2;
    copyPlane(frame.y, frame.strideY, frame.width, frame.height);
    copyPlane(frame.u, frame.strideU, chromaWidth, chromaHeight);
    copyPlane(frame.v, frame.strideV, chromaWidth, chromaHeight);
}

} // namespace capture
