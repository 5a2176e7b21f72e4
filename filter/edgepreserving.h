#pragma once

#include "plane.h"

namespace dermalux {

// Edge-preserving smoothing along rows (dst must not be src): each pixel
// becomes the weighted mean, truncated, of itself (weight 1) and every fourth
// pixel i of its window [x - radius, x + radius), weighted by
// (radius + 1 - |x - i|) * max(0, 1 - |difference| / 67.5), so neighbours
// that differ by 68 or more do not count.
void edgePreservingRows(const Plane &src, const Plane &dst, int radius);
// The same along columns.
void edgePreservingColumns(const Plane &src, const Plane &dst, int radius);

} // namespace dermalux
