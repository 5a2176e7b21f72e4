// The portable forms: the reference the vector forms must match byte for
// byte, and what they hand over what they cannot do.
#include "rowloops.h"
#include "simd.h"

#include <cmath>
#include <cstdlib>

namespace dermalux::simd {
namespace {

// Below this many units of spatial weight, every numerator of the mean is
// below 2^24 in size (each (sample - centre) * range weight is at most 2278):
// a float holds it exactly, and the rounded float quotient is within
// |num| 2^-24 / den < 1 / den of the true one, so it never reaches a whole
// number the true one has not, and its floor is exact.
constexpr int64_t kFloatSpatialSum = (1 << 24) / 2278 - 1;

template<class Sum> Sum floorDivide(Sum num, Sum den);

template<> int64_t floorDivide(int64_t num, int64_t den)
{
    const int64_t quotient = num / den;
    return num % den < 0 ? quotient - 1 : quotient; // floor, not truncation toward zero
}

template<> int32_t floorDivide(int32_t num, int32_t den)
{
    return int32_t(std::floor(float(num) / float(den)));
}

template<class Sum>
void smoothSpanOf(const uint8_t *centre, const uint8_t *const *taps, const int32_t *spatial, int tapCount, uint8_t *out,
                  int count)
{
    for (int i = 0; i < count; ++i) {
        const int c = centre[i];
        Sum moment = 0;
        Sum weights = kRangeUnits;
        for (int j = 0; j < tapCount; ++j) {
            const int difference = int(taps[j][i]) - c;
            const int range = kRangeUnits - 2 * std::abs(difference);
            if (range <= 0)
                continue;
            const Sum weight = Sum(spatial[j]) * range;
            moment += difference * weight;
            weights += weight;
        }
        out[i] = uint8_t(c + floorDivide<Sum>(moment, weights));
    }
}

void smoothSpanScalar(const uint8_t *centre, const uint8_t *const *taps, const int32_t *spatial, int tapCount,
                      uint8_t *out, int count)
{
    int64_t spatialSum = 0;
    for (int j = 0; j < tapCount; ++j)
        spatialSum += spatial[j];
    if (spatialSum <= kFloatSpatialSum)
        smoothSpanOf<int32_t>(centre, taps, spatial, tapCount, out, count);
    else
        smoothSpanOf<int64_t>(centre, taps, spatial, tapCount, out, count);
}

void smoothSpanHighPassScalar(const uint8_t *centre, const uint8_t *const *taps, const int32_t *spatial, int tapCount,
                              const uint8_t *base, uint8_t *out, int count)
{
    smoothSpanScalar(centre, taps, spatial, tapCount, out, count);
    highPassLoop(base, out, count);
}

void gaussPassScalar(const float *k, uint8_t *data, std::ptrdiff_t stride, int width, int rows, float *history)
{
    float *w1 = history;
    float *w2 = w1 + width;
    float *w3 = w2 + width;
    for (int n = 0; n < rows; ++n, data += stride) {
        for (int x = 0; x < width; ++x) {
            float w = k[0] * float(data[x]) + k[1] * w1[x];
            w = w + k[2] * w2[x];
            w = w + k[3] * w3[x];
            w = clampedTo255(w);
            data[x] = uint8_t(w);
            w3[x] = w2[x];
            w2[x] = w1[x];
            w1[x] = w;
        }
    }
}

void blendScalar(const uint8_t *base, uint8_t *layer, int count, const BlendLookup &lookup)
{
    for (int i = 0; i < count; ++i)
        layer[i] = lookup.pairs[std::size_t(base[i]) << 8 | layer[i]];
}

void blendPixelsScalar(const uint8_t *pixels, uint8_t *const *layers, uint8_t *out, int count,
                       const BlendLookup &lookup)
{
    blendPixelsLoop(pixels, layers, out, count, lookup, &blendScalar);
}

void transposeScalar(const uint8_t *src, std::ptrdiff_t srcStride, uint8_t *dst, std::ptrdiff_t dstStride, int rows,
                     int cols)
{
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x)
            dst[x * dstStride + y] = src[y * srcStride + x];
    }
}

} // namespace

extern const Kernels kScalarKernels
    = {&smoothSpanScalar,  &smoothSpanHighPassScalar, &gaussPassScalar, &highPassLoop, &blendScalar,
       &blendPixelsScalar, &transposeScalar,          &splitLoop,       &joinLoop,     &yuvToBgrLoop,
       &bgrToYuvLoop};

} // namespace dermalux::simd
