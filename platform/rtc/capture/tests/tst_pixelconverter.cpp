/*
 * Checks the conversion of camera pictures in several layouts to I420, scaling included, and the
 * refusal of bad input. A picture of one colour is built byte by byte in a source layout, and
 * since scaling leaves a uniform colour as it is, each output plane can be compared with a single
 * value. The converter must be configured before it converts, and its source size tells how many
 * bytes a picture needs, padding included.
 */
#include "pixelconverter.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace capture;

namespace {

// A camera picture of one colour in the given layout; padding bytes hold 0xEE
// so that reading them shows.
std::vector<uint8_t> uniformPicture(SourceLayout layout, int width, int height, int bytesPerLine, uint8_t y, uint8_t u,
                                    uint8_t v)
{
    std::vector<uint8_t> data;
    // Takes its bytes by value, so padding the copy to the stride leaves the caller's row as it
    // was for the next call. The stride must be no less than the row, or the resize would cut
    // pixels off.
    auto row = [&](std::vector<uint8_t> bytes, int stride) {
        bytes.resize(size_t(stride), 0xEE);
        data.insert(data.end(), bytes.begin(), bytes.end());
    };
    std::vector<uint8_t> luma(size_t(width), y);
    std::vector<uint8_t> cb(size_t(width / 2), u);
    std::vector<uint8_t> cr(size_t(width / 2), v);
    std::vector<uint8_t> packed;
    switch (layout) {
    case SourceLayout::Yuyv:
    case SourceLayout::Uyvy:
        // Two pixels share one U and one V, so each pair takes four bytes and a row of 64 pixels
        // takes 128.
        for (int x = 0; x < width / 2; ++x) {
            if (layout == SourceLayout::Yuyv)
                packed.insert(packed.end(), {y, u, y, v});
            else
                packed.insert(packed.end(), {u, y, v, y});
        }
        for (int r = 0; r < height; ++r)
            row(packed, bytesPerLine);
        break;
    // Chroma planes have half the rows and half the stride of luma. With 96 bytes per line, a 64 x
    // 32 picture has 32 luma rows of 96 and two planes of 16 rows of 48, 4608 bytes in all. The
    // two layouts differ in which chroma plane comes first.
    case SourceLayout::I420:
    case SourceLayout::Yv12:
        for (int r = 0; r < height; ++r)
            row(luma, bytesPerLine);
        for (int r = 0; r < height / 2; ++r)
            row(layout == SourceLayout::I420 ? cb : cr, bytesPerLine / 2);
        for (int r = 0; r < height / 2; ++r)
            row(layout == SourceLayout::I420 ? cr : cb, bytesPerLine / 2);
        break;
    // U and V alternate in one plane, so a chroma row is as long as a luma row and keeps the full
    // stride, with half as many rows.
    case SourceLayout::Nv12:
        for (int x = 0; x < width / 2; ++x)
            packed.insert(packed.end(), {u, v});
        for (int r = 0; r < height; ++r)
            row(luma, bytesPerLine);
        for (int r = 0; r < height / 2; ++r)
            row(packed, bytesPerLine);
        break;
    case SourceLayout::Rgb24:
    case SourceLayout::Bgr24:
        for (int x = 0; x < width; ++x)
            packed.insert(packed.end(), {y, u, v}); // r, g, b (b, g, r)
        for (int r = 0; r < height; ++r)
            row(packed, bytesPerLine);
        break;
    }
    return data;
}

// Allows a difference of one either way for rounding in the conversion. Bytes between the width
// and the stride are not looked at.
bool planeIs(const uint8_t *plane, int stride, int width, int height, int value)
{
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x)
            if (std::abs(plane[r * stride + x] - value) > 1)
                return false;
    return true;
}

} // namespace

// The bytes per line are those of the first plane; uniformPicture derives the chroma strides from
// them.
struct LayoutCase
{
    SourceLayout layout;
    int bytesPerLine;
    // Source bytes (Y, U, V; or R, G, B) and the I420 expected from them.
    uint8_t a, b, c;
    int y, u, v;
};

class ConvertLayout : public testing::TestWithParam<LayoutCase>
{
};

TEST_P(ConvertLayout, GivesTheSameColourInI420AndScales)
{
    const LayoutCase &c = GetParam();
    const std::vector<uint8_t> picture = uniformPicture(c.layout, 64, 32, c.bytesPerLine, c.a, c.b, c.c);
    PixelConverter converter;
    ASSERT_TRUE(converter.configure(c.layout, 64, 32, c.bytesPerLine, 32, 16));
    // The size must count the padding: YUYV with 160 bytes per line needs 160 x 32 = 5120 bytes,
    // not 4096. A mismatch ends the test before convert is called.
    ASSERT_EQ(converter.sourceSize(), picture.size());
    // Starts without a size; convert has to give it the configured 32 x 16, which makes the chroma
    // planes 16 x 8.
    I420Buffer out;
    ASSERT_TRUE(converter.convert(picture.data(), picture.size(), out));
    ASSERT_EQ(out.width(), 32);
    ASSERT_EQ(out.height(), 16);
    EXPECT_TRUE(planeIs(out.dataY(), out.strideY(), 32, 16, c.y));
    EXPECT_TRUE(planeIs(out.dataU(), out.strideU(), 16, 8, c.u));
    EXPECT_TRUE(planeIs(out.dataV(), out.strideV(), 16, 8, c.v));
}

// YUV sources must keep their values. RGB is mapped to the limited range, so white becomes Y 235
// and black Y 16, both with neutral chroma of 128.
INSTANTIATE_TEST_SUITE_P(Layouts, ConvertLayout,
                         testing::Values(LayoutCase {SourceLayout::Yuyv, 128, 100, 90, 200, 100, 90, 200},
                                         LayoutCase {SourceLayout::Yuyv, 160, 100, 90, 200, 100, 90,
                                                     200}, // padded rows
                                         LayoutCase {SourceLayout::Uyvy, 128, 100, 90, 200, 100, 90, 200},
                                         LayoutCase {SourceLayout::I420, 64, 100, 90, 200, 100, 90, 200},
                                         LayoutCase {SourceLayout::I420, 96, 100, 90, 200, 100, 90, 200},
                                         LayoutCase {SourceLayout::Yv12, 64, 100, 90, 200, 100, 90, 200},
                                         LayoutCase {SourceLayout::Nv12, 64, 100, 90, 200, 100, 90, 200},
                                         LayoutCase {SourceLayout::Rgb24, 192, 255, 255, 255, 235, 128, 128},
                                         LayoutCase {SourceLayout::Bgr24, 192, 0, 0, 0, 16, 128, 128}));

TEST(PixelConverter, ShortPictureIsRefusedAndLeavesTheOutput)
{
    PixelConverter converter;
    // Zero bytes per line is accepted, leaving the row length to the converter.
    ASSERT_TRUE(converter.configure(SourceLayout::Yuyv, 64, 32, 0, 64, 32));
    std::vector<uint8_t> picture(converter.sourceSize() - 1, 0x80);
    I420Buffer out(64, 32);
    // A known value in the output shows whether the refused call wrote to it.
    out.fill(7);
    EXPECT_FALSE(converter.convert(picture.data(), picture.size(), out));
    EXPECT_EQ(out.dataY()[0], 7);
    // The size given is far more than the picture needs, so the null pointer itself has to be the
    // reason for refusing.
    EXPECT_FALSE(converter.convert(nullptr, 1 << 20, out));
}

struct BadConfiguration
{
    int width, height, bytesPerLine, outWidth, outHeight;
};

class RefusedConfiguration : public testing::TestWithParam<BadConfiguration>
{
};

TEST_P(RefusedConfiguration, IsRefused)
{
    const BadConfiguration &c = GetParam();
    PixelConverter converter;
    EXPECT_FALSE(converter.configure(SourceLayout::Yuyv, c.width, c.height, c.bytesPerLine, c.outWidth, c.outHeight));
    // A refused configuration leaves the source size at zero.
    EXPECT_EQ(converter.sourceSize(), 0u);
}

// Besides the short row, the cases are a zero width, a negative height, a zero output width and a
// width beyond the limit. These pass zero bytes per line, so the row length is not what gets them
// refused.
INSTANTIATE_TEST_SUITE_P(Configurations, RefusedConfiguration,
                         testing::Values(BadConfiguration {0, 32, 0, 64, 32}, BadConfiguration {64, -2, 0, 64, 32},
                                         BadConfiguration {64, 32, 100, 64, 32}, // row shorter than 2 x 64
                                         BadConfiguration {64, 32, 0, 0, 32},
                                         BadConfiguration {100000, 32, 0, 64, 32}));
