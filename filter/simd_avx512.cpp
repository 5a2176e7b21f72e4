// Built with -mavx512f -mavx512bw; only called when the processor has both, and
// the forms with VNNI or VBMI only where it has those too.
#include "simdkernels.h"

#include <immintrin.h>

namespace dermalux::simd {
namespace {

// The byte permutes of the blend's steps and of the split: only in the forms
// for processors with VBMI.
#define DERMALUX_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// A 256-entry byte table in four registers.
struct ByteTable
{
    __m512i part[4];
};

DERMALUX_VBMI inline ByteTable loadTable(const uint8_t *table)
{
    ByteTable loaded;
    for (int i = 0; i < 4; ++i)
        loaded.part[i] = _mm512_loadu_si512(table + 64 * i);
    return loaded;
}

DERMALUX_VBMI inline __m512i lookupBytes(const ByteTable &table, __m512i index)
{
    const __m512i low = _mm512_permutex2var_epi8(table.part[0], index, table.part[1]);
    const __m512i high = _mm512_permutex2var_epi8(table.part[2], index, table.part[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

// The blend's keys of 32 pairs, as 16-bit words.
DERMALUX_VBMI inline __m512i blendKeys(__m256i base, __m256i layer)
{
    const __m512i a = _mm512_cvtepu8_epi16(base);
    const __m512i l = _mm512_cvtepu8_epi16(layer);
    const __m512i top = _mm512_set1_epi16(255);
    const __m512i darken = _mm512_mullo_epi16(a, l);
    const __m512i screen = _mm512_mullo_epi16(_mm512_sub_epi16(top, a), _mm512_sub_epi16(top, l));
    const __m512i lighten
        = _mm512_sub_epi16(_mm512_set1_epi16(int16_t(65025 - 65536)), _mm512_add_epi16(screen, screen));
    const __mmask32 dark = _mm512_cmple_epu16_mask(a, _mm512_set1_epi16(128));
    return _mm512_mask_blend_epi16(dark, lighten, _mm512_add_epi16(darken, darken));
}

// Where the low and the high bytes of 64 words in two registers go, in order.
struct WordBytes
{
    alignas(64) uint8_t low[64];
    alignas(64) uint8_t high[64];
    constexpr WordBytes()
        : low()
        , high()
    {
        for (int i = 0; i < 64; ++i) {
            low[i] = uint8_t(2 * i);
            high[i] = uint8_t(2 * i + 1);
        }
    }
};
constexpr WordBytes kWordBytes;

// The steps' tables in registers, and the blend of 64 pairs through them.
template<int kLows> struct StepTables
{
    DERMALUX_VBMI explicit StepTables(const BlendSteps &steps)
        : below(loadTable(steps.below))
        , lowBytes(_mm512_load_si512(kWordBytes.low))
        , highBytes(_mm512_load_si512(kWordBytes.high))
    {
        for (int k = 0; k < kLows; ++k)
            lows[k] = loadTable(steps.lows[k]);
    }

    DERMALUX_VBMI __m512i blend(__m512i a, __m512i l) const
    {
        const __m512i first = blendKeys(_mm512_castsi512_si256(a), _mm512_castsi512_si256(l));
        const __m512i second = blendKeys(_mm512_extracti64x4_epi64(a, 1), _mm512_extracti64x4_epi64(l, 1));
        const __m512i bucket = _mm512_permutex2var_epi8(first, highBytes, second);
        const __m512i within = _mm512_permutex2var_epi8(first, lowBytes, second);
        __m512i value = lookupBytes(below, bucket);
        for (int k = 0; k < kLows; ++k) {
            const __mmask64 passed = _mm512_cmplt_epu8_mask(lookupBytes(lows[k], bucket), within);
            value = _mm512_mask_sub_epi8(value, passed, value, _mm512_set1_epi8(-1));
        }
        return value;
    }

    ByteTable below;
    ByteTable lows[kLows > 0 ? kLows : 1];
    __m512i lowBytes;
    __m512i highBytes;
};

// Runs of 64 values through the steps; returns how many were done.
template<int kLows>
DERMALUX_VBMI int blendByStepsOf(const uint8_t *base, uint8_t *layer, int count, const BlendSteps &steps)
{
    const StepTables<kLows> tables(steps);
    int i = 0;
    for (; i + 64 <= count; i += 64)
        _mm512_storeu_si512(layer + i, tables.blend(_mm512_loadu_si512(base + i), _mm512_loadu_si512(layer + i)));
    return i;
}

// Where the bytes of 32 packed pixels (two registers) go to gather one
// channel in each half of a register, and back.
struct PixelBytes
{
    alignas(64) uint8_t blueGreen[64]; // B of the 32 pixels, then their G
    alignas(64) uint8_t redAlpha[64]; // R, then A
    alignas(64) uint8_t firstPixels[64]; // pixels 0..15 from [B G] and [R A] halves
    alignas(64) uint8_t lastPixels[64]; // pixels 16..31
    constexpr PixelBytes()
        : blueGreen()
        , redAlpha()
        , firstPixels()
        , lastPixels()
    {
        for (int i = 0; i < 64; ++i) {
            blueGreen[i] = uint8_t(4 * (i % 32) + i / 32);
            redAlpha[i] = uint8_t(4 * (i % 32) + 2 + i / 32);
            const int pixel = i / 4;
            const int channel = i % 4;
            firstPixels[i] = uint8_t(32 * channel + pixel);
            lastPixels[i] = uint8_t(32 * channel + 16 + pixel);
        }
    }
};
constexpr PixelBytes kPixelBytes;

// 64 packed pixels gathered by channel: [B G] and [R A] of pixels 0..31,
// then of 32..63, and each channel of all 64.
struct PixelChannels
{
    __m512i bg0, ra0, bg1, ra1;

    __m512i blue() const { return _mm512_shuffle_i64x2(bg0, bg1, 0x44); }
    __m512i green() const { return _mm512_shuffle_i64x2(bg0, bg1, 0xee); }
    __m512i red() const { return _mm512_shuffle_i64x2(ra0, ra1, 0x44); }
    __m512i alpha() const { return _mm512_shuffle_i64x2(ra0, ra1, 0xee); }
};

// Gathers runs of 64 packed pixels by channel, its byte orders held in registers.
struct PixelGather
{
    DERMALUX_VBMI PixelGather()
        : blueGreen(_mm512_load_si512(kPixelBytes.blueGreen))
        , redAlpha(_mm512_load_si512(kPixelBytes.redAlpha))
    { }
    DERMALUX_VBMI PixelChannels operator()(const uint8_t *in) const
    {
        const __m512i p0 = _mm512_loadu_si512(in);
        const __m512i p1 = _mm512_loadu_si512(in + 64);
        const __m512i p2 = _mm512_loadu_si512(in + 128);
        const __m512i p3 = _mm512_loadu_si512(in + 192);
        return {_mm512_permutex2var_epi8(p0, blueGreen, p1), _mm512_permutex2var_epi8(p0, redAlpha, p1),
                _mm512_permutex2var_epi8(p2, blueGreen, p3), _mm512_permutex2var_epi8(p2, redAlpha, p3)};
    }

    __m512i blueGreen;
    __m512i redAlpha;
};

// Runs of 64 packed pixels: gathered into one register per channel, each
// colour blended through the steps, put back together with alpha. Returns
// how many pixels were done.
template<int kLows>
DERMALUX_VBMI int blendPixelsByStepsOf(const uint8_t *pixels, uint8_t *const *layers, uint8_t *out, int count,
                                       const BlendSteps &steps)
{
    const StepTables<kLows> tables(steps);
    const PixelGather gather;
    const __m512i firstPixels = _mm512_load_si512(kPixelBytes.firstPixels);
    const __m512i lastPixels = _mm512_load_si512(kPixelBytes.lastPixels);
    int i = 0;
    for (; i + 64 <= count; i += 64) {
        const PixelChannels in = gather(pixels + 4 * i);
        const __m512i b = tables.blend(in.blue(), _mm512_loadu_si512(layers[0] + i));
        const __m512i g = tables.blend(in.green(), _mm512_loadu_si512(layers[1] + i));
        const __m512i r = tables.blend(in.red(), _mm512_loadu_si512(layers[2] + i));
        const __m512i blendedBg0 = _mm512_shuffle_i64x2(b, g, 0x44);
        const __m512i blendedBg1 = _mm512_shuffle_i64x2(b, g, 0xee);
        const __m512i blendedRa0 = _mm512_shuffle_i64x2(r, in.ra0, 0xe4);
        const __m512i blendedRa1 = _mm512_shuffle_i64x2(r, in.ra1, 0xee);
        uint8_t *to = out + 4 * i;
        _mm512_storeu_si512(to, _mm512_permutex2var_epi8(blendedBg0, firstPixels, blendedRa0));
        _mm512_storeu_si512(to + 64, _mm512_permutex2var_epi8(blendedBg0, lastPixels, blendedRa0));
        _mm512_storeu_si512(to + 128, _mm512_permutex2var_epi8(blendedBg1, firstPixels, blendedRa1));
        _mm512_storeu_si512(to + 192, _mm512_permutex2var_epi8(blendedBg1, lastPixels, blendedRa1));
    }
    return i;
}

// Runs of 64 packed pixels to their four channels, gathered as the blend
// gathers them. Returns how many pixels were done.
DERMALUX_VBMI int splitByLookups(const uint8_t *pixels, uint8_t *const *planes, int count)
{
    const PixelGather gather;
    int i = 0;
    for (; i + 64 <= count; i += 64) {
        const PixelChannels in = gather(pixels + 4 * i);
        _mm512_storeu_si512(planes[0] + i, in.blue());
        _mm512_storeu_si512(planes[1] + i, in.green());
        _mm512_storeu_si512(planes[2] + i, in.red());
        _mm512_storeu_si512(planes[3] + i, in.alpha());
    }
    return i;
}

// The steps' form for their number of lows.
template<template<int> class Form, class... Args> int withLows(int lowCount, Args... args)
{
    switch (lowCount) {
    case 0:
        return Form<0>::run(args...);
    case 1:
        return Form<1>::run(args...);
    case 2:
        return Form<2>::run(args...);
    case 3:
        return Form<3>::run(args...);
    default:
        return Form<4>::run(args...);
    }
}

template<int kLows> struct BlendByStepsForm
{
    static int run(const uint8_t *base, uint8_t *layer, int count, const BlendSteps &steps)
    {
        return blendByStepsOf<kLows>(base, layer, count, steps);
    }
};

template<int kLows> struct BlendPixelsByStepsForm
{
    static int run(const uint8_t *pixels, uint8_t *const *layers, uint8_t *out, int count, const BlendSteps &steps)
    {
        return blendPixelsByStepsOf<kLows>(pixels, layers, out, count, steps);
    }
};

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
    // Four runs at once: packed to words and bytes within each 128-bit lane,
    // then the lanes' dwords turned over into run order.
    static void storeBytes4(uint8_t *p, const F *v)
    {
        const __m512i low = _mm512_packus_epi32(_mm512_cvttps_epi32(v[0]), _mm512_cvttps_epi32(v[1]));
        const __m512i high = _mm512_packus_epi32(_mm512_cvttps_epi32(v[2]), _mm512_cvttps_epi32(v[3]));
        const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        _mm512_storeu_si512(p, _mm512_permutexvar_epi32(order, _mm512_packus_epi16(low, high)));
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
    // Runs of 2 kWords bytes (or kWords, the rest zero), and words packed
    // back into them, signed words clamped to 0..255.
    static I loadRun(const uint8_t *p) { return _mm512_loadu_si512(p); }
    static I loadHalfRun(const uint8_t *p)
    {
        return _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
    }
    static I packWords(I low, I high) { return _mm512_packus_epi16(low, high); }
    static void storeRun(uint8_t *p, I bytes) { _mm512_storeu_si512(p, bytes); }
    static void storeHalfRun(uint8_t *p, I bytes)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm512_castsi512_si256(bytes));
    }
    static I add16(I a, I b) { return _mm512_add_epi16(a, b); }
    static I sub16(I a, I b) { return _mm512_sub_epi16(a, b); }
    static I subsU16(I a, I b) { return _mm512_subs_epu16(a, b); }
    static I abs16(I a) { return _mm512_abs_epi16(a); }
    static I mullo16(I a, I b) { return _mm512_mullo_epi16(a, b); }
    static I madd16(I a, I b) { return _mm512_madd_epi16(a, b); }
    static I add32(I a, I b) { return _mm512_add_epi32(a, b); }
    // sum plus the products of the two word pairs in each 32-bit lane.
    static I dotAdd16(I sum, I a, I b) { return add32(sum, madd16(a, b)); }
    // The low and the high eight bytes of each 128-bit lane of a and b, interleaved.
    static I unpackLo8(I a, I b) { return _mm512_unpacklo_epi8(a, b); }
    static I unpackHi8(I a, I b) { return _mm512_unpackhi_epi8(a, b); }
    static I packs32(I low, I high) { return _mm512_packs_epi32(low, high); }
    static F toFloat(I v) { return _mm512_cvtepi32_ps(v); }
    static I floorToInt(F v) { return _mm512_cvt_roundps_epi32(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }

    // The first count (at most 16) bytes of a row, through masks that also keep off the bytes beyond.
    static constexpr bool kPartialRows = true;
    static __m128i load(const uint8_t *p, int count)
    {
        return _mm512_castsi512_si128(_mm512_maskz_loadu_epi8(__mmask64((uint64_t(1) << count) - 1), p));
    }
    static void store(uint8_t *p, __m128i v, int count)
    {
        _mm512_mask_storeu_epi8(p, __mmask64((uint64_t(1) << count) - 1), _mm512_castsi128_si512(v));
    }

    // Four 16 x 16 blocks turned over at once, one in each 128-bit lane: a
    // row of four (16 rows of 64 bytes, whole registers in, a lane at a time
    // out) or a column of four (64 rows of 16 bytes, the other way round).
    static constexpr bool kFourBlocks = true;
    static void turnLanes(__m512i *lines)
    {
        for (int round = 0; round < 4; ++round) {
            __m512i next[16];
            for (int i = 0; i < 8; ++i) {
                next[2 * i] = _mm512_unpacklo_epi8(lines[i], lines[i + 8]);
                next[2 * i + 1] = _mm512_unpackhi_epi8(lines[i], lines[i + 8]);
            }
            for (int i = 0; i < 16; ++i)
                lines[i] = next[i];
        }
    }
    static void transposeRowOfBlocks(const uint8_t *src, std::ptrdiff_t srcStride, uint8_t *dst,
                                     std::ptrdiff_t dstStride)
    {
        __m512i lines[16];
        for (int i = 0; i < 16; ++i)
            lines[i] = _mm512_loadu_si512(src + i * srcStride);
        turnLanes(lines);
        const auto out = [&](int column) {
            return reinterpret_cast<__m128i *>(dst + column * dstStride);
        };
        for (int i = 0; i < 16; ++i) {
            _mm_storeu_si128(out(i), _mm512_castsi512_si128(lines[i]));
            _mm_storeu_si128(out(16 + i), _mm512_extracti32x4_epi32(lines[i], 1));
            _mm_storeu_si128(out(32 + i), _mm512_extracti32x4_epi32(lines[i], 2));
            _mm_storeu_si128(out(48 + i), _mm512_extracti32x4_epi32(lines[i], 3));
        }
    }
    static void transposeColumnOfBlocks(const uint8_t *src, std::ptrdiff_t srcStride, uint8_t *dst,
                                        std::ptrdiff_t dstStride)
    {
        const auto in = [&](int row) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + row * srcStride));
        };
        __m512i lines[16];
        for (int i = 0; i < 16; ++i) {
            lines[i] = _mm512_castsi128_si512(in(i));
            lines[i] = _mm512_inserti32x4(lines[i], in(16 + i), 1);
            lines[i] = _mm512_inserti32x4(lines[i], in(32 + i), 2);
            lines[i] = _mm512_inserti32x4(lines[i], in(48 + i), 3);
        }
        turnLanes(lines);
        for (int i = 0; i < 16; ++i)
            _mm512_storeu_si512(dst + i * dstStride, lines[i]);
    }

    // Without byte permutes, none of the steps' runs or the split's: all by the lookup below.
    static int splitRuns(const uint8_t *, uint8_t *const *, int) { return 0; }
    static int blendBySteps(const uint8_t *, uint8_t *, int, const BlendLookup &) { return 0; }
    static int blendPixelsBySteps(const uint8_t *, uint8_t *const *, uint8_t *, int, const BlendLookup &) { return 0; }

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

struct Avx512Vbmi : Avx512
{
    static int splitRuns(const uint8_t *pixels, uint8_t *const *planes, int count)
    {
        return splitByLookups(pixels, planes, count);
    }
    static int blendBySteps(const uint8_t *base, uint8_t *layer, int count, const BlendLookup &lookup)
    {
        if (!lookup.steps)
            return 0;
        return withLows<BlendByStepsForm>(lookup.steps->lowCount, base, layer, count, *lookup.steps);
    }
    static int blendPixelsBySteps(const uint8_t *pixels, uint8_t *const *layers, uint8_t *out, int count,
                                  const BlendLookup &lookup)
    {
        if (!lookup.steps)
            return 0;
        return withLows<BlendPixelsByStepsForm>(lookup.steps->lowCount, pixels, layers, out, count, *lookup.steps);
    }
};

// The smoothing's multiply-adds and their sums in one instruction: only in
// the forms for processors with VNNI.
#define DERMALUX_VNNI __attribute__((target("avx512f,avx512bw,avx512vnni")))

struct Avx512Vnni : Avx512
{
    DERMALUX_VNNI static I dotAdd16(I sum, I a, I b) { return _mm512_dpwssd_epi32(sum, a, b); }
};

// Everything the smoothing calls is inlined into these, so that the dot
// products, built for VNNI only, can be too.
DERMALUX_VNNI __attribute__((flatten)) void smoothSpanByDots(const uint8_t *centre, const uint8_t *const *taps,
                                                             const int32_t *spatial, int tapCount, uint8_t *out,
                                                             int count)
{
    smoothSpan<Avx512Vnni>(centre, taps, spatial, tapCount, out, count);
}

DERMALUX_VNNI __attribute__((flatten)) void smoothSpanHighPassByDots(const uint8_t *centre, const uint8_t *const *taps,
                                                                     const int32_t *spatial, int tapCount,
                                                                     const uint8_t *base, uint8_t *out, int count)
{
    smoothSpanHighPass<Avx512Vnni>(centre, taps, spatial, tapCount, base, out, count);
}

// One table per AVX-512 form: the generic kernels, with the smoothing by dot
// products where the form has VNNI and the blend and split by byte permutes
// where it has VBMI.
template<bool kDots, bool kPermutes> constexpr Kernels avx512Kernels()
{
    Kernels kernels = kernelsOf<Avx512>();
    if constexpr (kDots) {
        kernels.smoothSpan = &smoothSpanByDots;
        kernels.smoothSpanHighPass = &smoothSpanHighPassByDots;
    }
    if constexpr (kPermutes) {
        kernels.blend = &blend<Avx512Vbmi>;
        kernels.blendPixels = &blendPixels<Avx512Vbmi>;
        kernels.split = &split<Avx512Vbmi>;
    }
    return kernels;
}

} // namespace

extern const Kernels kAvx512Kernels = avx512Kernels<false, false>();
extern const Kernels kAvx512VnniKernels = avx512Kernels<true, false>();
extern const Kernels kAvx512VbmiKernels = avx512Kernels<false, true>();
extern const Kernels kAvx512VbmiVnniKernels = avx512Kernels<true, true>();

} // namespace dermalux::simd
