#pragma once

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

protected:
    ~VqFrameSource() = default;
};

} // namespace zorvi
