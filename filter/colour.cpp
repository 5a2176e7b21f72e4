#include "colour.h"

namespace dermalux {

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

void yuv420ToBgr(const uint8_t *y, const uint8_t *u, const uint8_t *v, const Plane planes[3])
{
    const int width = planes[0].width;
    const int chromaWidth = width / 2;
    for (int row = 0; row < planes[0].height; ++row) {
        const uint8_t *luma = y + std::size_t(row) * std::size_t(width);
        const std::size_t chromaRow = std::size_t(row / 2) * std::size_t(chromaWidth);
        uint8_t *b = planes[0].row(row);
        uint8_t *g = planes[1].row(row);
        uint8_t *r = planes[2].row(row);
        for (int x = 0; x < width; ++x) {
            const std::size_t c = chromaRow + std::size_t(x / 2);
            const Bgr pixel = bgrFromYuv(luma[x], u[c], v[c]);
            b[x] = pixel.b;
            g[x] = pixel.g;
            r[x] = pixel.r;
        }
    }
}

void bgrToYuv420(const Plane planes[3], uint8_t *y, uint8_t *u, uint8_t *v)
{
    const int width = planes[0].width;
    const int chromaWidth = width / 2;
    for (int row = 0; row < planes[0].height; row += 2) {
        const uint8_t *b[2] = {planes[0].row(row), planes[0].row(row + 1)};
        const uint8_t *g[2] = {planes[1].row(row), planes[1].row(row + 1)};
        const uint8_t *r[2] = {planes[2].row(row), planes[2].row(row + 1)};
        uint8_t *luma[2] = {y + std::size_t(row) * std::size_t(width), y + std::size_t(row + 1) * std::size_t(width)};
        for (int i = 0; i < 2; ++i) {
            for (int x = 0; x < width; ++x)
                luma[i][x] = uint8_t(lumaOf(b[i][x], g[i][x], r[i][x]));
        }
        const std::size_t chromaRow = std::size_t(row / 2) * std::size_t(chromaWidth);
        for (int cx = 0; cx < chromaWidth; ++cx) {
            float cb = 0.0f;
            float cr = 0.0f;
            for (int i = 0; i < 2; ++i) {
                for (int x = 2 * cx; x < 2 * cx + 2; ++x) {
                    cb += cbOf(b[i][x], g[i][x], r[i][x]);
                    cr += crOf(b[i][x], g[i][x], r[i][x]);
                }
            }
            u[chromaRow + std::size_t(cx)] = uint8_t(cb / 4.0f);
            v[chromaRow + std::size_t(cx)] = uint8_t(cr / 4.0f);
        }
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
        const Bgr pixel = bgrFromYuv(p[0], p[1], p[2]);
        p[0] = pixel.b;
        p[1] = pixel.g;
        p[2] = pixel.r;
    }
}

} // namespace dermalux
