// Every kernel against the formulas written out pixel by pixel, byte for
// byte, in each of its forms (scalar, AVX2, AVX-512 with and without VNNI and
// VBMI), on small frames of odd and even sizes.
#include "colour.h"
#include "edgepreserving.h"
#include "filterparams.h"
#include "overlay.h"
#include "recursivegauss.h"
#include "simd.h"
#include "testframes.h"
#include "warp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include <tuple>

using reference::Frame;
using testframes::Pattern;
using testframes::PlaneSet;

namespace {

struct FrameSize
{
    int width;
    int height;
};

void PrintTo(const FrameSize &size, std::ostream *os)
{
    *os << size.width << "x" << size.height;
}

// Counts and shows the first texels that differ.
testing::AssertionResult sameFrames(const Frame &expected, const Frame &actual)
{
    int differences = 0;
    std::string shown;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            if (expected.at(x, y) == actual.at(x, y))
                continue;
            if (++differences <= 3) {
                char line[96];
                std::snprintf(line, sizeof line, " (%d,%d) expected %08x got %08x;", x, y, expected.at(x, y),
                              actual.at(x, y));
                shown += line;
            }
        }
    }
    if (differences == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << differences << " texels differ:" << shown;
}

using dermalux::simd::Form;

class Kernels : public testing::TestWithParam<std::tuple<Pattern, FrameSize, Form>>
{
protected:
    void SetUp() override
    {
        const Form form = std::get<2>(GetParam());
        if (!dermalux::simd::choose(form))
            GTEST_SKIP() << "this processor lacks " << dermalux::simd::formName(form);
        const FrameSize size = std::get<1>(GetParam());
        m_frame = testframes::makeFrame(std::get<0>(GetParam()), size.width, size.height);
    }
    void TearDown() override { dermalux::simd::choose(dermalux::simd::widest()); }

    Frame m_frame;
};

TEST_P(Kernels, EdgePreservingPassesFollowTheFormula)
{
    for (int radius : {0, 1, 2, 7, 19, 61, 130}) {
        SCOPED_TRACE(radius);
        PlaneSet in(m_frame);
        PlaneSet out(m_frame);
        for (int c = 0; c < 3; ++c)
            dermalux::edgePreservingRows(in.planes[c], out.planes[c], radius);
        EXPECT_TRUE(sameFrames(reference::edgePreservingHorizontal(m_frame, unsigned(radius)), out.merged(m_frame, 3)));
        for (int c = 0; c < 3; ++c)
            dermalux::edgePreservingColumns(in.planes[c], out.planes[c], radius);
        EXPECT_TRUE(sameFrames(reference::edgePreservingVertical(m_frame, unsigned(radius)), out.merged(m_frame, 3)));
    }
}

TEST_P(Kernels, HighPassIsClampedPerChannel)
{
    const Frame base = testframes::makeFrame(Pattern::Noise, m_frame.width, m_frame.height, 7);
    Frame expected = m_frame;
    reference::highPass(base, expected);
    PlaneSet a(base);
    PlaneSet l(m_frame);
    for (int c = 0; c < 3; ++c)
        dermalux::highPass(a.planes[c], l.planes[c]);
    EXPECT_TRUE(sameFrames(expected, l.merged(m_frame, 3)));
}

TEST_P(Kernels, RecursiveGaussPassesFollowTheFormula)
{
    for (float q : {0.5f, 1.1912f, 3.0f}) {
        SCOPED_TRACE(q);
        const auto coefficients = dermalux::GaussCoefficients::forStrength(q);
        Frame expected = m_frame;
        reference::gaussRows(expected, q);
        PlaneSet planes(m_frame);
        std::vector<uint8_t> scratch(m_frame.texels.size());
        for (int c = 0; c < 3; ++c)
            dermalux::gaussRows(planes.planes[c], coefficients, scratch.data());
        EXPECT_TRUE(sameFrames(expected, planes.merged(m_frame, 3)));
        reference::gaussColumns(expected, q);
        for (int c = 0; c < 3; ++c)
            dermalux::gaussColumns(planes.planes[c], coefficients);
        EXPECT_TRUE(sameFrames(expected, planes.merged(m_frame, 3)));
    }
}

// A pass goes on where another stopped: passes over a few rows each, every
// one taking the history the last one left, give the bytes and the history of
// one pass over all the rows, downwards and upwards.
TEST_P(Kernels, RecursiveGaussPassGoesOnFromTheHistoryItLeaves)
{
    const auto coefficients = dermalux::GaussCoefficients::forStrength(3.0f).packed();
    const dermalux::simd::Kernels &kernels = dermalux::simd::kernels();
    PlaneSet whole(m_frame);
    PlaneSet pieces(m_frame);
    const dermalux::Plane &plane = whole.planes[0];
    std::vector<float> wholeHistory(3 * std::size_t(plane.width));
    std::vector<float> piecesHistory(wholeHistory.size());
    for (const bool down : {true, false}) {
        SCOPED_TRACE(down ? "down" : "up");
        const std::ptrdiff_t stride = down ? plane.width : -plane.width;
        const int first = down ? 0 : plane.height - 1;
        dermalux::seedHistory(plane.row(first), plane.width, wholeHistory.data());
        kernels.gaussPass(coefficients.data(), plane.row(first), stride, plane.width, plane.height,
                          wholeHistory.data());
        // Pieces of 1, 2, 3, ... rows end at each step of the three rows the vector forms turn over at a time.
        dermalux::seedHistory(pieces.planes[0].row(first), plane.width, piecesHistory.data());
        for (int done = 0, rows = 1; done < plane.height; done += rows, ++rows) {
            rows = std::min(rows, plane.height - done);
            kernels.gaussPass(coefficients.data(), pieces.planes[0].row(down ? done : first - done), stride,
                              plane.width, rows, piecesHistory.data());
        }
        EXPECT_EQ(wholeHistory, piecesHistory);
    }
    EXPECT_EQ(whole.bytes[0], pieces.bytes[0]);
}

TEST_P(Kernels, BlendFollowsTheFormula)
{
    const Frame layer = testframes::makeFrame(Pattern::Noise, m_frame.width, m_frame.height, 11);
    dermalux::BlendTable table;
    for (float beta : {1.25f, 1.1f, 2.1f, 1.25f}) {
        SCOPED_TRACE(beta);
        Frame expected = layer;
        reference::blend(m_frame, expected, beta);
        PlaneSet a(m_frame);
        PlaneSet l(layer);
        table.prepare(beta);
        for (int c = 0; c < 3; ++c)
            dermalux::blend(a.planes[c], l.planes[c], table);
        EXPECT_TRUE(sameFrames(expected, l.merged(layer, 3)));
    }
}

TEST_P(Kernels, StretchMovesWholeTexels)
{
    for (float c : {0.9992f, 0.95f, 1.04f}) {
        SCOPED_TRACE(c);
        const auto runs = dermalux::columnRuns(dermalux::stretchSourceColumns(m_frame.width, c));
        const std::vector<uint8_t> in = testframes::toBytes(m_frame);
        std::vector<uint8_t> out(in.size());
        const std::size_t rowBytes = std::size_t(m_frame.width) * 4;
        for (int y = 0; y < m_frame.height; ++y)
            dermalux::warpRow(in.data() + y * rowBytes, out.data() + y * rowBytes, runs, 4);
        EXPECT_TRUE(sameFrames(reference::warp(m_frame, c), testframes::fromBytes(out, m_frame.width, m_frame.height)));
    }
}

TEST_P(Kernels, YuvConversionsFollowTheFormulas)
{
    const int width = m_frame.width & ~1;
    const int height = m_frame.height & ~1;
    if (width == 0 || height == 0)
        GTEST_SKIP() << "4:2:0 frames have even sizes";
    // The frame's bytes serve as arbitrary planes, studio range or not.
    const std::vector<uint8_t> bytes = testframes::toBytes(m_frame);
    const std::size_t lumaSize = std::size_t(width) * std::size_t(height);
    reference::Planes420 yuv;
    yuv.y.assign(bytes.begin(), bytes.begin() + lumaSize);
    yuv.u.assign(bytes.begin() + lumaSize, bytes.begin() + lumaSize * 5 / 4);
    yuv.v.assign(bytes.begin() + lumaSize * 5 / 4, bytes.begin() + lumaSize * 3 / 2);

    const Frame expected = reference::yuvToRgb(yuv, width, height);
    PlaneSet planes(expected);
    dermalux::yuv420ToBgr(yuv.y.data(), yuv.u.data(), yuv.v.data(), planes.planes.data());
    EXPECT_TRUE(sameFrames(expected, planes.merged(expected, 3)));

    const Frame source = testframes::makeFrame(std::get<0>(GetParam()), width, height, 3);
    const reference::Planes420 expectedYuv = reference::rgbToYuv(source);
    reference::Planes420 actual {std::vector<uint8_t>(lumaSize), std::vector<uint8_t>(lumaSize / 4),
                                 std::vector<uint8_t>(lumaSize / 4)};
    dermalux::bgrToYuv420(PlaneSet(source).planes.data(), actual.y.data(), actual.u.data(), actual.v.data());
    EXPECT_EQ(expectedYuv.y, actual.y);
    EXPECT_EQ(expectedYuv.u, actual.u);
    EXPECT_EQ(expectedYuv.v, actual.v);
}

TEST_P(Kernels, PackedYCbCrRoundTripKeepsAlphaAndStaysClose)
{
    std::vector<uint8_t> bytes = testframes::toBytes(m_frame);
    const std::vector<uint8_t> original = bytes;
    const std::size_t count = m_frame.texels.size();
    dermalux::bgraToYcbcr(bytes.data(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t *p = &original[4 * i];
        ASSERT_EQ(bytes[4 * i], uint8_t(0.257f * p[2] + 0.504f * p[1] + 0.098f * p[0] + 16.0f));
        ASSERT_EQ(bytes[4 * i + 2], uint8_t(0.439f * p[2] - 0.368f * p[1] - 0.071f * p[0] + 128.0f));
        ASSERT_EQ(bytes[4 * i + 3], p[3]);
    }
    dermalux::ycbcrToBgra(bytes.data(), count);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_NEAR(bytes[i], original[i], 4) << "byte " << i;
}

std::string caseName(const testing::TestParamInfo<std::tuple<Pattern, FrameSize, Form>> &info)
{
    const FrameSize size = std::get<1>(info.param);
    return testframes::patternName(std::get<0>(info.param)) + "_" + std::to_string(size.width) + "x"
        + std::to_string(size.height) + "_" + dermalux::simd::formName(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Kernels,
    testing::Combine(testing::Values(Pattern::Gradient, Pattern::HardEdges, Pattern::Noise, Pattern::SkinNoise),
                     testing::Values(FrameSize {1, 1}, FrameSize {3, 5}, FrameSize {37, 23}, FrameSize {83, 48}),
                     testing::ValuesIn(dermalux::simd::kForms)),
    caseName);

// Rounding the stretched positions lands one past the row: with the filter's
// own factor at a width of 4 800 457 (where floats hold half units only),
// with a strong squeeze already at width 3.
TEST(Stretch, SourceColumnsStayInsideTheRow)
{
    for (auto [width, factor] : {std::pair {4800457, dermalux::stretchFactor(1.0f)}, std::pair {3, 0.5f}}) {
        const std::vector<int> sources = dermalux::stretchSourceColumns(width, factor);
        ASSERT_EQ(sources.size(), std::size_t(width));
        EXPECT_EQ(*std::min_element(sources.begin(), sources.end()), 0) << width;
        EXPECT_EQ(*std::max_element(sources.begin(), sources.end()), width - 1) << width;
    }
}

class EachForm : public testing::TestWithParam<Form>
{
protected:
    void SetUp() override
    {
        if (!dermalux::simd::choose(GetParam()))
            GTEST_SKIP() << "this processor lacks " << dermalux::simd::formName(GetParam());
    }
    void TearDown() override { dermalux::simd::choose(dermalux::simd::widest()); }
};

// Every pair of base and layer values, and a few more for the runs' tails,
// at strengths from none to the strongest the filter is meant for (whose
// steps crowd the most), where the values come in steps, and beyond, where
// they come from the table of pairs alone.
TEST_P(EachForm, BlendGivesTheFormulasValueForEveryPair)
{
    std::vector<uint8_t> base(65536 + 37);
    std::vector<uint8_t> layer(base.size());
    for (std::size_t i = 0; i < base.size(); ++i) {
        base[i] = uint8_t(i >> 8 ^ i);
        layer[i] = uint8_t(i);
    }
    dermalux::BlendTable table;
    for (float brightening : {0.0f, 1.5f, 37.0f, 100.0f, -11.0f, -20.0f, 1000.0f}) {
        SCOPED_TRACE(brightening);
        const float beta = dermalux::brighteningBeta(brightening);
        table.prepare(beta);
        EXPECT_EQ(table.lookup().steps != nullptr, brightening <= 100.0f);
        std::vector<uint8_t> blended = layer;
        dermalux::simd::kernels().blend(base.data(), blended.data(), int(blended.size()), table.lookup());
        int differences = 0;
        for (std::size_t i = 0; i < base.size(); ++i) {
            const uint8_t expected = dermalux::BlendTable::value(base[i], layer[i], beta);
            if (blended[i] != expected && ++differences <= 3)
                ADD_FAILURE() << "base " << int(base[i]) << " layer " << int(layer[i]) << ": expected " << int(expected)
                              << " got " << int(blended[i]);
        }
        EXPECT_EQ(differences, 0);
    }
}

TEST_P(EachForm, TransposeTurnsAPlaneOverItsDiagonal)
{
    // Up to sizes where the widest form turns four blocks over at once, in rows and in columns.
    for (FrameSize size : {FrameSize {1, 1}, FrameSize {16, 16}, FrameSize {35, 50}, FrameSize {48, 17},
                           FrameSize {150, 37}, FrameSize {33, 140}}) {
        std::vector<uint8_t> in(std::size_t(size.width) * std::size_t(size.height));
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = uint8_t(i * 7 + i / 13);
        std::vector<uint8_t> out(in.size());
        dermalux::transposePlane({in.data(), size.width, size.height}, {out.data(), size.height, size.width});
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x)
                ASSERT_EQ(out[std::size_t(x) * std::size_t(size.height) + std::size_t(y)],
                          in[std::size_t(y) * std::size_t(size.width) + std::size_t(x)])
                    << size.width << "x" << size.height << " at " << x << "," << y;
        }
    }
}

// Centre 115 with taps 136, 146, 148 and 111 at distances 7, 3, 1 and 5: the
// mean is 195238 / 1457, exactly 134; summed in floats it comes to 133.99998,
// which truncation would make 133. The row is wider than any vector so that
// the vector forms take it too.
TEST_P(EachForm, EdgePreservingMeanIsExactWhereAFloatSumFallsShort)
{
    std::vector<uint8_t> row(64, 128);
    const uint8_t window[15] = {136, 118, 119, 111, 146, 149, 117, 115, 148, 113, 131, 148, 111, 118, 132};
    std::copy(std::begin(window), std::end(window), row.begin() + 20);
    std::vector<uint8_t> out(row.size());
    dermalux::EdgePreserving pass(7);
    pass.smoothRows(row.data(), 0, out.data(), 0, 1, int(row.size()), dermalux::simd::kernels());
    EXPECT_EQ(out[27], 134);
}

// Windows far wider than the usual ones (up to weights that no 16-bit
// product holds), where whole-number vector sums or a float quotient would
// no longer be exact: they too come out exact.
TEST_P(EachForm, WideWindowsStayExact)
{
    const struct
    {
        int width;
        int height;
        unsigned radius;
        bool alongRows;
    } cases[] = {{2100, 3, 1000, true}, {40, 300, 40000, false}};
    for (const auto &c : cases) {
        const Frame frame = testframes::makeFrame(Pattern::SkinNoise, c.width, c.height, 4);
        PlaneSet in(frame);
        PlaneSet out(frame);
        for (int channel = 0; channel < 3; ++channel)
            (c.alongRows ? dermalux::edgePreservingRows
                         : dermalux::edgePreservingColumns)(in.planes[channel], out.planes[channel], int(c.radius));
        const Frame expected = c.alongRows ? reference::edgePreservingHorizontal(frame, c.radius)
                                           : reference::edgePreservingVertical(frame, c.radius);
        EXPECT_TRUE(sameFrames(expected, out.merged(frame, 3))) << "radius " << c.radius;
    }
}

// The mean and the high pass in one sweep, against the scalar mean followed
// by the high pass, on random rows whose differences reach past the range
// weights' cut-off and whose layer clamps at both ends, with held and
// run-time numbers of taps and narrow and wide spatial weights.
TEST_P(EachForm, SmoothingWithHighPassMatchesTheScalarMeanThenHighPass)
{
    std::mt19937 random(90);
    std::uniform_int_distribution<int> byte(0, 255);
    constexpr int kCount = 203;
    for (const std::vector<int32_t> &spatial :
         {std::vector<int32_t> {1, 5, 7, 3}, std::vector<int32_t> {2, 9}, std::vector<int32_t> {4, 8, 6},
          std::vector<int32_t> {3, 60, 90, 40, 11}, std::vector<int32_t> {200, 150, 300, 250}}) {
        SCOPED_TRACE(spatial.size());
        std::vector<std::vector<uint8_t>> rows(spatial.size() + 2, std::vector<uint8_t>(kCount));
        for (std::vector<uint8_t> &row : rows) {
            // Runs of near values with jumps, so that some taps count and some do not.
            int value = byte(random);
            for (uint8_t &v : row) {
                value = random() % 8 == 0 ? byte(random) : std::clamp(value + byte(random) % 21 - 10, 0, 255);
                v = uint8_t(value);
            }
        }
        const std::vector<uint8_t> &centre = rows[0];
        const std::vector<uint8_t> &base = rows[1];
        std::vector<const uint8_t *> taps;
        for (std::size_t j = 2; j < rows.size(); ++j)
            taps.push_back(rows[j].data());
        std::vector<uint8_t> expected(kCount);
        dermalux::simd::kScalarKernels.smoothSpan(centre.data(), taps.data(), spatial.data(), int(taps.size()),
                                                  expected.data(), kCount);
        for (int i = 0; i < kCount; ++i)
            expected[i] = uint8_t(std::clamp(int(expected[i]) - int(base[i]) + 128, 0, 255));
        std::vector<uint8_t> actual(kCount);
        dermalux::simd::kernels().smoothSpanHighPass(centre.data(), taps.data(), spatial.data(), int(taps.size()),
                                                     base.data(), actual.data(), kCount);
        EXPECT_EQ(expected, actual);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, EachForm, testing::ValuesIn(dermalux::simd::kForms),
                         [](const auto &info) { return std::string(dermalux::simd::formName(info.param)); });

} // namespace
