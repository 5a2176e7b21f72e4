#include "overlay.h"

#include "simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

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
    // The value rises to v at the smallest key of any value v or above: a
    // step at that key - 1, which counts for every key above it.
    constexpr int kNoKey = 1 << 20;
    int lowest[256];
    std::fill(std::begin(lowest), std::end(lowest), kNoKey);
    for (int a = 0; a < 256; ++a) {
        for (int l = 0; l < 256; ++l)
            lowest[at(a, l)] = std::min(lowest[at(a, l)], key(a, l));
    }
    std::memset(m_steps.lows, 255, sizeof m_steps.lows);
    int inBucket[256] = {};
    int always = 0;
    int rise = kNoKey;
    for (int value = 255; value > 0; --value) {
        rise = std::min(rise, lowest[value]);
        if (rise == kNoKey)
            continue;
        if (rise == 0) {
            ++always;
            continue;
        }
        const int step = rise - 1;
        int &held = inBucket[step >> 8];
        if (held == simd::BlendSteps::kMaxLows)
            return false;
        m_steps.lows[held++][step >> 8] = uint8_t(step & 255);
    }
    int below = always;
    m_steps.lowCount = 0;
    for (int bucket = 0; bucket < 256; ++bucket) {
        m_steps.below[bucket] = uint8_t(below);
        below += inBucket[bucket];
        m_steps.lowCount = std::max(m_steps.lowCount, inBucket[bucket]);
    }
    // The steps give every pair its value exactly where the values rise with the key.
    for (int a = 0; a < 256; ++a) {
        for (int l = 0; l < 256; ++l) {
            if (stepValue(key(a, l)) != at(a, l))
                return false;
        }
    }
    return true;
}

int BlendTable::stepValue(int key) const
{
    const int bucket = key >> 8;
    int value = m_steps.below[bucket];
    for (const auto &lows : m_steps.lows)
        value += lows[bucket] < (key & 255) ? 1 : 0;
    return value;
}

void blend(const Plane &base, const Plane &layer, const BlendTable &table)
{
    const simd::Kernels &kernels = simd::kernels();
    for (int y = 0; y < layer.height; ++y)
        kernels.blend(base.row(y), layer.row(y), layer.width, table.lookup());
}

} // namespace dermalux
