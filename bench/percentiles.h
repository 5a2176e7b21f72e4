#pragma once

// Order statistics of a benchmark's samples; an empty set gives 0.

#include <algorithm>
#include <cstddef>
#include <functional>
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

// The n-th largest sample (1: the largest); the smallest when there are fewer than n.
template<typename T> double nthLargest(std::vector<T> values, size_t n)
{
    if (values.empty())
        return 0;
    const size_t at = std::min(values.size(), std::max<size_t>(n, 1)) - 1;
    std::nth_element(values.begin(), values.begin() + long(at), values.end(), std::greater<>());
    return double(values[at]);
}
