#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace dermalux {

// A stretch of columns copied unchanged from one place in a row to another.
struct ColumnRun
{
    int to = 0;
    int from = 0;
    int length = 0;
};

// The source column of every column under the centre stretch with factor c:
// the outer bands show the outer columns, the middle band the middle columns
// squeezed or stretched by 1 / c.
// c must differ from 1, which means no stretch.
std::vector<int> stretchSourceColumns(int width, float c);
std::vector<ColumnRun> columnRuns(const std::vector<int> &sourceColumns);

// dst = the pixels (of pixelBytes each) of src the runs name; dst must not be src.
inline void warpRow(const uint8_t *src, uint8_t *dst, const std::vector<ColumnRun> &runs, std::size_t pixelBytes)
{
    for (const ColumnRun &run : runs)
        std::memcpy(dst + std::size_t(run.to) * pixelBytes, src + std::size_t(run.from) * pixelBytes,
                    std::size_t(run.length) * pixelBytes);
}

} // namespace dermalux
