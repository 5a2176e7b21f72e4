// Which frames of a played stream make a line of the host's output.
#include "frametally.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Clock = FrameTally::Clock;
using std::chrono::milliseconds;

struct Frame
{
    int width;
    int height;
    milliseconds after; // since the previous frame
};

struct TallyCase
{
    const char *name;
    std::vector<Frame> frames;
    std::vector<long> lines; // the counts that made a line
};

class FrameTallyLines : public testing::TestWithParam<TallyCase>
{
};

TEST_P(FrameTallyLines, ComeAtTheirFrames)
{
    FrameTally tally;
    Clock::time_point now;
    std::vector<long> lines;
    for (const Frame &frame : GetParam().frames) {
        now += frame.after;
        std::string size;
        long count = 0;
        if (tally.count("s", frame.width, frame.height, size, count, now))
            lines.push_back(count);
    }
    EXPECT_EQ(lines, GetParam().lines);
}

std::vector<Frame> steady(int count, int width = 640, milliseconds every = milliseconds(66))
{
    return std::vector<Frame>(size_t(count), Frame {width, 360, every});
}

std::vector<Frame> operator+(std::vector<Frame> a, const std::vector<Frame> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrameTallyLines,
    testing::Values(
        TallyCase {"PowersOfTen", steady(150), {1, 10, 100}},
        TallyCase {"AnotherSize", steady(12) + steady(3, 320), {1, 10, 13}},
        TallyCase {
            "AfterAPause", steady(12) + std::vector<Frame> {{640, 360, milliseconds(2000)}} + steady(3), {1, 10, 13}},
        TallyCase {"AShortGapIsNoPause", steady(12) + std::vector<Frame> {{640, 360, milliseconds(400)}}, {1, 10}}),
    [](const testing::TestParamInfo<TallyCase> &info) { return info.param.name; });

} // namespace
