#pragma once

// A figure a benchmark works out itself (a p99, the CPU of another thread),
// which the reporter's medians of times and counters do not cover: each
// repetition's value is kept by the figure and the variant it was measured
// in, and once every variant has one, `report` gets the median of each, by
// variant; again after every later repetition, so that the last report
// stands by all of them.

#include "percentiles.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

using MediansByVariant = std::map<std::string, double>;

inline void keepRepetitionFigure(const std::string &figure, const std::string &variant, double value, size_t variants,
                                 const std::function<void(const MediansByVariant &)> &report)
{
    static std::map<std::string, std::map<std::string, std::vector<double>>> kept;
    std::map<std::string, std::vector<double>> &byVariant = kept[figure];
    byVariant[variant].push_back(value);
    if (byVariant.size() < variants)
        return;
    MediansByVariant medians;
    for (const auto &[name, values] : byVariant)
        medians[name] = median(values);
    report(medians);
}
