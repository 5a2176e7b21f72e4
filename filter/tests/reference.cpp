/*
 * Computes the filter's output texel by texel, each stage a function over whole frames that
 * smoothingChain runs in a fixed order. Two edge-preserving passes smooth the frame, highPass
 * takes the difference from the input, two recursive passes blur that difference, and blend lays
 * it over the input before an optional horizontal stretch. Results are cut to whole channel values
 * between stages, so reordering or merging stages changes the output bytes.
 */
#include "reference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace reference {

namespace {

// The value must lie in 0..255: it is shifted in unmasked, so a larger one would spill into the
// next channel.
uint32_t withChannel(uint32_t texel, int c, int value)
{
    return (texel & ~(0xffu << (8 * c))) | (uint32_t(value) << (8 * c));
}

// One edge-preserving output texel from the line of texels get(i), i in [0, length).
// The weighted mean is taken exactly, as a ratio of whole numbers: with the
// range weight max(0, 1 - |v - c| / 67.5) written as max(0, 135 - 2 |v - c|) / 135,
// the mean is (135 c + sum v w) / (135 + sum w), w = spatial * max(0, 135 - 2 |v - c|).
template<typename Get> uint32_t edgePreserved(Get get, int pos, int length, unsigned radius)
{
    const uint32_t centre = get(pos);
    // The window includes pos - radius but not pos + radius, and is sampled every 4 texels from
    // its clipped start. Radius 7 at position 10 reads 3, 7, 11 and 15 with spatial weights 1, 5,
    // 7 and 3.
    const int lo = std::clamp(pos - int(radius), 0, length);
    const int hi = std::clamp(pos + int(radius), 0, length);
    uint32_t out = centre;
    for (int c = 0; c < 3; ++c) {
        const int cv = channel(centre, c);
        // The centre counts with weight 135 even where the steps of 4 miss it, so the divisor is
        // never zero. With radius 0 the loop is empty and the texel comes back unchanged.
        long long sum = 135LL * cv;
        long long weightSum = 135;
        for (int i = lo; i < hi; i += 4) {
            const int v = channel(get(i), c);
            // From a difference of 68 up the range weight is 0, so texels across a strong edge add
            // nothing; 67 still counts 1.
            const long long weight
                = (long long)(int(radius) + 1 - std::abs(pos - i)) * std::max(0, 135 - 2 * std::abs(v - cv));
            sum += v * weight;
            weightSum += weight;
        }
        out = withChannel(out, c, int(sum / weightSum));
    }
    return out;
}

struct Coefficients
{
    float b1, b2, b3, B;
};

Coefficients youngVanVliet(float q)
{
    const float b0 = 1.57825f + 2.44413f * q + 1.4281f * q * q + 0.422205f * q * q * q;
    Coefficients c;
    c.b1 = (2.44413f * q + 2.85619f * q * q + 1.26661f * q * q * q) / b0;
    c.b2 = -(1.4281f * q * q + 1.26661f * q * q * q) / b0;
    c.b3 = 0.422205f * q * q * q / b0;
    // Taken as the remainder so that the four sum to 1 and a constant line keeps its level,
    // rounding aside.
    c.B = 1.0f - (c.b1 + c.b2 + c.b3);
    return c;
}

// Causal then anticausal recursion over one line of one channel.
void recursiveGauss(std::vector<float> &line, const Coefficients &k)
{
    const int n = int(line.size());
    std::vector<float> causal(line.size());
    // The history starts as if the first value went on beyond the edge, which needs a line of at
    // least one value.
    float w1 = line[0], w2 = line[0], w3 = line[0];
    for (int i = 0; i < n; ++i) {
        const float w = std::clamp(k.B * line[std::size_t(i)] + k.b1 * w1 + k.b2 * w2 + k.b3 * w3, 0.0f, 255.0f);
        // Only the stored value is truncated; the recursion goes on with the fractional w, and
        // feeding back the truncated one would give other bytes.
        causal[std::size_t(i)] = float(int(w));
        w3 = w2;
        w2 = w1;
        w1 = w;
    }
    w1 = w2 = w3 = causal[std::size_t(n - 1)];
    for (int i = n - 1; i >= 0; --i) {
        const float w = std::clamp(k.B * causal[std::size_t(i)] + k.b1 * w1 + k.b2 * w2 + k.b3 * w3, 0.0f, 255.0f);
        line[std::size_t(i)] = float(int(w));
        w3 = w2;
        w2 = w1;
        w1 = w;
    }
}

template<typename Get, typename Set> void gaussLine(Get get, Set set, int length, const Coefficients &k)
{
    for (int c = 0; c < 3; ++c) {
        // The channel is copied out whole before set writes, so get and set may address the same
        // frame.
        std::vector<float> line(static_cast<std::size_t>(length));
        for (int i = 0; i < length; ++i)
            line[std::size_t(i)] = float(channel(get(i), c));
        recursiveGauss(line, k);
        for (int i = 0; i < length; ++i)
            set(i, withChannel(get(i), c, int(line[std::size_t(i)])));
    }
}

uint8_t truncated(float v)
{
    // Needs no clamp for what rgbToYuv passes: luma stays within 16 to about 235, chroma within 16
    // to 240.
    return uint8_t(int(v));
}

uint8_t clamped(float v)
{
    return uint8_t(int(std::clamp(v, 0.0f, 255.0f)));
}

} // namespace

Frame edgePreservingHorizontal(const Frame &src, unsigned radius)
{
    Frame out = src;
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x)
            out.at(x, y) = edgePreserved([&](int i) { return src.at(i, y); }, x, src.width, radius);
    }
    return out;
}

Frame edgePreservingVertical(const Frame &src, unsigned radius)
{
    Frame out = src;
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x)
            out.at(x, y) = edgePreserved([&](int i) { return src.at(x, i); }, y, src.height, radius);
    }
    return out;
}

void highPass(const Frame &v0, Frame &v1)
{
    for (std::size_t i = 0; i < v1.texels.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            // Input 110 smoothed to 100 gives 118; a flat area gives 128, the neutral value for
            // blend.
            const int value = channel(v1.texels[i], c) - channel(v0.texels[i], c) + 128;
            v1.texels[i] = withChannel(v1.texels[i], c, std::min(std::max(value, 0), 255));
        }
    }
}

void gaussRows(Frame &frame, float q)
{
    const Coefficients k = youngVanVliet(q);
    for (int y = 0; y < frame.height; ++y)
        gaussLine([&](int i) { return frame.at(i, y); }, [&](int i, uint32_t t) { frame.at(i, y) = t; }, frame.width,
                  k);
}

void gaussColumns(Frame &frame, float q)
{
    const Coefficients k = youngVanVliet(q);
    for (int x = 0; x < frame.width; ++x)
        gaussLine([&](int i) { return frame.at(x, i); }, [&](int i, uint32_t t) { frame.at(x, i) = t; }, frame.height,
                  k);
}

void blend(const Frame &v0, Frame &v1, float beta)
{
    for (std::size_t i = 0; i < v1.texels.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            const float a = float(channel(v0.texels[i], c));
            const float l = float(channel(v1.texels[i], c));
            // Neutral detail nearly returns a: 100 with 128 gives 100.4. For a = 128 and l = 255
            // the result is 256, which the clamp on y catches.
            const float o = a <= 128.0f ? 2.0f * a * l / 255.0f : 255.0f - 2.0f * (255.0f - a) * (255.0f - l) / 255.0f;
            // beta must be positive and not 1, since its logarithm is the divisor. With beta 1.25,
            // o = 127.5 gives y = 0.528, lifted to 0.532 and stored as 135.
            const float y = std::clamp(std::log(1.0f + (beta - 1.0f) * o / 255.0f) / std::log(beta), 0.0f, 1.0f);
            const float lifted = std::clamp((y - 0.5f) * 1.15f + 0.5f, 0.0f, 1.0f);
            v1.texels[i] = withChannel(v1.texels[i], c, int(unsigned(lifted * 255.0f)));
        }
    }
}

Frame warp(const Frame &src, float c)
{
    const float w = float(src.width);
    // Three linear pieces map output columns back to source columns and meet at m and w - m. Width
    // 200 with c = 0.92 gives m = 19, side = 25.48 and middle = 149.04: each side is widened, and
    // 162 source columns are squeezed into the middle.
    const float m = float(int(w * 0.09f / c));
    const float middle = (w - 2.0f * m) * c;
    const float side = (w - middle) / 2.0f;
    const float k1 = m / side;
    const float k2 = (w - 2.0f * m) / middle;
    const int i0 = int(side);
    const int i1 = int(middle);
    Frame out = src;
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x) {
            float s;
            if (x < i0)
                s = float(x) * k1;
            else if (x <= i0 + i1)
                s = (float(x) - side) * k2 + m;
            else
                s = (float(x) - side - middle) * k1 + (w - m);
            out.at(x, y) = src.at(std::clamp(int(s + 0.5f), 0, src.width - 1), y);
        }
    }
    return out;
}

Frame yuvToRgb(const Planes420 &planes, int width, int height)
{
    Frame out {width, height, std::vector<uint32_t>(std::size_t(width) * std::size_t(height))};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Each 2 x 2 block shares one chroma sample. Width and height must be even: with an
            // odd width the last column would index into the next chroma row.
            const std::size_t chroma = std::size_t(y / 2) * std::size_t(width / 2) + std::size_t(x / 2);
            const float Y = 1.164f * float(planes.y[std::size_t(y) * std::size_t(width) + std::size_t(x)] - 16);
            const float U = float(planes.u[chroma] - 128);
            const float V = float(planes.v[chroma] - 128);
            const uint32_t r = clamped(Y + 1.596f * V);
            const uint32_t g = clamped(Y - 0.392f * U - 0.813f * V);
            const uint32_t b = clamped(Y + 2.017f * U);
            out.at(x, y) = 0xff000000u | r << 16 | g << 8 | b;
        }
    }
    return out;
}

Planes420 rgbToYuv(const Frame &frame)
{
    const int width = frame.width;
    Planes420 out;
    out.y.resize(frame.texels.size());
    out.u.resize(frame.texels.size() / 4);
    out.v.resize(frame.texels.size() / 4);
    auto rgb = [&](int x, int y, float &r, float &g, float &b) {
        const uint32_t t = frame.at(x, y);
        r = float(channel(t, 2));
        g = float(channel(t, 1));
        b = float(channel(t, 0));
    };
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < width; ++x) {
            float r, g, b;
            rgb(x, y, r, g, b);
            out.y[std::size_t(y) * std::size_t(width) + std::size_t(x)]
                = truncated(0.257f * r + 0.504f * g + 0.098f * b + 16.0f);
        }
    }
    for (int by = 0; by < frame.height / 2; ++by) {
        for (int bx = 0; bx < width / 2; ++bx) {
            float u = 0.0f, v = 0.0f;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    float r, g, b;
                    rgb(2 * bx + dx, 2 * by + dy, r, g, b);
                    // The offset is added once per texel, so dividing the sum by 4 leaves a single
                    // 128.
                    u += -0.148f * r - 0.291f * g + 0.439f * b + 128.0f;
                    v += 0.439f * r - 0.368f * g - 0.071f * b + 128.0f;
                }
            }
            out.u[std::size_t(by) * std::size_t(width / 2) + std::size_t(bx)] = truncated(u / 4.0f);
            out.v[std::size_t(by) * std::size_t(width / 2) + std::size_t(bx)] = truncated(v / 4.0f);
        }
    }
    return out;
}

void smoothingChain(Frame &v0, Frame &v1, Frame &v2, float smoothing, float brightening, float warpStrength)
{
    // A strength that would make the radius negative makes it 0 (the frame is copied).
    const float radius = smoothing / 100.0f * 60.0f + 1.0f;
    // Compared before converting, because casting NaN or a float of -1 or less to unsigned is
    // undefined. Smoothing 10 gives 7.
    const unsigned r = radius >= 1.0f ? unsigned(radius) : 0u;
    // v2 must hold the input on entry, and v0 must stay unfiltered until blend has read it; v1 is
    // overwritten here.
    v1 = edgePreservingHorizontal(v2, r);
    v2 = v1;
    v1 = edgePreservingVertical(v2, r);
    highPass(v0, v1);
    const float q = 0.5f + 1.5f * (float(v1.width) * float(v1.height) * 5e-7f);
    gaussRows(v1, q);
    gaussColumns(v1, q);
    blend(v0, v1, brightening / 100.0f * 10.0f + 1.1f);
    const float c = 1.0f - warpStrength / 100.0f * 0.08f;
    if (c != 1.0f) {
        v2 = v1;
        v1 = warp(v2, c);
    }
}

} // namespace reference
