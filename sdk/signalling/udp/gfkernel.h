#pragma once

// Bulk GF(2^8) multiplication with byte shuffles over split nibble tables,
// written once for any vector width. Each gfkernel_<isa>.cpp defines the vector
// type V for its instruction set and includes this file; everything here stays
// in an unnamed namespace so code built for one instruction set is never picked
// by the linker for another.

#include "galois.h"

#include <cstddef>
#include <cstdint>

namespace {

// Bytes per chunk: the inputs of one chunk stay in the L2 cache while every
// group of output rows is computed from them.
constexpr size_t kChunkBytes = 4096;

template<class V> inline void mulAdd(typename V::T &acc, const uint8_t *table, typename V::T lo, typename V::T hi)
{
    acc = V::bxor(acc, V::bxor(V::shuffle(V::table(table), lo), V::shuffle(V::table(table + 16), hi)));
}

// Rows [r0, r0 + G) for the bytes [begin, end), end - begin a multiple of
// U vectors. U vectors side by side share each coefficient's table loads.
template<class V, int G, int U>
void rowGroup(const uint8_t *coeffs, int r0, int cols, const uint8_t *const *in, uint8_t *const *out, size_t begin,
              size_t end)
{
    const typename V::T mask = V::splat(0x0f);
    const uint8_t *row[G];
    for (int g = 0; g < G; ++g)
        row[g] = coeffs + size_t(r0 + g) * size_t(cols);
    for (size_t off = begin; off < end; off += U * V::width) {
        typename V::T acc[G][U];
        for (int g = 0; g < G; ++g) {
            for (int u = 0; u < U; ++u)
                acc[g][u] = V::zero();
        }
        for (int c = 0; c < cols; ++c) {
            typename V::T lo[U];
            typename V::T hi[U];
            for (int u = 0; u < U; ++u) {
                const typename V::T x = V::load(in[c] + off + u * V::width);
                lo[u] = V::band(x, mask);
                hi[u] = V::band(V::shift4(x), mask);
            }
            for (int g = 0; g < G; ++g) {
                const uint8_t *table = zorvi::galTables.nibble[row[g][c]];
                const typename V::T tlo = V::table(table);
                const typename V::T thi = V::table(table + 16);
                for (int u = 0; u < U; ++u)
                    acc[g][u] = V::bxor(acc[g][u], V::bxor(V::shuffle(tlo, lo[u]), V::shuffle(thi, hi[u])));
            }
        }
        for (int g = 0; g < G; ++g) {
            for (int u = 0; u < U; ++u)
                V::store(out[r0 + g] + off + u * V::width, acc[g][u]);
        }
    }
}

template<class V, int U>
void spanRows(const uint8_t *coeffs, int rows, int cols, const uint8_t *const *in, uint8_t *const *out, size_t begin,
              size_t end)
{
    int r = 0;
    for (; r + 4 <= rows; r += 4)
        rowGroup<V, 4, U>(coeffs, r, cols, in, out, begin, end);
    switch (rows - r) {
    case 3:
        rowGroup<V, 3, U>(coeffs, r, cols, in, out, begin, end);
        break;
    case 2:
        rowGroup<V, 2, U>(coeffs, r, cols, in, out, begin, end);
        break;
    case 1:
        rowGroup<V, 1, U>(coeffs, r, cols, in, out, begin, end);
        break;
    default:
        break;
    }
}

// coeffs is rows x cols, row-major. length must be at least one vector width:
// a last partial vector is done by recomputing the final full vector, which is
// harmless since outputs are written, not accumulated.
template<class V>
void matrixMul(const uint8_t *coeffs, int rows, int cols, const uint8_t *const *in, uint8_t *const *out, size_t length)
{
    constexpr size_t pair = 2 * V::width;
    const size_t pairs = length - length % pair;
    for (size_t begin = 0; begin < pairs; begin += kChunkBytes) {
        const size_t end = pairs - begin > kChunkBytes ? begin + kChunkBytes : pairs;
        spanRows<V, 2>(coeffs, rows, cols, in, out, begin, end);
    }
    if (length - pairs >= V::width)
        spanRows<V, 1>(coeffs, rows, cols, in, out, pairs, pairs + V::width);
    if (length % V::width)
        spanRows<V, 1>(coeffs, rows, cols, in, out, length - V::width, length);
}

template<class V> size_t mulSlice(uint8_t c, const uint8_t *in, uint8_t *out, size_t length, bool accumulate)
{
    const typename V::T mask = V::splat(0x0f);
    const typename V::T tlo = V::table(zorvi::galTables.nibble[c]);
    const typename V::T thi = V::table(zorvi::galTables.nibble[c] + 16);
    size_t off = 0;
    for (; off + V::width <= length; off += V::width) {
        const typename V::T x = V::load(in + off);
        typename V::T y = V::bxor(V::shuffle(tlo, V::band(x, mask)), V::shuffle(thi, V::band(V::shift4(x), mask)));
        if (accumulate)
            y = V::bxor(y, V::load(out + off));
        V::store(out + off, y);
    }
    return off;
}

} // namespace
