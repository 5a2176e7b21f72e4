/*
 * Runs a VqPublishThread against a scripted fake engine and checks both what the engine is asked
 * to do and what the host's callback hears. A test puts a server list into the helper, starts a
 * profile and then posts changes or requests to the thread. The stream thread works
 * asynchronously, so a test first waits for a recorded event, log entry or engine call and only
 * then compares. Events that the engine would send are played by calling the bridge's OnAve
 * functions directly from the test. Release calls are complete only after stop() has been followed
 * by waitForEnd().
 */
#include "streamthreadfixture.h"
#include "vqpublishthread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace zorvi;
using namespace streamtest;

namespace {

// Publications have the media id "<localeAid>_<localeVid>".
const char *const mediaId = "21_12";

class PublishThreadTest : public StreamThreadFixture
{
protected:
    PublishThreadTest()
        : StreamThreadFixture("private/vqpublishthread")
    { }
    void SetUp() override
    {
        // The thread is built from the fixture's helper and bridge, so the base set-up goes first.
        StreamThreadFixture::SetUp();
        thread = std::make_unique<VqPublishThread>(*helper, bridge, [] { return testUser(); });
        thread->setCallback(&callback);
        thread->setTimings(timings);
    }
    void resetThread() override { thread.reset(); }

    // A camera publication of 640 x 360 with Mic B (the helper chose Mic A);
    // the camera is Cam A, which needs its unlock pair.
    VqMediaProfile cameraProfile(MediaType type = MEDIA_AUDIO_VIDEO)
    {
        // Both locale ids are needed for the media id: 21 and 12 give "21_12", which the expected
        // callback texts spell out.
        VqMediaProfile profile;
        profile.setVideoSize(VIDEO_SIZE_360P_15);
        profile.setMediaType(type);
        profile.setLocaleVid(12);
        profile.setLocaleAid(21);
        profile.setCameraInfo(helper->getCameraList().at(0));
        profile.setMicInfo(helper->getMicList().at(1));
        return profile;
    }
    VqMediaProfile externalProfile()
    {
        // Pictures only, so neither microphone nor camera is opened for a publication whose
        // pictures come from setYuvData.
        VqMediaProfile profile = cameraProfile(MEDIA_VIDEO);
        profile.setVideoDataSource(VideoDataSource(1));
        return profile;
    }
    // Starts and waits for the first report.
    void publish(const VqMediaProfile &profile)
    {
        thread->startWithProfile(profile);
        // A fatal assertion leaves only this helper, not the test that called it. PublishMedia
        // therefore asserts the success event itself before it compares calls.
        ASSERT_TRUE(callback.waitForEvents(1));
    }
    void stopAndEnd()
    {
        // stop() only asks for the end; the release calls and their events are certain to be
        // recorded once waitForEnd() has returned.
        thread->stop();
        thread->waitForEnd();
    }

    // SetUp has already handed these over, so a test that changes them calls setTimings again
    // before the start, as PublishStop does.
    VqStreamTimings timings = shortTimings();
    std::unique_ptr<VqPublishThread> thread;
};

// ---- the first attempt ----

struct FailureCase
{
    const char *name;
    // Prepares the engine's answers before the start; null leaves the engine accepting everything.
    std::function<void(FakeAveEngine &)> script;
    // In the order the thread is expected to try them; empty means that there is no server to
    // connect to.
    std::vector<const char *> servers;
    bool external;
    bool validProfile;
    // The text after "failed 21_12 ", made of message and code. With an empty message the
    // separating space remains, so OtherPositiveSum has " 0" and the full event contains two
    // spaces before the 0.
    std::string report;
};

class PublishFailure : public PublishThreadTest, public testing::WithParamInterface<FailureCase>
{
};

// Every failure reports its code once, and every stream the engine opened
// is stopped again.
TEST_P(PublishFailure, ReportsItsCodeAndStopsWhatItOpened)
{
    const FailureCase &c = GetParam();
    std::list<MediaServer> list;
    // Ports count up from 8000 in list order, so five servers get 8000 to 8004.
    int port = 8000;
    for (const char *ip : c.servers)
        list.push_back({ip, port++});
    helper->servers().setPublishServers(list);
    if (c.script)
        c.script(engine);
    VqMediaProfile profile = c.external ? externalProfile() : cameraProfile();
    // A frame rate of 0 is what makes the profile invalid; the rest stays as in the valid cases.
    if (!c.validProfile)
        profile.setFps(0);

    publish(profile);
    // The first report may be followed by more, so the events and calls are compared only after
    // the thread has ended.
    thread->waitForEnd();

    // Released first, then reported.
    EXPECT_EQ(callback.startingWith("failed"), std::vector<std::string> {"failed 21_12 " + c.report});
    // Being last matters as well as being reported once: info lines from releasing the stream have
    // to come before the failure.
    EXPECT_EQ(callback.events().back(), "failed 21_12 " + c.report);
    // Refused starts count too: three refusals need three stops. Without a server or with an
    // invalid profile both counts are 0.
    EXPECT_EQ(engine.callCount("AveStopPublishStream"), engine.callCount("AveStartPublishStream"));
    if (!c.validProfile) {
        // The profile is checked before the engine is touched, so not even AveGetSDKVersion is
        // recorded.
        EXPECT_TRUE(engine.calls().empty());
    }
    std::vector<std::string> tried;
    // Argument 11 of the start call is the server address, so this collects the addresses in the
    // order they were tried.
    for (int i = 0; i < engine.callCount("AveStartPublishStream"); ++i)
        tried.push_back(argsOf("AveStartPublishStream", i).at(11));
    // The attempts are capped at three even when five servers are listed.
    EXPECT_LE(tried.size(), 3u);
    const std::vector<std::string> listed(c.servers.begin(), c.servers.begin() + long(tried.size()));
    EXPECT_EQ(tried, listed);
}

const std::vector<const char *> oneServer {"10.0.0.1"};

// The last argument turns the case name into the end of the test name, as in
// "Codes/PublishFailure.ReportsItsCodeAndStopsWhatItOpened/NoServer". GoogleTest accepts only
// letters, digits and underscores there, and names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Codes, PublishFailure,
    testing::Values(
        FailureCase {"NoServer", nullptr, {}, false, true, "connect server failed 1003"},
        FailureCase {"FiveServersAllRefuse",
                     [](FakeAveEngine &e) {
                         // The results answer successive calls. There is one for each listed
                         // server, so a fourth attempt would be refused as well and show up in the
                         // check for at most three.
                         e.setResults("AveStartPublishStream", {-1, -2, -3, -4, -5});
                     },
                     {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"},
                     false,
                     true,
                     "connect server failed 1003"},
        FailureCase {"MicRefused", [](FakeAveEngine &e) { e.setResults("AveSetRecordingDevice", {-1}); }, oneServer,
                     false, true, "please check mic 1002"},
        FailureCase {"AudioSendRefused", [](FakeAveEngine &e) { e.setResults("AveStartAudioSend", {-1}); }, oneServer,
                     false, true, "please check mic 1002"},
        FailureCase {"VideoCodecRefused", [](FakeAveEngine &e) { e.setResults("AveSetVideoSendCodec", {-1}); },
                     oneServer, false, true, "please check camera 1004"},
        FailureCase {"CameraRefused", [](FakeAveEngine &e) { e.setResults("AveStartVideoCapture", {-1}); }, oneServer,
                     false, true, "please check camera 1004"},
        FailureCase {"OutsidePicturesRefused", [](FakeAveEngine &e) { e.setResults("AveStartVideoFakeCapture", {-1}); },
                     oneServer, true, true, "publish failed 1001"},
        FailureCase {"OtherPositiveSum", [](FakeAveEngine &e) { e.setResults("AveSetSoundCardDevice", {4}); },
                     oneServer, false, true, " 0"},
        FailureCase {"InvalidProfile", nullptr, oneServer, false, false, "publish parame error 1007"}),
    [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// The media server and the SDK log learn who publishes what.
TEST_F(PublishThreadTest, ASuccessfulPublicationTellsWhoAndWhat)
{
    // Two servers are listed to show that the first is taken and the second left alone when the
    // first accepts.
    helper->servers().setPublishServers(servers({"10.0.0.1", "10.0.0.2"}));
    publish(cameraProfile());

    EXPECT_EQ(callback.events(), std::vector<std::string> {"success 21_12"});
    const std::vector<std::string> start = argsOf("AveStartPublishStream");
    // Fatal, because the lines below read fixed positions up to 11.
    ASSERT_EQ(start.size(), 13u);
    // 3 stands for sound and pictures together; the media cases below expect 1 for sound only and
    // 2 for pictures only.
    EXPECT_EQ(start.at(0), "3");
    EXPECT_EQ(start.at(5), "15"); // the engine's code of the profile's sound codec
    EXPECT_EQ(start.at(9), "1"); // not live
    EXPECT_EQ(start.at(10), golden("publish_userdata.json"));
    EXPECT_EQ(start.at(11), "10.0.0.1");
    EXPECT_EQ(thread->serverAddress(), "10.0.0.1");
    EXPECT_EQ(thread->streamInfo(), golden("publish_streaminfo.json"));
    // The log entry may arrive after the success event, so it is waited for before it is read.
    ASSERT_TRUE(diagnostics.waitFor(621, 1));
    EXPECT_EQ(diagnostics.entriesOf(621).at(0).text, thread->streamInfo());
    const std::vector<FakeAveCall> calls = engine.calls();
    ASSERT_FALSE(calls.empty());
    // The camera's unlock pair is the last thing sent, after the capture has started.
    EXPECT_EQ(calls.back().name, "AveSetCameraPassWord");
    EXPECT_EQ(calls.back().args, (std::vector<std::string> {"1", "11", "22"}));

    stopAndEnd();
    // A stop after success adds the camera's info line but neither a failure nor a second success.
    EXPECT_EQ(callback.events(), (std::vector<std::string> {"success 21_12", "info 21_12 AveStopVideoCapture ret=0"}));
    const std::vector<std::string> names = engine.callNames();
    // Takes the last three calls: camera and sound end before the stream that carries them is
    // closed.
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string> {"AveStopVideoCapture", "AveStopAudioSend", "AveStopPublishStream"}));
}

struct MediaCase
{
    const char *name;
    MediaType type;
    bool captureSound;
    // The complete call list from the start up to success, so an extra call fails the case just as
    // a missing one does.
    std::vector<std::string> calls;
    std::string engineType;
};

class PublishMedia : public PublishThreadTest, public testing::WithParamInterface<MediaCase>
{
};

// Sound-only never touches pictures, pictures-only never the microphone, and
// the sound card's sound is captured after sending started.
TEST_P(PublishMedia, SetsUpOnlyWhatTheStreamCarries)
{
    const MediaCase &c = GetParam();
    helper->servers().setPublishServers(servers({"10.0.0.1"}));
    VqMediaProfile profile = cameraProfile(c.type);
    profile.setCaptrueSound(c.captureSound);
    publish(profile);
    ASSERT_EQ(callback.events(), std::vector<std::string> {"success 21_12"});
    // Compared before the stop, whose release calls would otherwise be appended to the list.
    EXPECT_EQ(engine.callNames(), c.calls);
    EXPECT_EQ(argsOf("AveStartPublishStream").at(0), c.engineType);
    // The sound card's capture ends with the stream.
    thread->stop();
    thread->waitForEnd();
    // Two calls when the sound card is captured, one to switch it on and one to switch it off; the
    // second carries the flag 0. Without capture there is none, not even at the stop.
    EXPECT_EQ(engine.callCount("AveCaptureSoundCard"), c.captureSound ? 2 : 0);
    if (c.captureSound) {
        EXPECT_EQ(argsOf("AveCaptureSoundCard", 1).at(1), "0");
    }
}

// The SoundCard case expects no AveSetRecordingDevice although it carries sound: with the sound
// card captured, Mic B of the profile is not selected.
INSTANTIATE_TEST_SUITE_P(
    Types, PublishMedia,
    testing::Values(MediaCase {"SoundOnly",
                               MEDIA_AUDIO,
                               false,
                               {"AveGetSDKVersion", "AveStartPublishStream", "AveSetRecordingDevice",
                                "AveSetAudioSendCodec", "AveStartAudioSend", "AveSetSoundCardDevice"},
                               "1"},
                    MediaCase {"PicturesOnly",
                               MEDIA_VIDEO,
                               false,
                               {"AveGetSDKVersion", "AveStartPublishStream", "AveSetVideoSendCodec",
                                "AveStartVideoCapture", "AveSetCameraPassWord"},
                               "2"},
                    MediaCase {"SoundCard",
                               MEDIA_AUDIO_VIDEO,
                               true,
                               {"AveGetSDKVersion", "AveStartPublishStream", "AveSetVideoSendCodec",
                                "AveStartVideoCapture", "AveSetAudioSendCodec", "AveStartAudioSend",
                                "AveSetSoundCardDevice", "AveCaptureSoundCard", "AveSetCameraPassWord"},
                               "3"}),
    [](const testing::TestParamInfo<MediaCase> &info) { return std::string(info.param.name); });

// A stop right after the start releases what was opened and reports nothing.
TEST_F(PublishThreadTest, AStopDuringTheAttemptReleasesSilently)
{
    helper->servers().setPublishServers(servers({"10.0.0.1"}));
    // The hook runs inside the engine's start call, so the stop falls in the middle of the attempt
    // without depending on timing.
    engine.setDuringCall("AveStartPublishStream", [this](AveObserver *) { thread->stop(); });
    thread->startWithProfile(cameraProfile());
    thread->waitForEnd();
    // Only success and failure are ruled out; an info line from the release would not fail the
    // test.
    EXPECT_TRUE(callback.startingWith("success").empty());
    EXPECT_TRUE(callback.startingWith("failed").empty());
    // No codec, microphone or camera is set up after the stop, yet the release still goes through
    // all three stop calls.
    EXPECT_EQ(engine.callNames(),
              (std::vector<std::string> {"AveGetSDKVersion", "AveStartPublishStream", "AveStopVideoCapture",
                                         "AveStopAudioSend", "AveStopPublishStream"}));
}

// ---- run-time changes ----

// Changes posted during the attempt run after it, in order; the send
// switches say what they mean.
TEST_F(PublishThreadTest, ChangesRunInOrderAfterTheAttempt)
{
    helper->servers().setPublishServers(servers({"10.0.0.1"}));
    // Keeps the attempt running for 50 ms so that the changes below are posted while it is still
    // in progress.
    engine.setDelay("AveStartPublishStream", std::chrono::milliseconds(50));
    thread->startWithProfile(cameraProfile());
    thread->setSendAudio(false);
    thread->setSendAudio(true);
    thread->setSendVideo(false);
    thread->setMicMute(true);
    thread->setMicMute(true);
    ASSERT_TRUE(callback.waitForEvent("success 21_12"));
    // Muting was posted last and changes run in order, so once it has reached the engine the
    // earlier ones have too.
    ASSERT_TRUE(waitFor([this] { return engine.callCount("AveEnableMixMicMute") == 1; }));
    EXPECT_FALSE(thread->isVideoSend());
    const std::vector<std::string> names = engine.callNames();
    const auto first = std::find(names.begin(), names.end(), "AveAudioSendPause");
    ASSERT_NE(first, names.end());
    // Starting at the first pause cuts off the set-up calls. Five changes were posted but four
    // calls are expected, because the second mute repeats the state already set.
    EXPECT_EQ(std::vector<std::string>(first, names.end()),
              (std::vector<std::string> {"AveAudioSendPause", "AveAudioSendPause", "AveSetLowBandWidthMode",
                                         "AveEnableMixMicMute"}));
    // The engine sends the sound while the flag is 1.
    EXPECT_EQ(argsOf("AveAudioSendPause", 0).at(1), "0");
    EXPECT_EQ(argsOf("AveAudioSendPause", 1).at(1), "1");
    // The flag is reversed here compared with sound: 1 means that pictures are off.
    EXPECT_EQ(argsOf("AveSetLowBandWidthMode").at(1), "1");
}

TEST_F(PublishThreadTest, PicturesOffDoesNothingToASoundOnlyStream)
{
    helper->servers().setPublishServers(servers({"10.0.0.1"}));
    publish(cameraProfile(MEDIA_AUDIO));
    thread->setSendVideo(false);
    // Serves as a marker. Once the mute has reached the engine, the picture change posted before
    // it has been handled, so the count of 0 below is not merely read too early.
    thread->setMicMute(true);
    ASSERT_TRUE(waitFor([this] { return engine.callCount("AveEnableMixMicMute") == 1; }));
    EXPECT_EQ(engine.callCount("AveSetLowBandWidthMode"), 0);
    // The switch itself is left as it was, not just kept from the engine.
    EXPECT_TRUE(thread->isVideoSend());
}

// The microphone in use is kept; once stopped, the same one starts again.
TEST_F(PublishThreadTest, ChangingToTheMicInUseChangesNothingUntilItStopped)
{
    helper->servers().setPublishServers(servers({"10.0.0.1"}));
    publish(cameraProfile());
    // Drops the calls of the set-up so that the comparisons below see only what the microphone
    // changes cause.
    engine.clearCalls();
    const VqDeviceInfo micB = helper->getMicList().at(1);
    thread->changeMic(micB);
    // Keeping the microphone makes no engine call to wait for, so the log line is the only sign
    // that the change was handled.
    ASSERT_TRUE(logs.waitForEvent("mic same not changed"));
    EXPECT_TRUE(engine.calls().empty());

    thread->stopMic();
    thread->changeMic(micB);
    ASSERT_TRUE(waitFor([this] { return engine.callCount("AveStartAudioSend") == 1; }));
    // The one AveStopAudioSend belongs to stopMic(); starting the microphone again does not stop
    // it a second time.
    EXPECT_EQ(engine.callNames(),
              (std::vector<std::string> {"AveStopAudioSend", "AveSetRecordingDevice", "AveStartAudioSend"}));
}

// A new size goes to the engine and the SDK log; the stream keeps its own.
TEST_F(PublishThreadTest, AReconfigurationIsLoggedAndLeavesTheProfile)
{
    helper->servers().setPublishServers(servers({"10.0.0.1"}));
    publish(cameraProfile());
    VqMediaProfile bigger = cameraProfile();
    bigger.setVideoSize(VIDEO_SIZE_720P_30);
    thread->reconfig(bigger);
    ASSERT_TRUE(diagnostics.waitFor(620, 1));
    EXPECT_EQ(diagnostics.entriesOf(620).at(0).text, golden("publish_reconfig.json"));
    EXPECT_EQ(argsOf("AveReConfigVideoSendCodecWithNoRestartCapture").at(1), "1280");
    // Still the 640 of the size it was started with, although the engine was given 1280.
    EXPECT_EQ(thread->profile().videoWidth(), 640);
}

TEST_F(PublishThreadTest, ACameraSwitchStopsTheOldOneFirst)
{
    helper->servers().setPublishServers(servers({"10.0.0.1"}));
    publish(cameraProfile());
    engine.clearCalls();
    thread->changeCamera(helper->getCameraList().at(1));
    ASSERT_TRUE(waitFor([this] { return engine.callCount("AveStartVideoCapture") == 1; }));
    // 0 is Cam A, which the profile started with, and 1 is Cam B; both match their places in the
    // helper's camera list.
    EXPECT_EQ(argsOf("AveStopVideoCapture").at(1), "0");
    EXPECT_EQ(argsOf("AveStartVideoCapture").at(1), "1");
    EXPECT_EQ(thread->cameraInfo().deviceName(), "Cam B");
}

// ---- pictures from the host ----

struct PictureCase
{
    const char *name;
    int width;
    int height;
    bool nullData;
    // True if the engine must get this picture, false if it must still get the earlier 32 x 16
    // one.
    bool taken;
};

class PublishPictures : public PublishThreadTest, public testing::WithParamInterface<PictureCase>
{
};

// The engine gets the host's latest picture when it is one it can take;
// any other leaves the one before in place.
TEST_P(PublishPictures, OnlyPicturesTheEngineTakesReachIt)
{
    const PictureCase &c = GetParam();
    helper->servers().setPublishServers(servers({"10.0.0.1"}));
    publish(externalProfile());
    const int handle = 1;
    // A valid picture to fall back on: 32 x 16 pixels at one and a half bytes each are 768 bytes,
    // all 0x11.
    std::vector<unsigned char> first(32 * 16 * 3 / 2, 0x11);
    thread->setYuvData(first.data(), 32, 16);
    // Raising each side to at least 1 keeps the buffer from being empty: 0 x 16 still gets 24
    // bytes, so that case is refused for its size and not for missing data. The division rounds
    // down, so 33 x 17 gives 841 bytes.
    std::vector<unsigned char> picture(size_t(std::max(c.width, 1)) * size_t(std::max(c.height, 1)) * 3 / 2, 0x5A);
    thread->setYuvData(c.nullData ? nullptr : picture.data(), c.width, c.height);

    std::vector<unsigned char> buffer(kAveMaxExternalFrameBytes, 0);
    int length = 0, width = 0, height = 0;
    // The test takes the engine's part here and asks for a picture; length, width and height are
    // filled in by the answer.
    bridge.OnAveExternalVideoFrameRequest(buffer.data(), &length, handle, &width, &height);
    if (c.taken) {
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(size_t(length), picture.size());
        // The buffer began as zeros, so finding the fill value in the last byte shows that the
        // copy reached the end of the picture.
        EXPECT_EQ(buffer.at(size_t(length) - 1), 0x5A);
    } else {
        EXPECT_EQ(width, 32);
        EXPECT_EQ(height, 16);
        EXPECT_EQ(size_t(length), first.size());
        EXPECT_EQ(buffer.at(0), 0x11);
    }
}

// 1920 x 1080 is the largest size taken, and the limit holds for each side: 2 x 4000 is only 12000
// bytes but is refused for its height. Odd sides are allowed.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PublishPictures,
    testing::Values(PictureCase {"Small", 640, 360, false, true}, PictureCase {"Largest", 1920, 1080, false, true},
                    PictureCase {"OddSize", 33, 17, false, true}, PictureCase {"TooWide", 1922, 1080, false, false},
                    PictureCase {"TooTall", 1920, 1082, false, false},
                    PictureCase {"TallAndNarrow", 2, 4000, false, false}, PictureCase {"Empty", 0, 16, false, false},
                    PictureCase {"NoData", 64, 64, true, false}),
    [](const testing::TestParamInfo<PictureCase> &info) { return std::string(info.param.name); });

TEST_F(PublishThreadTest, PicturesAfterAStopAndOfOtherHandlesAreDropped)
{
    helper->servers().setPublishServers(servers({"10.0.0.1"}));
    publish(externalProfile());
    std::vector<unsigned char> picture(64 * 64 * 3 / 2, 0x22);
    std::vector<unsigned char> buffer(kAveMaxExternalFrameBytes, 0);
    int length = 0, width = 0, height = 0;
    thread->setYuvData(picture.data(), 64, 64);
    // Handle 2 is not this stream's, so length stays 0 although a picture is waiting.
    bridge.OnAveExternalVideoFrameRequest(buffer.data(), &length, 2, &width, &height);
    EXPECT_EQ(length, 0);
    stopAndEnd();
    thread->setYuvData(picture.data(), 32, 32);
    // Still the 64 from before the stop, which shows that the 32 x 32 picture was not stored.
    EXPECT_EQ(thread->frameWidth(), 64);
    // The right handle this time, but the stream has ended, so the 64 x 64 picture kept from
    // before is not handed out either.
    bridge.OnAveExternalVideoFrameRequest(buffer.data(), &length, 1, &width, &height);
    EXPECT_EQ(length, 0);
}

// The host hands pictures of two sizes while the engine asks for them: each
// answer is one whole picture, its bytes of the size it names.
TEST_F(PublishThreadTest, TheEngineGetsWholePicturesWhileTheHostChangesThem)
{
    helper->servers().setPublishServers(servers({"10.0.0.1"}));
    publish(externalProfile());
    // Each size has a fill value of its own, so bytes of one picture under the other's size can be
    // recognised.
    const std::vector<unsigned char> big(size_t(64) * 64 * 3 / 2, 0x11);
    const std::vector<unsigned char> small(size_t(32) * 16 * 3 / 2, 0x22);
    std::atomic<bool> done {false};
    std::thread host([&] {
        // Odd rounds hand over 64 x 64 pictures of 0x11, even rounds 32 x 16 pictures of 0x22, as
        // fast as the loop can go.
        for (int i = 0; !done; ++i)
            thread->setYuvData(i % 2 ? big.data() : small.data(), i % 2 ? 64 : 32, i % 2 ? 64 : 16);
    });
    std::vector<unsigned char> buffer(kAveMaxExternalFrameBytes);
    int torn = 0;
    for (int request = 0; request < 20000; ++request) {
        int length = 0, width = 0, height = 0;
        bridge.OnAveExternalVideoFrameRequest(buffer.data(), &length, 1, &width, &height);
        // No picture has arrived yet, which is possible until the host thread's first call.
        if (length == 0)
            continue;
        // The reported width decides which bytes are right. A width of 64 with length 768, or with
        // a single 0x22 among its 6144 bytes, counts as torn.
        const unsigned char fill = width == 64 ? 0x11 : 0x22;
        if (size_t(length) != size_t(width) * size_t(height) * 3 / 2
            || std::any_of(buffer.begin(), buffer.begin() + length, [fill](unsigned char b) { return b != fill; }))
            ++torn;
    }
    // The host thread uses the local buffers by reference, so it has to be ended and joined before
    // they go out of scope.
    done = true;
    host.join();
    EXPECT_EQ(torn, 0);
}

// ---- engine events ----

TEST_F(PublishThreadTest, EventsOfOtherStreamsAreIgnored)
{
    helper->servers().setPublishServers(servers({"10.0.0.1"}));
    publish(cameraProfile());
    unsigned char frame[16] = {};
    // Each kind of event is sent first with a foreign id and then with the stream's own. Frames
    // are matched by handle 1, status by the audio id 21 and size by the video id 12.
    bridge.OnAveLocalVideoFrame(frame, 16, 2, 32, 24);
    bridge.OnAveLocalVideoFrame(frame, 16, 1, 32, 24);
    bridge.OnAveStreamStatus(13, 1, 2, 3, 1);
    bridge.OnAveStreamStatus(21, 1, 2, 3, 1);
    bridge.OnAveVideoSize(99, 640, 360, 15);
    bridge.OnAveVideoSize(12, 640, 360, 15);
    // A disconnect needs both ids to match. Each of these two has one right and one wrong, so
    // neither may start a reconnection.
    bridge.OnAvePublishDisconnect(1, 12, 99);
    bridge.OnAvePublishDisconnect(1, 99, 21);
    // Read without waiting, so the frame, status and size events must have reached the callback by
    // the time the bridge calls return.
    EXPECT_EQ(callback.events(),
              (std::vector<std::string> {"success 21_12", "frame 21_12 32x24", "status 21_12 1 2 3 1",
                                         "size 21_12 640x360 15"}));
}

// A lost stream moves to the next server that takes it; the move names the
// old and the new address, and the host hears the stream come back.
TEST_F(PublishThreadTest, ALostStreamMovesToAnotherServer)
{
    helper->servers().setPublishServers(servers({"10.0.0.1", "10.0.0.2"}));
    publish(cameraProfile());
    engine.setResults("AveRePublish", {-1});
    bridge.OnAvePublishDisconnect(1, 12, 21);
    ASSERT_TRUE(callback.waitForEvents(6));
    EXPECT_EQ(
        callback.events(),
        (std::vector<std::string> {
            "success 21_12", "info 21_12 publish disconnect ip:10.0.0.121_12", "disconnect 21_12",
            "error 21_12 AveRePublishConn failed:21_12 ip:10.0.0.1",
            R"(reconnect 21_12 {"new_server_ip":"10.0.0.2","old_server_ip":"10.0.0.1","server_name":"media","user_data":"aid=21&vid=12"})",
            "connect 21_12"}));
    EXPECT_TRUE(waitFor([this] { return thread->serverAddress() == "10.0.0.2"; }));
    // The second move, the one that succeeds, carries the same user data as the original start.
    EXPECT_EQ(argsOf("AveRePublish", 1).at(3), golden("publish_userdata.json"));
    EXPECT_EQ(engine.callCount("AveRePublish"), 2);
}

// With no list the pass fails: the owner hears of it and a new list is
// fetched.
TEST_F(PublishThreadTest, ReconnectingWithoutServersFetchesNewOnes)
{
    helper->servers().setPublishServers(servers({"10.0.0.1"}));
    publish(cameraProfile());
    // Emptied only after the success, since the first attempt needs a server itself.
    helper->servers().setPublishServers({});
    thread->requestReconnect();
    ASSERT_TRUE(backend.waitForRequests(sdktest::paths::serverGroup, 1));
    ASSERT_TRUE(callback.waitForEvent("disconnect 21_12"));
    EXPECT_EQ(engine.callCount("AveRePublish"), 0);
}

// ---- stops during the waits ----

enum class Wait { UserId, Servers, Network, ReGet };

class PublishStop : public PublishThreadTest, public testing::WithParamInterface<Wait>
{
protected:
    // Only the UserId case withholds the user id, which keeps the thread in its first wait; the
    // others get past it.
    bool userIdSet() const override { return GetParam() != Wait::UserId; }
};

// Each wait ends on a stop, however long it would otherwise last.
TEST_P(PublishStop, EndsEveryWait)
{
    // A million polls of 50 ms are 50000 seconds, nearly 14 hours, so a server wait that ends
    // during the test was ended by the stop.
    timings.serverPolls = 1000000;
    timings.userIdPollMs = timings.waitPollMs = timings.serverPollMs = 50;
    thread->setTimings(timings);
    const Wait wait = GetParam();
    // The Servers case leaves the list empty, so the thread keeps polling for one.
    if (wait != Wait::Servers)
        helper->servers().setPublishServers(servers({"10.0.0.1"}));
    thread->startWithProfile(cameraProfile());
    // These two waits belong to reconnecting, so the stream must have been published before the
    // condition is set and a move is requested.
    if (wait == Wait::Network || wait == Wait::ReGet) {
        ASSERT_TRUE(callback.waitForEvent("success 21_12"));
        if (wait == Wait::Network)
            helper->setNetworkConnected(false);
        else
            helper->servers().reGetServers(2, 0);
        thread->requestReconnect();
    }
    // Four poll intervals of 50 ms, to let the thread get into the wait before it is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    thread->stop();
    // Polled with a limit instead of calling waitForEnd(), so a wait that ignores the stop fails
    // the test rather than hanging it.
    ASSERT_TRUE(waitFor([this] { return !thread->isRunning(); }, 5000));
    EXPECT_EQ(engine.callCount("AveRePublish"), 0);
    // Running out of polls without a server reports 1003, as in the NoServer case; a stop during
    // the same wait must not.
    EXPECT_EQ(callback.count("failed 21_12 connect server failed 1003"), 0);
}

// Without a name function the cases are numbered from 0 in this order, so "/2" is the Network
// wait.
INSTANTIATE_TEST_SUITE_P(Waits, PublishStop, testing::Values(Wait::UserId, Wait::Servers, Wait::Network, Wait::ReGet));

} // namespace
