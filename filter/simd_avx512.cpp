// Built with -mavx512f; only called when the processor has AVX-512F.
#include "simdkernels.h"

#include <immintrin.h>

namespace dermalux::simd {
namespace {

struct Avx512
{
    using F = __m512;
    static constexpr int kLanes = 16;

    static F set1(float v) { return _mm512_set1_ps(v); }
    static F load(const float *p) { return _mm512_loadu_ps(p); }
    static void store(float *p, F v) { _mm512_storeu_ps(p, v); }
    static F loadBytes(const uint8_t *p)
    {
        return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))));
    }
    // Truncates values already within 0..255.
    static void storeBytes(uint8_t *p, F v)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm512_cvtusepi32_epi8(_mm512_cvttps_epi32(v)));
    }
    static F add(F a, F b) { return _mm512_add_ps(a, b); }
    static F sub(F a, F b) { return _mm512_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm512_mul_ps(a, b); }
    static F div(F a, F b) { return _mm512_div_ps(a, b); }
    static F min(F a, F b) { return _mm512_min_ps(a, b); }
    static F max(F a, F b) { return _mm512_max_ps(a, b); }
    static F abs(F a) { return _mm512_abs_ps(a); }

    // layer = table[base * 256 + layer] for sixteen bytes, gathering four bytes at each index.
    static void lookup(const uint8_t *base, uint8_t *layer, const uint8_t *table)
    {
        const __m512i a = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(base)));
        const __m512i l = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(layer)));
        const __m512i index = _mm512_or_si512(_mm512_slli_epi32(a, 8), l);
        const __m512i values = _mm512_i32gather_epi32(index, table, 1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(layer), _mm512_cvtepi32_epi8(values));
    }
};

} // namespace

extern const Kernels kAvx512Kernels = kernelsOf<Avx512>();

} // namespace dermalux::simd
