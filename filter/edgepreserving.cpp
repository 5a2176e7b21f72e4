#include "edgepreserving.h"

#include <algorithm>
#include <cstdlib>

namespace dermalux {

namespace {
constexpr int kTapStep = 4;
// From this many rows on, the ends of the rows are done turned over, many rows at a time.
constexpr int kMinTurnedRows = 16;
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

void EdgePreserving::smoothRows(const uint8_t *in, std::ptrdiff_t inStride, uint8_t *out, std::ptrdiff_t outStride,
                                int rows, int width, const simd::Kernels &kernels)
{
    // Centres radius .. width - radius have whole windows with the same taps
    // relative to the centre: one span per row.
    const int bulkStart = m_radius;
    const int bulkEnd = std::min(width - m_radius + 1, width);
    if (bulkEnd > bulkStart) {
        const int taps = window(bulkStart, width);
        for (int y = 0; y < rows; ++y) {
            const uint8_t *row = in + y * inStride;
            for (int j = 0; j < taps; ++j)
                m_taps[std::size_t(j)] = row + m_firstTap + kTapStep * j;
            kernels.smoothSpan(row + bulkStart, m_taps.data(), m_spatial.data(), taps, out + y * outStride + bulkStart,
                               bulkEnd - bulkStart);
        }
    }
    // The others have clipped windows, each its own, the same in every row.
    prepareEnds(width);
    if (m_ends.empty())
        return;
    if (rows >= kMinTurnedRows) {
        smoothEndsTurned(in, inStride, out, outStride, rows, width, kernels);
        return;
    }
    // A few rows: one value at a time, where the scalar form is the quickest.
    for (int y = 0; y < rows; ++y) {
        const uint8_t *row = in + y * inStride;
        for (const End &end : m_ends) {
            for (int j = 0; j < end.taps; ++j)
                m_taps[std::size_t(j)] = row + end.firstTap + kTapStep * j;
            simd::kScalarKernels.smoothSpan(row + end.pos, m_taps.data(), m_endWeights.data() + end.weights, end.taps,
                                            out + y * outStride + end.pos, 1);
        }
    }
}

void EdgePreserving::smoothEndsTurned(const uint8_t *in, std::ptrdiff_t inStride, uint8_t *out,
                                      std::ptrdiff_t outStride, int rows, int width, const simd::Kernels &kernels)
{
    // The ends' windows reach columns [0, left) and [right, width); turned
    // over, source column i is row i of the turned copy, one value per row.
    const int left = std::min(width, 2 * m_radius);
    const int right = std::max(left, width - 2 * m_radius);
    const std::size_t sources = std::size_t(left + width - right);
    m_turned.resize((sources + m_ends.size()) * std::size_t(rows));
    uint8_t *turned = m_turned.data();
    uint8_t *results = turned + sources * std::size_t(rows);
    kernels.transpose(in, inStride, turned, rows, rows, left);
    kernels.transpose(in + right, inStride, turned + std::size_t(left) * std::size_t(rows), rows, rows, width - right);
    const auto sourceRow = [&](int column) {
        const int turnedRow = column < left ? column : left + column - right;
        return turned + std::size_t(turnedRow) * std::size_t(rows);
    };
    for (std::size_t e = 0; e < m_ends.size(); ++e) {
        const End &end = m_ends[e];
        for (int j = 0; j < end.taps; ++j)
            m_taps[std::size_t(j)] = sourceRow(end.firstTap + kTapStep * j);
        kernels.smoothSpan(sourceRow(end.pos), m_taps.data(), m_endWeights.data() + end.weights, end.taps,
                           results + e * std::size_t(rows), rows);
    }
    // The ends are a run at the start and a run at the end of each row.
    std::size_t e = 0;
    while (e < m_ends.size()) {
        std::size_t run = 1;
        while (e + run < m_ends.size() && m_ends[e + run].pos == m_ends[e].pos + int(run))
            ++run;
        kernels.transpose(results + e * std::size_t(rows), rows, out + m_ends[e].pos, outStride, int(run), rows);
        e += run;
    }
}

void edgePreservingRows(const Plane &src, const Plane &dst, int radius)
{
    EdgePreserving pass(radius);
    pass.smoothRows(src.data, src.width, dst.data, dst.width, src.height, src.width, simd::kernels());
}

void edgePreservingColumns(const Plane &src, const Plane &dst, int radius)
{
    EdgePreserving pass(radius);
    const simd::Kernels &kernels = simd::kernels();
    for (int y = 0; y < src.height; ++y)
        pass.smoothAcross([&src](int i) { return src.row(i); }, y, src.height, dst.row(y), src.width, kernels);
}

} // namespace dermalux
