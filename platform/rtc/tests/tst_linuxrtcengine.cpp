/*
 * Runs the Linux engine through its interfaces and checks return codes, events and the media it
 * hands out. A fixture creates the engine with one Listener as event handler, video observer and
 * audio observer; callbacks land in a Collected<Seen>, and tests wait on its conditions, sleeping
 * just to show that nothing more arrives. Options replace the machine's devices with listed
 * cameras, a test pattern, a tone microphone, a recording speaker or a fake relay link. Options
 * must be filled in before start(), which also sets the interface pointers the tests use.
 */
#include "alsaaudio.h"
#include "fakemediatransport.h"
#include "i420buffer.h"
#include "linuxrtcengine.h"
#include "testdevices.h"
#include "testpattern.h"
#include "tonemicrophone.h"
#include "wavfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

using capture::CaptureError;
using capture::DeviceInfo;

namespace {

struct Seen
{
    std::vector<std::string> events;
    std::vector<int> levels;
    std::vector<std::pair<int, int>> frameSizes;
    // Set by the first picture alone; later pictures leave it as it is.
    bool firstFrameIsPatternZero = false;
    // Counts blocks of the expected format. One block of another format takes off 1000, so a wait
    // for a few good blocks then fails.
    int audioBlocks = 0;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> rendered; // uid, tight I420
    std::vector<uint32_t> heardFrom; // the uid of each received sound block
};

// Handler and observers at once, keeping what arrives from the engine's threads.
class Listener : public RtcEngineEventHandler, public RtcVideoFrameObserver, public RtcAudioFrameObserver
{
public:
    Collected<Seen> seen;

    void onError(int code, const char *message) override { event("error " + std::to_string(code) + " " + message); }
    void onCameraReady() override { event("camera ready"); }
    void onVideoStopped() override { event("video stopped"); }
    void onVideoDeviceStateChanged(const char *id, int type, int state) override
    {
        event("video device " + std::string(id) + " " + std::to_string(type) + " " + std::to_string(state));
    }
    void onFirstLocalVideoFrame(int width, int height, int) override
    {
        event("first frame " + std::to_string(width) + "x" + std::to_string(height));
    }
    void onAudioVolumeIndication(const RtcAudioVolumeInfo *speakers, unsigned count, int totalVolume) override
    {
        // A level counts when it is the sole entry, has uid 0 (the local user) and equals the
        // total. Anything else is kept as -1, which no expected list contains.
        const bool own = count == 1 && speakers[0].uid == 0 && int(speakers[0].volume) == totalVolume;
        seen.update([&](Seen &s) { s.levels.push_back(own ? totalVolume : -1); });
    }
    bool onCaptureVideoFrame(RtcVideoFrame &frame) override
    {
        bool isPatternZero = false;
        // Drawing the pattern is needed just for the first picture, as the update below ignores
        // the result once a size has been kept.
        if (seenFrames() == 0) {
            capture::I420Buffer pattern(frame.width, frame.height);
            capture::drawTestPattern(pattern, 0);
            // One memcmp over the whole Y plane works when rows have no padding, so the stride is
            // checked first; a padded picture counts as no match.
            isPatternZero = frame.yStride == frame.width
                && std::memcmp(frame.yBuffer, pattern.dataY(), size_t(frame.width * frame.height)) == 0;
        }
        seen.update([&](Seen &s) {
            if (s.frameSizes.empty())
                s.firstFrameIsPatternZero = isPatternZero;
            s.frameSizes.emplace_back(frame.width, frame.height);
        });
        return true;
    }
    bool onRenderVideoFrame(uint32_t uid, RtcVideoFrame &frame) override
    {
        std::vector<uint8_t> bytes;
        // Copies row by row and drops the stride padding, so pictures with different strides
        // compare equal. A 4x2 picture gives 8 bytes of Y, then 2 of U and 2 of V: 12 in all.
        // Halving the chroma sizes assumes even dimensions.
        const auto plane = [&bytes](const uint8_t *data, int stride, int width, int height) {
            for (int row = 0; row < height; ++row)
                bytes.insert(bytes.end(), data + row * stride, data + row * stride + width);
        };
        plane(frame.yBuffer, frame.yStride, frame.width, frame.height);
        plane(frame.uBuffer, frame.uStride, frame.width / 2, frame.height / 2);
        plane(frame.vBuffer, frame.vStride, frame.width / 2, frame.height / 2);
        seen.update([&](Seen &s) { s.rendered.emplace_back(uid, std::move(bytes)); });
        return true;
    }
    bool onRecordAudioFrame(RtcAudioFrame &frame) override
    {
        // 320 mono samples at 16000 a second are a block of 20 ms.
        const bool right = frame.samples == 320 && frame.channels == 1 && frame.samplesPerSec == 16000;
        seen.update([&](Seen &s) { s.audioBlocks += right ? 1 : -1000; });
        return true;
    }
    bool onPlaybackAudioFrame(RtcAudioFrame &) override { return true; }
    bool onMixedAudioFrame(RtcAudioFrame &) override { return true; }
    bool onPlaybackAudioFrameBeforeMixing(uint32_t uid, RtcAudioFrame &) override
    {
        seen.update([&](Seen &s) { s.heardFrom.push_back(uid); });
        return true;
    }
    void onJoinChannelSuccess(const char *channel, uint32_t uid, int) override
    {
        event("joined " + std::string(channel) + " " + std::to_string(uid));
    }
    void onUserJoined(uint32_t uid, int) override { event("user joined " + std::to_string(uid)); }

    size_t seenFrames() { return seen.value().frameSizes.size(); }
    std::vector<std::string> events() { return seen.value().events; }
    // Waits for the event instead of looking once, so it also finds one still on its way from an
    // engine thread. The text must match the whole event, not a part of it.
    bool hasEvent(const std::string &text)
    {
        return seen.waitUntil(
            [&](const Seen &s) { return std::find(s.events.begin(), s.events.end(), text) != s.events.end(); });
    }

private:
    void event(const std::string &text)
    {
        seen.update([&](Seen &s) { s.events.push_back(text); });
    }
};

// The process id and the test's name keep test processes and tests that run side by side out of
// each other's files. The caller removes the folder when it is done.
std::filesystem::path scratchFolder()
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path()
        / ("rtc-engine-" + std::to_string(::getpid()) + "-"
           + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    return folder;
}

// A short 16 kHz mono sound of one steady value.
std::string writeWav(const std::filesystem::path &path, int16_t value, size_t samples)
{
    std::string error;
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. A
    // failed write is reported, and the path is returned all the same.
    EXPECT_TRUE(capture::writeWavFile(path.string(), std::vector<int16_t>(samples, value), error)) << error;
    return path.string();
}

struct EngineFixture : testing::Test
{
    // Declared before the engine, so it is destroyed after it: members go in reverse order, and
    // the engine holds a pointer to this listener.
    Listener listener;
    std::unique_ptr<RtcEngine> engine;
    // These three stay null until start() has queried them. A test that creates the engine itself
    // must not use them.
    RtcAudioDeviceManager *audio = nullptr;
    RtcVideoDeviceManager *video = nullptr;
    RtcParameters *parameters = nullptr;

    void start(const LinuxRtcEngineOptions &options = {})
    {
        engine = createLinuxRtcEngine(options);
        // The log test searches for the start of this id to show that it is not written, so change
        // both together.
        ASSERT_EQ(engine->initialize({&listener, "0123456789abcdef0123456789abcdef"}), RtcOk);
        ASSERT_EQ(rtcQueryInterface(*engine, RtcInterfaceId::AudioDeviceManager, &audio), RtcOk);
        ASSERT_EQ(rtcQueryInterface(*engine, RtcInterfaceId::VideoDeviceManager, &video), RtcOk);
        ASSERT_EQ(rtcQueryInterface(*engine, RtcInterfaceId::Parameters, &parameters), RtcOk);
        RtcMediaEngine *media = nullptr;
        ASSERT_EQ(rtcQueryInterface(*engine, RtcInterfaceId::MediaEngine, &media), RtcOk);
        ASSERT_EQ(media->registerVideoFrameObserver(&listener), RtcOk);
        ASSERT_EQ(media->registerAudioFrameObserver(&listener), RtcOk);
    }
    void TearDown() override
    {
        // A test may have released the engine already; then this is a second release on the same
        // object. The object itself is freed later by the unique_ptr.
        if (engine)
            engine->release();
    }

    // Takes over the collection and releases it, so the caller must not touch it afterwards. A
    // null collection gives an empty list. getDevice fills name before id, while DeviceInfo holds
    // id before name.
    std::vector<DeviceInfo> list(RtcDeviceCollection *collection)
    {
        std::vector<DeviceInfo> devices;
        if (!collection)
            return devices;
        for (int i = 0; i < collection->getCount(); ++i) {
            char name[kRtcDeviceBufferSize] = {};
            char id[kRtcDeviceBufferSize] = {};
            EXPECT_EQ(collection->getDevice(i, name, id), RtcOk);
            devices.push_back({id, name});
        }
        collection->release();
        return devices;
    }
    std::string currentCamera()
    {
        // Zeroed first, so the result is an empty string when getDevice writes nothing; its return
        // code is not looked at.
        char id[kRtcDeviceBufferSize] = {};
        video->getDevice(id);
        return id;
    }
    void previewAt(int width, int height)
    {
        // The size is set before the preview starts, so the first picture already has it and no
        // restart gets in between.
        ASSERT_EQ(engine->setVideoEncoderConfiguration({width, height, 30, 0, -1, 0}), RtcOk);
        ASSERT_EQ(engine->enableVideo(), RtcOk);
        ASSERT_EQ(engine->startPreview(), RtcOk);
    }
    // Builds the parameters that turn the four video switches on or off together. With "false"
    // four times the text is 119 characters, well within the buffer. In the tests capture:: still
    // means the namespace, since a name before :: is looked up without regard to functions.
    std::string capture(bool on)
    {
        const char *value = on ? "true" : "false";
        char text[200];
        std::snprintf(text, sizeof text,
                      R"({"rtc.video.capture":%s,"che.video.local.capture":%s,"che.video.local.render":%s,)"
                      R"("che.video.local.send":%s})",
                      value, value, value, value);
        return text;
    }
};

} // namespace

TEST_F(EngineFixture, TestPatternIsListedAfterTheMachinesCamerasAndSelectable)
{
    start();
    const std::vector<DeviceInfo> cameras = list(video->enumerateVideoDevices());
    ASSERT_FALSE(cameras.empty());
    // The machine may have any number of cameras of its own, so just the last entry is compared.
    EXPECT_EQ(cameras.back(), (DeviceInfo {"testpattern", "Test pattern"}));
    EXPECT_EQ(video->setDevice("testpattern"), RtcOk);
    EXPECT_EQ(currentCamera(), "testpattern");
}

TEST_F(EngineFixture, SoundKindsAnswerTheMachinesDevices)
{
    start();
    // Asking the sound system directly gives the numbers to compare with, so the test holds on
    // machines with and without sound devices.
    capture::AlsaAudioProvider machine;
    RtcDeviceCollection *microphones = audio->enumerateRecordingDevices();
    RtcDeviceCollection *speakers = audio->enumeratePlaybackDevices();
    ASSERT_TRUE(microphones);
    ASSERT_TRUE(speakers);
    EXPECT_EQ(size_t(microphones->getCount()), machine.microphones().size());
    EXPECT_EQ(size_t(speakers->getCount()), machine.speakers().size());
    microphones->release();
    speakers->release();
    char id[kRtcDeviceBufferSize];
    // Filled with other characters, so that an empty id afterwards can come from the engine alone
    // and not from a buffer that was empty before.
    std::memset(id, 'X', sizeof id);
    const int answer = audio->getRecordingDevice(id);
    EXPECT_EQ(answer, machine.microphones().empty() ? RtcErrNoDevice : RtcOk);
    EXPECT_EQ(std::string(id).empty(), machine.microphones().empty());
}

TEST_F(EngineFixture, PreviewDeliversPicturesOfTheConfiguredSizeWhileTheSwitchIsOn)
{
    start();
    previewAt(320, 240);
    ASSERT_TRUE(listener.seen.waitUntil([](const Seen &s) { return s.frameSizes.size() >= 3; }));
    EXPECT_TRUE(listener.seen.value().firstFrameIsPatternZero);
    EXPECT_TRUE(listener.hasEvent("camera ready"));
    EXPECT_TRUE(listener.hasEvent("first frame 320x240"));

    ASSERT_EQ(parameters->setParameters(capture(false).c_str()), RtcOk);
    // Counted once setParameters has returned. A picture delivered after that fails the check
    // below, so turning the switch off must have ended the capture by the time the call returns.
    const size_t atStop = listener.seenFrames();
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // six pictures' time at 30 a second
    EXPECT_EQ(listener.seenFrames(), atStop);

    ASSERT_EQ(parameters->setParameters(capture(true).c_str()), RtcOk);
    // Three more than at the stop shows that the capture runs again; pictures kept from before the
    // stop cannot satisfy this.
    ASSERT_TRUE(listener.seen.waitUntil([&](const Seen &s) { return s.frameSizes.size() >= atStop + 3; }));
    for (const auto &size : listener.seen.value().frameSizes)
        EXPECT_EQ(size, std::make_pair(320, 240));

    // A new size restarts the running capture at that size.
    ASSERT_EQ(engine->setVideoEncoderConfiguration({160, 96, 30, 0, -1, 0}), RtcOk);
    // Pictures of the old size may still come before the restart, so the wait is for the latest
    // picture to have the new one.
    ASSERT_TRUE(listener.seen.waitUntil(
        [](const Seen &s) { return !s.frameSizes.empty() && s.frameSizes.back() == std::make_pair(160, 96); }));
}

TEST_F(EngineFixture, NothingIsCapturedWithoutPreviewOrWithVideoDisabled)
{
    start();
    ASSERT_EQ(engine->setVideoEncoderConfiguration({160, 96, 30, 0, -1, 0}), RtcOk);
    // Accepted even though video is off. The wish for a preview is kept, and enableVideo() below
    // starts the capture without a second startPreview().
    ASSERT_EQ(engine->startPreview(), RtcOk); // video not enabled yet
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(listener.seenFrames(), 0u);
    ASSERT_EQ(engine->enableVideo(), RtcOk);
    ASSERT_TRUE(listener.seen.waitUntil([](const Seen &s) { return !s.frameSizes.empty(); }));
    ASSERT_EQ(engine->stopPreview(), RtcOk);
    // As with the switch, the count is taken after the call has returned, so a late picture would
    // show up as a difference.
    const size_t atStop = listener.seenFrames();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(listener.seenFrames(), atStop);
    EXPECT_TRUE(listener.hasEvent("video stopped"));
}

// A camera setting as the options give it, and the id of the camera the engine is expected to
// pick.
struct CameraSetting
{
    std::string setting;
    std::string chosen;
};

class CameraAtStart : public EngineFixture, public testing::WithParamInterface<CameraSetting>
{
};

TEST_P(CameraAtStart, SettingPicksAListedCameraElseTheFirst)
{
    LinuxRtcEngineOptions options;
    options.camera = GetParam().setting;
    // The desk camera is listed first, so falling back to the first camera cannot be mistaken for
    // picking the test pattern.
    options.cameraProviders
        = {std::make_shared<ListedCameraProvider>(std::vector<DeviceInfo> {{"/dev/video0", "Desk camera"}}),
           std::make_shared<capture::TestPatternCameraProvider>()};
    start(options);
    EXPECT_EQ(currentCamera(), GetParam().chosen);
    // Capture starts on it.
    previewAt(64, 48);
    ASSERT_TRUE(listener.seen.waitUntil([](const Seen &s) { return !s.frameSizes.empty(); }));
}

// The setting may be an id ("testpattern") or a displayed name ("Test pattern"). An empty setting
// or one that matches no camera gives the first in the list, /dev/video0.
INSTANTIATE_TEST_SUITE_P(Settings, CameraAtStart,
                         testing::Values(CameraSetting {"testpattern", "testpattern"},
                                         CameraSetting {"Test pattern", "testpattern"},
                                         CameraSetting {"", "/dev/video0"},
                                         CameraSetting {"Unplugged camera", "/dev/video0"}));

TEST_F(EngineFixture, BusyCameraGivesAnErrorAndNoOtherCamera)
{
    LinuxRtcEngineOptions options;
    // The second argument makes this camera fail with "busy" when it is used, while it stays in
    // the list. The test pattern after it would work, which is what makes a silent switch to it
    // detectable.
    options.cameraProviders = {std::make_shared<ListedCameraProvider>(
                                   std::vector<DeviceInfo> {{"/dev/video0", "Desk camera"}}, CaptureError::DeviceBusy),
                               std::make_shared<capture::TestPatternCameraProvider>()};
    start(options);
    ASSERT_EQ(engine->setVideoEncoderConfiguration({64, 48, 30, 0, -1, 0}), RtcOk);
    ASSERT_EQ(engine->enableVideo(), RtcOk);
    // The failure is told twice: as the answer to this call and as an error event naming the
    // camera.
    EXPECT_EQ(engine->startPreview(), RtcErrDeviceBusy);
    EXPECT_TRUE(listener.hasEvent("error -9 camera Desk camera could not start"));
    EXPECT_EQ(currentCamera(), "/dev/video0");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(listener.seenFrames(), 0u);
    // The user's choice of another camera is what moves it.
    EXPECT_EQ(video->setDevice("testpattern"), RtcOk);
    // Pictures come without another startPreview(), so the preview that failed to start is still
    // wanted and the new choice is tried at once.
    ASSERT_TRUE(listener.seen.waitUntil([](const Seen &s) { return !s.frameSizes.empty(); }));
}

TEST_F(EngineFixture, CallsBeforeInitializeAndAfterReleaseAreRefused)
{
    // Created here and not by start(), which would initialize it as well.
    engine = createLinuxRtcEngine();
    void *out = nullptr;
    // The calls in the braces run in order while the engine is still uninitialized; the loop then
    // just compares their answers.
    for (int answer : {engine->queryInterface(RtcInterfaceId::AudioDeviceManager, &out), engine->enableVideo(),
                       engine->startPreview(), engine->setChannelProfile(0), engine->leaveChannel(),
                       engine->setVideoEncoderConfiguration({})})
        EXPECT_EQ(answer, RtcErrNotInitialized);
    EXPECT_FALSE(out);
    // A refused initialize leaves the engine uninitialized, so the call with a proper id still
    // succeeds. After that a further one is refused.
    EXPECT_EQ(engine->initialize({&listener, ""}), RtcErrInvalidArgument);
    ASSERT_EQ(engine->initialize({&listener, "app"}), RtcOk);
    EXPECT_EQ(engine->initialize({&listener, "app"}), RtcErrRefused);
    engine->release();
    // After release the engine answers as it did before initialize.
    EXPECT_EQ(engine->startPreview(), RtcErrNotInitialized);
}

TEST_F(EngineFixture, BadArgumentsGetErrorCodes)
{
    start();
    // The JSON around the letters takes 8 characters: six before them and two after. With
    // kRtcMaxParameterLength - 8 letters the text has exactly the longest accepted length, and one
    // added space takes it over the limit.
    const std::string longest = R"({"x":")" + std::string(kRtcMaxParameterLength - 8, 'a') + R"("})";
    ASSERT_EQ(longest.size(), kRtcMaxParameterLength);
    struct Case
    {
        const char *what;
        int answer;
        int expected;
    };
    // Filled beforehand so that the checks at the end can show that a refused getDevice leaves
    // both buffers as they were.
    char name[kRtcDeviceBufferSize] = "name";
    char id[kRtcDeviceBufferSize] = "id";
    RtcDeviceCollection *cameras = video->enumerateVideoDevices();
    void *out = nullptr;
    // The calls run one after another while this table is built, so their answers are fixed before
    // the collection is released. Comparing later lets each failure name its case, and one failure
    // does not stop the rest.
    const Case cases[] = {
        {"negative index", cameras->getDevice(-1, name, id), RtcErrInvalidArgument},
        {"index at the count", cameras->getDevice(cameras->getCount(), name, id), RtcErrInvalidArgument},
        {"unknown camera", video->setDevice("/dev/video99"), RtcErrNoDevice},
        {"null camera", video->setDevice(nullptr), RtcErrInvalidArgument},
        {"id longer than a buffer", video->setDevice(std::string(kRtcDeviceBufferSize, 'i').c_str()),
         RtcErrInvalidArgument},
        {"unknown microphone", audio->setRecordingDevice("hw:9"), RtcErrNoDevice},
        {"unknown speaker", audio->setPlaybackDevice("hw:9"), RtcErrNoDevice},
        {"volume above 255", audio->setRecordingDeviceVolume(256), RtcErrInvalidArgument},
        {"negative volume", audio->setPlaybackDeviceVolume(-1), RtcErrInvalidArgument},
        {"test interval 0", audio->startRecordingDeviceTest(0), RtcErrInvalidArgument},
        {"512-byte parameters", parameters->setParameters((longest + " ").c_str()), RtcErrInvalidArgument},
        {"511-byte parameters", parameters->setParameters(longest.c_str()), RtcOk},
        {"not JSON", parameters->setParameters("rtc.log_file"), RtcErrInvalidArgument},
        {"not an object", parameters->setParameters("[true]"), RtcErrInvalidArgument},
        {"duplicate key", parameters->setParameters(R"({"a":1,"a":2})"), RtcErrInvalidArgument},
        {"wrong type", parameters->setParameters(R"({"rtc.video.capture":"no"})"), RtcErrInvalidArgument},
        {"unknown interface", engine->queryInterface(RtcInterfaceId(9), &out), RtcErrInvalidArgument},
        {"profile 2", engine->setChannelProfile(2), RtcErrInvalidArgument},
        {"odd width", engine->setVideoEncoderConfiguration({641, 480, 15, 0, -1, 0}), RtcErrInvalidArgument},
        {"rate 0", engine->setVideoEncoderConfiguration({640, 480, 0, 0, -1, 0}), RtcErrInvalidArgument},
        {"a window to draw in", engine->setupLocalVideo({&out, 1, 0}), RtcErrNotSupported},
        {"render mode 9", engine->setupRemoteVideo({nullptr, 9, 7}), RtcErrInvalidArgument},
        {"join without channel", engine->joinChannel("token", "", "", 1), RtcErrInvalidArgument},
        {"renew with no token", engine->renewToken(""), RtcErrInvalidArgument},
    };
    cameras->release();
    for (const Case &c : cases)
        EXPECT_EQ(c.answer, c.expected) << c.what;
    EXPECT_STREQ(name, "name");
    EXPECT_STREQ(id, "id");
    // Covers the unknown interface, which must not hand out a pointer, and the refused window, for
    // which the address of out served as a handle.
    EXPECT_FALSE(out);
}

TEST_F(EngineFixture, RefusedParametersChangeNothing)
{
    start();
    previewAt(64, 48);
    ASSERT_TRUE(listener.seen.waitUntil([](const Seen &s) { return !s.frameSizes.empty(); }));
    // The switch is well typed, the log file is not: neither is taken.
    EXPECT_EQ(parameters->setParameters(R"({"rtc.video.capture":false,"rtc.log_file":5})"), RtcErrInvalidArgument);
    // Taken after the refused call. Had the switch been taken, pictures would stop and the wait
    // below for one more would fail.
    const size_t before = listener.seenFrames();
    ASSERT_TRUE(listener.seen.waitUntil([&](const Seen &s) { return s.frameSizes.size() > before; }));
}

TEST_F(EngineFixture, LogFileGetsEarlierAndLaterLines)
{
    // The engine logs its start before any log file is named, so finding "initialized" in the file
    // shows that earlier lines are kept and written once a file is set.
    start();
    const std::filesystem::path folder = scratchFolder();
    const std::string path = (folder / "engine.log").string();
    ASSERT_EQ(parameters->setParameters((R"({"rtc.log_file":")" + path + R"("})").c_str()), RtcOk);
    // A log is the user's own, whatever the umask lets others read.
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(path).permissions(), perms::owner_read | perms::owner_write);
    ASSERT_EQ(parameters->setParameters(R"({"rtc.local_publish_fallback_option":2})"), RtcOk);
    // Read straight after setParameters, with no wait, so the lines must have reached the file by
    // the time that call returns.
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[info]initialized"), std::string::npos) << text;
    EXPECT_NE(text.find("[info]parameter kept: \"rtc.local_publish_fallback_option\":2"), std::string::npos) << text;
    EXPECT_EQ(text.find("0123456789abcdef"), std::string::npos) << "the application id stays out of the log";

    // The file cannot be created because its folder does not exist, and the engine refuses the
    // setting instead of making the folder.
    EXPECT_EQ(parameters->setParameters(R"({"rtc.log_file":"/nonexistent/folder/engine.log"})"), RtcErrInvalidArgument);
    std::filesystem::remove_all(folder);
}

TEST_F(EngineFixture, ConvertPathGivesAnAbsolutePathThatFits)
{
    start();
    char out[kRtcDeviceBufferSize];
    // The dots are resolved: "/var/.." falls away and "/." is dropped, which leaves /tmp/cup.wav.
    // A relative path, as in the next call, is put under the current folder.
    ASSERT_EQ(parameters->convertPath("/var/../tmp/./cup.wav", out, sizeof out), RtcOk);
    EXPECT_STREQ(out, "/tmp/cup.wav");
    ASSERT_EQ(parameters->convertPath("cup.wav", out, sizeof out), RtcOk);
    EXPECT_EQ(std::string(out), (std::filesystem::current_path() / "cup.wav").string());
    // The path has 12 characters and needs 13 bytes with its end mark, so 5 bytes do not do and
    // the call says so instead of cutting the path.
    EXPECT_EQ(parameters->convertPath("/tmp/cup.wav", out, 5), RtcErrBufferTooSmall);
    EXPECT_EQ(parameters->convertPath("", out, sizeof out), RtcErrInvalidArgument);
}

TEST_F(EngineFixture, MicrophoneTestReportsTheToneLevelAtTheRecordingVolume)
{
    LinuxRtcEngineOptions options;
    // Chosen by its displayed name; the engine answers with its id, "tone".
    options.microphone = "Tone microphone";
    start(options);
    const std::vector<DeviceInfo> microphones = list(audio->enumerateRecordingDevices());
    ASSERT_FALSE(microphones.empty());
    EXPECT_EQ(microphones.back(), (DeviceInfo {"tone", "Tone microphone"}));
    char id[kRtcDeviceBufferSize] = {};
    ASSERT_EQ(audio->getRecordingDevice(id), RtcOk);
    EXPECT_STREQ(id, "tone");

    ASSERT_EQ(audio->startRecordingDeviceTest(40), RtcOk);
    // The test reports every 40 ms, so two levels stand for 80 ms of sound, which is four blocks
    // of 20 ms.
    ASSERT_TRUE(listener.seen.waitUntil([](const Seen &s) { return s.levels.size() >= 2 && s.audioBlocks >= 4; }));
    // 128 of at most 255 is about half: the tone's level of 62 becomes 62 * 128 / 255, about 31.
    ASSERT_EQ(audio->setRecordingDeviceVolume(128), RtcOk);
    // Levels of sound taken before the change may still be on their way:
    // the test waits for the level to change, and once changed it stays.
    const auto atFullVolume = [](const std::vector<int> &levels) {
        // The position of the first 31, which is also the number of levels before it. With no 31
        // yet it is the size of the list.
        return size_t(std::find(levels.begin(), levels.end(), 31) - levels.begin());
    };
    // Needs three levels from the first 31 on: {62, 62, 62, 31, 31, 31} has its first 31 at 3 and
    // a size of 6. While there is no 31, the size would have to exceed itself by three, so the
    // wait goes on.
    ASSERT_TRUE(listener.seen.waitUntil([&](const Seen &s) { return s.levels.size() >= atFullVolume(s.levels) + 3; }));
    EXPECT_EQ(audio->stopRecordingDeviceTest(), RtcOk);
    const std::vector<int> levels = listener.seen.value().levels;
    const size_t atFull = atFullVolume(levels);
    EXPECT_GE(atFull, 2u);
    // Builds the one accepted shape: atFull times 62 and then nothing but 31. A value in between,
    // a return to 62 or a -1 from the listener makes the lists differ.
    std::vector<int> expected(levels.size(), 31);
    std::fill_n(expected.begin(), atFull, 62);
    EXPECT_EQ(levels, expected);
    int volume = 0;
    EXPECT_EQ(audio->getRecordingDeviceVolume(&volume), RtcOk);
    EXPECT_EQ(volume, 128);
}

TEST_F(EngineFixture, NoMicrophoneMeansTheTestCannotStart)
{
    LinuxRtcEngineOptions options;
    // This provider brings a speaker and no microphone, and as the sole provider it hides whatever
    // the machine has.
    options.audioProviders = {std::make_shared<RecordingSpeakerProvider>()};
    start(options);
    EXPECT_EQ(audio->startRecordingDeviceTest(200), RtcErrNoDevice);
    // The two spaces are intended: the name of the microphone between them is empty, as there is
    // none.
    EXPECT_TRUE(listener.hasEvent("error -8 microphone  could not start"));
}

TEST_F(EngineFixture, SpeakerTestAndFilePlayoutPlayTheFileToTheSpeaker)
{
    auto speaker = std::make_shared<RecordingSpeakerProvider>();
    LinuxRtcEngineOptions options;
    options.audioProviders = {speaker};
    start(options);
    const std::filesystem::path folder = scratchFolder();
    const std::string test = writeWav(folder / "cup.wav", 1000, 160);
    // Spaces and quotation marks in the name test the way from JSON to the file: the parameter
    // below carries the marks as \" and the engine must turn them back before it opens the file.
    const std::string playout = writeWav(folder / "bell wav \"quoted\".wav", 20, 160);

    ASSERT_EQ(audio->startPlaybackDeviceTest(test.c_str()), RtcOk);
    // Well beyond the file's 160 samples, so sample 5, checked next, has surely been played.
    ASSERT_TRUE(speaker->state->waitUntil([](const RecordingSpeaker::State &s) { return s.played.size() >= 640; }));
    EXPECT_EQ(speaker->state->value().played[5], 1000);

    // File playout mixes in; stopping the speaker test leaves it running.
    const std::string start = R"({"che.audio.start_file_as_playout":{"filePath":")" + folder.string()
        + R"(/bell wav \"quoted\".wav","loopback":true,"replace":false,"cycle":-1}})";
    ASSERT_EQ(parameters->setParameters(start.c_str()), RtcOk);
    ASSERT_EQ(audio->stopPlaybackDeviceTest(), RtcOk);
    // Marks the place after the speaker test was stopped. Blocks mixed before the stop may still
    // follow it, which is why the check is made on the last sample, at least 960 later.
    const size_t mark = speaker->state->value().played.size();
    ASSERT_TRUE(
        speaker->state->waitUntil([&](const RecordingSpeaker::State &s) { return s.played.size() >= mark + 960; }));
    // Just the playout file's value is left, with no share of the 1000 from the test. The file has
    // 160 samples and is still heard after 960, so a cycle of -1 repeats it.
    EXPECT_EQ(speaker->state->value().played.back(), 20);
    ASSERT_EQ(parameters->setParameters(R"({"che.audio.stop_file_as_playout":true})"), RtcOk);

    EXPECT_EQ(audio->startPlaybackDeviceTest((folder / "missing.wav").c_str()), RtcErrInvalidArgument);
    std::filesystem::remove_all(folder);
}

TEST_F(EngineFixture, WithoutASpeakerTheSpeakerTestReportsAnError)
{
    LinuxRtcEngineOptions options;
    options.audioProviders = {std::make_shared<capture::ToneMicrophoneProvider>()};
    start(options);
    const std::filesystem::path folder = scratchFolder();
    const std::string test = writeWav(folder / "cup.wav", 1000, 160);
    EXPECT_EQ(audio->startPlaybackDeviceTest(test.c_str()), RtcErrNoDevice);
    // File playout needs a speaker as well and is refused with the same code as the speaker test.
    EXPECT_EQ(parameters->setParameters((R"({"che.audio.start_file_as_playout":{"filePath":")" + test
                                         + R"(","loopback":true,"replace":false,"cycle":-1}})")
                                            .c_str()),
              RtcErrNoDevice);
    // Holds old text beforehand: the call fails and must still leave an empty id, not what the
    // caller had there.
    char id[kRtcDeviceBufferSize] = "old";
    EXPECT_EQ(audio->getPlaybackDevice(id), RtcErrNoDevice);
    EXPECT_STREQ(id, "");
    std::filesystem::remove_all(folder);
}

TEST_F(EngineFixture, NonAsciiAndOverlongNamesComeBackAsUtf8)
{
    LinuxRtcEngineOptions options;
    options.cameraProviders = {std::make_shared<ListedCameraProvider>(
        std::vector<DeviceInfo> {{"cam-1", "Caméra 摄像头"}, {"cam-2", std::string(510, 'n') + "摄"}})};
    start(options);
    const std::vector<DeviceInfo> cameras = list(video->enumerateVideoDevices());
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0].name, "Caméra 摄像头");
    EXPECT_EQ(cameras[1].name, std::string(510, 'n'));
}

TEST_F(EngineFixture, CamerasPluggedInAndUnpluggedAreReported)
{
    auto machine = std::make_shared<ListedCameraProvider>(std::vector<DeviceInfo> {{"/dev/video0", "Desk camera"}});
    LinuxRtcEngineOptions options;
    options.cameraProviders = {machine, std::make_shared<capture::TestPatternCameraProvider>()};
    // A short interval between looks at the device list, so that the changes below are noticed
    // quickly.
    options.deviceWatchIntervalMs = 20;
    start(options);
    machine->setCameras({{"/dev/video0", "Desk camera"}, {"/dev/video2", "USB camera"}});
    // Type 3 is a camera; state 1 means it has appeared and, further down, state 8 that it is
    // gone.
    EXPECT_TRUE(listener.hasEvent("video device /dev/video2 3 1"));
    machine->setCameras({{"/dev/video2", "USB camera"}});
    EXPECT_TRUE(listener.hasEvent("video device /dev/video0 3 8"));
    // Only the changes: nothing for the cameras that stayed.
    for (const std::string &event : listener.events())
        EXPECT_EQ(event.find("testpattern"), std::string::npos) << event;
    // The USB camera and the test pattern are left.
    EXPECT_EQ(list(video->enumerateVideoDevices()).size(), 2u);
}

namespace {

// Cameras that show the test pattern and note the format each start asked for.
class FormatNotingCameraProvider : public capture::CameraProvider
{
public:
    // Shared with every camera this provider opens, so the notes stay valid whichever of the
    // provider, the camera and the test goes first.
    std::shared_ptr<Collected<std::vector<capture::VideoFormat>>> formats
        = std::make_shared<Collected<std::vector<capture::VideoFormat>>>();

    std::vector<DeviceInfo> cameras() override { return {{"cam", "Camera"}}; }
    std::unique_ptr<capture::Camera> open(const std::string &, CaptureError &error) override
    {
        error = CaptureError::None;
        return std::make_unique<Camera>(formats);
    }

private:
    class Camera : public capture::TestPatternCamera
    {
    public:
        explicit Camera(std::shared_ptr<Collected<std::vector<capture::VideoFormat>>> formats)
            : m_formats(std::move(formats))
        { }
        // Notes the format before the start itself, so a format is kept even if the start fails,
        // and then lets the test pattern run as usual.
        CaptureError start(const capture::VideoFormat &format, capture::CameraCallbacks callbacks) override
        {
            m_formats->update([&](std::vector<capture::VideoFormat> &all) { all.push_back(format); });
            return TestPatternCamera::start(format, std::move(callbacks));
        }

    private:
        std::shared_ptr<Collected<std::vector<capture::VideoFormat>>> m_formats;
    };
};

// The cap from the options, the rate the encoder is set to, and the rate the camera should be
// asked for.
struct RateCase
{
    int maxFps;
    int encoderFps;
    int captured;
};

class CaptureRate : public EngineFixture, public testing::WithParamInterface<RateCase>
{
};

} // namespace

TEST_P(CaptureRate, IsTheEncodersCappedByTheSetting)
{
    auto camera = std::make_shared<FormatNotingCameraProvider>();
    LinuxRtcEngineOptions options;
    options.cameraProviders = {camera};
    options.maxFps = GetParam().maxFps;
    start(options);
    // Starts the camera once at an encoder rate of 30; the configuration after it brings the rate
    // under test. That is why the last noted format is compared and not the first.
    previewAt(64, 48);
    ASSERT_EQ(engine->setVideoEncoderConfiguration({64, 48, GetParam().encoderFps, 0, -1, 0}), RtcOk);
    ASSERT_TRUE(camera->formats->waitUntil([](const std::vector<capture::VideoFormat> &all) { return !all.empty(); }));
    const capture::VideoFormat last = camera->formats->value().back();
    EXPECT_EQ(last.maxFps, GetParam().captured);
    EXPECT_EQ(last.width, 64);
}

// The lower of the two rates wins: a cap of 5 turns 15 into 5, and a cap of 30 leaves 15 alone. A
// cap of 0 still gives 1, so the camera is not asked for a rate of zero.
INSTANTIATE_TEST_SUITE_P(Rates, CaptureRate,
                         testing::Values(RateCase {15, 15, 15}, RateCase {5, 15, 5}, RateCase {30, 15, 15},
                                         RateCase {0, 15, 1}, RateCase {15, 10, 10}));

namespace {

// An engine whose channels go through a fake relay link.
struct ChannelEngineFixture : EngineFixture
{
    // What the engine did with the link: opened addresses, texts and binary messages. It is shared
    // with the transport, so the fixture can read it without reaching into an object the engine
    // owns.
    std::shared_ptr<Collected<FakeMediaTransport::State>> link
        = std::make_shared<Collected<FakeMediaTransport::State>>();
    // Owned by the engine and null until the factory below has run. Use it while the engine still
    // holds its link.
    FakeMediaTransport *transport = nullptr;
    std::shared_ptr<RecordingSpeakerProvider> speaker = std::make_shared<RecordingSpeakerProvider>();

    void startWithRelay()
    {
        LinuxRtcEngineOptions options;
        options.cameraProviders = {std::make_shared<capture::TestPatternCameraProvider>()};
        options.audioProviders = {std::make_shared<capture::ToneMicrophoneProvider>(), speaker};
        options.microphone = "tone";
        options.mediaRelayUrl = "ws://127.0.0.1:1/media";
        // Hands the new transport to the engine and keeps a bare pointer, through which the test
        // plays the relay's side.
        options.mediaTransportFactory = [this](RtcMediaTransport::Callbacks callbacks) {
            auto made = std::make_unique<FakeMediaTransport>(std::move(callbacks), link);
            transport = made.get();
            return made;
        };
        options.deviceWatchIntervalMs = 0;
        start(options);
    }
    // Counts the sent messages of one kind by reading each as a relay frame. It is static so that
    // the wait conditions can call it without capturing the fixture.
    static size_t binaries(const FakeMediaTransport::State &state, mediarelay::Frame::Kind kind)
    {
        size_t count = 0;
        for (const std::vector<uint8_t> &message : state.binaries)
            count += mediarelay::readFrame(message.data(), message.size()).kind == kind ? 1 : 0;
        return count;
    }
    // Plays the relay's part of a join, step by step: the engine opens the link, is told that it
    // is open, sends "join", and gets "joined" back, on which it raises the event. Each wait makes
    // sure that the engine has done its step before the test answers it. Channel R1 and uid 7 must
    // be the same in the call, the answer and the event.
    void joinThroughRelay()
    {
        ASSERT_EQ(engine->joinChannel("tok", "R1", "", 7), RtcOk);
        ASSERT_TRUE(link->waitUntil([](const FakeMediaTransport::State &s) { return !s.opened.empty(); }));
        transport->callbacks.opened();
        ASSERT_TRUE(link->waitUntil([](const FakeMediaTransport::State &s) {
            return std::any_of(s.texts.begin(), s.texts.end(),
                               [](const std::string &text) { return opOf(text) == "join"; });
        }));
        transport->relay(R"({"op":"joined","channel":"R1","uid":7})");
        ASSERT_TRUE(listener.hasEvent("joined R1 7"));
    }
};

} // namespace

TEST_F(EngineFixture, WithoutAMediaRelayJoiningIsNotSupported)
{
    start();
    EXPECT_EQ(engine->joinChannel("tok", "R1", "", 7), RtcErrNotSupported);
    EXPECT_EQ(engine->enableLastmileTest(), RtcErrNotSupported);
    // Renewing needs a channel to renew for, whereas leaving without one is harmless and succeeds.
    EXPECT_EQ(engine->renewToken("tok"), RtcErrNotReady);
    EXPECT_EQ(engine->leaveChannel(), RtcOk);
}

TEST_F(ChannelEngineFixture, InAChannelTheCameraAndMicrophoneGoOutWithoutPreview)
{
    startWithRelay();
    ASSERT_EQ(engine->setVideoEncoderConfiguration({320, 240, 15, 0, -1, 0}), RtcOk);
    ASSERT_EQ(engine->enableVideo(), RtcOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(link->value().binaries.empty()); // no preview, no channel: nothing runs
    // An own uid of 0 is refused; the same join with 7 goes through below.
    EXPECT_EQ(engine->joinChannel("tok", "R1", "", 0), RtcErrInvalidArgument);

    joinThroughRelay();
    // Both kinds must arrive although startPreview() was not called: being in the channel is
    // enough to run the camera and the microphone.
    ASSERT_TRUE(link->waitUntil([](const FakeMediaTransport::State &s) {
        return binaries(s, mediarelay::Frame::Video) >= 2 && binaries(s, mediarelay::Frame::Audio) >= 5;
    }));
    for (const std::vector<uint8_t> &message : link->value().binaries) {
        const mediarelay::Frame frame = mediarelay::readFrame(message.data(), message.size());
        ASSERT_NE(frame.kind, mediarelay::Frame::Invalid);
        EXPECT_EQ(frame.header.uid, 7u);
        // The size is checked for pictures alone, as it means nothing for sound.
        if (frame.kind == mediarelay::Frame::Video) {
            EXPECT_EQ(frame.header.width, 320);
            EXPECT_EQ(frame.header.height, 240);
        }
    }
    // The first picture sent is the pattern's first.
    capture::I420Buffer pattern(320, 240);
    capture::drawTestPattern(pattern, 0);
    for (const std::vector<uint8_t> &message : link->value().binaries) {
        const mediarelay::Frame frame = mediarelay::readFrame(message.data(), message.size());
        // Sound may go out before the first picture, so it is skipped; the loop ends after the
        // first picture, since later ones show later patterns.
        if (frame.kind != mediarelay::Frame::Video)
            continue;
        // The payload starts with the Y plane without padding, so 320 * 240 = 76800 bytes can be
        // compared at once. The colour planes after it are not looked at.
        EXPECT_EQ(std::memcmp(frame.payload, pattern.dataY(), 320 * 240), 0);
        break;
    }

    ASSERT_EQ(engine->leaveChannel(), RtcOk);
    // With no preview to keep it running, the camera stops when the channel is left.
    EXPECT_TRUE(listener.hasEvent("video stopped"));
}

TEST_F(ChannelEngineFixture, WhatArrivesIsRenderedAndPlayed)
{
    startWithRelay();
    joinThroughRelay();
    // A 4x2 picture from user 9, sent before that user is announced.
    transport->relayFrame(relayVideo(9, 4, 2));
    std::vector<uint8_t> sound(mediarelay::kHeaderBytes + mediarelay::kAudioBytes);
    // A sound block from the same user; its width and height are 0.
    mediarelay::writeHeader({9, 0, 0, 1}, sound.data());
    for (size_t i = 0; i < mediarelay::kAudioBytes / 2; ++i) {
        // Samples go low byte first: 500 is 0x01F4, so each one becomes F4 01.
        sound[mediarelay::kHeaderBytes + 2 * i] = uint8_t(500 & 0xff);
        sound[mediarelay::kHeaderBytes + 2 * i + 1] = uint8_t(500 >> 8);
    }
    transport->relayFrame(sound);
    transport->relay(R"({"op":"userJoined","uid":9})");

    ASSERT_TRUE(listener.seen.waitUntil([](const Seen &s) { return !s.rendered.empty() && !s.heardFrom.empty(); }));
    const Seen seen = listener.seen.value();
    EXPECT_EQ(seen.rendered[0].first, 9u);
    const std::vector<uint8_t> sent = relayVideo(9, 4, 2);
    // The message has 16 bytes of header; the 12 after it are the planes, 8 of Y and 2 each of U
    // and V, which is the tight form the listener keeps.
    EXPECT_EQ(seen.rendered[0].second, std::vector<uint8_t>(sent.begin() + 16, sent.end()));
    EXPECT_EQ(seen.heardFrom[0], 9u);
    // Searches all that was played, as other samples may reach the speaker before the 500s do.
    ASSERT_TRUE(speaker->state->waitUntil([](const RecordingSpeaker::State &s) {
        return std::find(s.played.begin(), s.played.end(), 500) != s.played.end();
    }));
    EXPECT_TRUE(listener.hasEvent("user joined 9"));
}
