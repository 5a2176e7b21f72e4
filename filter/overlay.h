#pragma once

#include "plane.h"
#include "simd.h"

#include <vector>

namespace dermalux {

// layer = layer - base + 128, kept within 0..255: what smoothing took away,
// centred on mid-grey.
void highPass(const Plane &base, const Plane &layer);

// Overlay of a layer on its base followed by the brightening curve and a
// contrast lift, for every pair of byte values.
class BlendTable
{
public:
    // Rebuilds the table when beta differs from the one it was built for.
    void prepare(float beta);
    uint8_t at(int base, int layer) const { return m_values[std::size_t(base) * 256 + std::size_t(layer)]; }
    // What the kernels read: the table and, where the values rise with the key, its steps.
    simd::BlendLookup lookup() const { return {m_values.data(), m_hasSteps ? &m_steps : nullptr}; }

    static uint8_t value(int base, int layer, float beta);
    static int key(int base, int layer)
    {
        return base <= 128 ? 2 * base * layer : 65025 - 2 * (255 - base) * (255 - layer);
    }

private:
    // False, leaving no steps, where the values do not rise with the key or a bucket has too many steps.
    bool findSteps();
    // The value the steps give a key.
    int stepValue(int key) const;

    std::vector<uint8_t> m_values;
    float m_beta = 0.0f;
    simd::BlendSteps m_steps;
    bool m_hasSteps = false;
};

// layer = blended value of (base, layer).
void blend(const Plane &base, const Plane &layer, const BlendTable &table);

} // namespace dermalux
