// Built with -mavx512f -mavx512bw; only called when the processor has both.
#include "simdkernels.h"

#include <immintrin.h>

namespace dermalux::simd {
namespace {

struct Avx512
{
    using F = __m512;
    static constexpr int kRegisters = 32;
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
    static F mul(F a, F b) { return _mm512_mul_ps(a, b); }
    static F div(F a, F b) { return _mm512_div_ps(a, b); }
    static F min(F a, F b) { return _mm512_min_ps(a, b); }
    static F max(F a, F b) { return _mm512_max_ps(a, b); }

    // Whole numbers: 16-bit words, or 32-bit ones where named so.
    using I = __m512i;
    static constexpr int kWords = 32;
    static I zero() { return _mm512_setzero_si512(); }
    static I set16(int16_t v) { return _mm512_set1_epi16(v); }
    static I set32(int32_t v) { return _mm512_set1_epi32(v); }
    static I loadWords(const uint8_t *p)
    {
        return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
    }
    // Keeps the low byte of each word.
    static void storeWords(uint8_t *p, I v)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm512_cvtepi16_epi8(v));
    }
    static I add16(I a, I b) { return _mm512_add_epi16(a, b); }
    static I sub16(I a, I b) { return _mm512_sub_epi16(a, b); }
    static I subsU16(I a, I b) { return _mm512_subs_epu16(a, b); }
    static I abs16(I a) { return _mm512_abs_epi16(a); }
    static I mullo16(I a, I b) { return _mm512_mullo_epi16(a, b); }
    static I madd16(I a, I b) { return _mm512_madd_epi16(a, b); }
    static I add32(I a, I b) { return _mm512_add_epi32(a, b); }
    // The even and the odd words, each widened to 32 bits (values within 0..32767).
    static I evenWords(I v) { return _mm512_and_si512(v, _mm512_set1_epi32(0xffff)); }
    static I oddWords(I v) { return _mm512_srli_epi32(v, 16); }
    static I joinWords(I even, I odd) { return _mm512_mask_blend_epi16(0xaaaaaaaau, even, _mm512_slli_epi32(odd, 16)); }
    static F toFloat(I v) { return _mm512_cvtepi32_ps(v); }
    static I floorToInt(F v) { return _mm512_cvt_roundps_epi32(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }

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
