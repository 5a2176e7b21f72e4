#include "overlay.h"

#include "simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    m_hasSteps = findSteps();
}

bool BlendTable::findSteps()
{
    // The value of every key some pair has; -1 for the others.
    constexpr int kKeys = 2 * 128 * 255 + 1;
    std::vector<int> byKey(kKeys, -1);
    for (int a = 0; a < 256; ++a) {
        for (int l = 0; l < 256; ++l) {
            int &known = byKey[std::size_t(key(a, l))];
            if (known >= 0 && known != at(a, l))
                return false;
            known = at(a, l);
        }
    }
    // A step at s counts for every key above s: the value rises to v at key
    // k with v - (value before) steps at k - 1.
    std::memset(m_steps.lows, 255, sizeof m_steps.lows);
    int inBucket[256] = {};
    int always = 0;
    int level = 0;
    for (int k = 0; k < kKeys; ++k) {
        const int value = byKey[std::size_t(k)];
        if (value < 0)
            continue;
        if (value < level)
            return false;
        for (; level < value; ++level) {
            if (k == 0) {
                ++always;
                continue;
            }
            const int step = k - 1;
            int &held = inBucket[step >> 8];
            if (held == simd::BlendSteps::kMaxLows)
                return false;
            m_steps.lows[held++][step >> 8] = uint8_t(step & 255);
        }
    }
    int below = always;
    m_steps.lowCount = 0;
    for (int bucket = 0; bucket < 256; ++bucket) {
        m_steps.below[bucket] = uint8_t(below);
        below += inBucket[bucket];
        m_steps.lowCount = std::max(m_steps.lowCount, inBucket[bucket]);
    }
    return true;
}

void blend(const Plane &base, const Plane &layer, const BlendTable &table)
{
    const simd::Kernels &kernels = simd::kernels();
    for (int y = 0; y < layer.height; ++y)
        kernels.blend(base.row(y), layer.row(y), layer.width, table.lookup());
}

} // namespace dermalux
