/*
 * Converts camera frames to BGRA with swscale, into one buffer that the picture shares. convert
 * checks the size and the byte count, calls prepare when the size differs from the last one, and
 * then scales into m_buffer, which m_picture shows without a copy. The two AVFrames hold only
 * plane pointers and row lengths, never pixels of their own.
 */
#include "previewframeconverter.h"

#include "log/tavrolog.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

PreviewFrameConverter::PreviewFrameConverter()
    : m_source(av_frame_alloc())
    , m_target(av_frame_alloc())
{
    if (!prepare(640, 480))
        TLOG_ERROR(QStringLiteral("preview converter not ready"));
    // The first build, for 640x480, is not counted.
    m_rebuilds = 0;
}

PreviewFrameConverter::~PreviewFrameConverter()
{
    release();
    av_frame_free(&m_source);
    av_frame_free(&m_target);
}

qint64 PreviewFrameConverter::requiredBytes(int width, int height)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return -1;
    // Halves are rounded up: 5x3 needs 15 bytes of Y and 3 * 2 = 6 for each chroma plane, 27 in
    // all.
    const qint64 chroma = qint64((width + 1) / 2) * ((height + 1) / 2);
    return qint64(width) * height + 2 * chroma;
}

void PreviewFrameConverter::release()
{
    // Works on a half-built state too, since both free calls accept null. The QImage does not own
    // the buffer, so it is dropped along with it.
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    av_freep(&m_buffer);
    m_picture = QImage();
    m_hasPicture = false;
}

bool PreviewFrameConverter::prepare(int width, int height)
{
    release();
    // Cleared first, so after a failed build no valid size matches and the next convert tries
    // again.
    m_size = QSize();
    if (!m_source || !m_target)
        return false;
    // Rows aligned and a margin past the end: swscale's vector code writes
    // whole blocks of pixels.
    const int bytes = av_image_get_buffer_size(AV_PIX_FMT_BGRA, width, height, kAlign);
    if (bytes <= 0)
        return false;
    m_buffer = static_cast<uint8_t *>(av_malloc(size_t(bytes) + kPadding));
    m_scaler = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr,
                              nullptr, nullptr);
    if (!m_buffer || !m_scaler
        || av_image_fill_arrays(m_target->data, m_target->linesize, m_buffer, AV_PIX_FMT_BGRA, width, height, 1) < 0) {
        release();
        return false;
    }
    m_size = QSize(width, height);
    // Format_RGB32 matches the BGRA byte order on little-endian machines.
    m_picture = QImage(m_buffer, width, height, m_target->linesize[0], QImage::Format_RGB32);
    ++m_rebuilds;
    return true;
}

bool PreviewFrameConverter::convert(const QByteArray &yuv, int width, int height)
{
    const qint64 needed = requiredBytes(width, height);
    if (needed < 0 || yuv.size() < needed)
        return false;
    // A failed build has already released the last picture, unlike the checks above, which keep
    // it.
    if (QSize(width, height) != m_size && !prepare(width, height)) {
        TLOG_ERROR(QStringLiteral("preview converter not ready for %1x%2").arg(width).arg(height));
        return false;
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(yuv.constData());
    // swscale reads whole blocks of a row: rows that are not a multiple of
    // its block would be read past the frame's last byte, so such frames are
    // read from a padded copy (kept between frames).
    if (width % 16 != 0 || height % 2 != 0) {
        m_padded.resize(size_t(needed) + kPadding);
        std::memcpy(m_padded.data(), bytes, size_t(needed));
        bytes = m_padded.data();
    }
    // Alignment 1 means planes without gaps: at 640x480, U starts at byte 307200 and V at 384000.
    if (av_image_fill_arrays(m_source->data, m_source->linesize, bytes, AV_PIX_FMT_YUV420P, width, height, 1) < 0)
        return false;
    sws_scale(m_scaler, m_source->data, m_source->linesize, 0, height, m_target->data, m_target->linesize);
    m_hasPicture = true;
    return true;
}
