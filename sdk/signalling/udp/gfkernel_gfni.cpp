// Built with -mavx512bw -mgfni; called only after the CPU was checked for both.
// Multiplying by a constant is linear over GF(2), so one affine byte
// instruction with that constant's bit matrix does what the nibble tables do
// in five instructions.
#include "galois.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace {
struct V
{
    using T = __m512i;
    using Operand = T;
    using Factor = T;
    static constexpr size_t width = 64;
    static T load(const uint8_t *p) { return _mm512_loadu_si512(reinterpret_cast<const __m512i *>(p)); }
    static void store(uint8_t *p, T v) { _mm512_storeu_si512(reinterpret_cast<__m512i *>(p), v); }
    static T zero() { return _mm512_setzero_si512(); }
    static T bxor(T a, T b) { return _mm512_xor_si512(a, b); }
    static Operand operand(T x) { return x; }
    static Factor factor(uint8_t c) { return _mm512_set1_epi64(int64_t(zorvi::galTables.affine[c])); }
    // Broadcasting a matrix costs about what a product does: made once per call, not per step.
    static constexpr bool holdFactors = true;
    static T product(Factor f, Operand x) { return _mm512_gf2p8affine_epi64_epi8(x, f, 0); }
};
} // namespace

#include "gfkernel.h"

namespace zorvi {

void gfMatrixMulGfni(const uint8_t *coeffs, int rows, int cols, const uint8_t *const *in, uint8_t *const *out,
                     size_t length)
{
    matrixMul<V>(coeffs, rows, cols, in, out, length);
}

size_t gfMulSliceGfni(uint8_t c, const uint8_t *in, uint8_t *out, size_t length, bool accumulate)
{
    return mulSlice<V>(c, in, out, length, accumulate);
}

} // namespace zorvi
