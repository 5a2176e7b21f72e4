/*
 * Tests the camera preview thread from opening the device to closing it, with a fake engine in
 * place of a camera. Each test starts a preview through the helper, waits until the opening is
 * settled or the thread has ended, and compares the callback events, engine calls and log lines as
 * whole lists, so an extra or missing entry fails it. Captured frames are raised straight on the
 * bridge from the test's thread. The fixture starts the helper first and clears the engine's calls
 * before it makes the thread.
 */
#include "eventrecorder.h"
#include "fakeaudioendpoints.h"
#include "fakeaveengine.h"
#include "vqcamerathread.h"
#include "vqmediabridge.h"
#include "vqmediacallback.h"
#include "vqmediahelper.h"
#include "vqmedialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace zorvi;

namespace {

bool waitFor(const std::function<bool()> &condition)
{
    // Up to 2000 pauses of 5 ms, about 10 seconds. The condition is asked once more after the
    // loop, so it must stay true once it has become so.
    for (int i = 0; i < 2000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
}

// Records "frame <id> <width>x<height>", "success <id>" and "failed <id>
// <text> <code>".
class RecordingCallback : public VqMediaCallback, public sdktest::EventRecorder
{
public:
    void yuvData(const std::string &id, unsigned char *, int, int width, int height) override
    {
        record("frame " + id + " " + std::to_string(width) + "x" + std::to_string(height));
    }
    void mediaSuccess(const std::string &id) override { record("success " + id); }
    void mediaFailed(const std::string &id, const std::string &message, int code) override
    {
        record("failed " + id + " " + message + " " + std::to_string(code));
    }
    // The remaining events leave no line, so a test here wouldn't notice one.
    void mediaDisconnect(const std::string &) override { }
    void mediaConnect(const std::string &) override { }
    void mediaInfo(const std::string &, const std::string &) override { }
    void mediaError(const std::string &, const std::string &) override { }
    void mediaReconnect(const std::string &, const std::string &) override { }
    void mediaPlayQuit(const std::string &) override { }
    void mediaStatus(const std::string &, int, int, int, int) override { }
    void mediaRemoteVolumeLevel(const std::string &, int) override { }
    void mediaFrameSize(const std::string &, int, int, int) override { }
};

class LogLines : public VqMediaLogListener, public sdktest::EventRecorder
{
public:
    LogLines() { VqMediaLog::instance().setListener(this); }
    ~LogLines() { VqMediaLog::instance().clearListener(); }
    void log(int, const std::string &file, int, const std::string &, const std::string &text) override
    {
        // Lines from the helper and other sources are dropped, so tests can compare the full list.
        if (file == "private/vqcamerathread")
            record(text);
    }
};

class CameraThreadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        engine.setCameras({{"usb#vid_1234&pid_5678", "Cam A"}, {"usb#vid_0001&pid_0002", "Cam B"}});
        engine.setCameraUnlockTable({{{"1234"}, "5678", 11, 22}});
        helper = std::make_unique<VqMediaHelper>(engine, bridge, audio);
        helper->initSdk("zorvi");
        ASSERT_TRUE(waitFor([this] { return helper->isStartUpDone(); }));
        // From here the engine's list starts with what the preview itself calls.
        engine.clearCalls();
        thread = std::make_unique<VqCameraThread>(*helper, bridge);
        // Set before a preview can start, since the thread reports through it.
        thread->setCallback(&callback);
    }
    void TearDown() override
    {
        // The thread uses the helper, so it goes first. A test may have deleted it already;
        // resetting an empty pointer does nothing.
        thread.reset();
        helper.reset();
    }

    void preview(int camera)
    {
        VqMediaProfile profile;
        std::vector<VqDeviceInfo> cameras = helper->getCameraList();
        // Camera 0 is Cam A, which has an unlock pair, and 1 is Cam B, which has none. Another
        // index makes at() throw.
        profile.setCameraInfo(cameras.at(size_t(camera)));
        thread->startPreview("camera_1", profile);
    }
    // Raises a captured frame for each handle from 0 to 4.
    void framesOfEveryHandle()
    {
        unsigned char frame[16] = {};
        // The test needn't know which handle the engine gave out: one of the five belongs to the
        // open camera, and the other four must be dropped.
        for (int handle = 0; handle < 5; ++handle)
            bridge.OnAveLocalVideoFrame(frame, int(sizeof frame), handle, 32, 24);
    }

    LogLines logs;
    FakeAveEngine engine;
    VqMediaBridge bridge;
    FakeAudioEndpoints audio;
    RecordingCallback callback;
    std::unique_ptr<VqMediaHelper> helper;
    std::unique_ptr<VqCameraThread> thread;
};

// The camera opens with the profile's values, unlocks when its model needs
// it, passes its own frames on only, and closes when stopped.
TEST_F(CameraThreadTest, APreviewShowsItsOwnCameraUntilStopped)
{
    // Raised before the preview starts, so none of these five may reach the callback.
    framesOfEveryHandle();
    preview(0);
    ASSERT_TRUE(waitFor([this] { return thread->isInitFinished(); }));
    EXPECT_TRUE(thread->isSuccess());
    framesOfEveryHandle();
    thread->stopAndWait();
    EXPECT_FALSE(thread->isRunning());
    // Ten frames were raised and one is expected: the five early ones and the four with other
    // handles are missing.
    EXPECT_EQ(callback.events(), (std::vector<std::string> {"success camera_1", "frame camera_1 32x24"}));
    // The unlock follows the open, because it works on an opened device.
    EXPECT_EQ(engine.callNames(),
              (std::vector<std::string> {"AveOpenVideoDevice", "AveSetCameraPassWord", "AveCloseVideoDevice"}));
    const std::vector<FakeAveCall> calls = engine.calls();
    EXPECT_EQ(calls[0].args.at(0), "0");
    EXPECT_EQ(calls[0].args.at(4), "2000");
    // 11 and 22 come from the unlock table's row that matches Cam A.
    EXPECT_EQ(calls[1].args.at(1), "11");
    EXPECT_EQ(calls[1].args.at(2), "22");
    EXPECT_EQ(logs.events(), (std::vector<std::string> {"stop locale camera start", "stop locale camera end"}));
}

TEST_F(CameraThreadTest, AFailedOpenIsReportedOnce)
{
    // A negative result stands for a failed open.
    engine.setResults("AveOpenVideoDevice", {-3});
    preview(1);
    // No stop is asked for: after a failed open the thread must end by itself.
    ASSERT_TRUE(waitFor([this] { return !thread->isRunning(); }));
    // Finished means the attempt is over, not that it worked; isSuccess tells the two apart.
    EXPECT_TRUE(thread->isInitFinished());
    EXPECT_FALSE(thread->isSuccess());
    // The code in the report is 0; the engine's -3 isn't passed on.
    EXPECT_EQ(callback.events(), std::vector<std::string> {"failed camera_1 open camera failed:Cam B 0"});
    // Nothing was opened, so no close may follow.
    EXPECT_EQ(engine.callNames(), std::vector<std::string> {"AveOpenVideoDevice"});
}

// A stop before the camera opened still reports, then closes at once; a
// camera without an unlock pair gets none.
TEST_F(CameraThreadTest, AStopBeforeTheOpenEndsClosesAtOnce)
{
    // The 200 ms keep the open busy long enough for the stop below to arrive before it ends.
    engine.setDelay("AveOpenVideoDevice", std::chrono::milliseconds(200));
    preview(1);
    thread->stop();
    ASSERT_TRUE(waitFor([this] { return !thread->isRunning(); }));
    EXPECT_EQ(callback.events(), std::vector<std::string> {"success camera_1"});
    // Cam B has no row in the unlock table, so no password call stands between the two.
    EXPECT_EQ(engine.callNames(), (std::vector<std::string> {"AveOpenVideoDevice", "AveCloseVideoDevice"}));
}

// Deleting a preview whose camera takes long to close waits for the close;
// tasks posted to it never run.
TEST_F(CameraThreadTest, DeletingWaitsForASlowClose)
{
    // Three seconds, so a delete that didn't wait would return well before the close is done.
    engine.setDelay("AveCloseVideoDevice", std::chrono::milliseconds(3000));
    preview(1);
    ASSERT_TRUE(waitFor([this] { return thread->isInitFinished(); }));
    // The task holds a reference to this local, which is still in scope when the thread is gone.
    bool ran = false;
    thread->post([&ran] { ran = true; });
    // Has to block until the close ends. The check right after it uses no waitFor, so a delete
    // that returned early would fail there.
    thread.reset();
    EXPECT_EQ(logs.count("stop locale camera end"), 1);
    EXPECT_FALSE(ran);
    // The bridge outlives the thread, so this shows that a deleted preview no longer gets frames
    // from it.
    framesOfEveryHandle();
    EXPECT_EQ(callback.events(), std::vector<std::string> {"success camera_1"});
}

} // namespace
