// Built with -mavx512bw; called only after the CPU was checked for AVX-512BW.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace {
struct V
{
    using T = __m512i;
    static constexpr size_t width = 64;
    static T load(const uint8_t *p) { return _mm512_loadu_si512(reinterpret_cast<const __m512i *>(p)); }
    static void store(uint8_t *p, T v) { _mm512_storeu_si512(reinterpret_cast<__m512i *>(p), v); }
    static T table(const uint8_t *p)
    {
        return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i *>(p)));
    }
    static T shuffle(T table, T index) { return _mm512_shuffle_epi8(table, index); }
    static T splat(uint8_t b) { return _mm512_set1_epi32(int(0x01010101u * b)); }
    static T zero() { return _mm512_setzero_si512(); }
    static T band(T a, T b) { return _mm512_and_si512(a, b); }
    static T bxor(T a, T b) { return _mm512_xor_si512(a, b); }
    static T shift4(T a) { return _mm512_srli_epi16(a, 4); }
};
} // namespace

#include "gfkernel.h"

namespace zorvi {

void gfMatrixMulAvx512(const uint8_t *coeffs, int rows, int cols, const uint8_t *const *in, uint8_t *const *out,
                       size_t length)
{
    matrixMul<NibbleProducts<V>>(coeffs, rows, cols, in, out, length);
}

size_t gfMulSliceAvx512(uint8_t c, const uint8_t *in, uint8_t *out, size_t length, bool accumulate)
{
    return mulSlice<NibbleProducts<V>>(c, in, out, length, accumulate);
}

} // namespace zorvi
