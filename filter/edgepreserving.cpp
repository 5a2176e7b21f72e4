#include "edgepreserving.h"

#include "simd.h"

#include <algorithm>
#include <cstdint>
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

// The taps of one window relative to its centre, for the vector forms.
struct Window
{
    std::ptrdiff_t offsets[kMaxVectorTaps];
    float spatial[kMaxVectorTaps];
    int16_t wholeSpatial[kMaxVectorTaps];
    int taps = 0;
    int spatialSum = 0;

    Window() = default;
    // Taps at lo, lo + 4, ... below hi around centre pos, step bytes apart.
    Window(int pos, int lo, int hi, int radius, std::ptrdiff_t step)
    {
        for (int i = lo; i < hi; i += kTapStep, ++taps) {
            offsets[taps] = std::ptrdiff_t(i - pos) * step;
            spatial[taps] = spatialWeight(radius, pos - i);
            wholeSpatial[taps] = int16_t(radius + 1 - std::abs(pos - i));
            spatialSum += wholeSpatial[taps];
        }
    }

    // The vector form for centres from..end; returns the first one not done.
    int smooth(const simd::Kernels &kernels, const uint8_t *in, uint8_t *out, int from, int end) const
    {
        // The whole-number form keeps its weight sums in 16 bits.
        if (simd::kRangeUnits * (1 + spatialSum) <= INT16_MAX)
            return kernels.smoothSpanExact(in, out, from, end, offsets, wholeSpatial, taps);
        return kernels.smoothSpan(in, out, from, end, offsets, spatial, taps);
    }
};

} // namespace

void edgePreservingRows(const Plane &src, const Plane &dst, int radius)
{
    const int width = src.width;
    const simd::Kernels *kernels = radius <= kMaxVectorRadius ? simd::kernels() : nullptr;
    // Inside the row every window has the same taps relative to its centre.
    const Window window = kernels ? Window(radius, 0, 2 * radius, radius, 1) : Window();
    const int bulkStart = kernels ? std::min(radius, width) : 0;
    for (int y = 0; y < src.height; ++y) {
        const uint8_t *in = src.row(y);
        uint8_t *out = dst.row(y);
        const int bulkEnd = kernels ? window.smooth(*kernels, in, out, bulkStart, width - radius + 1) : 0;
        // Pixels near the ends have clipped windows and go one by one.
        for (int x = 0; x < bulkStart; ++x)
            out[x] = smoothedValue(in, 1, x, width, radius);
        for (int x = std::max(bulkStart, bulkEnd); x < width; ++x)
            out[x] = smoothedValue(in, 1, x, width, radius);
    }
}

void edgePreservingColumns(const Plane &src, const Plane &dst, int radius)
{
    const simd::Kernels *kernels = radius <= kMaxVectorRadius ? simd::kernels() : nullptr;
    for (int y = 0; y < src.height; ++y) {
        const int lo = std::clamp(y - radius, 0, src.height);
        const int hi = std::clamp(y + radius, 0, src.height);
        int done = 0;
        if (kernels)
            done = Window(y, lo, hi, radius, src.width).smooth(*kernels, src.row(y), dst.row(y), 0, src.width);
        uint8_t *out = dst.row(y);
        for (int x = done; x < src.width; ++x)
            out[x] = smoothedValue(src.data + x, src.width, y, src.height, radius);
    }
}

} // namespace dermalux
