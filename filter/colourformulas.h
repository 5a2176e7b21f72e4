#pragma once

// The BT.601 studio-range matrices, one value at a time. Internal to every
// file that includes them, so that the copies built for one instruction set
// never stand in for another's at link time.

#include <cstdint>

namespace dermalux {
namespace {

inline float clampedTo255(float value)
{
    return value < 0.0f ? 0.0f : (value > 255.0f ? 255.0f : value);
}

inline uint8_t clampToByte(float value)
{
    return uint8_t(int(clampedTo255(value)));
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

} // namespace
} // namespace dermalux
