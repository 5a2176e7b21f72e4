#pragma once

#include "plane.h"

#include <algorithm>

// Conversions between packed 4-byte pixels (B, G, R, A in memory), byte
// planes, planar 4:2:0 frames and packed (Y, Cb, Cr, A) pixels, with the
// BT.601 studio-range matrices. Plane 0 holds B, 1 G, 2 R, 3 A.

namespace dermalux {

inline uint8_t clampToByte(float value)
{
    return uint8_t(int(std::min(std::max(value, 0.0f), 255.0f)));
}

// The inverse matrix, from luma Y' = 1.164 (Y - 16) and the chroma offsets from 128.
inline float scaledLuma(int y)
{
    return 1.164f * float(y - 16);
}

inline uint8_t blueOf(float luma, float cb)
{
    return clampToByte(luma + 2.017f * cb);
}

inline uint8_t greenOf(float luma, float cb, float cr)
{
    return clampToByte(luma - 0.392f * cb - 0.813f * cr);
}

inline uint8_t redOf(float luma, float cr)
{
    return clampToByte(luma + 1.596f * cr);
}

inline float lumaOf(int b, int g, int r)
{
    return 0.257f * float(r) + 0.504f * float(g) + 0.098f * float(b) + 16.0f;
}

inline float cbOf(int b, int g, int r)
{
    return -0.148f * float(r) - 0.291f * float(g) + 0.439f * float(b) + 128.0f;
}

inline float crOf(int b, int g, int r)
{
    return 0.439f * float(r) - 0.368f * float(g) - 0.071f * float(b) + 128.0f;
}

// planes[0..3] = the four bytes of each pixel of a width x height frame.
void splitPixels(const uint8_t *pixels, const Plane planes[4]);
// One row of pixels from row y of the four planes.
void joinPixels(const Plane planes[4], int y, uint8_t *pixels);

// B, G, R planes of a 4:2:0 frame (the chroma of pixel (x, y) sits at (x/2, y/2)).
void yuv420ToBgr(const uint8_t *y, const uint8_t *u, const uint8_t *v, const Plane planes[3]);
// Back to 4:2:0; each chroma sample is the mean over its 2 x 2 block. Width and height even.
void bgrToYuv420(const Plane planes[3], uint8_t *y, uint8_t *u, uint8_t *v);

// In place, count pixels: (B, G, R, A) -> (Y, Cb, Cr, A) and back.
void bgraToYcbcr(uint8_t *pixels, std::size_t count);
void ycbcrToBgra(uint8_t *pixels, std::size_t count);

} // namespace dermalux
