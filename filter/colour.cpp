#include "colour.h"

#include "simd.h"

#include <vector>

namespace dermalux {

DERMALUX_CLONED
void splitPixels(const uint8_t *pixels, const Plane planes[4])
{
    const std::size_t n = planes[0].size();
    uint8_t *b = planes[0].data;
    uint8_t *g = planes[1].data;
    uint8_t *r = planes[2].data;
    uint8_t *a = planes[3].data;
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = pixels[4 * i];
        g[i] = pixels[4 * i + 1];
        r[i] = pixels[4 * i + 2];
        a[i] = pixels[4 * i + 3];
    }
}

DERMALUX_CLONED
void joinPixels(const Plane planes[4], int y, uint8_t *pixels)
{
    const uint8_t *b = planes[0].row(y);
    const uint8_t *g = planes[1].row(y);
    const uint8_t *r = planes[2].row(y);
    const uint8_t *a = planes[3].row(y);
    const int width = planes[0].width;
    for (int x = 0; x < width; ++x) {
        pixels[4 * x] = b[x];
        pixels[4 * x + 1] = g[x];
        pixels[4 * x + 2] = r[x];
        pixels[4 * x + 3] = a[x];
    }
}

namespace {

// Each chroma sample twice, for the two pixels of its block in a row.
DERMALUX_CLONED
void spreadChroma(const uint8_t *__restrict u, const uint8_t *__restrict v, uint8_t *__restrict cbRow,
                  uint8_t *__restrict crRow, int width)
{
    for (int x = 0; x < width; ++x) {
        cbRow[x] = u[x / 2];
        crRow[x] = v[x / 2];
    }
}

// All buffers distinct, which lets the compiler vectorise the loop.
DERMALUX_CLONED
void bgrRow(const uint8_t *__restrict luma, const uint8_t *__restrict cbRow, const uint8_t *__restrict crRow,
            uint8_t *__restrict b, uint8_t *__restrict g, uint8_t *__restrict r, int width)
{
    for (int x = 0; x < width; ++x) {
        const float scaled = scaledLuma(luma[x]);
        const float cb = float(cbRow[x] - 128);
        const float cr = float(crRow[x] - 128);
        b[x] = blueOf(scaled, cb);
        g[x] = greenOf(scaled, cb, cr);
        r[x] = redOf(scaled, cr);
    }
}

} // namespace

void yuv420ToBgr(const uint8_t *y, const uint8_t *u, const uint8_t *v, const Plane planes[3])
{
    const int width = planes[0].width;
    const int chromaWidth = width / 2;
    // Chroma spread to one sample per pixel, so that the row loop vectorises.
    std::vector<uint8_t> chroma(std::size_t(width) * 2);
    uint8_t *cbRow = chroma.data();
    uint8_t *crRow = cbRow + width;
    for (int row = 0; row < planes[0].height; ++row) {
        if (row % 2 == 0) {
            const std::size_t chromaRow = std::size_t(row / 2) * std::size_t(chromaWidth);
            spreadChroma(u + chromaRow, v + chromaRow, cbRow, crRow, width);
        }
        bgrRow(y + std::size_t(row) * std::size_t(width), cbRow, crRow, planes[0].row(row), planes[1].row(row),
               planes[2].row(row), width);
    }
}

namespace {

DERMALUX_CLONED
void yuvRow(const uint8_t *__restrict b, const uint8_t *__restrict g, const uint8_t *__restrict r,
            uint8_t *__restrict luma, float *__restrict cb, float *__restrict cr, int width)
{
    for (int x = 0; x < width; ++x) {
        luma[x] = uint8_t(lumaOf(b[x], g[x], r[x]));
        cb[x] = cbOf(b[x], g[x], r[x]);
        cr[x] = crOf(b[x], g[x], r[x]);
    }
}

// The means of the 2 x 2 blocks of two rows of per-pixel chroma.
DERMALUX_CLONED
void chromaMeans(const float *__restrict top, const float *__restrict bottom, uint8_t *__restrict out, int chromaWidth)
{
    for (int cx = 0; cx < chromaWidth; ++cx)
        out[cx] = uint8_t((top[2 * cx] + top[2 * cx + 1] + bottom[2 * cx] + bottom[2 * cx + 1]) / 4.0f);
}

} // namespace

void bgrToYuv420(const Plane planes[3], uint8_t *y, uint8_t *u, uint8_t *v)
{
    const int width = planes[0].width;
    const int chromaWidth = width / 2;
    // Per-pixel chroma of two rows, then the means of their 2 x 2 blocks.
    std::vector<float> chroma(std::size_t(width) * 4);
    float *cb[2] = {chroma.data(), chroma.data() + width};
    float *cr[2] = {cb[1] + width, cb[1] + 2 * width};
    for (int row = 0; row < planes[0].height; row += 2) {
        for (int i = 0; i < 2; ++i)
            yuvRow(planes[0].row(row + i), planes[1].row(row + i), planes[2].row(row + i),
                   y + std::size_t(row + i) * std::size_t(width), cb[i], cr[i], width);
        const std::size_t chromaRow = std::size_t(row / 2) * std::size_t(chromaWidth);
        chromaMeans(cb[0], cb[1], u + chromaRow, chromaWidth);
        chromaMeans(cr[0], cr[1], v + chromaRow, chromaWidth);
    }
}

void bgraToYcbcr(uint8_t *pixels, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + 4 * i;
        const int b = p[0], g = p[1], r = p[2];
        p[0] = uint8_t(lumaOf(b, g, r));
        p[1] = uint8_t(cbOf(b, g, r));
        p[2] = uint8_t(crOf(b, g, r));
    }
}

void ycbcrToBgra(uint8_t *pixels, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + 4 * i;
        const float scaled = scaledLuma(p[0]);
        const float cb = float(p[1] - 128);
        const float cr = float(p[2] - 128);
        p[0] = blueOf(scaled, cb);
        p[1] = greenOf(scaled, cb, cr);
        p[2] = redOf(scaled, cr);
    }
}

} // namespace dermalux
