#include "udp/galois.h"
#include "udp/galoiskernels.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace zorvi;

namespace {

// Shift-and-add product modulo 0x11D, independent of the tables.
uint8_t slowMultiply(uint8_t a, uint8_t b)
{
    unsigned x = a;
    unsigned product = 0;
    for (; b; b >>= 1) {
        if (b & 1)
            product ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= 0x11D;
    }
    return uint8_t(product);
}

std::vector<uint8_t> randomBytes(std::mt19937 &random, size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (uint8_t &b : bytes)
        b = uint8_t(random());
    return bytes;
}

// count random inputs of length bytes, and pointers to them as the kernels take them.
struct RandomInputs
{
    RandomInputs(std::mt19937 &random, int count, size_t length)
    {
        for (int c = 0; c < count; ++c)
            bytes.push_back(randomBytes(random, length));
        for (const std::vector<uint8_t> &input : bytes)
            pointers.push_back(input.data());
    }
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<const uint8_t *> pointers;
};

// gfMatrixMul on isa against the table version, each output starting as
// other bytes so that one left unwritten shows.
::testing::AssertionResult matrixMulMatchesTable(GfIsa isa, const std::vector<uint8_t> &coeffs, int rows, int cols,
                                                 const std::vector<const uint8_t *> &in, size_t length)
{
    std::vector<std::vector<uint8_t>> expected(static_cast<size_t>(rows), std::vector<uint8_t>(length));
    std::vector<std::vector<uint8_t>> actual(static_cast<size_t>(rows), std::vector<uint8_t>(length, 0xAA));
    std::vector<uint8_t *> expectedOut, actualOut;
    for (int r = 0; r < rows; ++r) {
        expectedOut.push_back(expected[size_t(r)].data());
        actualOut.push_back(actual[size_t(r)].data());
    }
    gfMatrixMul(GfIsa::Table, coeffs.data(), rows, cols, in.data(), expectedOut.data(), length);
    gfMatrixMul(isa, coeffs.data(), rows, cols, in.data(), actualOut.data(), length);
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "length " << length << ", " << rows << " rows, " << cols << " inputs";
}

} // namespace

TEST(Galois, multiplicationTableIsTheFieldProduct)
{
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(galMultiply(uint8_t(a), uint8_t(b)), slowMultiply(uint8_t(a), uint8_t(b))) << a << " * " << b;
    }
}

TEST(Galois, powersAndQuotients)
{
    EXPECT_EQ(galExp(2, 8), 0x1D); // x^8 reduced by the polynomial
    EXPECT_EQ(galExp(2, 255), 1); // 2 generates the field
    EXPECT_EQ(galExp(0, 0), 1);
    EXPECT_EQ(galExp(0, 3), 0);
    EXPECT_EQ(galExp(3, 2), slowMultiply(3, 3));
    EXPECT_EQ(galDivide(0, 0), 0);
    for (int a = 1; a < 256; ++a) {
        for (int b = 1; b < 256; ++b)
            ASSERT_EQ(galMultiply(galDivide(uint8_t(a), uint8_t(b)), uint8_t(b)), a);
    }
    try {
        galDivide(5, 0);
        FAIL() << "no exception";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "Argument 'divisor' is 0");
    }
}

// Every vector kernel against the table version, over lengths around the
// vector widths, the chunk size and every output group size.
class GfKernels : public ::testing::TestWithParam<std::tuple<GfIsa, size_t>>
{
};

TEST_P(GfKernels, matchTheTableVersion)
{
    const auto [isa, length] = GetParam();
    if (!gfIsaAvailable(isa))
        GTEST_SKIP() << gfIsaName(isa) << " not on this CPU";
    std::mt19937 random(uint32_t(length) * 31 + uint32_t(isa));
    const int cols = 7;
    const RandomInputs inputs(random, cols, length);
    const std::vector<const uint8_t *> &in = inputs.pointers;
    for (int rows = 1; rows <= 9; ++rows) {
        std::vector<uint8_t> coeffs = randomBytes(random, size_t(rows * cols));
        coeffs[0] = 0;
        coeffs[1] = 1;
        ASSERT_TRUE(matrixMulMatchesTable(isa, coeffs, rows, cols, in, length));
    }
    for (bool accumulate : {false, true}) {
        const uint8_t c = uint8_t(random());
        std::vector<uint8_t> expected = randomBytes(random, length);
        std::vector<uint8_t> actual = expected;
        gfMulSlice(GfIsa::Table, c, in[0], expected.data(), length, accumulate);
        gfMulSlice(isa, c, in[0], actual.data(), length, accumulate);
        ASSERT_EQ(actual, expected) << "slice, accumulate " << accumulate;
    }
}

// Every shard size a datagram can carry, so that each way a length splits
// into whole vectors, pairs and a short last stretch is met, with every
// number of inputs that has kernels of its own.
class GfKernelLengths : public ::testing::TestWithParam<GfIsa>
{
};

TEST_P(GfKernelLengths, everyLengthUpTo2048MatchesTheTableVersion)
{
    const GfIsa isa = GetParam();
    if (!gfIsaAvailable(isa))
        GTEST_SKIP() << gfIsaName(isa) << " not on this CPU";
    std::mt19937 random(uint32_t(isa) + 7);
    const int maxCols = 5;
    const size_t maxLength = 2048;
    const RandomInputs inputs(random, maxCols, maxLength);
    const std::vector<const uint8_t *> &in = inputs.pointers;
    for (size_t length = 1; length <= maxLength; ++length) {
        // Every group of rows, one left over, and inputs as many as a short code's kernels hold.
        const int cols = 1 + int(length % maxCols);
        const int rows = 1 + int(length / maxCols % 5);
        ASSERT_TRUE(matrixMulMatchesTable(isa, randomBytes(random, size_t(rows * cols)), rows, cols, in, length));
    }
}

INSTANTIATE_TEST_SUITE_P(AllIsas, GfKernelLengths,
                         ::testing::Values(GfIsa::Ssse3, GfIsa::Avx2, GfIsa::Avx512, GfIsa::Avx512Gfni),
                         [](const auto &info) { return std::string(gfIsaName(info.param)); });

INSTANTIATE_TEST_SUITE_P(
    AllIsas, GfKernels,
    ::testing::Combine(::testing::Values(GfIsa::Ssse3, GfIsa::Avx2, GfIsa::Avx512, GfIsa::Avx512Gfni),
                       ::testing::Values(0, 1, 15, 16, 17, 31, 33, 63, 64, 65, 1400, 4096 + 77, 9000)),
    [](const auto &info) {
        return std::string(gfIsaName(std::get<0>(info.param))) + "_" + std::to_string(std::get<1>(info.param));
    });
