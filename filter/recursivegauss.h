#pragma once

#include "plane.h"

#include <array>
#include <cstdint>

namespace dermalux {

// Recursive Gaussian (Young and van Vliet) of strength q.
struct GaussCoefficients
{
    float gain = 1.0f; // B
    float b1 = 0.0f;
    float b2 = 0.0f;
    float b3 = 0.0f;

    static GaussCoefficients forStrength(float q);
    // gain, b1, b2, b3, as the kernels take them.
    std::array<float, 4> packed() const { return {gain, b1, b2, b3}; }
};

// A pass's history seeded with one row's values, as if the line went on
// with that value before its start: 3 x width floats.
void seedHistory(const uint8_t *row, int width, float *history);

// Blurs each column in place: a forward pass from the top seeded with the
// first value, then a backward pass over its results seeded with the last.
// Every step is clamped to 0..255; the stored bytes are truncated.
void gaussColumns(const Plane &plane, const GaussCoefficients &coefficients);
// The same along each row; scratch is a plane of the same number of bytes.
void gaussRows(const Plane &plane, const GaussCoefficients &coefficients, uint8_t *scratch);

} // namespace dermalux
