#pragma once

// Bulk GF(2^8) multiplication written once for any vector width and way of
// multiplying. Each gfkernel_<isa>.cpp defines the vector type V for its
// instruction set and includes this file; everything here stays in an unnamed
// namespace so code built for one instruction set is never picked by the
// linker for another.

#include "galois.h"

#include <cstddef>
#include <cstdint>

namespace {

// Bytes per chunk: the inputs of one chunk stay in the L2 cache while every
// group of output rows is computed from them.
constexpr size_t kChunkBytes = 4096;

// Products by byte shuffles of split nibble tables, for any V with a byte
// shuffle. The kernels below take a product policy P: an input vector in the
// form products need (operand), a coefficient ready to multiply (factor) and
// their product.
template<class V> struct NibbleProducts : V
{
    using T = typename V::T;
    struct Operand
    {
        T lo, hi;
    };
    struct Factor
    {
        T lo, hi;
    };
    // Factors are two loads from the tables, as cheap as loading them from where they would be held.
    static constexpr bool holdFactors = false;
    static Operand operand(T x)
    {
        const T mask = V::splat(0x0f);
        return {V::band(x, mask), V::band(V::shift4(x), mask)};
    }
    static Factor factor(uint8_t c)
    {
        const uint8_t *table = zorvi::galTables.nibble[c];
        return {V::table(table), V::table(table + 16)};
    }
    static T product(const Factor &f, const Operand &x)
    {
        return V::bxor(V::shuffle(f.lo, x.lo), V::shuffle(f.hi, x.hi));
    }
};

// Rows [r0, r0 + G) for the bytes [begin, end), end at least U vectors (a
// stretch shorter than that reaches back before begin). U vectors side by
// side share each coefficient's factor. A last stretch short of U vectors is
// done by recomputing the U vectors ending flush with end, which is harmless
// since outputs are written, not accumulated. kCols is the number of inputs
// when fixed at compile time, 0 when given at run time.
template<class P, int G, int U, int kCols = 0>
void rowGroup(const uint8_t *coeffs, int r0, int runtimeCols, const uint8_t *const *in, uint8_t *const *out,
              size_t begin, size_t end)
{
    constexpr size_t step = U * P::width;
    const int cols = kCols > 0 ? kCols : runtimeCols;
    const uint8_t *row[G];
    uint8_t *dst[G]; // held here, so that the stores need not reload them
    for (int g = 0; g < G; ++g) {
        row[g] = coeffs + size_t(r0 + g) * size_t(cols);
        dst[g] = out[r0 + g];
    }
    // Where a factor takes vector work (P::holdFactors) and the inputs are
    // few enough to be known here, the factors are made once, into registers,
    // not once per step. Held for more inputs, in memory, they cost more.
    constexpr bool holdAll = P::holdFactors && kCols > 0;
    typename P::Factor held[holdAll ? G : 1][holdAll ? kCols : 1];
    for (int c = 0; holdAll && c < cols; ++c) {
        for (int g = 0; g < G; ++g)
            held[g][c] = P::factor(row[g][c]);
    }
    for (size_t next = begin; next < end; next += step) {
        const size_t off = next + step <= end ? next : end - step;
        typename P::T acc[G][U];
        for (int g = 0; g < G; ++g) {
            for (int u = 0; u < U; ++u)
                acc[g][u] = P::zero();
        }
        for (int c = 0; c < cols; ++c) {
            typename P::Operand x[U];
            for (int u = 0; u < U; ++u)
                x[u] = P::operand(P::load(in[c] + off + u * P::width));
            for (int g = 0; g < G; ++g) {
                const typename P::Factor f = holdAll ? held[g][c] : P::factor(row[g][c]);
                for (int u = 0; u < U; ++u)
                    acc[g][u] = P::bxor(acc[g][u], P::product(f, x[u]));
            }
        }
        for (int g = 0; g < G; ++g) {
            for (int u = 0; u < U; ++u)
                P::store(dst[g] + off + u * P::width, acc[g][u]);
        }
    }
}

// Codes of a few data shards get their number of inputs fixed at compile
// time where factors are held: the factors then stay in registers and the
// loop over the inputs unrolls, which short shards feel most.
template<class P, int G, int U>
void rowGroupFor(const uint8_t *coeffs, int r0, int cols, const uint8_t *const *in, uint8_t *const *out, size_t begin,
                 size_t end)
{
    if constexpr (P::holdFactors) {
        switch (cols) {
        case 2:
            return rowGroup<P, G, U, 2>(coeffs, r0, cols, in, out, begin, end);
        case 3:
            return rowGroup<P, G, U, 3>(coeffs, r0, cols, in, out, begin, end);
        case 4:
            return rowGroup<P, G, U, 4>(coeffs, r0, cols, in, out, begin, end);
        default:
            break;
        }
    }
    rowGroup<P, G, U>(coeffs, r0, cols, in, out, begin, end);
}

template<class P, int U>
void spanRows(const uint8_t *coeffs, int rows, int cols, const uint8_t *const *in, uint8_t *const *out, size_t begin,
              size_t end)
{
    int r = 0;
    for (; r + 4 <= rows; r += 4)
        rowGroupFor<P, 4, U>(coeffs, r, cols, in, out, begin, end);
    switch (rows - r) {
    case 3:
        rowGroupFor<P, 3, U>(coeffs, r, cols, in, out, begin, end);
        break;
    case 2:
        rowGroupFor<P, 2, U>(coeffs, r, cols, in, out, begin, end);
        break;
    case 1:
        rowGroupFor<P, 1, U>(coeffs, r, cols, in, out, begin, end);
        break;
    default:
        break;
    }
}

// coeffs is rows x cols, row-major. length must be at least one vector width.
template<class P>
void matrixMul(const uint8_t *coeffs, int rows, int cols, const uint8_t *const *in, uint8_t *const *out, size_t length)
{
    constexpr size_t pair = 2 * P::width;
    if (length < pair) {
        // One or two single vectors, the second ending flush with the end.
        spanRows<P, 1>(coeffs, rows, cols, in, out, 0, length);
        return;
    }
    for (size_t begin = 0; begin < length; begin += kChunkBytes) {
        const size_t end = length - begin > kChunkBytes ? begin + kChunkBytes : length;
        spanRows<P, 2>(coeffs, rows, cols, in, out, begin, end);
    }
}

template<class P> size_t mulSlice(uint8_t c, const uint8_t *in, uint8_t *out, size_t length, bool accumulate)
{
    const typename P::Factor f = P::factor(c);
    size_t off = 0;
    for (; off + P::width <= length; off += P::width) {
        typename P::T y = P::product(f, P::operand(P::load(in + off)));
        if (accumulate)
            y = P::bxor(y, P::load(out + off));
        P::store(out + off, y);
    }
    return off;
}

} // namespace
