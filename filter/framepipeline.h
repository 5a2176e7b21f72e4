#pragma once

#include "filterparams.h"
#include "overlay.h"
#include "plane.h"

#include <cstdint>
#include <vector>

namespace dermalux {

// Runs the whole filter over one frame at a time, keeping its scratch planes
// and blend table for the next frame of the same size and strengths.
class FramePipeline
{
public:
    // Both return false, leaving the frame as it was, when the scratch
    // memory cannot be had. Width and height must be positive (and even for 4:2:0).
    bool filterPixels(uint8_t *pixels, int width, int height, const FilterParams &params);
    bool filterYuv420(uint8_t *y, uint8_t *u, uint8_t *v, int width, int height, const FilterParams &params);

private:
    bool reserve(int width, int height);
    // base: the unfiltered B, G, R planes; result: the filtered ones, unstretched.
    void smooth(const FilterParams &params, const Plane *base, const Plane *result);

    std::vector<uint8_t> m_memory;
    Plane m_base[4];
    Plane m_result[3];
    Plane m_scratch;
    std::vector<uint8_t> m_row;
    BlendTable m_blend;
};

} // namespace dermalux
