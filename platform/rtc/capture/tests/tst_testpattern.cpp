#include "i420buffer.h"
#include "testpattern.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace capture;

namespace {

uint64_t fnv1a(const std::vector<uint8_t> &bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t byte : bytes)
        hash = (hash ^ byte) * 0x100000001b3ull;
    return hash;
}

std::vector<uint8_t> pattern(int width, int height, uint64_t number)
{
    I420Buffer buffer(width, height);
    drawTestPattern(buffer, number);
    return buffer.packed();
}

} // namespace

// The pattern is what two ends compare pictures against: its bytes must not
// drift between builds or machines.
class TestPatternGolden : public testing::TestWithParam<std::tuple<int, int, uint64_t, uint64_t>>
{
};

TEST_P(TestPatternGolden, SameBytesForSameNumberAndSize)
{
    const auto [width, height, number, checksum] = GetParam();
    const std::vector<uint8_t> first = pattern(width, height, number);
    EXPECT_EQ(first, pattern(width, height, number));
    EXPECT_EQ(fnv1a(first), checksum) << std::hex << fnv1a(first);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TestPatternGolden,
                         testing::Values(std::make_tuple(640, 480, 0, 0x852ebddb42f8bf65ull),
                                         std::make_tuple(640, 480, 123, 0xb3c3e2952a5da925ull),
                                         std::make_tuple(320, 240, 7, 0xe26d3552b99bcab5ull),
                                         std::make_tuple(1280, 720, 99999, 0x58e4df3e1c532f45ull),
                                         std::make_tuple(17, 9, 3, 0x653b6332e6c38094ull)));

TEST(TestPattern, NumberIsDrawnWhereTheBarsRepeat)
{
    // At 160 pixels the bars move 2 pixels a picture and are back after 80.
    const std::vector<uint8_t> first = pattern(160, 120, 0);
    const std::vector<uint8_t> again = pattern(160, 120, 80);
    ASSERT_EQ(first.size(), again.size());
    EXPECT_NE(first, again);
    // Only the number's box, in the top left corner, differs.
    for (size_t i = 0; i < size_t(160 * 120); ++i)
        if (first[i] != again[i]) {
            EXPECT_LT(i % 160, 40u) << i;
            EXPECT_LT(i / 160, 24u) << i;
        }
    EXPECT_NE(pattern(160, 120, 1), first);
}

TEST(TestPattern, PaddedStridesHoldTheSamePicture)
{
    I420Buffer padded(64, 48, 80, 40, 48);
    padded.fill(0xEE);
    drawTestPattern(padded, 5);
    EXPECT_EQ(padded.packed(), pattern(64, 48, 5));
    // Padding stays as it was.
    EXPECT_EQ(padded.dataY()[64], 0xEE);
    EXPECT_EQ(padded.dataU()[32], 0xEE);
    EXPECT_EQ(padded.dataV()[32], 0xEE);
}
