#include "recursivegauss.h"

#include "simd.h"

#include <algorithm>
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

namespace {

float step(const GaussCoefficients &c, float in, float w1, float w2, float w3)
{
    return std::clamp(c.gain * in + c.b1 * w1 + c.b2 * w2 + c.b3 * w3, 0.0f, 255.0f);
}

// One pass down (or up) columns from..width; history rows hold the last three
// results of every column as floats, newest first.
void pass(const Plane &plane, const GaussCoefficients &c, int from, bool downwards)
{
    const int width = plane.width;
    const int height = plane.height;
    const int first = downwards ? 0 : height - 1;
    const int direction = downwards ? 1 : -1;
    std::vector<float> history(std::size_t(width) * 3);
    float *w1 = history.data();
    float *w2 = w1 + width;
    float *w3 = w2 + width;
    const uint8_t *seed = plane.row(first);
    std::copy(seed + from, seed + width, w1 + from);
    std::copy(w1 + from, w1 + width, w2 + from);
    std::copy(w1 + from, w1 + width, w3 + from);
    for (int n = 0, y = first; n < height; ++n, y += direction) {
        uint8_t *row = plane.row(y);
        for (int x = from; x < width; ++x) {
            w3[x] = step(c, float(row[x]), w1[x], w2[x], w3[x]);
            row[x] = uint8_t(w3[x]);
        }
        // The oldest row now holds the newest results.
        std::swap(w2, w3);
        std::swap(w1, w2);
    }
}

} // namespace

void gaussColumns(const Plane &plane, const GaussCoefficients &coefficients)
{
    if (plane.width <= 0 || plane.height <= 0)
        return;
    const simd::Kernels *kernels = simd::kernels();
    const float packed[4] = {coefficients.gain, coefficients.b1, coefficients.b2, coefficients.b3};
    const int done = kernels ? kernels->gaussColumns(packed, plane.data, plane.width, plane.width, plane.height) : 0;
    if (done == plane.width)
        return;
    pass(plane, coefficients, done, true);
    pass(plane, coefficients, done, false);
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
