#pragma once

#include <cstddef>
#include <cstdint>

namespace dermalux {

// One channel of a frame: width x height bytes, rows packed without gaps.
struct Plane
{
    uint8_t *data = nullptr;
    int width = 0;
    int height = 0;

    uint8_t *row(int y) const { return data + std::size_t(y) * std::size_t(width); }
    std::size_t size() const { return std::size_t(width) * std::size_t(height); }
};

// dst (height x width) = src (width x height) turned over its diagonal.
void transposePlane(const Plane &src, const Plane &dst);

} // namespace dermalux
