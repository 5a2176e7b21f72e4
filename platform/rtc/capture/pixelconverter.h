#pragma once

#include "i420buffer.h"

#include <cstddef>
#include <cstdint>

struct SwsContext;

namespace capture {

// Picture layouts a camera may hand over.
enum class SourceLayout { Yuyv, Uyvy, I420, Yv12, Nv12, Rgb24, Bgr24 };

// Turns camera pictures of one layout and size into I420 of the wanted size,
// scaling on the way.
class PixelConverter
{
public:
    PixelConverter() = default;
    PixelConverter(const PixelConverter &) = delete;
    PixelConverter &operator=(const PixelConverter &) = delete;
    ~PixelConverter();

    // bytesPerLine is the first plane's row length (0: no padding); false for
    // sizes or a row length that cannot hold the picture.
    bool configure(SourceLayout layout, int width, int height, int bytesPerLine, int outWidth, int outHeight);

    // Bytes one source picture takes.
    size_t sourceSize() const { return m_sourceSize; }

    // False, leaving out as it was, when size is below sourceSize.
    bool convert(const uint8_t *data, size_t size, I420Buffer &out);

private:
    void release();

    SwsContext *m_context = nullptr;
    SourceLayout m_layout = SourceLayout::I420;
    int m_width = 0;
    int m_height = 0;
    int m_bytesPerLine = 0;
    int m_outWidth = 0;
    int m_outHeight = 0;
    size_t m_sourceSize = 0;
};

} // namespace capture
