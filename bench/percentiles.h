#pragma once

// Order statistics of a benchmark's samples; an empty set gives 0.

#include <algorithm>
#include <cstddef>
#include <vector>

// The value below which `fraction` of the samples lie (0.5: the median).
template<typename T> double percentile(std::vector<T> values, double fraction)
{
    if (values.empty())
        return 0;
    const size_t at = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    std::nth_element(values.begin(), values.begin() + long(at), values.end());
    return double(values[at]);
}

template<typename T> double median(std::vector<T> values)
{
    return percentile(std::move(values), 0.5);
}
