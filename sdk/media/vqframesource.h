#pragma once

#include <cstddef>

namespace zorvi {

// A publication fed with pictures from the host: its latest picture, planar
// YUV 4:2:0 without padding, at most 1920 x 1080. The bridge reads it while
// the engine asks for the next picture; the source guards it itself.
class VqFrameSource
{
public:
    virtual const unsigned char *frameData() = 0;
    virtual int frameWidth() = 0;
    virtual int frameHeight() = 0;
    // Copies the latest picture into buffer (capacity bytes) and names its
    // size; 0 and nothing copied when there is none or it does not fit. A
    // source whose picture may change meanwhile does it in one step, so
    // size and bytes belong to one picture.
    virtual size_t copyFrame(unsigned char *buffer, size_t capacity, int &width, int &height);

protected:
    ~VqFrameSource() = default;
    // Copies one picture of that size when it is one and fits.
    static size_t copyPicture(const unsigned char *data, int dataWidth, int dataHeight, unsigned char *buffer,
                              size_t capacity, int &width, int &height);
};

} // namespace zorvi
