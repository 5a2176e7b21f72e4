// Built with -mssse3; called only after the CPU was checked for SSSE3.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace {
struct V
{
    using T = __m128i;
    static constexpr size_t width = 16;
    static T load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    static void store(uint8_t *p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
    static T table(const uint8_t *p) { return _mm_load_si128(reinterpret_cast<const __m128i *>(p)); }
    static T shuffle(T table, T index) { return _mm_shuffle_epi8(table, index); }
    static T splat(uint8_t b) { return _mm_set1_epi8(char(b)); }
    static T zero() { return _mm_setzero_si128(); }
    static T band(T a, T b) { return _mm_and_si128(a, b); }
    static T bxor(T a, T b) { return _mm_xor_si128(a, b); }
    static T shift4(T a) { return _mm_srli_epi16(a, 4); }
};
} // namespace

#include "gfkernel.h"

namespace zorvi {

void gfMatrixMulSsse3(const uint8_t *coeffs, int rows, int cols, const uint8_t *const *in, uint8_t *const *out,
                      size_t length)
{
    matrixMul<NibbleProducts<V>>(coeffs, rows, cols, in, out, length);
}

size_t gfMulSliceSsse3(uint8_t c, const uint8_t *in, uint8_t *out, size_t length, bool accumulate)
{
    return mulSlice<NibbleProducts<V>>(c, in, out, length, accumulate);
}

} // namespace zorvi
