/*
 * Makes synthetic frames from a pattern, a size and a seed, and converts frames between packed
 * texels, interleaved bytes and separate byte planes. makeFrame draws everything from one
 * generator, so the order of the draws is part of the result: the same arguments give the same
 * frame again within one build. The conversions agree that channel c sits in bits 8c to 8c + 7 of
 * a texel, which lets a frame go out to bytes or planes and come back unchanged.
 */
#include "testframes.h"

#include <algorithm>
#include <random>

namespace testframes {

std::string patternName(Pattern pattern)
{
    // These strings also become part of parameterised test names, where GoogleTest accepts only
    // letters, digits and underscores.
    switch (pattern) {
    case Pattern::Gradient:
        return "gradient";
    case Pattern::HardEdges:
        return "hardEdges";
    case Pattern::Noise:
        return "noise";
    case Pattern::SkinNoise:
        return "skinNoise";
    case Pattern::Blotches:
        return "blotches";
    }
    return "?";
}

namespace {

// Indexed by channel number, so the last entry lands in bits 16-23.
constexpr int kSkinTone[3] = {120, 150, 205};

// Random offsets on a coarse grid, blended bilinearly between grid points.
std::vector<float> blotches(int width, int height, std::mt19937 &random)
{
    constexpr int kCell = 4;
    std::normal_distribution<float> offset(0.0f, 12.0f);
    // The interpolation reads one grid point past the cell of the last texel, hence the spare
    // points: width 37 has its last column in cell 9, reads point 10, and gets 11 points.
    const int gridWidth = width / kCell + 2;
    const int gridHeight = height / kCell + 2;
    std::vector<float> grid(std::size_t(gridWidth) * std::size_t(gridHeight));
    for (float &value : grid)
        value = offset(random);
    auto at = [&](int gx, int gy) {
        return grid[std::size_t(gy) * std::size_t(gridWidth) + std::size_t(gx)];
    };
    std::vector<float> field(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int gx = x / kCell, gy = y / kCell;
            // Column 6 lies in cell 1 with tx = 0.5, halfway between points 1 and 2; on multiples
            // of 4 the field equals the grid value.
            const float tx = float(x % kCell) / kCell, ty = float(y % kCell) / kCell;
            const float top = at(gx, gy) * (1 - tx) + at(gx + 1, gy) * tx;
            const float bottom = at(gx, gy + 1) * (1 - tx) + at(gx + 1, gy + 1) * tx;
            field[std::size_t(y) * std::size_t(width) + std::size_t(x)] = top * (1 - ty) + bottom * ty;
        }
    }
    return field;
}

} // namespace

reference::Frame makeFrame(Pattern pattern, int width, int height, uint32_t seed)
{
    std::mt19937 random(seed);
    // Drawn before the texel loop, so for Blotches the alpha values come from the generator's
    // state after the whole grid. Moving this would change those frames.
    const std::vector<float> field
        = pattern == Pattern::Blotches ? blotches(width, height, random) : std::vector<float>();
    std::uniform_int_distribution<int> any(0, 255);
    std::normal_distribution<float> grain(0.0f, 9.0f);
    reference::Frame frame {width, height, std::vector<uint32_t>(std::size_t(width) * std::size_t(height))};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int c[3] = {0, 0, 0};
            switch (pattern) {
            case Pattern::Gradient:
                c[0] = (x * 255) / std::max(1, width - 1);
                c[1] = (y * 255) / std::max(1, height - 1);
                // Runs from 64 to 191. The max(1, ...) here and above avoids dividing by zero in
                // frames one texel wide or high.
                c[2] = ((x + y) * 127) / std::max(1, width + height - 2) + 64;
                break;
            case Pattern::HardEdges: {
                // Blocks of 5 x 4 texels. The jumps of 210, 160 and 245 all exceed 67, where the
                // smoothing weight reaches zero.
                const bool on = ((x / 5) + (y / 4)) % 2 == 0;
                c[0] = on ? 230 : 20;
                c[1] = on ? 40 : 200;
                c[2] = x < width / 2 ? 250 : 5;
                break;
            }
            case Pattern::Noise:
                c[0] = any(random);
                c[1] = any(random);
                c[2] = any(random);
                break;
            case Pattern::SkinNoise:
                for (int i = 0; i < 3; ++i)
                    c[i] = std::clamp(kSkinTone[i] + int(grain(random)), 0, 255);
                break;
            case Pattern::Blotches:
                for (int i = 0; i < 3; ++i)
                    c[i] = std::clamp(kSkinTone[i] + int(field[std::size_t(y) * std::size_t(width) + std::size_t(x)]),
                                      0, 255);
                break;
            }
            // Alpha is random in every pattern, so a comparison of whole frames also notices a
            // filter that disturbs it.
            const uint32_t alpha = uint32_t(any(random));
            frame.at(x, y) = alpha << 24 | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[0]);
        }
    }
    return frame;
}

std::vector<uint8_t> toBytes(const reference::Frame &frame)
{
    std::vector<uint8_t> bytes(frame.texels.size() * 4);
    for (std::size_t i = 0; i < frame.texels.size(); ++i) {
        for (int c = 0; c < 4; ++c)
            bytes[4 * i + std::size_t(c)] = uint8_t(frame.texels[i] >> (8 * c));
    }
    return bytes;
}

reference::Frame fromBytes(const std::vector<uint8_t> &bytes, int width, int height)
{
    // The texels start at zero, which the |= below relies on. Their number comes from the bytes,
    // so width x height x 4 must equal bytes.size() for at() to stay in range.
    reference::Frame frame {width, height, std::vector<uint32_t>(bytes.size() / 4)};
    for (std::size_t i = 0; i < frame.texels.size(); ++i) {
        for (int c = 0; c < 4; ++c)
            frame.texels[i] |= uint32_t(bytes[4 * i + std::size_t(c)]) << (8 * c);
    }
    return frame;
}

PlaneSet::PlaneSet(const reference::Frame &frame)
{
    for (int c = 0; c < 4; ++c) {
        // Sized before data() is taken below, since a later resize could move the storage and
        // leave the view dangling.
        bytes[std::size_t(c)].resize(frame.texels.size());
        for (std::size_t i = 0; i < frame.texels.size(); ++i)
            bytes[std::size_t(c)][i] = uint8_t(reference::channel(frame.texels[i], c));
        planes[std::size_t(c)] = dermalux::Plane {bytes[std::size_t(c)].data(), frame.width, frame.height};
    }
}

reference::Frame PlaneSet::merged(const reference::Frame &into, int channels) const
{
    reference::Frame frame = into;
    for (std::size_t i = 0; i < frame.texels.size(); ++i) {
        // Channels from this count up keep their value from into: with 3, alpha is not taken from
        // its plane. into needs as many texels as each plane has bytes.
        for (int c = 0; c < channels; ++c) {
            const uint32_t mask = 0xffu << (8 * c);
            frame.texels[i] = (frame.texels[i] & ~mask) | uint32_t(bytes[std::size_t(c)][i]) << (8 * c);
        }
    }
    return frame;
}

} // namespace testframes
