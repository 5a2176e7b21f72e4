#include "edgepreserving.h"

#include "simd.h"

#include <algorithm>
#include <cstdlib>

#if DERMALUX_HAS_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace dermalux {

namespace {

constexpr float kRangeFactor = 1.0f / 67.5f;
constexpr int kTapStep = 4;

float spatialWeight(int radius, int distance)
{
    return float(radius + 1 - std::abs(distance));
}

float rangeWeight(int sample, int centre)
{
    return std::max(0.0f, 1.0f - kRangeFactor * float(std::abs(sample - centre)));
}

// One output value at pos of a line of length samples, step bytes apart.
uint8_t smoothedValue(const uint8_t *line, std::ptrdiff_t step, int pos, int length, int radius)
{
    const int centre = line[pos * step];
    const int lo = std::clamp(pos - radius, 0, length);
    const int hi = std::clamp(pos + radius, 0, length);
    float sum = float(centre);
    float weightSum = 1.0f;
    for (int i = lo; i < hi; i += kTapStep) {
        const int sample = line[i * step];
        const float weight = spatialWeight(radius, pos - i) * rangeWeight(sample, centre);
        sum += float(sample) * weight;
        weightSum += weight;
    }
    return uint8_t(sum / weightSum);
}

#if DERMALUX_HAS_AVX2_KERNELS

// Eight neighbouring values of a plane; the kernels work on eight columns at once.
constexpr int kLanes = 8;

DERMALUX_AVX2 __m256 loadLanes(const uint8_t *p)
{
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
}

DERMALUX_AVX2 void storeLanes(uint8_t *p, __m256 values)
{
    const __m256i ints = _mm256_cvttps_epi32(values);
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(ints), _mm256_extracti128_si256(ints, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(words, words));
}

// Beyond this many taps a window goes through the scalar form.
constexpr int kMaxTaps = 64;

// Eight centres at once, with the same formula in the same order as
// smoothedValue; the taps are given as offsets from the centres.
DERMALUX_AVX2 __m256 smoothedLanes(const uint8_t *centres, const std::ptrdiff_t *offsets, const float *spatial,
                                   int count)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 factor = _mm256_set1_ps(kRangeFactor);
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    const __m256 centre = loadLanes(centres);
    __m256 sum = centre;
    __m256 weightSum = one;
    for (int j = 0; j < count; ++j) {
        const __m256 sample = loadLanes(centres + offsets[j]);
        const __m256 distance = _mm256_andnot_ps(signMask, _mm256_sub_ps(sample, centre));
        const __m256 range = _mm256_max_ps(zero, _mm256_sub_ps(one, _mm256_mul_ps(factor, distance)));
        const __m256 weight = _mm256_mul_ps(_mm256_set1_ps(spatial[j]), range);
        sum = _mm256_add_ps(sum, _mm256_mul_ps(sample, weight));
        weightSum = _mm256_add_ps(weightSum, weight);
    }
    return _mm256_div_ps(sum, weightSum);
}

// The pixels of a row whose window lies inside it, from x = radius, eight at a
// time; returns where it stopped.
DERMALUX_AVX2 int smoothRowAvx2(const uint8_t *in, uint8_t *out, int width, int radius)
{
    const int count = (2 * radius + kTapStep - 1) / kTapStep;
    if (count > kMaxTaps)
        return radius;
    std::ptrdiff_t offsets[kMaxTaps];
    float spatial[kMaxTaps];
    for (int j = 0; j < count; ++j) {
        offsets[j] = kTapStep * j - radius;
        spatial[j] = spatialWeight(radius, radius - kTapStep * j);
    }
    int x = radius;
    for (; x + kLanes - 1 + radius <= width; x += kLanes)
        storeLanes(out + x, smoothedLanes(in + x, offsets, spatial, count));
    return x;
}

// Row y of the column pass, eight columns at a time; returns how many it did.
DERMALUX_AVX2 int smoothColumnsAvx2(const Plane &src, const Plane &dst, int y, int radius)
{
    const int lo = std::clamp(y - radius, 0, src.height);
    const int hi = std::clamp(y + radius, 0, src.height);
    if ((hi - lo + kTapStep - 1) / kTapStep > kMaxTaps)
        return 0;
    std::ptrdiff_t offsets[kMaxTaps];
    float spatial[kMaxTaps];
    int count = 0;
    for (int i = lo; i < hi; i += kTapStep, ++count) {
        offsets[count] = std::ptrdiff_t(i - y) * src.width;
        spatial[count] = spatialWeight(radius, y - i);
    }
    const uint8_t *in = src.row(y);
    uint8_t *out = dst.row(y);
    int x = 0;
    for (; x + kLanes <= src.width; x += kLanes)
        storeLanes(out + x, smoothedLanes(in + x, offsets, spatial, count));
    return x;
}

#endif

} // namespace

void edgePreservingRows(const Plane &src, const Plane &dst, int radius)
{
    const int width = src.width;
    for (int y = 0; y < src.height; ++y) {
        const uint8_t *in = src.row(y);
        uint8_t *out = dst.row(y);
        int bulkStart = 0;
        int bulkEnd = 0;
#if DERMALUX_HAS_AVX2_KERNELS
        if (simd::avx2() && radius > 0) {
            bulkStart = radius;
            bulkEnd = smoothRowAvx2(in, out, width, radius);
        }
#endif
        // Pixels near the ends have clipped windows and go one by one.
        for (int x = 0; x < std::min(bulkStart, width); ++x)
            out[x] = smoothedValue(in, 1, x, width, radius);
        for (int x = bulkEnd; x < width; ++x)
            out[x] = smoothedValue(in, 1, x, width, radius);
    }
}

void edgePreservingColumns(const Plane &src, const Plane &dst, int radius)
{
    for (int y = 0; y < src.height; ++y) {
        int done = 0;
#if DERMALUX_HAS_AVX2_KERNELS
        if (simd::avx2())
            done = smoothColumnsAvx2(src, dst, y, radius);
#endif
        uint8_t *out = dst.row(y);
        for (int x = done; x < src.width; ++x)
            out[x] = smoothedValue(src.data + x, src.width, y, src.height, radius);
    }
}

} // namespace dermalux
