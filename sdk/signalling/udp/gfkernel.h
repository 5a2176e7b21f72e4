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

template<class V>
inline void mulAdd(typename V::T &acc, const uint8_t *table, typename V::T lo, typename V::T hi)
{
    acc = V::bxor(acc, V::bxor(V::shuffle(V::table(table), lo), V::shuffle(V::table(table + 16), hi)));
}

// Rows [r0, r0 + G) for the bytes [begin, end), end - begin a multiple of the width.
template<class V, int G>
void rowGroup(const uint8_t *coeffT, int rows, int r0, int cols, const uint8_t *const *in, uint8_t *const *out,
              size_t begin, size_t end)
{
    const typename V::T mask = V::splat(0x0f);
    for (size_t off = begin; off < end; off += V::width) {
        typename V::T acc[G];
        for (int g = 0; g < G; ++g)
            acc[g] = V::zero();
        const uint8_t *coeff = coeffT + r0;
        for (int c = 0; c < cols; ++c, coeff += rows) {
            const typename V::T x = V::load(in[c] + off);
            const typename V::T lo = V::band(x, mask);
            const typename V::T hi = V::band(V::shift4(x), mask);
            for (int g = 0; g < G; ++g)
                mulAdd<V>(acc[g], zorvi::galTables.nibble[coeff[g]], lo, hi);
        }
        for (int g = 0; g < G; ++g)
            V::store(out[r0 + g] + off, acc[g]);
    }
}

template<class V>
void spanRows(const uint8_t *coeffT, int rows, int cols, const uint8_t *const *in, uint8_t *const *out,
              size_t begin, size_t end)
{
    int r = 0;
    for (; r + 4 <= rows; r += 4)
        rowGroup<V, 4>(coeffT, rows, r, cols, in, out, begin, end);
    switch (rows - r) {
    case 3:
        rowGroup<V, 3>(coeffT, rows, r, cols, in, out, begin, end);
        break;
    case 2:
        rowGroup<V, 2>(coeffT, rows, r, cols, in, out, begin, end);
        break;
    case 1:
        rowGroup<V, 1>(coeffT, rows, r, cols, in, out, begin, end);
        break;
    default:
        break;
    }
}

// coeffT is the coefficient matrix transposed (cols rows of rows bytes), so the
// coefficients of one input for a group of outputs lie side by side.
// length must be at least one vector width: the last partial vector is done by
// recomputing the final full vector, which is harmless since outputs are written,
// not accumulated.
template<class V>
void matrixMul(const uint8_t *coeffT, int rows, int cols, const uint8_t *const *in, uint8_t *const *out,
               size_t length)
{
    const size_t whole = length - length % V::width;
    for (size_t begin = 0; begin < whole; begin += kChunkBytes) {
        const size_t end = whole - begin > kChunkBytes ? begin + kChunkBytes : whole;
        spanRows<V>(coeffT, rows, cols, in, out, begin, end);
    }
    if (whole != length)
        spanRows<V>(coeffT, rows, cols, in, out, length - V::width, length);
}

template<class V>
size_t mulSlice(uint8_t c, const uint8_t *in, uint8_t *out, size_t length, bool accumulate)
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
