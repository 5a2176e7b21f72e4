/*
 * Maps each output column to its nearest source column, then merges that map into runs warpRow can
 * copy with one memcpy each.
 */
#include "warp.h"

#include <algorithm>

namespace dermalux {

std::vector<int> stretchSourceColumns(int width, float c)
{
    const float w = float(width);
    const float margin = float(int(w * 0.09f / c));
    const float middle = (w - 2.0f * margin) * c;
    const float side = (w - middle) / 2.0f;
    // Both scales use the truncated margin, so the bands meet: at x = side either formula gives
    // margin.
    const float k1 = margin / side;
    const float k2 = (w - 2.0f * margin) / middle;
    const int i0 = int(side);
    const int i1 = int(middle);
    std::vector<int> sources(std::size_t(std::max(width, 0)));
    for (int x = 0; x < width; ++x) {
        const float fx = float(x);
        float source;
        // Width 3 with c = 0.5 gives -1.5, 0.5 and 3, which round and clamp to 0, 1 and 2.
        if (x < i0)
            source = fx * k1;
        else if (x <= i0 + i1)
            source = (fx - side) * k2 + margin;
        else
            source = (fx - side - middle) * k1 + (w - margin);
        // Rounding may land a hair outside the row at its ends.
        sources[std::size_t(x)] = std::clamp(int(source + 0.5f), 0, width - 1);
    }
    return sources;
}

std::vector<ColumnRun> columnRuns(const std::vector<int> &sourceColumns)
{
    std::vector<ColumnRun> runs;
    const int width = int(sourceColumns.size());
    for (int x = 0; x < width; ++x) {
        const int from = sourceColumns[std::size_t(x)];
        // A repeated or skipped source starts a new run: 0, 1, 1, 2 becomes {0, 0, 2} and {2, 1,
        // 2}.
        if (!runs.empty() && runs.back().from + runs.back().length == from)
            ++runs.back().length;
        else
            runs.push_back({x, from, 1});
    }
    return runs;
}

} // namespace dermalux
