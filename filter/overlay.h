#pragma once

#include "plane.h"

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
    const uint8_t *data() const { return m_values.data(); }

    static uint8_t value(int base, int layer, float beta);

private:
    std::vector<uint8_t> m_values;
    float m_beta = 0.0f;
};

// layer = blended value of (base, layer).
void blend(const Plane &base, const Plane &layer, const BlendTable &table);

} // namespace dermalux
