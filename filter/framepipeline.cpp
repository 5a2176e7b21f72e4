#include "framepipeline.h"

#include "colour.h"
#include "edgepreserving.h"
#include "recursivegauss.h"
#include "warp.h"

#include <new>

namespace dermalux {

namespace {
constexpr int kPlanes = 8; // base B, G, R, A; result B, G, R; scratch
} // namespace

bool FramePipeline::reserve(int width, int height)
{
    const std::size_t planeSize = std::size_t(width) * std::size_t(height);
    try {
        m_memory.resize(planeSize * kPlanes);
        m_row.resize(std::size_t(width) * 4);
    } catch (const std::bad_alloc &) {
        m_memory = {};
        m_row = {};
        return false;
    }
    Plane *planes[kPlanes]
        = {&m_base[0], &m_base[1], &m_base[2], &m_base[3], &m_result[0], &m_result[1], &m_result[2], &m_scratch};
    for (int i = 0; i < kPlanes; ++i)
        *planes[i] = Plane {m_memory.data() + planeSize * std::size_t(i), width, height};
    return true;
}

void FramePipeline::smooth(const FilterParams &params, const Plane *base, const Plane *result)
{
    const int radius = smoothingRadius(params.smoothing);
    const GaussCoefficients gauss = GaussCoefficients::forStrength(blurStrength(base[0].width, base[0].height));
    m_blend.prepare(brighteningBeta(params.brightening));
    // Channel by channel, so that one channel's planes stay in cache.
    for (int c = 0; c < 3; ++c) {
        edgePreservingRows(base[c], m_scratch, radius);
        edgePreservingColumns(m_scratch, result[c], radius);
        highPass(base[c], result[c]);
        gaussRows(result[c], gauss, m_scratch.data);
        gaussColumns(result[c], gauss);
        blend(base[c], result[c], m_blend);
    }
}

bool FramePipeline::filterPixels(uint8_t *pixels, int width, int height, const FilterParams &params)
{
    if (!reserve(width, height))
        return false;
    splitPixels(pixels, m_base);
    smooth(params, m_base, m_result);
    const Plane joined[4] = {m_result[0], m_result[1], m_result[2], m_base[3]};
    const std::size_t rowBytes = std::size_t(width) * 4;
    const float stretch = stretchFactor(params.warp);
    if (stretch == 1.0f) {
        for (int y = 0; y < height; ++y)
            joinPixels(joined, y, pixels + std::size_t(y) * rowBytes);
        return true;
    }
    const std::vector<ColumnRun> runs = columnRuns(stretchSourceColumns(width, stretch));
    for (int y = 0; y < height; ++y) {
        joinPixels(joined, y, m_row.data());
        warpRow(m_row.data(), pixels + std::size_t(y) * rowBytes, runs, 4);
    }
    return true;
}

bool FramePipeline::filterYuv420(uint8_t *y, uint8_t *u, uint8_t *v, int width, int height, const FilterParams &params)
{
    if (!reserve(width, height))
        return false;
    yuv420ToBgr(y, u, v, m_base);
    smooth(params, m_base, m_result);
    const Plane *stretched = m_result;
    const float stretch = stretchFactor(params.warp);
    if (stretch != 1.0f) {
        // The unfiltered planes are no longer needed and take the stretched ones.
        const std::vector<ColumnRun> runs = columnRuns(stretchSourceColumns(width, stretch));
        for (int c = 0; c < 3; ++c) {
            for (int row = 0; row < height; ++row)
                warpRow(m_result[c].row(row), m_base[c].row(row), runs, 1);
        }
        stretched = m_base;
    }
    bgrToYuv420(stretched, y, u, v);
    return true;
}

} // namespace dermalux
