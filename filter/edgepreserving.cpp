#include "edgepreserving.h"

#include <algorithm>
#include <cstdlib>

namespace dermalux {

namespace {
constexpr int kTapStep = 4;
} // namespace

EdgePreserving::EdgePreserving(int radius)
    : m_radius(std::max(radius, 0))
    // A window holds at most radius / 2 taps.
    , m_spatial(std::size_t(m_radius / 2 + 1))
    , m_taps(m_spatial.size())
{ }

int EdgePreserving::window(int pos, int length)
{
    const int lo = std::clamp(pos - m_radius, 0, length);
    const int hi = std::clamp(pos + m_radius, 0, length);
    int taps = 0;
    for (int i = lo; i < hi; i += kTapStep, ++taps)
        m_spatial[std::size_t(taps)] = m_radius + 1 - std::abs(pos - i);
    m_firstTap = lo;
    return taps;
}

void EdgePreserving::prepareEnds(int width)
{
    if (width == m_endsWidth)
        return;
    m_ends.clear();
    m_endWeights.clear();
    const int bulkStart = m_radius;
    const int bulkEnd = std::min(width - m_radius + 1, width);
    for (int x = 0; x < width; ++x) {
        if (bulkEnd > bulkStart && x == bulkStart)
            x = bulkEnd;
        if (x >= width)
            break;
        const int taps = window(x, width);
        m_ends.push_back({x, m_firstTap, taps, m_endWeights.size()});
        m_endWeights.insert(m_endWeights.end(), m_spatial.begin(), m_spatial.begin() + taps);
    }
    m_endsWidth = width;
}

void EdgePreserving::smoothRow(const uint8_t *in, uint8_t *out, int width, const simd::Kernels &kernels)
{
    // Centres radius .. width - radius have whole windows with the same taps
    // relative to the centre: one span.
    const int bulkStart = m_radius;
    const int bulkEnd = std::min(width - m_radius + 1, width);
    if (bulkEnd > bulkStart) {
        const int taps = window(bulkStart, width);
        for (int j = 0; j < taps; ++j)
            m_taps[std::size_t(j)] = in + m_firstTap + kTapStep * j;
        kernels.smoothSpan(in + bulkStart, m_taps.data(), m_spatial.data(), taps, out + bulkStart, bulkEnd - bulkStart);
    }
    // The others have clipped windows, each its own, the same in every row;
    // one value at a time, the scalar form is the quickest.
    prepareEnds(width);
    for (const End &end : m_ends) {
        for (int j = 0; j < end.taps; ++j)
            m_taps[std::size_t(j)] = in + end.firstTap + kTapStep * j;
        simd::kScalarKernels.smoothSpan(in + end.pos, m_taps.data(), m_endWeights.data() + end.weights, end.taps,
                                        out + end.pos, 1);
    }
}

void edgePreservingRows(const Plane &src, const Plane &dst, int radius)
{
    EdgePreserving pass(radius);
    const simd::Kernels &kernels = simd::kernels();
    for (int y = 0; y < src.height; ++y)
        pass.smoothRow(src.row(y), dst.row(y), src.width, kernels);
}

void edgePreservingColumns(const Plane &src, const Plane &dst, int radius)
{
    EdgePreserving pass(radius);
    const simd::Kernels &kernels = simd::kernels();
    for (int y = 0; y < src.height; ++y)
        pass.smoothAcross([&src](int i) { return src.row(i); }, y, src.height, dst.row(y), src.width, kernels);
}

} // namespace dermalux
