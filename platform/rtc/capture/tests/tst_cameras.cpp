#include "cameralist.h"
#include "devicechoice.h"
#include "testdevices.h"
#include "testpattern.h"
#include "testpatterncamera.h"
#include "v4l2camera.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace capture;

namespace {

// What the frame callback has gathered so far: frame numbers in order of arrival, and two flags
// that stay false once one picture has been wrong.
struct Seen
{
    std::vector<uint64_t> numbers;
    bool sizeRight = true;
    bool bytesRight = true;
};

} // namespace

TEST(TestPatternCamera, DeliversNumberedPicturesOfTheFormatUntilStopped)
{
    TestPatternCamera camera;
    Collected<Seen> seen;
    const VideoFormat format {96, 64, 60};
    ASSERT_EQ(camera.start(format,
                           {[&](const I420Frame &frame) {
                                // The expected picture is drawn again from the frame's own number,
                                // so the comparison holds whichever pictures arrive and however
                                // late.
                                I420Buffer expected(96, 64);
                                drawTestPattern(expected, frame.frameNumber);
                                const bool sizeRight = frame.width == 96 && frame.height == 64;
                                bool bytesRight = sizeRight;
                                // A picture of the wrong size is not compared, as its rows could
                                // end before 96 x 64 does. Rows of the frame are found by its
                                // stride, those of the expected picture by its width of 96.
                                for (int row = 0; bytesRight && row < 64; ++row)
                                    bytesRight
                                        = std::equal(expected.dataY() + row * 96, expected.dataY() + row * 96 + 96,
                                                     frame.y + row * frame.strideY);
                                seen.update([&](Seen &s) {
                                    s.numbers.push_back(frame.frameNumber);
                                    s.sizeRight = s.sizeRight && sizeRight;
                                    s.bytesRight = s.bytesRight && bytesRight;
                                });
                            },
                            {}}),
              CaptureError::None);
    // At 60 pictures a second, three take about 50 ms.
    ASSERT_TRUE(seen.waitUntil([](const Seen &s) { return s.numbers.size() >= 3; }));
    camera.stop();
    const Seen atStop = seen.value();
    EXPECT_TRUE(atStop.sizeRight);
    EXPECT_TRUE(atStop.bytesRight);
    // Numbers must run 0, 1, 2 and so on, so a picture skipped, repeated or out of order fails
    // here.
    for (size_t i = 0; i < atStop.numbers.size(); ++i)
        EXPECT_EQ(atStop.numbers[i], i);
    // 100 ms is about six picture intervals at this rate, long enough for a camera still running
    // to raise the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(seen.value().numbers.size(), atStop.numbers.size());
}

class BadFormat : public testing::TestWithParam<VideoFormat>
{
};

TEST_P(BadFormat, IsRefused)
{
    TestPatternCamera camera;
    EXPECT_EQ(camera.start(GetParam(), {}), CaptureError::InvalidArgument);
}

// Each format breaks a limit: zero or odd width, too low, too wide, or a rate outside 1 to 60. The
// last has two negative sides whose product is positive, so a check of the area alone would let it
// through.
INSTANTIATE_TEST_SUITE_P(Formats, BadFormat,
                         testing::Values(VideoFormat {0, 480, 15}, VideoFormat {641, 480, 15},
                                         VideoFormat {640, 14, 15}, VideoFormat {8192, 480, 15},
                                         VideoFormat {640, 480, 0}, VideoFormat {640, 480, 61},
                                         VideoFormat {-640, -480, 15}));

TEST(CameraList, MachineCamerasComeBeforeTheTestPattern)
{
    CameraList list({std::make_shared<ListedCameraProvider>(std::vector<DeviceInfo> {{"/dev/video7", "Desk camera"}},
                                                            CaptureError::DeviceBusy),
                     std::make_shared<TestPatternCameraProvider>()});
    const std::vector<DeviceInfo> cameras = list.cameras();
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0].id, "/dev/video7");
    EXPECT_EQ(cameras[1].id, TestPatternCameraProvider::kId);

    CaptureError error = CaptureError::None;
    // Opening a busy device still gives a camera; the error comes from start. An id that no
    // provider lists gives no camera and NoDevice.
    auto busy = list.open("/dev/video7", error);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->start({}, {}), CaptureError::DeviceBusy);
    EXPECT_TRUE(list.open(TestPatternCameraProvider::kId, error));
    EXPECT_FALSE(list.open("/dev/video8", error));
    EXPECT_EQ(error, CaptureError::NoDevice);
}

TEST(CameraList, DefaultListAlwaysHasTheTestPattern)
{
    const std::vector<DeviceInfo> cameras = CameraList().cameras();
    ASSERT_FALSE(cameras.empty());
    // The machine running the test may have cameras of its own, so only the last entry is known.
    EXPECT_EQ(cameras.back(), (DeviceInfo {"testpattern", "Test pattern"}));
}

TEST(V4l2CameraProvider, ListsOnlyVideoDevices)
{
    // Files named like device nodes are not devices.
    const std::filesystem::path folder
        = std::filesystem::temp_directory_path() / ("rtc-dev-" + std::to_string(::getpid()));
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    std::filesystem::create_directories(folder);
    for (const char *name : {"video0", "video12", "videox", "video", "audio0"})
        std::ofstream(folder / name) << "not a device";
    V4l2CameraProvider provider(folder.string());
    EXPECT_TRUE(provider.cameras().empty());
    CaptureError error = CaptureError::None;
    // Giving the path directly must not get round the check made when listing.
    EXPECT_FALSE(provider.open((folder / "video0").string(), error));
    EXPECT_EQ(error, CaptureError::NoDevice);
    std::filesystem::remove_all(folder);
}

// The preference may be an id or a name; the answer is an id.
struct Choice
{
    std::string preferred;
    std::string chosen;
};

class ChooseDevice : public testing::TestWithParam<Choice>
{
};

TEST_P(ChooseDevice, PicksThePreferredElseTheFirst)
{
    // Two devices share a name, so a name alone picks the earlier one, while the id still reaches
    // the second.
    const std::vector<DeviceInfo> devices {
        {"/dev/video0", "Desk camera"}, {"/dev/video2", "Desk camera"}, {"testpattern", "Test pattern"}};
    EXPECT_EQ(chooseDevice(devices, GetParam().preferred), GetParam().chosen);
}

// An empty preference and one that matches nothing both fall back to the first device.
INSTANTIATE_TEST_SUITE_P(Preferences, ChooseDevice,
                         testing::Values(Choice {"testpattern", "testpattern"}, Choice {"Test pattern", "testpattern"},
                                         Choice {"/dev/video2", "/dev/video2"}, Choice {"Desk camera", "/dev/video0"},
                                         Choice {"", "/dev/video0"}, Choice {"Gone camera", "/dev/video0"}));

TEST(ChooseDevice, NothingFromAnEmptyList)
{
    EXPECT_EQ(chooseDevice({}, "testpattern"), "");
}
