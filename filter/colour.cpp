#include "colour.h"

#include "colourformulas.h"
#include "simd.h"

namespace dermalux {

namespace {

// Row y of each of count planes.
template<int count> void rowsOf(const Plane *planes, int y, uint8_t *rows[count])
{
    for (int i = 0; i < count; ++i)
        rows[i] = planes[i].row(y);
}

} // namespace

void splitPixels(const uint8_t *pixels, const Plane planes[4])
{
    const simd::Kernels &kernels = simd::kernels();
    const std::size_t rowBytes = std::size_t(planes[0].width) * 4;
    uint8_t *rows[4];
    for (int y = 0; y < planes[0].height; ++y) {
        rowsOf<4>(planes, y, rows);
        kernels.split(pixels + std::size_t(y) * rowBytes, rows, planes[0].width);
    }
}

void joinPixels(const Plane planes[4], uint8_t *pixels)
{
    const simd::Kernels &kernels = simd::kernels();
    const std::size_t rowBytes = std::size_t(planes[0].width) * 4;
    uint8_t *rows[4];
    for (int y = 0; y < planes[0].height; ++y) {
        rowsOf<4>(planes, y, rows);
        kernels.join(rows, pixels + std::size_t(y) * rowBytes, planes[0].width);
    }
}

void yuv420ToBgr(const uint8_t *y, const uint8_t *u, const uint8_t *v, const Plane planes[3])
{
    const simd::Kernels &kernels = simd::kernels();
    const int width = planes[0].width;
    const std::size_t chromaWidth = std::size_t(width / 2);
    uint8_t *rows[3];
    for (int row = 0; row < planes[0].height; ++row) {
        rowsOf<3>(planes, row, rows);
        const std::size_t chromaRow = std::size_t(row / 2) * chromaWidth;
        kernels.yuvToBgr(y + std::size_t(row) * std::size_t(width), u + chromaRow, v + chromaRow, rows, width);
    }
}

void bgrToYuv420(const Plane planes[3], uint8_t *y, uint8_t *u, uint8_t *v)
{
    const simd::Kernels &kernels = simd::kernels();
    const int width = planes[0].width;
    const std::size_t chromaWidth = std::size_t(width / 2);
    uint8_t *top[3];
    uint8_t *bottom[3];
    for (int row = 0; row < planes[0].height; row += 2) {
        rowsOf<3>(planes, row, top);
        rowsOf<3>(planes, row + 1, bottom);
        const std::size_t chromaRow = std::size_t(row / 2) * chromaWidth;
        kernels.bgrToYuv(top, bottom, y + std::size_t(row) * std::size_t(width),
                         y + std::size_t(row + 1) * std::size_t(width), u + chromaRow, v + chromaRow, width);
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
