#pragma once

// The vector forms of the hot loops, written once over an instruction set's
// traits V and built into one translation unit per instruction set.
// Everything here has internal linkage, so that no copy built for a wider
// instruction set can stand in for another at link time; for the same reason
// these units use no standard library templates.

#include "simd.h"

namespace dermalux::simd {
namespace {

// Calls body(x) for runs of lanes of centres x.. from from on, the last run
// moved back to end flush with end (out is not in, so values done twice come
// out the same). Returns the first centre not done.
template<int kLanes, class Body> int overRuns(int from, int end, Body body)
{
    if (end - from < kLanes)
        return from;
    int x = from;
    for (; x + kLanes <= end; x += kLanes)
        body(x);
    if (x < end)
        body(end - kLanes);
    return end;
}

// The same formula, in the same order, as the scalar smoothedValue.
template<class V>
int smoothSpan(const uint8_t *in, uint8_t *out, int from, int end, const std::ptrdiff_t *offsets,
               const float *spatialWeights, int taps)
{
    const auto one = V::set1(1.0f);
    const auto zero = V::set1(0.0f);
    const auto factor = V::set1(kRangeFactor);
    return overRuns<V::kLanes>(from, end, [&](int x) {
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
    });
}

// The edge-preserving mean in whole numbers: with range weights
// r = max(0, 135 - 2 |v - c|) and weights w = spatial * r, the value is
// c + floor(sum (v - c) w / (135 + sum w)). Each product (v - c) r fits 16 bits;
// multiplying by the spatial weight pairs it into 32-bit sums for the even and
// the odd centres. The division is done in floats on a numerator moved half a
// unit off the whole multiples of the divisor, so that its truncation is exact.
// kTaps is the number of taps when known here (the usual short windows, whose
// weights then stay in registers), 0 when given at run time.
template<class V, int kTaps>
int smoothSpanExactOf(const uint8_t *in, uint8_t *out, int from, int end, const std::ptrdiff_t *offsets,
                      const int16_t *spatialWeights, int runtimeTaps)
{
    const int taps = kTaps > 0 ? kTaps : runtimeTaps;
    // Held here, the compiler need not read them again after every store to out.
    constexpr int kHeld = kTaps > 0 ? kTaps : 1;
    std::ptrdiff_t heldOffsets[kHeld];
    typename V::I spatial[kHeld], evenSpatial[kHeld], oddSpatial[kHeld];
    for (int j = 0; j < kTaps; ++j) {
        heldOffsets[j] = offsets[j];
        spatial[j] = V::set16(spatialWeights[j]);
        evenSpatial[j] = V::set32(spatialWeights[j]);
        oddSpatial[j] = V::set32(int32_t(uint32_t(spatialWeights[j]) << 16));
    }
    const auto units = V::set16(kRangeUnits);
    const auto half = V::set1(0.5f);
    return overRuns<V::kWords>(from, end, [&](int x) {
        const uint8_t *centres = in + x;
        const auto centre = V::loadWords(centres);
        auto weightSum = units;
        auto evenSum = V::zero();
        auto oddSum = V::zero();
        for (int j = 0; j < taps; ++j) {
            const bool held = kTaps > 0;
            const auto difference = V::sub16(V::loadWords(centres + (held ? heldOffsets[j] : offsets[j])), centre);
            const auto distance = V::abs16(difference);
            const auto range = V::subsU16(units, V::add16(distance, distance));
            weightSum = V::add16(weightSum, V::mullo16(range, held ? spatial[j] : V::set16(spatialWeights[j])));
            const auto moment = V::mullo16(difference, range);
            evenSum = V::add32(evenSum, V::madd16(moment, held ? evenSpatial[j] : V::set32(spatialWeights[j])));
            oddSum = V::add32(
                oddSum, V::madd16(moment, held ? oddSpatial[j] : V::set32(int32_t(uint32_t(spatialWeights[j]) << 16))));
        }
        const auto even = V::floorToInt(
            V::mul(V::add(V::toFloat(evenSum), half), V::reciprocal(V::toFloat(V::evenWords(weightSum)))));
        const auto odd = V::floorToInt(
            V::mul(V::add(V::toFloat(oddSum), half), V::reciprocal(V::toFloat(V::oddWords(weightSum)))));
        V::storeWords(out + x, V::add16(centre, V::joinWords(even, odd)));
    });
}

template<class V>
int smoothSpanExact(const uint8_t *in, uint8_t *out, int from, int end, const std::ptrdiff_t *offsets,
                    const int16_t *spatialWeights, int taps)
{
    switch (taps) {
    case 2:
        return smoothSpanExactOf<V, 2>(in, out, from, end, offsets, spatialWeights, taps);
    case 3:
        return smoothSpanExactOf<V, 3>(in, out, from, end, offsets, spatialWeights, taps);
    case 4:
        return smoothSpanExactOf<V, 4>(in, out, from, end, offsets, spatialWeights, taps);
    default:
        return smoothSpanExactOf<V, 0>(in, out, from, end, offsets, spatialWeights, taps);
    }
}

// The same formula, in the same order, as the scalar recursion step, over K
// runs of lanes at a time, so that the recursions, each waiting on its
// previous step, overlap; the history stays in registers.
template<class V, int K> void gaussBlock(const float *coefficients, uint8_t *data, std::ptrdiff_t stride, int height)
{
    const auto gain = V::set1(coefficients[0]);
    const auto b1 = V::set1(coefficients[1]);
    const auto b2 = V::set1(coefficients[2]);
    const auto b3 = V::set1(coefficients[3]);
    const auto zero = V::set1(0.0f);
    const auto top = V::set1(255.0f);
    typename V::F w1[K], w2[K], w3[K];
    for (int direction = 0; direction < 2; ++direction) {
        const std::ptrdiff_t step = direction == 0 ? stride : -stride;
        uint8_t *row = direction == 0 ? data : data + stride * (height - 1);
        for (int k = 0; k < K; ++k) {
            w1[k] = V::loadBytes(row + k * V::kLanes);
            w2[k] = w1[k];
            w3[k] = w1[k];
        }
        for (int n = 0; n < height; ++n, row += step) {
            for (int k = 0; k < K; ++k) {
                auto w = V::add(V::mul(gain, V::loadBytes(row + k * V::kLanes)), V::mul(b1, w1[k]));
                w = V::add(w, V::mul(b2, w2[k]));
                w = V::add(w, V::mul(b3, w3[k]));
                w = V::min(V::max(w, zero), top);
                V::storeBytes(row + k * V::kLanes, w);
                w3[k] = w2[k];
                w2[k] = w1[k];
                w1[k] = w;
            }
        }
    }
}

template<class V>
int gaussColumns(const float *coefficients, uint8_t *data, std::ptrdiff_t stride, int width, int height)
{
    constexpr int kBlock = V::kRegisters / 4;
    int x = 0;
    for (; x + kBlock * V::kLanes <= width; x += kBlock * V::kLanes)
        gaussBlock<V, kBlock>(coefficients, data + x, stride, height);
    for (; x + kBlock / 2 * V::kLanes <= width; x += kBlock / 2 * V::kLanes)
        gaussBlock<V, kBlock / 2>(coefficients, data + x, stride, height);
    for (; x + V::kLanes <= width; x += V::kLanes)
        gaussBlock<V, 1>(coefficients, data + x, stride, height);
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
    return Kernels {&smoothSpan<V>, &smoothSpanExact<V>, &gaussColumns<V>, &lookupPairs<V>};
}

} // namespace
} // namespace dermalux::simd
