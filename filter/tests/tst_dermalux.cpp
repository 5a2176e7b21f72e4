// The exported class: when it filters and when it leaves a frame alone, the
// values it derives, and whole frames against the formulas.
#include <Dermalux/dermalux.h>

#include "fakeacceleratorlist.h"
#include "filterparams.h"
#include "framepipeline.h"
#include "simd.h"
#include "testframes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <tuple>

using reference::Frame;
using testframes::Pattern;

namespace {

// Takes the bytes by value because HandleData works in place; the caller's vector stays as the
// unfiltered side of the comparison.
std::vector<uint8_t> filtered(Dermalux &filter, std::vector<uint8_t> bytes)
{
    filter.HandleData(bytes.data(), int(bytes.size()));
    return bytes;
}

// Gives the filter a made-up device list, so that the outcome of Switch does not depend on the
// machine running the test.
std::unique_ptr<Dermalux> filterWith(std::vector<compute::AcceleratorInfo> devices)
{
    return std::make_unique<Dermalux>(std::make_unique<compute::FakeAcceleratorList>(std::move(devices)));
}

TEST(DerivedValues, DefaultsGiveTheDocumentedFigures)
{
    // The same formulas as in reference::smoothingChain: 10 / 100 * 60 + 1 = 7, 1.5 / 10 + 1.1 =
    // 1.25, 1 - 0.0008 = 0.9992, and 0.5 + 1.5 * 921600 * 5e-7 = 1.1912.
    EXPECT_EQ(dermalux::smoothingRadius(10.0f), 7);
    EXPECT_FLOAT_EQ(dermalux::brighteningBeta(1.5f), 1.25f);
    EXPECT_FLOAT_EQ(dermalux::stretchFactor(1.0f), 0.9992f);
    EXPECT_FLOAT_EQ(dermalux::blurStrength(1280, 720), 1.1912f);
}

TEST(DerivedValues, RadiusIsTruncatedAndNeverNegative)
{
    // Smoothing 1 gives 1.6, cut to 1, and 2 gives 2.2, cut to 2; -1 gives 0.4 and so 0. NaN also
    // has to give 0, and a huge value has to stop at 1 << 20 instead of overflowing the int.
    const struct
    {
        float smoothing;
        int radius;
    } cases[] = {{0.0f, 1}, {1.0f, 1}, {2.0f, 2}, {100.0f, 61}, {-1.0f, 0}, {-50.0f, 0}, {NAN, 0}, {1e30f, 1 << 20}};
    for (const auto &c : cases)
        EXPECT_EQ(dermalux::smoothingRadius(c.smoothing), c.radius) << c.smoothing;
}

class Dimensions : public testing::Test
{
protected:
    // Constant, so each test filters a copy and compares it with the untouched bytes.
    const Frame m_frame = testframes::makeFrame(Pattern::SkinNoise, 32, 16);
    const std::vector<uint8_t> m_bytes = testframes::toBytes(m_frame);
};

TEST_F(Dimensions, PackedFrameOfAnotherLengthIsLeftAlone)
{
    Dermalux filter;
    filter.Init(32, 16);
    std::vector<uint8_t> bytes = m_bytes;
    // One byte short, one texel too long, empty and negative: only the exact 2048 bytes may be
    // filtered.
    for (int length : {32 * 16 * 4 - 1, 32 * 16 * 4 + 4, 0, -4}) {
        filter.HandleData(bytes.data(), length);
        EXPECT_EQ(bytes, m_bytes) << length;
    }
    // Shows that the same filter does change a frame of the right length; without this the loop
    // would also pass for a filter that does nothing.
    EXPECT_NE(filtered(filter, m_bytes), m_bytes);
}

TEST_F(Dimensions, SizesWithoutPixelsAreLeftAlone)
{
    Dermalux filter;
    std::vector<uint8_t> bytes = m_bytes;
    // Negative sizes whose product still matches the length.
    filter.Init(-8, -16);
    filter.HandleData(bytes.data(), 8 * 16 * 4);
    filter.HandleYUV420(bytes.data(), bytes.data(), bytes.data());
    // Here the length 0 matches the size 0 x 0, so the length check alone would not turn the call
    // away.
    filter.Init(0, 0);
    filter.HandleData(bytes.data(), 0);
    filter.HandleYUV420(bytes.data(), bytes.data(), bytes.data());
    EXPECT_EQ(bytes, m_bytes);
}

TEST(FrameSize, BeyondVideoSizesIsRefused)
{
    // 8192 x 8192 is the largest size taken, and two more rows are refused. 1 << 20 squared is
    // 2^40, which would wrap to 0 in 32 bits, and -2 x -2 has a positive product, so neither may
    // be judged by a plain int product.
    const struct
    {
        int width;
        int height;
        bool taken;
    } cases[] = {{8192, 8192, true}, {8192, 8194, false}, {1 << 20, 1 << 20, false}, {INT32_MAX, INT32_MAX, false},
                 {0, 5, false},      {-2, -2, false}};
    for (const auto &c : cases)
        EXPECT_EQ(dermalux::FramePipeline::takes(c.width, c.height), c.taken) << c.width << "x" << c.height;

    // Planes far smaller than the size claims: refused before anything is read.
    std::vector<uint8_t> y(64, 120), u(16, 100), v(16, 160);
    const auto y0 = y, u0 = u, v0 = v;
    Dermalux filter;
    filter.Init(8192, 8194);
    filter.HandleYUV420(y.data(), u.data(), v.data());
    EXPECT_EQ(y, y0);
    EXPECT_EQ(u, u0);
    EXPECT_EQ(v, v0);
}

TEST(Yuv420, OddSizesLeaveThePlanesAlone)
{
    for (auto [width, height] : {std::pair {641, 360}, std::pair {640, 361}, std::pair {33, 17}}) {
        const std::size_t lumaSize = std::size_t(width) * std::size_t(height);
        // Chroma gets a spare row's worth of bytes, enough even for halves rounded up: 33 x 17
        // needs 17 x 9 = 153 and has 140 + 33 = 173.
        std::vector<uint8_t> y(lumaSize, 120), u(lumaSize / 4 + width, 100), v(lumaSize / 4 + width, 160);
        // A ramp from 40 to 196 instead of flat luma, so that filtering would show in the
        // comparison.
        for (std::size_t i = 0; i < lumaSize; ++i)
            y[i] = uint8_t(40 + i % 157);
        const auto y0 = y, u0 = u, v0 = v;
        Dermalux filter;
        filter.Init(width, height);
        filter.HandleYUV420(y.data(), u.data(), v.data());
        EXPECT_EQ(y, y0) << width << "x" << height;
        EXPECT_EQ(u, u0);
        EXPECT_EQ(v, v0);
    }
}

TEST(Switch, NeedsARealDeviceWithADisplay)
{
    const Frame frame = testframes::makeFrame(Pattern::SkinNoise, 24, 12);
    const std::vector<uint8_t> bytes = testframes::toBytes(frame);
    // In each device the first flag marks an emulated one and the second a display. The last case
    // puts the software device first, so an unusable entry must not hide the usable one behind it.
    const struct
    {
        const char *label;
        std::vector<compute::AcceleratorInfo> devices;
        bool filters;
    } cases[] = {{"emulated only", {{"software", true, true}}, false},
                 {"no display", {{"compute card", false, false}}, false},
                 {"none", {}, false},
                 {"real", {{"software", true, true}, {"gpu", false, true}}, true}};
    for (const auto &c : cases) {
        auto filter = filterWith(c.devices);
        filter->Init(24, 12);
        filter->Switch(true);
        EXPECT_EQ(filtered(*filter, bytes) != bytes, c.filters) << c.label;
        // Switching off has to work in every case, including the one that filtered a moment ago.
        filter->Switch(false);
        EXPECT_EQ(filtered(*filter, bytes), bytes) << c.label;
    }
}

TEST(Switch, ThisMachineCountsAsAUsableDevice)
{
    Dermalux filter;
    filter.Init(24, 12);
    // A new filter already filters without any call to Switch, as the other tests rely on. Turning
    // it off first makes the result depend on Switch(true) finding a device on this machine.
    filter.Switch(false);
    filter.Switch(true);
    const std::vector<uint8_t> bytes = testframes::toBytes(testframes::makeFrame(Pattern::SkinNoise, 24, 12));
    EXPECT_NE(filtered(filter, bytes), bytes);
}

TEST(Params, SecondValueChangesNothing)
{
    const std::vector<uint8_t> bytes = testframes::toBytes(testframes::makeFrame(Pattern::SkinNoise, 40, 30));
    Dermalux a, b;
    a.Init(40, 30);
    b.Init(40, 30);
    // Only the middle argument differs, 0 against 95. The whole-frame tests lean on this when they
    // pass an arbitrary 10 there.
    a.SetParam(30.0f, 0.0f, 4.0f);
    b.SetParam(30.0f, 95.0f, 4.0f);
    EXPECT_EQ(filtered(a, bytes), filtered(b, bytes));
}

struct WholeFrameCase
{
    Pattern pattern;
    int width;
    int height;
    float smoothing;
    float brightening;
    float warp = 1.0f; // the filter's own, which moves no column in frames this small
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WholeFrameCase; otherwise a failure would print the case as raw bytes.
void PrintTo(const WholeFrameCase &c, std::ostream *os)
{
    *os << testframes::patternName(c.pattern) << " " << c.width << "x" << c.height << " s=" << c.smoothing
        << " b=" << c.brightening << " w=" << c.warp;
}

using dermalux::simd::Form;

// Whole frames against the chain of formulas, byte for byte, in each form:
// every processor filters a frame to the same bytes. The forms are chosen in
// this program's copy of the pipeline; the library's own copy runs its widest.
class WholeFrame : public testing::TestWithParam<std::tuple<WholeFrameCase, Form>>
{
protected:
    // choose reports whether the processor can run the form. Skipping here keeps the test body
    // from running, so an absent form is not counted as a mismatch.
    void SetUp() override
    {
        if (!dermalux::simd::choose(form()))
            GTEST_SKIP() << "this processor lacks " << dermalux::simd::formName(form());
    }
    // The chosen form outlives the test, so it is put back for whatever runs next in this process;
    // GoogleTest calls this after a skipped SetUp too.
    void TearDown() override { dermalux::simd::choose(dermalux::simd::widest()); }
    const WholeFrameCase &frameCase() const { return std::get<0>(GetParam()); }
    Form form() const { return std::get<1>(GetParam()); }
};

TEST_P(WholeFrame, PackedFrameFollowsTheChain)
{
    const WholeFrameCase c = frameCase();
    const Frame frame = testframes::makeFrame(c.pattern, c.width, c.height, 5);
    // All three start as the input: the chain smooths v2, compares the result with v0 and leaves
    // its output in v1.
    Frame v0 = frame, v1 = frame, v2 = frame;
    reference::smoothingChain(v0, v1, v2, c.smoothing, c.brightening, c.warp);

    const dermalux::FilterParams params {c.smoothing, c.brightening, c.warp};
    dermalux::FramePipeline pipeline;
    // Twice, so that the second frame runs on the kept scratch memory and table.
    for (int pass = 0; pass < 2; ++pass) {
        // Fresh bytes for each pass, since filterPixels overwrites them and a second run over its
        // own output would not match v1.
        std::vector<uint8_t> bytes = testframes::toBytes(frame);
        ASSERT_TRUE(pipeline.filterPixels(bytes.data(), c.width, c.height, params));
        EXPECT_EQ(testframes::toBytes(v1), bytes) << "pass " << pass;
    }
    // The class offers no warp setting here and runs the widest form, so it can be compared only
    // where the case agrees on both.
    if (form() == dermalux::simd::widest() && c.warp == 1.0f) {
        Dermalux filter;
        filter.Init(c.width, c.height);
        filter.SetParam(c.smoothing, 10.0f, c.brightening);
        EXPECT_EQ(testframes::toBytes(v1), filtered(filter, testframes::toBytes(frame)));
    }
}

TEST_P(WholeFrame, PlanarFrameFollowsTheChain)
{
    const WholeFrameCase c = frameCase();
    // Planar frames need even sizes, so odd cases are rounded down: 37 x 23 runs as 36 x 22.
    const int width = c.width & ~1;
    const int height = c.height & ~1;
    const Frame frame = testframes::makeFrame(c.pattern, width, height, 5);
    const reference::Planes420 input = reference::rgbToYuv(frame);

    // The expected frame starts from the decoded planes, not from the generated frame: the
    // pipeline sees only the planes, and going through 4:2:0 has already averaged the chroma and
    // truncated values.
    Frame v0 = reference::yuvToRgb(input, width, height);
    Frame v1 = v0, v2 = v0;
    reference::smoothingChain(v0, v1, v2, c.smoothing, c.brightening, c.warp);
    // Encoding again averages chroma over each 2 x 2 block after filtering, so the pipeline has to
    // filter at full resolution or match that result in some other way.
    const reference::Planes420 expected = reference::rgbToYuv(v1);

    reference::Planes420 actual = input;
    dermalux::FramePipeline pipeline;
    ASSERT_TRUE(pipeline.filterYuv420(actual.y.data(), actual.u.data(), actual.v.data(), width, height,
                                      {c.smoothing, c.brightening, c.warp}));
    EXPECT_EQ(expected.y, actual.y);
    EXPECT_EQ(expected.u, actual.u);
    EXPECT_EQ(expected.v, actual.v);
    if (form() == dermalux::simd::widest() && c.warp == 1.0f) {
        reference::Planes420 throughClass = input;
        Dermalux filter;
        filter.Init(width, height);
        filter.SetParam(c.smoothing, 10.0f, c.brightening);
        filter.HandleYUV420(throughClass.y.data(), throughClass.u.data(), throughClass.v.data());
        EXPECT_EQ(expected.y, throughClass.y);
        EXPECT_EQ(expected.v, throughClass.v);
    }
}

// Sizes across several bands of rows, odd ones, and ones smaller than a
// window; windows reaching beyond a band across many bands; a stretch that
// moves columns.
INSTANTIATE_TEST_SUITE_P(Frames, WholeFrame,
                         testing::Combine(testing::Values(WholeFrameCase {Pattern::Blotches, 64, 48, 10.0f, 1.5f},
                                                          WholeFrameCase {Pattern::Noise, 37, 23, 10.0f, 1.5f},
                                                          WholeFrameCase {Pattern::HardEdges, 50, 40, 60.0f, 8.0f},
                                                          WholeFrameCase {Pattern::SkinNoise, 150, 97, 10.0f, 1.5f},
                                                          WholeFrameCase {Pattern::Blotches, 320, 240, 30.0f, 3.0f},
                                                          WholeFrameCase {Pattern::Gradient, 9, 6, 0.0f, 0.0f},
                                                          WholeFrameCase {Pattern::SkinNoise, 40, 36, -50.0f, 1.5f},
                                                          WholeFrameCase {Pattern::SkinNoise, 2, 2, 10.0f, 1.5f},
                                                          WholeFrameCase {Pattern::Noise, 70, 200, 60.0f, 1.5f},
                                                          WholeFrameCase {Pattern::SkinNoise, 151, 90, 10.0f, 1.5f,
                                                                          100.0f}),
                                          testing::ValuesIn(dermalux::simd::kForms)),
                         [](const auto &info) {
                             // Test names must be unique within the suite. Only pattern, size and
                             // form go into them, so two cases that differ just in smoothing,
                             // brightening or warp would clash.
                             const WholeFrameCase &c = std::get<0>(info.param);
                             return testframes::patternName(c.pattern) + "_" + std::to_string(c.width) + "x"
                                 + std::to_string(c.height) + "_" + dermalux::simd::formName(std::get<1>(info.param));
                         });

// Mean squared difference of neighbouring values of one channel over the interior.
double highFrequencyEnergy(const Frame &frame, int c)
{
    double sum = 0.0;
    int count = 0;
    // The margin of 8 leaves the borders out and keeps x + 1 and y + 1 inside the frame. Both
    // sides must exceed 16, or count stays 0 and the result is not a number.
    for (int y = 8; y < frame.height - 8; ++y) {
        for (int x = 8; x < frame.width - 8; ++x) {
            const int centre = reference::channel(frame.at(x, y), c);
            const int right = reference::channel(frame.at(x + 1, y), c);
            const int below = reference::channel(frame.at(x, y + 1), c);
            sum += double((centre - right) * (centre - right) + (centre - below) * (centre - below));
            ++count;
        }
    }
    return sum / count;
}

TEST(Quality, SmoothingEvensOutBlotches)
{
    // Grain of single pixels survives by design: the detail layer is blurred
    // before it is blended back, so only blotches a few pixels across go.
    const Frame frame = testframes::makeFrame(Pattern::Blotches, 96, 64, 9);
    Dermalux filter;
    filter.Init(96, 64);
    const Frame out = testframes::fromBytes(filtered(filter, testframes::toBytes(frame)), 96, 64);
    for (int c = 0; c < 3; ++c) {
        const double before = highFrequencyEnergy(frame, c);
        const double after = highFrequencyEnergy(out, c);
        // The energy is a mean of squares, so a factor of 0.9 asks for differences about 5 %
        // smaller. Smoothing must also outweigh blend's final step, which multiplies contrast by
        // 1.15.
        EXPECT_LT(after, before * 0.9) << "channel " << c << ": " << before << " -> " << after;
    }
}

TEST(Quality, HardEdgeStaysSharp)
{
    // Two skin tones far apart, split down the middle where the stretch barely moves columns.
    const int width = 96, height = 32;
    // The tones differ by 106, 110 and 115 in channels 0 to 2, all beyond the 67 at which the
    // smoothing weight ends, so neither side should bleed into the other.
    Frame frame {width, height, std::vector<uint32_t>(std::size_t(width * height))};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            frame.at(x, y) = x < width / 2 ? 0xff785040u : 0xffebbeaau;
    }
    Dermalux filter;
    filter.Init(width, height);
    const Frame out = testframes::fromBytes(filtered(filter, testframes::toBytes(frame)), width, height);
    const int y = height / 2;
    for (int c = 0; c < 3; ++c) {
        // Each side's level is read near the outer end of the row, well away from the split, and
        // from the output itself, because brightening shifts both tones.
        const int dark = reference::channel(out.at(4, y), c);
        const int light = reference::channel(out.at(width - 5, y), c);
        // The gap has to be wide for the count below to mean anything: with levels close together,
        // the bands of 3 around them would hide a blurred edge.
        ASSERT_GT(light - dark, 60) << "channel " << c;
        int between = 0;
        for (int x = 0; x < width; ++x) {
            const int v = reference::channel(out.at(x, y), c);
            // Counts columns that belong to neither side. A sharp edge has none or a single one; a
            // blurred one would leave a run of them.
            if (std::abs(v - dark) > 3 && std::abs(v - light) > 3)
                ++between;
        }
        EXPECT_LE(between, 1) << "channel " << c;
        // The edge itself stays near the middle.
        EXPECT_LE(std::abs(reference::channel(out.at(width / 2 - 2, y), c) - dark), 3);
        // Columns 46 and 49 lie one column clear of the split between 47 and 48, so the edge may
        // move by one column but not further.
        EXPECT_LE(std::abs(reference::channel(out.at(width / 2 + 1, y), c) - light), 3);
    }
}

} // namespace
