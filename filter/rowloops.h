#pragma once

// The filter's plain loops, written once and built into every level's file,
// where the compiler vectorises them for that level's instruction set. All
// of it has internal linkage and uses no standard library templates, so that
// no copy built for a wider instruction set can stand in for another.

#include "colourformulas.h"
#include "simd.h"

#include <cstddef>
#include <cstdint>

namespace dermalux::simd {
namespace {

// Pixels converted per chunk, so that a row's temporaries stay on the stack.
constexpr int kChunk = 256;

void highPassLoop(const uint8_t *__restrict base, uint8_t *__restrict layer, int count)
{
    for (int i = 0; i < count; ++i) {
        const int value = int(layer[i]) - int(base[i]) + 128;
        layer[i] = uint8_t(value < 0 ? 0 : (value > 255 ? 255 : value));
    }
}

void splitLoop(const uint8_t *__restrict pixels, uint8_t *const *planes, int count)
{
    uint8_t *__restrict b = planes[0];
    uint8_t *__restrict g = planes[1];
    uint8_t *__restrict r = planes[2];
    uint8_t *__restrict a = planes[3];
    for (int i = 0; i < count; ++i) {
        b[i] = pixels[4 * i];
        g[i] = pixels[4 * i + 1];
        r[i] = pixels[4 * i + 2];
        a[i] = pixels[4 * i + 3];
    }
}

void joinLoop(const uint8_t *const *planes, uint8_t *__restrict pixels, int count)
{
    const uint8_t *__restrict b = planes[0];
    const uint8_t *__restrict g = planes[1];
    const uint8_t *__restrict r = planes[2];
    const uint8_t *__restrict a = planes[3];
    for (int i = 0; i < count; ++i) {
        pixels[4 * i] = b[i];
        pixels[4 * i + 1] = g[i];
        pixels[4 * i + 2] = r[i];
        pixels[4 * i + 3] = a[i];
    }
}

using BlendRun = void (*)(const uint8_t *base, uint8_t *layer, int count, const BlendLookup &lookup);

// The blend of packed pixels a chunk at a time, through byte planes on the
// stack and the level's blend of planes.
void blendPixelsLoop(const uint8_t *pixels, uint8_t *const *layers, uint8_t *out, int count, const BlendLookup &lookup,
                     BlendRun blendRun)
{
    uint8_t base[4][kChunk];
    uint8_t *planes[4] = {base[0], base[1], base[2], base[3]};
    for (int from = 0; from < count; from += kChunk) {
        const int chunk = count - from < kChunk ? count - from : kChunk;
        splitLoop(pixels + 4 * from, planes, chunk);
        const uint8_t *blended[4] = {layers[0] + from, layers[1] + from, layers[2] + from, base[3]};
        for (int c = 0; c < 3; ++c)
            blendRun(base[c], layers[c] + from, chunk, lookup);
        joinLoop(blended, out + 4 * from, chunk);
    }
}

void bgrChunk(const uint8_t *__restrict luma, const uint8_t *__restrict cbRow, const uint8_t *__restrict crRow,
              uint8_t *__restrict b, uint8_t *__restrict g, uint8_t *__restrict r, int count)
{
    for (int x = 0; x < count; ++x) {
        const float scaled = scaledLuma(luma[x]);
        const float cb = float(cbRow[x] - 128);
        const float cr = float(crRow[x] - 128);
        b[x] = blueOf(scaled, cb);
        g[x] = greenOf(scaled, cb, cr);
        r[x] = redOf(scaled, cr);
    }
}

// Each chroma sample twice, for the two pixels of its block in a row; count
// pixels, at most kChunk.
void spreadChroma(const uint8_t *__restrict chroma, uint8_t *__restrict spread, int count)
{
    for (int i = 0; i < (count + 1) / 2; ++i) {
        spread[2 * i] = chroma[i];
        spread[2 * i + 1] = chroma[i];
    }
}

void yuvToBgrLoop(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *const *bgr, int width)
{
    // Chroma spread to one sample per pixel first, so that the conversion vectorises.
    uint8_t cb[kChunk];
    uint8_t cr[kChunk];
    for (int from = 0; from < width; from += kChunk) {
        const int count = width - from < kChunk ? width - from : kChunk;
        spreadChroma(u + from / 2, cb, count);
        spreadChroma(v + from / 2, cr, count);
        bgrChunk(y + from, cb, cr, bgr[0] + from, bgr[1] + from, bgr[2] + from, count);
    }
}

void yuvChunk(const uint8_t *__restrict b, const uint8_t *__restrict g, const uint8_t *__restrict r,
              uint8_t *__restrict luma, float *__restrict cb, float *__restrict cr, int count)
{
    for (int x = 0; x < count; ++x) {
        luma[x] = uint8_t(lumaOf(b[x], g[x], r[x]));
        cb[x] = cbOf(b[x], g[x], r[x]);
        cr[x] = crOf(b[x], g[x], r[x]);
    }
}

void chromaMeans(const float *__restrict top, const float *__restrict bottom, uint8_t *__restrict out, int chromaCount)
{
    for (int cx = 0; cx < chromaCount; ++cx)
        out[cx] = uint8_t((top[2 * cx] + top[2 * cx + 1] + bottom[2 * cx] + bottom[2 * cx + 1]) / 4.0f);
}

void bgrToYuvLoop(const uint8_t *const *top, const uint8_t *const *bottom, uint8_t *yTop, uint8_t *yBottom, uint8_t *u,
                  uint8_t *v, int width)
{
    float cb[2][kChunk];
    float cr[2][kChunk];
    for (int from = 0; from < width; from += kChunk) {
        const int count = width - from < kChunk ? width - from : kChunk;
        yuvChunk(top[0] + from, top[1] + from, top[2] + from, yTop + from, cb[0], cr[0], count);
        yuvChunk(bottom[0] + from, bottom[1] + from, bottom[2] + from, yBottom + from, cb[1], cr[1], count);
        chromaMeans(cb[0], cb[1], u + from / 2, count / 2);
        chromaMeans(cr[0], cr[1], v + from / 2, count / 2);
    }
}

} // namespace
} // namespace dermalux::simd
