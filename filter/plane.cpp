#include "plane.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace dermalux {

namespace {

constexpr int kBlock = 16;

#ifdef __SSE2__
// Four perfect shuffles of sixteen rows of sixteen bytes turn the block over.
void transposeBlock(const uint8_t *src, std::size_t srcStride, uint8_t *dst, std::size_t dstStride)
{
    __m128i rows[kBlock];
    for (int i = 0; i < kBlock; ++i)
        rows[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i * srcStride));
    for (int round = 0; round < 4; ++round) {
        __m128i next[kBlock];
        for (int i = 0; i < kBlock / 2; ++i) {
            next[2 * i] = _mm_unpacklo_epi8(rows[i], rows[i + kBlock / 2]);
            next[2 * i + 1] = _mm_unpackhi_epi8(rows[i], rows[i + kBlock / 2]);
        }
        std::copy(next, next + kBlock, rows);
    }
    for (int i = 0; i < kBlock; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i * dstStride), rows[i]);
}
#endif

} // namespace

void transposePlane(const Plane &src, const Plane &dst)
{
    const std::size_t srcStride = std::size_t(src.width);
    const std::size_t dstStride = std::size_t(dst.width);
    int blockRows = 0;
    int blockCols = 0;
#ifdef __SSE2__
    blockRows = src.height / kBlock * kBlock;
    blockCols = src.width / kBlock * kBlock;
    for (int y = 0; y < blockRows; y += kBlock) {
        for (int x = 0; x < blockCols; x += kBlock)
            transposeBlock(src.row(y) + x, srcStride, dst.row(x) + y, dstStride);
    }
#endif
    for (int y = 0; y < src.height; ++y) {
        const uint8_t *in = src.row(y);
        const int from = y < blockRows ? blockCols : 0;
        for (int x = from; x < src.width; ++x)
            dst.data[std::size_t(x) * dstStride + std::size_t(y)] = in[x];
    }
}

} // namespace dermalux
