#include "recursivegauss.h"

#include "simd.h"

#include <algorithm>
#include <vector>

#if DERMALUX_HAS_AVX2_KERNELS
#include <immintrin.h>
#endif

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

#if DERMALUX_HAS_AVX2_KERNELS

constexpr int kLanes = 8;

// Columns [0, the returned count) of one row step; same operations, same
// order as step().
DERMALUX_AVX2 int stepRowAvx2(const GaussCoefficients &c, uint8_t *row, int width, const float *w1, const float *w2,
                              float *w3)
{
    const __m256 gain = _mm256_set1_ps(c.gain);
    const __m256 b1 = _mm256_set1_ps(c.b1);
    const __m256 b2 = _mm256_set1_ps(c.b2);
    const __m256 b3 = _mm256_set1_ps(c.b3);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 top = _mm256_set1_ps(255.0f);
    int x = 0;
    for (; x + kLanes <= width; x += kLanes) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + x));
        const __m256 in = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
        __m256 w = _mm256_add_ps(_mm256_mul_ps(gain, in), _mm256_mul_ps(b1, _mm256_loadu_ps(w1 + x)));
        w = _mm256_add_ps(w, _mm256_mul_ps(b2, _mm256_loadu_ps(w2 + x)));
        w = _mm256_add_ps(w, _mm256_mul_ps(b3, _mm256_loadu_ps(w3 + x)));
        w = _mm256_min_ps(_mm256_max_ps(w, zero), top);
        _mm256_storeu_ps(w3 + x, w);
        const __m256i ints = _mm256_cvttps_epi32(w);
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(ints), _mm256_extracti128_si256(ints, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(row + x), _mm_packus_epi16(words, words));
    }
    return x;
}

#endif

// One pass down (or up) the columns; history rows hold the last three
// results of every column as floats, newest first.
void pass(const Plane &plane, const GaussCoefficients &c, bool downwards)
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
    std::copy(seed, seed + width, w1);
    std::copy(w1, w1 + width, w2);
    std::copy(w1, w1 + width, w3);
    [[maybe_unused]] const bool avx2 = simd::avx2();
    for (int n = 0, y = first; n < height; ++n, y += direction) {
        uint8_t *row = plane.row(y);
        int x = 0;
#if DERMALUX_HAS_AVX2_KERNELS
        if (avx2)
            x = stepRowAvx2(c, row, width, w1, w2, w3);
#endif
        for (; x < width; ++x) {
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
    pass(plane, coefficients, true);
    pass(plane, coefficients, false);
}

void gaussRows(const Plane &plane, const GaussCoefficients &coefficients, uint8_t *scratch)
{
    // Turned over, the rows are columns, which the passes walk many at a time.
    const Plane turned{scratch, plane.height, plane.width};
    transposePlane(plane, turned);
    gaussColumns(turned, coefficients);
    transposePlane(turned, plane);
}

} // namespace dermalux
