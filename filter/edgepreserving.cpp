#include "edgepreserving.h"

#include "simd.h"

#include <algorithm>
#include <cstdlib>

namespace dermalux {

namespace {

constexpr int kTapStep = 4;
// Wider windows than this go through the scalar form.
constexpr int kMaxVectorTaps = 64;
constexpr int kMaxVectorRadius = 2 * kMaxVectorTaps;

float spatialWeight(int radius, int distance)
{
    return float(radius + 1 - std::abs(distance));
}

// One output value at pos of a line of length values, step bytes apart.
uint8_t smoothedValue(const uint8_t *line, std::ptrdiff_t step, int pos, int length, int radius)
{
    const int centre = line[pos * step];
    const int lo = std::clamp(pos - radius, 0, length);
    const int hi = std::clamp(pos + radius, 0, length);
    float sum = float(centre);
    float weightSum = 1.0f;
    for (int i = lo; i < hi; i += kTapStep) {
        const int sample = line[i * step];
        const float range = std::max(0.0f, 1.0f - simd::kRangeFactor * float(std::abs(sample - centre)));
        const float weight = spatialWeight(radius, pos - i) * range;
        sum += float(sample) * weight;
        weightSum += weight;
    }
    return uint8_t(sum / weightSum);
}

int tapCount(int lo, int hi)
{
    return (hi - lo + kTapStep - 1) / kTapStep;
}

} // namespace

void edgePreservingRows(const Plane &src, const Plane &dst, int radius)
{
    const int width = src.width;
    const simd::Kernels *kernels = radius <= kMaxVectorRadius ? simd::kernels() : nullptr;
    // Inside the row every window has the same taps relative to its centre.
    std::ptrdiff_t offsets[kMaxVectorTaps];
    float spatial[kMaxVectorTaps];
    const int taps = kernels ? tapCount(0, 2 * radius) : 0;
    for (int j = 0; j < taps; ++j) {
        offsets[j] = kTapStep * j - radius;
        spatial[j] = spatialWeight(radius, radius - kTapStep * j);
    }
    const int bulkStart = kernels ? std::min(radius, width) : 0;
    for (int y = 0; y < src.height; ++y) {
        const uint8_t *in = src.row(y);
        uint8_t *out = dst.row(y);
        const int bulkEnd
            = kernels ? kernels->smoothSpan(in, out, bulkStart, width - radius + 1, offsets, spatial, taps) : 0;
        // Pixels near the ends have clipped windows and go one by one.
        for (int x = 0; x < bulkStart; ++x)
            out[x] = smoothedValue(in, 1, x, width, radius);
        for (int x = std::max(bulkStart, bulkEnd); x < width; ++x)
            out[x] = smoothedValue(in, 1, x, width, radius);
    }
}

void edgePreservingColumns(const Plane &src, const Plane &dst, int radius)
{
    const simd::Kernels *kernels = simd::kernels();
    for (int y = 0; y < src.height; ++y) {
        const int lo = std::clamp(y - radius, 0, src.height);
        const int hi = std::clamp(y + radius, 0, src.height);
        int done = 0;
        if (kernels && radius <= kMaxVectorRadius && tapCount(lo, hi) <= kMaxVectorTaps) {
            std::ptrdiff_t offsets[kMaxVectorTaps];
            float spatial[kMaxVectorTaps];
            int taps = 0;
            for (int i = lo; i < hi; i += kTapStep, ++taps) {
                offsets[taps] = std::ptrdiff_t(i - y) * src.width;
                spatial[taps] = spatialWeight(radius, y - i);
            }
            done = kernels->smoothSpan(src.row(y), dst.row(y), 0, src.width, offsets, spatial, taps);
        }
        uint8_t *out = dst.row(y);
        for (int x = done; x < src.width; ++x)
            out[x] = smoothedValue(src.data + x, src.width, y, src.height, radius);
    }
}

} // namespace dermalux
