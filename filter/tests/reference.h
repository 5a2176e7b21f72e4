#pragma once

// The filter's formulas written out pixel by pixel over packed frames, with
// no regard for speed: what the optimised kernels must reproduce.

#include <cstdint>
#include <vector>

namespace reference {

// width x height texels; bits 0-7, 8-15, 16-23 are the colour channels, 24-31 alpha.
struct Frame
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> texels;

    uint32_t &at(int x, int y) { return texels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    uint32_t at(int x, int y) const { return texels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

inline int channel(uint32_t texel, int c)
{
    return int((texel >> (8 * c)) & 0xffu);
}

Frame edgePreservingHorizontal(const Frame &src, unsigned radius);
Frame edgePreservingVertical(const Frame &src, unsigned radius);
void highPass(const Frame &v0, Frame &v1);
void gaussRows(Frame &frame, float q);
void gaussColumns(Frame &frame, float q);
void blend(const Frame &v0, Frame &v1, float beta);
Frame warp(const Frame &src, float c);

struct Planes420
{
    std::vector<uint8_t> y, u, v;
};
Frame yuvToRgb(const Planes420 &planes, int width, int height);
Planes420 rgbToYuv(const Frame &frame);

// The whole chain with the three views; the result ends in v1.
void smoothingChain(Frame &v0, Frame &v1, Frame &v2, float smoothing, float brightening, float warp);

} // namespace reference
