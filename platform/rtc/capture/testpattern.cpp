/*
 * Paints moving colour bars into an I420 picture and writes the frame number over them. The first
 * row of each plane is built and copied down, then drawNumber() blanks a box and fills in the
 * digits cell by cell. The number has to come last, since the bars cover the whole picture.
 * Nothing is kept between calls: the position of the bars follows from frame number and width
 * alone.
 */
#include "testpattern.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace capture {

namespace {

struct Yuv
{
    uint8_t y, u, v;
};

// 75 % colour bars in studio-range BT.601.
constexpr Yuv kBars[8] = {
    {180, 128, 128}, // white
    {162, 44, 142}, // yellow
    {131, 156, 44}, // cyan
    {112, 72, 58}, // green
    {84, 184, 198}, // magenta
    {65, 100, 212}, // red
    {35, 212, 114}, // blue
    {16, 128, 128}, // black
};

constexpr uint8_t kInkY = 235;
constexpr uint8_t kPaperY = 16;
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Digits 0-9, one byte per row, the low five bits left to right.
constexpr uint8_t kDigits[10][kGlyphHeight] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

int barAt(int x, int width, int shift)
{
    // Widths that 8 does not divide leave the remainder to the last bar: at width 100 a bar is 12
    // wide, and position 99 gives 99 / 12 = 8, held to 7. Below 8 pixels the bar width stays 1,
    // which avoids dividing by 0.
    const int barWidth = std::max(1, width / 8);
    return std::min(7, ((x + shift) % width) / barWidth);
}

// Fills the rectangle [x0, x1) x [y0, y1) of the luma plane, clipped.
void fillLuma(I420Buffer &buffer, int x0, int y0, int x1, int y1, uint8_t value)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, buffer.width());
    y1 = std::min(y1, buffer.height());
    for (int y = y0; y < y1; ++y)
        if (x1 > x0)
            std::memset(buffer.dataY() + size_t(y) * size_t(buffer.strideY()) + x0, value, size_t(x1 - x0));
}

// Neutral chroma under the number box, so the digits read as grey levels.
void clearChroma(I420Buffer &buffer, int x0, int y0, int x1, int y1)
{
    // One chroma sample covers two luma pixels each way, so the far edge is rounded up: luma
    // columns 2 to 8 (x1 = 9) clear chroma columns 1 to 4.
    const int cx0 = std::max(x0 / 2, 0);
    const int cy0 = std::max(y0 / 2, 0);
    const int cx1 = std::min((x1 + 1) / 2, buffer.chromaWidth());
    const int cy1 = std::min((y1 + 1) / 2, buffer.chromaHeight());
    for (int y = cy0; y < cy1 && cx1 > cx0; ++y) {
        std::memset(buffer.dataU() + size_t(y) * size_t(buffer.strideU()) + cx0, 128, size_t(cx1 - cx0));
        std::memset(buffer.dataV() + size_t(y) * size_t(buffer.strideV()) + cx0, 128, size_t(cx1 - cx0));
    }
}

void drawNumber(I420Buffer &buffer, uint64_t number)
{
    const std::string digits = std::to_string(number);
    // The size follows the height alone: 480 rows give cells of 8 pixels and digits of 40 by 56.
    // On a narrow picture a long number runs off the right edge, where fillLuma() clips it.
    const int scale = std::max(1, buffer.height() / 60);
    const int advance = (kGlyphWidth + 1) * scale;
    const int left = 2 * scale;
    const int top = 2 * scale;
    // Each digit takes six cells, the sixth being the gap, plus one cell of margin on the left.
    // With a scale of 8, "42" reaches from 16 to 16 + 96 + 8 = 120.
    const int boxRight = left + int(digits.size()) * advance + scale;
    const int boxBottom = top + (kGlyphHeight + 2) * scale;
    fillLuma(buffer, left, top, boxRight, boxBottom, kPaperY);
    clearChroma(buffer, left, top, boxRight, boxBottom);
    for (size_t i = 0; i < digits.size(); ++i) {
        const uint8_t *glyph = kDigits[digits[i] - '0'];
        const int x0 = left + scale + int(i) * advance;
        const int y0 = top + scale;
        // Bit 0x10 is the leftmost column, so a row of 0x11 inks the first and the last cell.
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int col = 0; col < kGlyphWidth; ++col)
                if (glyph[row] & (0x10 >> col))
                    fillLuma(buffer, x0 + col * scale, y0 + row * scale, x0 + (col + 1) * scale, y0 + (row + 1) * scale,
                             kInkY);
    }
}

} // namespace

void drawTestPattern(I420Buffer &buffer, uint64_t frameNumber)
{
    // Keeps a width of 0 out of the remainder below.
    if (buffer.isEmpty())
        return;
    const int width = buffer.width();
    // An even step keeps luma and chroma edges together on pictures of even width. At width 640 it
    // is 8 pixels, so the bars are back where they began after 80 pictures.
    const int step = 2 * std::max(1, width / 160);
    // Reduced in 64 bits before narrowing, so a high frame number does not overflow int.
    const int shift = int((frameNumber * uint64_t(step)) % uint64_t(width));

    // Every row of a plane is the same: build one, copy it down.
    uint8_t *rowY = buffer.dataY();
    for (int x = 0; x < width; ++x)
        rowY[x] = kBars[barAt(x, width, shift)].y;
    // Rows lie a stride apart, which may be more than the width; only the visible bytes are
    // written.
    for (int y = 1; y < buffer.height(); ++y)
        std::memcpy(rowY + size_t(y) * size_t(buffer.strideY()), rowY, size_t(width));

    uint8_t *rowU = buffer.dataU();
    uint8_t *rowV = buffer.dataV();
    for (int x = 0; x < buffer.chromaWidth(); ++x) {
        const Yuv &bar = kBars[barAt(2 * x, width, shift)];
        rowU[x] = bar.u;
        rowV[x] = bar.v;
    }
    for (int y = 1; y < buffer.chromaHeight(); ++y) {
        std::memcpy(rowU + size_t(y) * size_t(buffer.strideU()), rowU, size_t(buffer.chromaWidth()));
        std::memcpy(rowV + size_t(y) * size_t(buffer.strideV()), rowV, size_t(buffer.chromaWidth()));
    }

    drawNumber(buffer, frameNumber);
}

} // namespace capture
