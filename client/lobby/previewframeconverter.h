#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <vector>

struct AVFrame;
struct SwsContext;

// Turns the engine's camera frames (tightly packed planar YUV 4:2:0: Y, then
// U, then V) into BGRA pictures for the previews. The buffer and the scaler
// are kept while the frame size stays, so a steady camera costs no
// allocation per frame; the picture shares the buffer.
class PreviewFrameConverter
{
public:
    static constexpr int kMaxSide = 8192;

    PreviewFrameConverter(); // ready for 640x480
    ~PreviewFrameConverter();
    PreviewFrameConverter(const PreviewFrameConverter &) = delete;
    PreviewFrameConverter &operator=(const PreviewFrameConverter &) = delete;

    // Bytes a width x height frame needs, the chroma planes rounded up for odd
    // sizes; -1 for a size outside 1..kMaxSide.
    static qint64 requiredBytes(int width, int height);

    // Converts one frame. False, keeping the last picture, for a size outside
    // 1..kMaxSide or fewer bytes than the size needs.
    bool convert(const QByteArray &yuv, int width, int height);

    // The last picture (Format_RGB32 over the buffer, valid until the next
    // size change); null before the first frame.
    QImage picture() const { return m_hasPicture ? m_picture : QImage(); }
    QSize frameSize() const { return m_size; }
    // How often the buffer and the scaler were made for a new size.
    int rebuilds() const { return m_rebuilds; }

private:
    static constexpr int kAlign = 32;
    static constexpr size_t kPadding = 64;

    bool prepare(int width, int height);
    void release();

    AVFrame *m_source = nullptr;
    AVFrame *m_target = nullptr;
    uint8_t *m_buffer = nullptr;
    SwsContext *m_scaler = nullptr;
    QSize m_size;
    QImage m_picture;
    std::vector<uint8_t> m_padded; // frames of sizes swscale would read past
    bool m_hasPicture = false;
    int m_rebuilds = 0;
};
