#include "recursivegauss.h"

#include "simd.h"

#include <vector>

namespace dermalux {

GaussCoefficients GaussCoefficients::forStrength(float q)
{
    const float b0 = 1.57825f + 2.44413f * q + 1.4281f * q * q + 0.422205f * q * q * q;
    GaussCoefficients c;
    c.b1 = (2.44413f * q + 2.85619f * q * q + 1.26661f * q * q * q) / b0;
    c.b2 = -(1.4281f * q * q + 1.26661f * q * q * q) / b0;
    c.b3 = 0.422205f * q * q * q / b0;
    c.gain = 1.0f - (c.b1 + c.b2 + c.b3);
    return c;
}

void seedHistory(const uint8_t *row, int width, float *history)
{
    for (int k = 0; k < 3; ++k) {
        for (int x = 0; x < width; ++x)
            history[std::size_t(k) * std::size_t(width) + std::size_t(x)] = float(row[x]);
    }
}

void gaussColumns(const Plane &plane, const GaussCoefficients &coefficients)
{
    if (plane.width <= 0 || plane.height <= 0)
        return;
    const simd::Kernels &kernels = simd::kernels();
    std::vector<float> history(std::size_t(plane.width) * 3);
    const std::array<float, 4> packed = coefficients.packed();
    const std::ptrdiff_t stride = plane.width;
    seedHistory(plane.row(0), plane.width, history.data());
    kernels.gaussPass(packed.data(), plane.row(0), stride, plane.width, plane.height, history.data());
    seedHistory(plane.row(plane.height - 1), plane.width, history.data());
    kernels.gaussPass(packed.data(), plane.row(plane.height - 1), -stride, plane.width, plane.height, history.data());
}

void gaussRows(const Plane &plane, const GaussCoefficients &coefficients, uint8_t *scratch)
{
    // Turned over, the rows are columns, which the passes walk many at a time.
    const Plane turned {scratch, plane.height, plane.width};
    transposePlane(plane, turned);
    gaussColumns(turned, coefficients);
    transposePlane(turned, plane);
}

} // namespace dermalux
