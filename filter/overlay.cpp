#include "overlay.h"

#include "simd.h"

#include <algorithm>
#include <cmath>

namespace dermalux {

void highPass(const Plane &base, const Plane &layer)
{
    const simd::Kernels &kernels = simd::kernels();
    for (int y = 0; y < layer.height; ++y)
        kernels.highPass(base.row(y), layer.row(y), layer.width);
}

uint8_t BlendTable::value(int base, int layer, float beta)
{
    const float a = float(base);
    const float l = float(layer);
    const float overlay = base <= 128 ? 2.0f * a * l / 255.0f : 255.0f - 2.0f * (255.0f - a) * (255.0f - l) / 255.0f;
    float curve;
    if (beta > 0.0f && beta != 1.0f) {
        curve = std::clamp(std::log(1.0f + (beta - 1.0f) * overlay / 255.0f) / std::log(beta), 0.0f, 1.0f);
    } else {
        // No logarithmic curve has such a base (1 is its limit): leave the tone as it is.
        curve = overlay / 255.0f;
    }
    const float lifted = std::clamp((curve - 0.5f) * 1.15f + 0.5f, 0.0f, 1.0f);
    return uint8_t(lifted * 255.0f);
}

void BlendTable::prepare(float beta)
{
    if (!m_values.empty() && beta == m_beta)
        return;
    // The vector forms read four bytes at each entry.
    m_values.resize(256 * 256 + 3);
    for (int a = 0; a < 256; ++a) {
        for (int l = 0; l < 256; ++l)
            m_values[std::size_t(a) * 256 + std::size_t(l)] = value(a, l, beta);
    }
    m_beta = beta;
}

void blend(const Plane &base, const Plane &layer, const BlendTable &table)
{
    const simd::Kernels &kernels = simd::kernels();
    for (int y = 0; y < layer.height; ++y)
        kernels.blend(base.row(y), layer.row(y), layer.width, table.data());
}

} // namespace dermalux
