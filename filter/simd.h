#pragma once

// The hot loops have a portable scalar form and, on x86-64, AVX2 and AVX-512
// forms chosen when the processor has them. They give the same bytes, except
// that the vector edge-preserving mean is exact where the scalar float one
// may round just below a whole number and truncate to 1 less.

#include <cstddef>
#include <cstdint>

// Marks a plain loop for the compiler to vectorise once per instruction set
// the processor may have, picked when the library loads. The float steps stay
// in their written order (no fused multiply-adds), so every copy gives the same bytes.
#if DERMALUX_X86_KERNELS && defined(__has_attribute)
#if __has_attribute(target_clones)
#define DERMALUX_CLONED __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
#endif
#ifndef DERMALUX_CLONED
#define DERMALUX_CLONED
#endif

namespace dermalux::simd {

enum class Level { Scalar, Avx2, Avx512 };

// Weight lost per unit of difference from the centre in the edge-preserving pass.
constexpr float kRangeFactor = 1.0f / 67.5f;
// Twice 67.5: a range weight times this is the whole number 135 - 2 |difference|.
constexpr int kRangeUnits = 135;

struct Kernels
{
    // Edge-preserving values of the centres from..end when there are at
    // least a vector of them (in and out distinct); the taps of each centre
    // are at the given offsets from it, with the given spatial weights.
    // Returns the first centre not done.
    int (*smoothSpan)(const uint8_t *in, uint8_t *out, int from, int end, const std::ptrdiff_t *offsets,
                      const float *spatialWeights, int taps);
    // The same in whole numbers, giving the exact truncated mean; only for
    // windows whose weights, kRangeUnits * (1 + sum of spatial weights), stay below 32768.
    int (*smoothSpanExact)(const uint8_t *in, uint8_t *out, int from, int end, const std::ptrdiff_t *offsets,
                           const int16_t *spatialWeights, int taps);
    // Both passes of the recursive Gaussian down the columns of a plane with
    // rows stride bytes apart, a run of columns from 0 at a time.
    // coefficients: gain, b1, b2, b3. Returns the first column not done.
    int (*gaussColumns)(const float *coefficients, uint8_t *data, std::ptrdiff_t stride, int width, int height);
    // layer[i] = table[base[i] * 256 + layer[i]] over a run from 0; the table
    // has 3 bytes to spare after its end. Returns the first index not done.
    std::size_t (*lookupPairs)(const uint8_t *base, uint8_t *layer, std::size_t count, const uint8_t *table);
};

// The widest form this processor runs.
Level supported();
// Caps the forms used, so that tests and benchmarks can run each of them.
void limit(Level highest);
Level active();
// The vector forms in use, or null when only the scalar form runs.
const Kernels *kernels();

} // namespace dermalux::simd
