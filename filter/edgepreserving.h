#pragma once

#include "plane.h"
#include "simd.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dermalux {

// Edge-preserving smoothing along a line: each value becomes the weighted
// mean, truncated, of itself (weight 1) and every fourth value i of its
// window [pos - radius, pos + radius) clipped to the line, weighted by
// (radius + 1 - |pos - i|) * max(0, 1 - |difference| / 67.5), so neighbours
// that differ by 68 or more do not count. The mean is exact: where a float
// sum would come out just below a whole number, it is still that number.
class EdgePreserving
{
public:
    explicit EdgePreserving(int radius = 0);
    int radius() const { return m_radius; }

    // out = rows of width values, stride bytes apart, each smoothed along
    // itself (out is not in).
    void smoothRows(const uint8_t *in, std::ptrdiff_t inStride, uint8_t *out, std::ptrdiff_t outStride, int rows,
                    int width, const simd::Kernels &kernels);
    // out = row y of a plane of height rows, smoothed along its columns;
    // rowAt(i) gives row i for every i the window of y takes. Given a
    // highPassBase row, out is the high-pass layer of the smoothed row over it
    // instead, in the same sweep.
    template<class RowAt>
    void smoothAcross(RowAt rowAt, int y, int height, uint8_t *out, int width, const simd::Kernels &kernels,
                      const uint8_t *highPassBase = nullptr)
    {
        const int taps = window(y, height);
        for (int j = 0; j < taps; ++j)
            m_taps[std::size_t(j)] = rowAt(m_firstTap + 4 * j);
        if (highPassBase)
            kernels.smoothSpanHighPass(rowAt(y), m_taps.data(), m_spatial.data(), taps, highPassBase, out, width);
        else
            kernels.smoothSpan(rowAt(y), m_taps.data(), m_spatial.data(), taps, out, width);
    }

private:
    // The clipped window of pos in a line of length values: fills the spatial
    // weights and the first tap's position, returns the number of taps.
    int window(int pos, int length);
    // The clipped windows near the ends of rows of width values, kept for the next rows.
    void prepareEnds(int width);
    // The values near the ends of the rows, all rows at once: the columns
    // there are turned over, so that each end's window runs along a row.
    void smoothEndsTurned(const uint8_t *in, std::ptrdiff_t inStride, uint8_t *out, std::ptrdiff_t outStride, int rows,
                          int width, const simd::Kernels &kernels);

    // A window near an end of a row: its centre, first tap, taps and where its weights start.
    struct End
    {
        int pos;
        int firstTap;
        int taps;
        std::size_t weights;
    };

    int m_radius;
    int m_firstTap = 0;
    std::vector<int32_t> m_spatial;
    std::vector<const uint8_t *> m_taps;
    int m_endsWidth = -1;
    std::vector<End> m_ends;
    std::vector<int32_t> m_endWeights;
    std::vector<uint8_t> m_turned;
};

// Whole planes (dst is not src), through the forms in use.
void edgePreservingRows(const Plane &src, const Plane &dst, int radius);
void edgePreservingColumns(const Plane &src, const Plane &dst, int radius);

} // namespace dermalux
