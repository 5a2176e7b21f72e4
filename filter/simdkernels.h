#pragma once

// The vector forms of the hot loops, written once over an instruction set's
// traits V and built into one translation unit per instruction set.
// Everything here has internal linkage, so that no copy built for a wider
// instruction set can stand in for another at link time; for the same reason
// these units use no standard library templates.

#include "simd.h"

namespace dermalux::simd {
namespace {

// The same formula, in the same order, as the scalar smoothedValue.
template<class V>
int smoothSpan(const uint8_t *in, uint8_t *out, int from, int end, const std::ptrdiff_t *offsets,
               const float *spatialWeights, int taps)
{
    const auto one = V::set1(1.0f);
    const auto zero = V::set1(0.0f);
    const auto factor = V::set1(kRangeFactor);
    int x = from;
    for (; x + V::kLanes <= end; x += V::kLanes) {
        const uint8_t *centres = in + x;
        const auto centre = V::loadBytes(centres);
        auto sum = centre;
        auto weightSum = one;
        for (int j = 0; j < taps; ++j) {
            const auto sample = V::loadBytes(centres + offsets[j]);
            const auto range = V::max(zero, V::sub(one, V::mul(factor, V::abs(V::sub(sample, centre)))));
            const auto weight = V::mul(V::set1(spatialWeights[j]), range);
            sum = V::add(sum, V::mul(sample, weight));
            weightSum = V::add(weightSum, weight);
        }
        V::storeBytes(out + x, V::div(sum, weightSum));
    }
    return x;
}

// The same formula, in the same order, as the scalar recursion step.
template<class V>
int gaussStep(const float *coefficients, uint8_t *row, int width, const float *w1, const float *w2, float *w3)
{
    const auto gain = V::set1(coefficients[0]);
    const auto b1 = V::set1(coefficients[1]);
    const auto b2 = V::set1(coefficients[2]);
    const auto b3 = V::set1(coefficients[3]);
    const auto zero = V::set1(0.0f);
    const auto top = V::set1(255.0f);
    int x = 0;
    for (; x + V::kLanes <= width; x += V::kLanes) {
        auto w = V::add(V::mul(gain, V::loadBytes(row + x)), V::mul(b1, V::load(w1 + x)));
        w = V::add(w, V::mul(b2, V::load(w2 + x)));
        w = V::add(w, V::mul(b3, V::load(w3 + x)));
        w = V::min(V::max(w, zero), top);
        V::store(w3 + x, w);
        V::storeBytes(row + x, w);
    }
    return x;
}

template<class V> std::size_t lookupPairs(const uint8_t *base, uint8_t *layer, std::size_t count, const uint8_t *table)
{
    std::size_t i = 0;
    for (; i + V::kLanes <= count; i += V::kLanes)
        V::lookup(base + i, layer + i, table);
    return i;
}

template<class V> constexpr Kernels kernelsOf()
{
    return Kernels {&smoothSpan<V>, &gaussStep<V>, &lookupPairs<V>};
}

} // namespace
} // namespace dermalux::simd
