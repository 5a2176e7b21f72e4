/*
 * Converts camera pictures to I420 through libswscale, with bilinear scaling. A successful
 * configure checks the geometry, works out how many bytes a picture takes and builds the scaling
 * context; convert then reuses these for each picture, pointing at the planes inside the caller's
 * one buffer instead of copying them. Until configure has succeeded, convert returns false.
 */
#include "pixelconverter.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <utility>

namespace capture {

namespace {

AVPixelFormat pixelFormat(SourceLayout layout)
{
    switch (layout) {
    case SourceLayout::Yuyv:
        return AV_PIX_FMT_YUYV422;
    case SourceLayout::Uyvy:
        return AV_PIX_FMT_UYVY422;
    case SourceLayout::I420:
    case SourceLayout::Yv12: // same planes, chroma swapped when pointing at them
        return AV_PIX_FMT_YUV420P;
    case SourceLayout::Nv12:
        return AV_PIX_FMT_NV12;
    case SourceLayout::Rgb24:
        return AV_PIX_FMT_RGB24;
    case SourceLayout::Bgr24:
        return AV_PIX_FMT_BGR24;
    }
    return AV_PIX_FMT_NONE;
}

// Bytes of the first plane's row with no padding.
int minimalBytesPerLine(SourceLayout layout, int width)
{
    switch (layout) {
    case SourceLayout::Yuyv:
    case SourceLayout::Uyvy:
        // Two pixels share four bytes, so an odd width is rounded up to a whole pair: 5 pixels
        // take 12 bytes.
        return 2 * width + (width & 1) * 2;
    case SourceLayout::Rgb24:
    case SourceLayout::Bgr24:
        return 3 * width;
    default:
        return width;
    }
}

bool isPlanarYuv(SourceLayout layout)
{
    return layout == SourceLayout::I420 || layout == SourceLayout::Yv12;
}

} // namespace

PixelConverter::~PixelConverter()
{
    release();
}

void PixelConverter::release()
{
    sws_freeContext(m_context);
    m_context = nullptr;
    m_sourceSize = 0;
}

bool PixelConverter::configure(SourceLayout layout, int width, int height, int bytesPerLine, int outWidth,
                               int outHeight)
{
    // Released before the checks, so a refused configure also ends the use of the earlier one.
    release();
    if (width < 1 || height < 1 || width > 16384 || height > 16384 || outWidth < 1 || outHeight < 1)
        return false;
    const int minimal = minimalBytesPerLine(layout, width);
    if (bytesPerLine == 0)
        bytesPerLine = minimal;
    if (bytesPerLine < minimal || bytesPerLine > 4 * 16384)
        return false;

    // An odd height rounds its chroma rows up. I420 at 640x480 without padding takes 307200 bytes
    // of luma and twice 320 * 240 of chroma, 460800 in all; Nv12 reaches the same total with one
    // interleaved chroma plane of full row length.
    const size_t rows = size_t(height);
    const size_t chromaRows = size_t((height + 1) / 2);
    size_t size = size_t(bytesPerLine) * rows;
    if (isPlanarYuv(layout))
        size += 2 * size_t(bytesPerLine / 2) * chromaRows;
    else if (layout == SourceLayout::Nv12)
        size += size_t(bytesPerLine) * chromaRows;

    m_context = sws_getContext(width, height, pixelFormat(layout), outWidth, outHeight, AV_PIX_FMT_YUV420P,
                               SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_context)
        return false;
    m_layout = layout;
    m_width = width;
    m_height = height;
    m_bytesPerLine = bytesPerLine;
    m_outWidth = outWidth;
    m_outHeight = outHeight;
    m_sourceSize = size;
    return true;
}

bool PixelConverter::convert(const uint8_t *data, size_t size, I420Buffer &out)
{
    // The size check keeps the plane pointers below within the caller's data.
    if (!m_context || !data || size < m_sourceSize)
        return false;
    // A buffer of the right size is written over, which spares an allocation for each picture.
    if (out.width() != m_outWidth || out.height() != m_outHeight)
        out = I420Buffer(m_outWidth, m_outHeight);

    const uint8_t *planes[4] = {data, nullptr, nullptr, nullptr};
    int strides[4] = {m_bytesPerLine, 0, 0, 0};
    const size_t lumaBytes = size_t(m_bytesPerLine) * size_t(m_height);
    if (isPlanarYuv(m_layout)) {
        const int chromaStride = m_bytesPerLine / 2;
        planes[1] = data + lumaBytes;
        planes[2] = planes[1] + size_t(chromaStride) * size_t((m_height + 1) / 2);
        strides[1] = strides[2] = chromaStride;
        // Yv12 stores V before U, while the scaler expects U first.
        if (m_layout == SourceLayout::Yv12)
            std::swap(planes[1], planes[2]);
    } else if (m_layout == SourceLayout::Nv12) {
        planes[1] = data + lumaBytes;
        strides[1] = m_bytesPerLine;
    }
    uint8_t *const targets[4] = {out.dataY(), out.dataU(), out.dataV(), nullptr};
    const int targetStrides[4] = {out.strideY(), out.strideU(), out.strideV(), 0};
    // sws_scale returns the number of rows written, so anything but the full output height counts
    // as failure.
    return sws_scale(m_context, planes, strides, 0, m_height, targets, targetStrides) == m_outHeight;
}

} // namespace capture
