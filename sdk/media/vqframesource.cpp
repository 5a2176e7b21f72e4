/*
 * Copies one YUV 4:2:0 picture into a caller's buffer, or reports 0 x 0 and leaves the buffer
 * alone.
 */
#include "vqframesource.h"

#include "aveobserver.h"

#include <cstring>

namespace zorvi {

size_t VqFrameSource::copyFrame(unsigned char *buffer, size_t capacity, int &width, int &height)
{
    return copyPicture(frameData(), frameWidth(), frameHeight(), buffer, capacity, width, height);
}

size_t VqFrameSource::copyPicture(const unsigned char *data, int dataWidth, int dataHeight, unsigned char *buffer,
                                  size_t capacity, int &width, int &height)
{
    width = 0;
    height = 0;
    if (!data || !buffer || dataWidth < 1 || dataHeight < 1 || dataWidth > kAveMaxExternalFrameWidth)
        return 0;
    // One full plane and two quarter planes: 1920 x 1080 takes 3110400 bytes. Multiplying as
    // size_t avoids overflowing int.
    const size_t bytes = size_t(dataWidth) * size_t(dataHeight) * 3 / 2;
    // A tall narrow picture must not overrun a buffer made for the largest one.
    if (bytes > capacity)
        return 0;
    std::memcpy(buffer, data, bytes);
    width = dataWidth;
    height = dataHeight;
    return bytes;
}

} // namespace zorvi
