/*
 * Drives the fake engine by hand and checks what comes back: raised frames, device events,
 * scripted results and scripted answers. The fixture initializes the engine with one Observer,
 * which is both its event handler and its video frame observer. Callbacks arrive on the engine's
 * own thread and append to plain vectors without a lock, so a test calls waitIdle() before it
 * reads them.
 */
#include "fakertcengine.h"
#include "i420buffer.h"
#include "testpattern.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Keeps what reached it and on which thread.
class Observer : public RtcVideoFrameObserver, public RtcEngineEventHandler
{
public:
    // The frame is a plain struct copy that still points at the engine's planes. Tests therefore
    // check its pointers just for null and compare pixels through y, which holds copied bytes.
    struct Seen
    {
        uint32_t uid = 0;
        bool captured = false;
        RtcVideoFrame frame;
        std::vector<uint8_t> y; // the first row
        std::thread::id thread;
    };
    std::vector<Seen> seen;
    std::vector<std::string> events;

    bool onCaptureVideoFrame(RtcVideoFrame &frame) override { return keep(0, true, frame); }
    bool onRenderVideoFrame(uint32_t uid, RtcVideoFrame &frame) override { return keep(uid, false, frame); }
    void onVideoDeviceStateChanged(const char *id, int type, int state) override
    {
        events.push_back(std::string(id) + " " + std::to_string(type) + " " + std::to_string(state));
    }

private:
    bool keep(uint32_t uid, bool captured, const RtcVideoFrame &frame)
    {
        Seen s {uid, captured, frame, {}, std::this_thread::get_id()};
        if (frame.yBuffer)
            s.y.assign(frame.yBuffer, frame.yBuffer + frame.width);
        seen.push_back(s);
        return true;
    }
};

struct FakeEngineFixture : testing::Test
{
    FakeRtcEngine engine;
    Observer observer;
    void SetUp() override
    {
        ASSERT_EQ(engine.initialize({&observer, "app"}), RtcOk);
        RtcMediaEngine *media = nullptr;
        // The media interface is needed just to register the observer; frames keep reaching it
        // after the release.
        ASSERT_EQ(rtcQueryInterface(engine, RtcInterfaceId::MediaEngine, &media), RtcOk);
        media->registerVideoFrameObserver(&observer);
        media->release();
    }
};

} // namespace

TEST_F(FakeEngineFixture, FramesComeFromItsThreadAsAskedFor)
{
    // A 64x48 picture with padded rows (strides of 80 and 40), no V plane, drawn as pattern 9.
    engine.raiseRenderedFrame(4242, {64, 48, 80, 40, 40, false, false, true, 9});
    engine.raiseCapturedFrame({32, 16});
    engine.waitIdle();
    ASSERT_EQ(observer.seen.size(), 2u);
    const Observer::Seen &padded = observer.seen[0];
    EXPECT_FALSE(padded.captured);
    EXPECT_EQ(padded.uid, 4242u);
    EXPECT_EQ(padded.frame.yStride, 80);
    EXPECT_EQ(padded.frame.uStride, 40);
    EXPECT_TRUE(padded.frame.uBuffer);
    EXPECT_FALSE(padded.frame.vBuffer);
    EXPECT_NE(padded.thread, std::this_thread::get_id());
    capture::I420Buffer pattern(64, 48);
    capture::drawTestPattern(pattern, 9);
    // The first row is 64 bytes of picture; the 16 bytes of padding up to the stride are left out.
    EXPECT_EQ(padded.y, std::vector<uint8_t>(pattern.dataY(), pattern.dataY() + 64));
    EXPECT_TRUE(observer.seen[1].captured);
    EXPECT_EQ(observer.seen[1].frame.yStride, 32);
}

TEST_F(FakeEngineFixture, PluggedDevicesAreListedAndReported)
{
    engine.plugDevice(FakeRtcDeviceKind::Camera, "cam-1", "Caméra 1");
    engine.plugDevice(FakeRtcDeviceKind::Camera, "cam-2", "Camera 2");
    engine.unplugDevice(FakeRtcDeviceKind::Camera, "cam-1");
    engine.waitIdle();
    // Each event reads id, type, state: a camera has type 3, state 1 when plugged in and 8 when
    // unplugged.
    EXPECT_EQ(observer.events, (std::vector<std::string> {"cam-1 3 1", "cam-2 3 1", "cam-1 3 8"}));
    EXPECT_EQ(engine.currentDevice(FakeRtcDeviceKind::Camera), "cam-2");

    RtcVideoDeviceManager *video = nullptr;
    ASSERT_EQ(rtcQueryInterface(engine, RtcInterfaceId::VideoDeviceManager, &video), RtcOk);
    RtcDeviceCollection *cameras = video->enumerateVideoDevices();
    ASSERT_TRUE(cameras);
    EXPECT_EQ(cameras->getCount(), 1);
    cameras->release();
    EXPECT_EQ(video->setDevice("cam-1"), RtcErrNoDevice);
    // A scripted result wins even for a listed camera, and the count below includes calls that
    // failed.
    engine.setResult("video.setDevice", -42);
    EXPECT_EQ(video->setDevice("cam-2"), -42);
    EXPECT_EQ(engine.callCount("video.setDevice"), 2);
}

// A scripted answer follows every call that succeeds, on the fake's thread,
// until it is cleared; a refused call gets none.
TEST_F(FakeEngineFixture, AnswersCallsAsScripted)
{
    const std::thread::id testThread = std::this_thread::get_id();
    // The answer runs later on another thread, so the test's thread id is captured by value here.
    engine.setAnswer("joinChannel", [this, testThread](RtcEngineEventHandler &) {
        observer.events.push_back(std::this_thread::get_id() == testThread ? "on the caller's thread" : "answered");
    });
    EXPECT_EQ(engine.joinChannel("t", "R1", "", 1), RtcOk);
    EXPECT_EQ(engine.joinChannel("t", "", "", 1), RtcErrInvalidArgument);
    engine.setResult("joinChannel", RtcErrRefused);
    EXPECT_EQ(engine.joinChannel("t", "R1", "", 1), RtcErrRefused);
    engine.clearResult("joinChannel");
    EXPECT_EQ(engine.joinChannel("t", "R1", "", 1), RtcOk);
    engine.setAnswer("joinChannel", nullptr);
    EXPECT_EQ(engine.joinChannel("t", "R1", "", 1), RtcOk);
    engine.waitIdle();
    // Five joins give two answers: the first and the fourth. The second and third were refused,
    // and the fifth came after the answer was cleared.
    EXPECT_EQ(observer.events, (std::vector<std::string> {"answered", "answered"}));
}

// Uses no fixture, since the fixture's SetUp would already have initialized the engine.
TEST(FakeEngine, RefusesCallsBeforeInitialize)
{
    FakeRtcEngine engine;
    void *out = nullptr;
    EXPECT_EQ(engine.queryInterface(RtcInterfaceId::Parameters, &out), RtcErrNotInitialized);
    EXPECT_EQ(engine.startPreview(), RtcErrNotInitialized);
    EXPECT_FALSE(out);
}
