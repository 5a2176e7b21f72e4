#pragma once

#include "plane.h"

namespace dermalux {

// Recursive Gaussian (Young and van Vliet) of strength q.
struct GaussCoefficients
{
    float gain = 1.0f; // B
    float b1 = 0.0f;
    float b2 = 0.0f;
    float b3 = 0.0f;

    static GaussCoefficients forStrength(float q);
};

// Blurs each column in place: a forward pass from the top seeded with the
// first value, then a backward pass over its results seeded with the last.
// Every step is clamped to 0..255; the stored bytes are truncated.
void gaussColumns(const Plane &plane, const GaussCoefficients &coefficients);
// The same along each row; scratch is a plane of the same number of bytes.
void gaussRows(const Plane &plane, const GaussCoefficients &coefficients, uint8_t *scratch);

} // namespace dermalux
