#pragma once

// The vector forms of the filter's kernels, written once over an instruction
// set's traits V and built into one file per instruction set, each giving
// the scalar forms' bytes. Everything here has internal linkage and uses no
// standard library templates, so that no copy built for a wider instruction
// set can stand in for another at link time.

#include "rowloops.h"
#include "simd.h"

#include <emmintrin.h>

namespace dermalux::simd {
namespace {

// The vector edge-preserving mean: each (sample - centre) * range weight is
// at most 2278 in size, so with spatial weights summing to at most this the
// numerator stays below 2^24, where a float holds it exactly (and each
// spatial weight fits a signed 16-bit word).
constexpr int kMaxVectorSpatialSum = (1 << 24) / 2278 - 1;

// A bool as a type, for a lambda to branch on at compile time.
template<bool kValue> struct Flag
{
    static constexpr bool value = kValue;
};

// Calls body(x) for runs of kLanes from 0 on, the last run moved back to end
// flush with count (so values done twice come out the same). count >= kLanes.
template<int kLanes, class Body> void overRuns(int count, Body body)
{
    int x = 0;
    for (; x + kLanes <= count; x += kLanes)
        body(x);
    if (x < count)
        body(count - kLanes);
}

// floor(num / den) for 0 < den and |num| < 2^24: both are exact as floats,
// and the rounded quotient is within |num| 2^-24 / den < 1 / den of the true
// one, so it never reaches a whole number the true one has not.
template<class V> typename V::I floorDivide(typename V::I num, typename V::I den)
{
    return V::floorToInt(V::div(V::toFloat(num), V::toFloat(den)));
}

// The exact mean with range weights max(0, 135 - 2 |d|), d = sample - centre,
// over runs of 2 kWords values (in spans shorter than that, kWords values in
// the lower half of each register, the rest zero). The taps go in pairs: their
// bytes interleaved, then widened to words a quarter of a 128-bit lane at a
// time, put a centre's two taps side by side in one 32-bit lane, so that one
// multiply-add with the pair's spatial weights sums the weights, and one the
// moments, into 32 bits with no further shuffles (each d * range and each
// spatial weight fits a signed word). An odd tap out pairs with the centre
// itself at spatial weight 0. Packing the quotients and then the means undoes
// the order. kTaps is the number of taps when known here (the usual short
// windows, whose weights then stay in registers), 0 when given at run time.
template<class V, int kTaps, bool kHighPass>
void smoothSpanOf(const uint8_t *centre, const uint8_t *const *taps, const int32_t *spatial, int runtimeTaps,
                  const uint8_t *base, uint8_t *out, int count)
{
    using I = typename V::I;
    const int tapCount = kTaps > 0 ? kTaps : runtimeTaps;
    constexpr bool held = kTaps > 0;
    constexpr int kHeldPairs = held ? (kTaps + 1) / 2 : 1;
    const auto pairedTap = [&](int j) {
        return j < tapCount ? taps[j] : centre;
    };
    const auto pairSpatial = [&](int j) {
        const uint32_t second = j + 1 < tapCount ? uint32_t(spatial[j + 1]) : 0;
        return V::set32(int32_t(uint32_t(spatial[j]) | second << 16));
    };
    const uint8_t *heldTaps[2 * kHeldPairs];
    I heldSpatial[kHeldPairs];
    for (int p = 0; p < (held ? kHeldPairs : 0); ++p) {
        heldTaps[2 * p] = pairedTap(2 * p);
        heldTaps[2 * p + 1] = pairedTap(2 * p + 1);
        heldSpatial[p] = pairSpatial(2 * p);
    }
    const I units = V::set16(kRangeUnits);
    const auto run = [&](int x, auto half) {
        constexpr bool kHalf = decltype(half)::value;
        const auto bytesAt = [&](const uint8_t *p) {
            return kHalf ? V::loadHalfRun(p + x) : V::loadRun(p + x);
        };
        const auto widen = [](I bytes, I *words) {
            words[0] = V::unpackLo8(bytes, V::zero());
            words[1] = V::unpackHi8(bytes, V::zero());
        };
        // Words of a and b side by side, one quarter of each 128-bit lane per register.
        const auto quarters = [&](I a, I b, I *words) {
            widen(V::unpackLo8(a, b), words);
            widen(V::unpackHi8(a, b), words + 2);
        };
        const I c = bytesAt(centre);
        I centres[4], weights[4], moments[4];
        quarters(c, c, centres);
        for (int q = 0; q < 4; ++q) {
            weights[q] = V::set32(kRangeUnits);
            moments[q] = V::zero();
        }
        for (int p = 0; 2 * p < tapCount; ++p) {
            I samples[4];
            quarters(bytesAt(held ? heldTaps[2 * p] : pairedTap(2 * p)),
                     bytesAt(held ? heldTaps[2 * p + 1] : pairedTap(2 * p + 1)), samples);
            const I pairWeights = held ? heldSpatial[p] : pairSpatial(2 * p);
            for (int q = 0; q < 4; ++q) {
                const I difference = V::sub16(samples[q], centres[q]);
                const I distance = V::abs16(difference);
                const I range = V::subsU16(units, V::add16(distance, distance));
                moments[q] = V::dotAdd16(moments[q], V::mullo16(range, difference), pairWeights);
                weights[q] = V::dotAdd16(weights[q], range, pairWeights);
            }
        }
        I means[2];
        widen(c, means);
        for (int h = 0; h < 2; ++h) {
            const I shift = V::packs32(floorDivide<V>(moments[2 * h], weights[2 * h]),
                                       floorDivide<V>(moments[2 * h + 1], weights[2 * h + 1]));
            means[h] = V::add16(means[h], shift);
        }
        // With the high pass, the layer of the means over base; packing clamps it to 0..255.
        if constexpr (kHighPass) {
            I bases[2];
            widen(bytesAt(base), bases);
            for (int h = 0; h < 2; ++h)
                means[h] = V::add16(V::sub16(means[h], bases[h]), V::set16(128));
        }
        const I bytes = V::packWords(means[0], means[1]);
        if constexpr (kHalf)
            V::storeHalfRun(out + x, bytes);
        else
            V::storeRun(out + x, bytes);
    };
    if (count >= 2 * V::kWords)
        overRuns<2 * V::kWords>(count, [&](int x) { run(x, Flag<false>()); });
    else
        overRuns<V::kWords>(count, [&](int x) { run(x, Flag<true>()); });
}

template<class V, bool kHighPass>
void smoothSpanWith(const uint8_t *centre, const uint8_t *const *taps, const int32_t *spatial, int tapCount,
                    const uint8_t *base, uint8_t *out, int count)
{
    switch (tapCount) {
    case 2:
        return smoothSpanOf<V, 2, kHighPass>(centre, taps, spatial, tapCount, base, out, count);
    case 3:
        return smoothSpanOf<V, 3, kHighPass>(centre, taps, spatial, tapCount, base, out, count);
    case 4:
        return smoothSpanOf<V, 4, kHighPass>(centre, taps, spatial, tapCount, base, out, count);
    default:
        return smoothSpanOf<V, 0, kHighPass>(centre, taps, spatial, tapCount, base, out, count);
    }
}

template<class V, bool kHighPass>
void smoothSpanInto(const uint8_t *centre, const uint8_t *const *taps, const int32_t *spatial, int tapCount,
                    const uint8_t *base, uint8_t *out, int count)
{
    int64_t spatialSum = 0;
    for (int j = 0; j < tapCount; ++j)
        spatialSum += spatial[j] < 0 ? kMaxVectorSpatialSum + 1 : spatial[j];
    if (count < V::kWords || spatialSum > kMaxVectorSpatialSum) {
        if constexpr (kHighPass)
            kScalarKernels.smoothSpanHighPass(centre, taps, spatial, tapCount, base, out, count);
        else
            kScalarKernels.smoothSpan(centre, taps, spatial, tapCount, out, count);
        return;
    }
    smoothSpanWith<V, kHighPass>(centre, taps, spatial, tapCount, base, out, count);
}

template<class V>
void smoothSpan(const uint8_t *centre, const uint8_t *const *taps, const int32_t *spatial, int tapCount, uint8_t *out,
                int count)
{
    smoothSpanInto<V, false>(centre, taps, spatial, tapCount, nullptr, out, count);
}

template<class V>
void smoothSpanHighPass(const uint8_t *centre, const uint8_t *const *taps, const int32_t *spatial, int tapCount,
                        const uint8_t *base, uint8_t *out, int count)
{
    smoothSpanInto<V, true>(centre, taps, spatial, tapCount, base, out, count);
}

inline float clampedStep(const float *k, float in, float w1, float w2, float w3)
{
    float w = k[0] * in + k[1] * w1;
    w = w + k[2] * w2;
    w = w + k[3] * w3;
    return clampedTo255(w);
}

// The recursion of K runs of lanes side by side, so that the recursions, each
// waiting on its previous step, overlap; the history stays in registers,
// where the three newest results take turns holding the next one (three rows
// at a time, so that none is copied), and goes back to memory by the roles
// they hold at the end rather than being moved back into order first (which
// cost a 32-row block about a twelfth of its time). A row's results are
// stored four runs at a time, packed together, as one write. Flattened: left
// to itself the compiler made the widest block's row step a call, which took
// the history through memory on every row.
template<class V, int K>
__attribute__((flatten)) void gaussBlock(const float *coefficients, uint8_t *data, std::ptrdiff_t stride, int rows,
                                         float *w1Row, float *w2Row, float *w3Row)
{
    using F = typename V::F;
    const auto gain = V::set1(coefficients[0]);
    const auto b1 = V::set1(coefficients[1]);
    const auto b2 = V::set1(coefficients[2]);
    const auto b3 = V::set1(coefficients[3]);
    const auto zero = V::set1(0.0f);
    const auto top = V::set1(255.0f);
    F w1[K], w2[K], w3[K];
    for (int k = 0; k < K; ++k) {
        w1[k] = V::load(w1Row + k * V::kLanes);
        w2[k] = V::load(w2Row + k * V::kLanes);
        w3[k] = V::load(w3Row + k * V::kLanes);
    }
    // One row: the results go into oldest, which the next row no longer needs.
    const auto step = [&](const F *newest, const F *older, F *oldest) {
        for (int k = 0; k < K; ++k) {
            auto w = V::add(V::mul(gain, V::loadBytes(data + k * V::kLanes)), V::mul(b1, newest[k]));
            w = V::add(w, V::mul(b2, older[k]));
            w = V::add(w, V::mul(b3, oldest[k]));
            oldest[k] = V::min(V::max(w, zero), top);
        }
        int k = 0;
        for (; k + 4 <= K; k += 4)
            V::storeBytes4(data + k * V::kLanes, oldest + k);
        for (; k < K; ++k)
            V::storeBytes(data + k * V::kLanes, oldest[k]);
        data += stride;
    };
    const auto keep = [&](const F *newest, const F *older, const F *oldest) {
        for (int k = 0; k < K; ++k) {
            V::store(w1Row + k * V::kLanes, newest[k]);
            V::store(w2Row + k * V::kLanes, older[k]);
            V::store(w3Row + k * V::kLanes, oldest[k]);
        }
    };
    int n = 0;
    for (; n + 3 <= rows; n += 3) {
        step(w1, w2, w3);
        step(w3, w1, w2);
        step(w2, w3, w1);
    }
    if (n == rows)
        return keep(w1, w2, w3);
    step(w1, w2, w3);
    if (n + 1 == rows)
        return keep(w3, w1, w2);
    step(w3, w1, w2);
    keep(w2, w3, w1);
}

// K runs of lanes side by side for K = 1 .. kMax, chosen at run time.
template<class V, int K>
void gaussBlocks(int runs, const float *coefficients, uint8_t *data, std::ptrdiff_t stride, int rows, float *w1,
                 float *w2, float *w3)
{
    if constexpr (K > 1) {
        if (runs < K)
            return gaussBlocks<V, K - 1>(runs, coefficients, data, stride, rows, w1, w2, w3);
    }
    gaussBlock<V, K>(coefficients, data, stride, rows, w1, w2, w3);
}

template<class V>
void gaussPass(const float *coefficients, uint8_t *data, std::ptrdiff_t stride, int width, int rows, float *history)
{
    // As many runs side by side as the registers hold; the rest in one
    // block, so that no run of lanes is left to wait on its own recursion.
    constexpr int kBlock = V::kRegisters / 4;
    float *w1 = history;
    float *w2 = w1 + width;
    float *w3 = w2 + width;
    int x = 0;
    for (; x + kBlock * V::kLanes <= width; x += kBlock * V::kLanes)
        gaussBlock<V, kBlock>(coefficients, data + x, stride, rows, w1 + x, w2 + x, w3 + x);
    const int runs = (width - x) / V::kLanes;
    if (runs > 0) {
        gaussBlocks<V, kBlock - 1>(runs, coefficients, data + x, stride, rows, w1 + x, w2 + x, w3 + x);
        x += runs * V::kLanes;
    }
    // The last columns one at a time, as the scalar form does them.
    for (; x < width; ++x) {
        uint8_t *p = data + x;
        for (int n = 0; n < rows; ++n, p += stride) {
            const float w = clampedStep(coefficients, float(*p), w1[x], w2[x], w3[x]);
            *p = uint8_t(w);
            w3[x] = w2[x];
            w2[x] = w1[x];
            w1[x] = w;
        }
    }
}

template<class V> void blend(const uint8_t *base, uint8_t *layer, int count, const BlendLookup &lookup)
{
    const uint8_t *table = lookup.pairs;
    int i = V::blendBySteps(base, layer, count, lookup);
    for (; i + V::kLanes <= count; i += V::kLanes)
        V::lookup(base + i, layer + i, table);
    for (; i < count; ++i)
        layer[i] = table[std::size_t(base[i]) << 8 | layer[i]];
}

// Whole runs in registers where V can, the rest through byte planes.
template<class V>
void blendPixels(const uint8_t *pixels, uint8_t *const *layers, uint8_t *out, int count, const BlendLookup &lookup)
{
    const int done = V::blendPixelsBySteps(pixels, layers, out, count, lookup);
    uint8_t *rest[3] = {layers[0] + done, layers[1] + done, layers[2] + done};
    blendPixelsLoop(pixels + 4 * done, rest, out + 4 * done, count - done, lookup, &blend<V>);
}

constexpr int kBlock = 16;

// Whole rows of a block, sixteen bytes each.
struct WholeRows
{
    static __m128i load(const uint8_t *p, int) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    static void store(uint8_t *p, __m128i v, int) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
};

// Four perfect shuffles of sixteen rows of sixteen bytes turn the block over;
// Rows loads and stores the first `cols` and `rows` bytes of a row.
template<class Rows>
inline void transposeBlock(const uint8_t *src, std::ptrdiff_t srcStride, uint8_t *dst, std::ptrdiff_t dstStride,
                           int rows = kBlock, int cols = kBlock)
{
    __m128i lines[kBlock];
    for (int i = 0; i < kBlock; ++i)
        lines[i] = i < rows ? Rows::load(src + i * srcStride, cols) : _mm_setzero_si128();
    for (int round = 0; round < 4; ++round) {
        __m128i next[kBlock];
        for (int i = 0; i < kBlock / 2; ++i) {
            next[2 * i] = _mm_unpacklo_epi8(lines[i], lines[i + kBlock / 2]);
            next[2 * i + 1] = _mm_unpackhi_epi8(lines[i], lines[i + kBlock / 2]);
        }
        for (int i = 0; i < kBlock; ++i)
            lines[i] = next[i];
    }
    for (int i = 0; i < cols; ++i)
        Rows::store(dst + i * dstStride, lines[i], rows);
}

// Whole blocks, then the rest a byte at a time, or, where V loads and
// stores parts of rows, the edges as blocks too. Where V turns four blocks
// over at once, it takes rows of four blocks (or, in a plane too narrow for
// them, columns of four).
template<class V>
void transpose(const uint8_t *src, std::ptrdiff_t srcStride, uint8_t *dst, std::ptrdiff_t dstStride, int rows, int cols)
{
    const int blockRows = rows / kBlock * kBlock;
    const int blockCols = cols / kBlock * kBlock;
    constexpr int kWide = 4 * kBlock;
    int row = 0;
    if constexpr (V::kFourBlocks) {
        for (; blockCols < kWide && row + kWide <= blockRows; row += kWide) {
            for (int x = 0; x < blockCols; x += kBlock)
                V::transposeColumnOfBlocks(src + row * srcStride + x, srcStride, dst + x * dstStride + row, dstStride);
        }
    }
    for (; row < blockRows; row += kBlock) {
        const int y = row;
        int x = 0;
        if constexpr (V::kFourBlocks) {
            for (; x + kWide <= blockCols; x += kWide)
                V::transposeRowOfBlocks(src + y * srcStride + x, srcStride, dst + x * dstStride + y, dstStride);
        }
        for (; x < blockCols; x += kBlock)
            transposeBlock<WholeRows>(src + y * srcStride + x, srcStride, dst + x * dstStride + y, dstStride);
    }
    if constexpr (V::kPartialRows) {
        const auto edge = [&](int y, int x) {
            transposeBlock<V>(src + y * srcStride + x, srcStride, dst + x * dstStride + y, dstStride,
                              rows - y < kBlock ? rows - y : kBlock, cols - x < kBlock ? cols - x : kBlock);
        };
        for (int y = 0; y < blockRows; y += kBlock) {
            if (blockCols < cols)
                edge(y, blockCols);
        }
        for (int x = 0; blockRows < rows && x < cols; x += kBlock)
            edge(blockRows, x);
    } else {
        for (int y = 0; y < rows; ++y) {
            for (int x = y < blockRows ? blockCols : 0; x < cols; ++x)
                dst[x * dstStride + y] = src[y * srcStride + x];
        }
    }
}

// Whole runs in registers where V can, the rest a pixel at a time.
template<class V> void split(const uint8_t *pixels, uint8_t *const *planes, int count)
{
    const int done = V::splitRuns(pixels, planes, count);
    uint8_t *rest[4] = {planes[0] + done, planes[1] + done, planes[2] + done, planes[3] + done};
    splitLoop(pixels + 4 * done, rest, count - done);
}

template<class V> constexpr Kernels kernelsOf()
{
    return Kernels {&smoothSpan<V>, &smoothSpanHighPass<V>, &gaussPass<V>, &highPassLoop,
                    &blend<V>,      &blendPixels<V>,        &transpose<V>, &split<V>,
                    &joinLoop,      &yuvToBgrLoop,          &bgrToYuvLoop};
}

} // namespace
} // namespace dermalux::simd
