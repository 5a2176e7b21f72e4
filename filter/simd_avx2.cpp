// Built with -mavx2; only called when the processor has AVX2.
#include "simdkernels.h"

#include <immintrin.h>

namespace dermalux::simd {
namespace {

struct Avx2
{
    using F = __m256;
    static constexpr int kRegisters = 16;
    static constexpr int kLanes = 8;

    static F set1(float v) { return _mm256_set1_ps(v); }
    static F load(const float *p) { return _mm256_loadu_ps(p); }
    static void store(float *p, F v) { _mm256_storeu_ps(p, v); }
    static F loadBytes(const uint8_t *p)
    {
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))));
    }
    // Truncates values already within 0..255.
    static void storeBytes(uint8_t *p, F v)
    {
        const __m256i ints = _mm256_cvttps_epi32(v);
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(ints), _mm256_extracti128_si256(ints, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(words, words));
    }
    // Four runs at once: packed to words and bytes within each 128-bit lane,
    // then the lanes' dwords put back in run order.
    static void storeBytes4(uint8_t *p, const F *v)
    {
        const __m256i low = _mm256_packus_epi32(_mm256_cvttps_epi32(v[0]), _mm256_cvttps_epi32(v[1]));
        const __m256i high = _mm256_packus_epi32(_mm256_cvttps_epi32(v[2]), _mm256_cvttps_epi32(v[3]));
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p),
                            _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order));
    }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F div(F a, F b) { return _mm256_div_ps(a, b); }
    static F min(F a, F b) { return _mm256_min_ps(a, b); }
    static F max(F a, F b) { return _mm256_max_ps(a, b); }

    // Whole numbers: 16-bit words, or 32-bit ones where named so.
    using I = __m256i;
    static constexpr int kWords = 16;
    static I zero() { return _mm256_setzero_si256(); }
    static I set16(int16_t v) { return _mm256_set1_epi16(v); }
    static I set32(int32_t v) { return _mm256_set1_epi32(v); }
    // Runs of 2 kWords bytes (or kWords, the rest zero), and words packed
    // back into them, signed words clamped to 0..255.
    static I loadRun(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
    static I loadHalfRun(const uint8_t *p)
    {
        return _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    }
    static I packWords(I low, I high) { return _mm256_packus_epi16(low, high); }
    static void storeRun(uint8_t *p, I bytes) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), bytes); }
    static void storeHalfRun(uint8_t *p, I bytes)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(bytes));
    }
    static I add16(I a, I b) { return _mm256_add_epi16(a, b); }
    static I sub16(I a, I b) { return _mm256_sub_epi16(a, b); }
    static I subsU16(I a, I b) { return _mm256_subs_epu16(a, b); }
    static I abs16(I a) { return _mm256_abs_epi16(a); }
    static I mullo16(I a, I b) { return _mm256_mullo_epi16(a, b); }
    static I madd16(I a, I b) { return _mm256_madd_epi16(a, b); }
    static I add32(I a, I b) { return _mm256_add_epi32(a, b); }
    // sum plus the products of the two word pairs in each 32-bit lane.
    static I dotAdd16(I sum, I a, I b) { return add32(sum, madd16(a, b)); }
    // The low and the high eight bytes of each 128-bit lane of a and b, interleaved.
    static I unpackLo8(I a, I b) { return _mm256_unpacklo_epi8(a, b); }
    static I unpackHi8(I a, I b) { return _mm256_unpackhi_epi8(a, b); }
    static I packs32(I low, I high) { return _mm256_packs_epi32(low, high); }
    static F toFloat(I v) { return _mm256_cvtepi32_ps(v); }
    static I floorToInt(F v) { return _mm256_cvttps_epi32(_mm256_floor_ps(v)); }

    // Parts of rows only byte by byte; blocks one at a time.
    static constexpr bool kPartialRows = false;
    static constexpr bool kFourBlocks = false;
    static void transposeRowOfBlocks(const uint8_t *, std::ptrdiff_t, uint8_t *, std::ptrdiff_t) { }
    static void transposeColumnOfBlocks(const uint8_t *, std::ptrdiff_t, uint8_t *, std::ptrdiff_t) { }

    // The steps need byte lookups this set lacks: none done.
    static int blendBySteps(const uint8_t *, uint8_t *, int, const BlendLookup &) { return 0; }
    static int splitRuns(const uint8_t *, uint8_t *const *, int) { return 0; }
    static int blendPixelsBySteps(const uint8_t *, uint8_t *const *, uint8_t *, int, const BlendLookup &) { return 0; }

    // layer = table[base * 256 + layer] for eight bytes, gathering four bytes at each index.
    static void lookup(const uint8_t *base, uint8_t *layer, const uint8_t *table)
    {
        const __m256i a = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(base)));
        const __m256i l = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(layer)));
        const __m256i index = _mm256_or_si256(_mm256_slli_epi32(a, 8), l);
        const __m256i values = _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int *>(table), index, 1),
                                                _mm256_set1_epi32(0xff));
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(values), _mm256_extracti128_si256(values, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(layer), _mm_packus_epi16(words, words));
    }
};

} // namespace

extern const Kernels kAvx2Kernels = kernelsOf<Avx2>();

} // namespace dermalux::simd
