#pragma once

#include "plane.h"
#include "reference.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace testframes {

// Gradient: smooth ramps; HardEdges: blocks differing by far more than the
// smoothing lets through; Noise: any values; SkinNoise: a skin tone with
// small noise, where the smoothing weights are fractional; Blotches: a skin
// tone with soft blotches a few pixels across, what the filter is for.
enum class Pattern { Gradient, HardEdges, Noise, SkinNoise, Blotches };
std::string patternName(Pattern pattern);
inline void PrintTo(Pattern pattern, std::ostream *os)
{
    *os << patternName(pattern);
}

reference::Frame makeFrame(Pattern pattern, int width, int height, uint32_t seed = 1);

std::vector<uint8_t> toBytes(const reference::Frame &frame);
reference::Frame fromBytes(const std::vector<uint8_t> &bytes, int width, int height);

// The four byte planes of a frame, and views of them for the kernels.
struct PlaneSet
{
    std::array<std::vector<uint8_t>, 4> bytes;
    std::array<dermalux::Plane, 4> planes;

    PlaneSet(const reference::Frame &frame);
    // The frame with channel c replaced from plane c (c < channels).
    reference::Frame merged(const reference::Frame &into, int channels = 4) const;
};

} // namespace testframes
