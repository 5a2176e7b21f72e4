#pragma once

// The hot loops have a portable scalar form and, on x86-64, AVX2 and AVX-512
// forms chosen when the processor has them; all give the same bytes.

#include <cstddef>
#include <cstdint>

namespace dermalux::simd {

enum class Level { Scalar, Avx2, Avx512 };

// Weight lost per unit of difference from the centre in the edge-preserving pass.
constexpr float kRangeFactor = 1.0f / 67.5f;

struct Kernels
{
    // Edge-preserving values of the centres from, from + a vector, ... as
    // long as a whole vector of them ends before end; the taps of each centre
    // are at the given offsets from it, with the given spatial weights.
    // Returns the first centre not done.
    int (*smoothSpan)(const uint8_t *in, uint8_t *out, int from, int end, const std::ptrdiff_t *offsets,
                      const float *spatialWeights, int taps);
    // One row step of the recursive Gaussian over a run of columns from 0:
    // row and w3 (the oldest results) are overwritten with the new ones.
    // coefficients: gain, b1, b2, b3. Returns the first column not done.
    int (*gaussStep)(const float *coefficients, uint8_t *row, int width, const float *w1, const float *w2, float *w3);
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
