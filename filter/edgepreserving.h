#pragma once

#include "plane.h"

namespace dermalux {

// Edge-preserving smoothing along rows (dst must not be src): each pixel
// becomes a weighted mean of itself and every fourth pixel of its window
// [x - radius, x + radius), weighted by closeness in place and in value, so
// neighbours that differ by 68 or more do not count.
void edgePreservingRows(const Plane &src, const Plane &dst, int radius);
// The same along columns.
void edgePreservingColumns(const Plane &src, const Plane &dst, int radius);

} // namespace dermalux
