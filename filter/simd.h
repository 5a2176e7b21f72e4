#pragma once

// The filter's loops, once per instruction set: a portable scalar form and,
// on x86-64, AVX2 and AVX-512 forms, chosen at run time through one table.
// Every form does the same arithmetic in the same order (whole numbers where
// a mean is taken, floats step by step where a formula is), so a frame
// filters to the same bytes on every processor.

#include <cstddef>
#include <cstdint>

namespace dermalux::simd {

// The forms, narrowest first. The AVX-512 ones differ by two extensions that
// processors have one without the other: VNNI's dot products (the smoothing)
// and VBMI's byte permutes (the blend and the split into planes).
enum class Form { Scalar, Avx2, Avx512, Avx512Vnni, Avx512Vbmi, Avx512VbmiVnni };
constexpr Form kForms[]
    = {Form::Scalar, Form::Avx2, Form::Avx512, Form::Avx512Vnni, Form::Avx512Vbmi, Form::Avx512VbmiVnni};
const char *formName(Form form);

// Twice 67.5: a range weight max(0, 1 - |difference| / 67.5) times this is
// the whole number max(0, 135 - 2 |difference|).
constexpr int kRangeUnits = 135;

// The blend's values as steps of one whole number per pair, its overlay times
// 255 before rounding: key(a, l) = 2 a l when a <= 128, else
// 65025 - 2 (255 - a)(255 - l). Where the values rise with the key, the value
// of a key is below[key >> 8] plus the number of lows[i][key >> 8], i <
// lowCount, under key & 255 (a bucket with fewer steps is filled with 255).
// A vector byte lookup reads a 256-entry table far faster than a gather
// reads the 64 KiB table of pairs.
struct BlendSteps
{
    static constexpr int kMaxLows = 4;
    uint8_t below[256];
    uint8_t lows[kMaxLows][256];
    int lowCount = 0;
};

// The blend's value of every pair, pairs[base * 256 + layer] (3 bytes to
// spare after its end), and its steps where the values have them.
struct BlendLookup
{
    const uint8_t *pairs = nullptr;
    const BlendSteps *steps = nullptr;
};

struct Kernels
{
    // out[i] for i < count: the edge-preserving mean of centre[i] and the
    // samples taps[j][i], j < tapCount, with spatial weights spatial[j] and
    // range weights max(0, 135 - 2 |sample - centre|), truncated exactly:
    // centre + floor(sum (sample - centre) w / (135 + sum w)).
    void (*smoothSpan)(const uint8_t *centre, const uint8_t *const *taps, const int32_t *spatial, int tapCount,
                       uint8_t *out, int count);
    // The same followed by the high pass over base: out[i] = clamp(mean - base[i] + 128, 0, 255).
    void (*smoothSpanHighPass)(const uint8_t *centre, const uint8_t *const *taps, const int32_t *spatial, int tapCount,
                               const uint8_t *base, uint8_t *out, int count);
    // One pass of the recursive Gaussian (coefficients: gain, b1, b2, b3)
    // along `rows` rows of `width` bytes, stride bytes apart (negative to run
    // upwards), in place. history holds 3 x width floats, the last three
    // results of every column, newest first; it seeds the pass and is left
    // holding the pass's last three results, so a pass can go on where
    // another stopped.
    void (*gaussPass)(const float *coefficients, uint8_t *data, std::ptrdiff_t stride, int width, int rows,
                      float *history);
    // layer = clamp(layer - base + 128, 0, 255).
    void (*highPass)(const uint8_t *base, uint8_t *layer, int count);
    // layer = the blend's value of (base, layer).
    void (*blend)(const uint8_t *base, uint8_t *layer, int count, const BlendLookup &lookup);
    // out = packed 4-byte pixels whose first three bytes are the blend's
    // values of those of pixels with layers[0..2], the fourth kept. out may be
    // pixels; the layers may be overwritten.
    void (*blendPixels)(const uint8_t *pixels, uint8_t *const *layers, uint8_t *out, int count,
                        const BlendLookup &lookup);
    // dst (cols x rows) = src (rows x cols) turned over its diagonal.
    void (*transpose)(const uint8_t *src, std::ptrdiff_t srcStride, uint8_t *dst, std::ptrdiff_t dstStride, int rows,
                      int cols);
    // Packed 4-byte pixels to four byte planes, and back.
    void (*split)(const uint8_t *pixels, uint8_t *const *planes, int count);
    void (*join)(const uint8_t *const *planes, uint8_t *pixels, int count);
    // One row of a 4:2:0 frame (y: width samples, u and v: width / 2) to B, G, R planes.
    void (*yuvToBgr)(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *const *bgr, int width);
    // Two rows of B, G, R planes to their luma rows and their chroma row, each
    // chroma sample the mean over its 2 x 2 block. width is even.
    void (*bgrToYuv)(const uint8_t *const *top, const uint8_t *const *bottom, uint8_t *yTop, uint8_t *yBottom,
                     uint8_t *u, uint8_t *v, int width);
};

bool available(Form form);
// The widest form this processor runs: the one used unless another is chosen.
Form widest();
// Uses `form` from now on, so that tests and benchmarks can run each form;
// false, and nothing changes, when this processor lacks it.
bool choose(Form form);
Form active();
// The kernels of the form in use.
const Kernels &kernels();

// The scalar forms, which the vector forms also take for what they cannot do.
extern const Kernels kScalarKernels;

} // namespace dermalux::simd
