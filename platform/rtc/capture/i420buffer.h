#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace capture {

// One picture in planar YUV 4:2:0 as the planes lie in memory; a view that
// owns nothing. Chroma planes hold (height + 1) / 2 rows of (width + 1) / 2
// samples.
struct I420Frame
{
    int width = 0;
    int height = 0;
    const uint8_t *y = nullptr;
    const uint8_t *u = nullptr;
    const uint8_t *v = nullptr;
    int strideY = 0;
    int strideU = 0;
    int strideV = 0;
    uint64_t frameNumber = 0;
    int64_t timestampUs = 0; // steady clock
};

// Owns the planes of one picture, with tight strides unless told otherwise.
class I420Buffer
{
public:
    I420Buffer() = default;
    // Sizes below 1 give an empty buffer; a stride below its row is widened
    // to the row.
    I420Buffer(int width, int height);
    I420Buffer(int width, int height, int strideY, int strideU, int strideV);

    bool isEmpty() const { return m_data.empty(); }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int chromaWidth() const { return (m_width + 1) / 2; }
    int chromaHeight() const { return (m_height + 1) / 2; }
    int strideY() const { return m_strideY; }
    int strideU() const { return m_strideU; }
    int strideV() const { return m_strideV; }

    uint8_t *dataY() { return m_data.data(); }
    uint8_t *dataU() { return m_data.data() + m_offsetU; }
    uint8_t *dataV() { return m_data.data() + m_offsetV; }
    const uint8_t *dataY() const { return m_data.data(); }
    const uint8_t *dataU() const { return m_data.data() + m_offsetU; }
    const uint8_t *dataV() const { return m_data.data() + m_offsetV; }

    I420Frame view(uint64_t frameNumber = 0, int64_t timestampUs = 0) const;

    // Fills every byte, padding included.
    void fill(uint8_t value);

    // The planes without padding: Y rows, then U rows, then V rows.
    std::vector<uint8_t> packed() const;

private:
    int m_width = 0;
    int m_height = 0;
    int m_strideY = 0;
    int m_strideU = 0;
    int m_strideV = 0;
    size_t m_offsetU = 0;
    size_t m_offsetV = 0;
    std::vector<uint8_t> m_data;
};

// The tight I420 size of a picture: Y plus both chroma planes.
size_t i420Size(int width, int height);

// Copies a picture's planes without padding (Y rows, then U, then V) to out,
// which holds i420Size(frame.width, frame.height) bytes.
void copyPacked(const I420Frame &frame, uint8_t *out);

} // namespace capture
