#pragma once

#include "plane.h"

// Conversions between packed 4-byte pixels (B, G, R, A in memory), byte
// planes, planar 4:2:0 frames and packed (Y, Cb, Cr, A) pixels, with the
// BT.601 studio-range matrices. Plane 0 holds B, 1 G, 2 R, 3 A.

namespace dermalux {

// planes[0..3] = the four bytes of each pixel of a width x height frame, and back.
void splitPixels(const uint8_t *pixels, const Plane planes[4]);
void joinPixels(const Plane planes[4], uint8_t *pixels);

// B, G, R planes of a 4:2:0 frame (the chroma of pixel (x, y) sits at (x/2, y/2)).
void yuv420ToBgr(const uint8_t *y, const uint8_t *u, const uint8_t *v, const Plane planes[3]);
// Back to 4:2:0; each chroma sample is the mean over its 2 x 2 block. Width and height even.
void bgrToYuv420(const Plane planes[3], uint8_t *y, uint8_t *u, uint8_t *v);

// In place, count pixels: (B, G, R, A) -> (Y, Cb, Cr, A) and back.
void bgraToYcbcr(uint8_t *pixels, std::size_t count);
void ycbcrToBgra(uint8_t *pixels, std::size_t count);

} // namespace dermalux
