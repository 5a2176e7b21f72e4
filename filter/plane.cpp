#include "plane.h"

#include "simd.h"

namespace dermalux {

void transposePlane(const Plane &src, const Plane &dst)
{
    simd::kernels().transpose(src.data, src.width, dst.data, dst.width, src.height, src.width);
}

} // namespace dermalux
