// Built with -mavx2; called only after the CPU was checked for AVX2.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace {
struct V
{
    using T = __m256i;
    static constexpr size_t width = 32;
    static T load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
    static void store(uint8_t *p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
    static T table(const uint8_t *p)
    {
        return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(p)));
    }
    static T shuffle(T table, T index) { return _mm256_shuffle_epi8(table, index); }
    static T splat(uint8_t b) { return _mm256_set1_epi8(char(b)); }
    static T zero() { return _mm256_setzero_si256(); }
    static T band(T a, T b) { return _mm256_and_si256(a, b); }
    static T bxor(T a, T b) { return _mm256_xor_si256(a, b); }
    static T shift4(T a) { return _mm256_srli_epi16(a, 4); }
};
} // namespace

#include "gfkernel.h"

namespace zorvi {

void gfMatrixMulAvx2(const uint8_t *coeffs, int rows, int cols, const uint8_t *const *in, uint8_t *const *out,
                     size_t length)
{
    matrixMul<NibbleProducts<V>>(coeffs, rows, cols, in, out, length);
}

size_t gfMulSliceAvx2(uint8_t c, const uint8_t *in, uint8_t *out, size_t length, bool accumulate)
{
    return mulSlice<NibbleProducts<V>>(c, in, out, length, accumulate);
}

} // namespace zorvi
