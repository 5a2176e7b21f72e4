// The media facade's private object as it hears the room, the machine's
// devices and the network: plays that end, disconnect timers, logout, device
// and default-device changes, network changes and a moved publisher's call.
#include "mediasdkfixture.h"

#include "vqmediasdk/rpc.h"
#include "vqmediasdk/user.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace zorvi;
using sdktest::waitFor;

namespace {

// Records what the device and network events tell the host:
// "device <kind> <0|1> <id>", "use device <kind> <0|1> <id>",
// "default <kind>", "network <0|1>" (and whether it came on the thread that
// raised the change).
class DeviceEventListener : public sdktest::RecordingMediaListener
{
public:
    void mediaDeviceChanged(int kind, bool added, const std::string &id) override
    {
        record("device " + std::to_string(kind) + (added ? " 1 " : " 0 ") + id);
    }
    void mediaUseDeviceChanged(int kind, bool added, const std::string &id) override
    {
        record("use device " + std::to_string(kind) + (added ? " 1 " : " 0 ") + id);
    }
    void mediaAudioDefaultChanged(int kind) override { record("default " + std::to_string(kind)); }
    void networkChanged(bool connected) override
    {
        if (std::this_thread::get_id() == raiser)
            ++onRaiser;
        record(std::string("network ") + (connected ? "1" : "0"));
    }

    std::thread::id raiser = std::this_thread::get_id();
    std::atomic<int> onRaiser {0};
};

User member(const std::string &id)
{
    User user;
    user.setUserId(id);
    return user;
}

class RoomEventsTest : public testing::Test, protected sdktest::MediaSdkFixture
{
protected:
    void SetUp() override
    {
        config.mediaUserDisconnectMs = 200;
        config.mediaAudioArrivalMs = 10;
        config.mediaCameraArrivalMs = 10;
        config.mediaCameraReturnMs = 10;
        makeSdk();
        sdk->addMediaListener(&events);
    }
    void TearDown() override { sdk.reset(); }

    // Plays "21_22" of u1 (video type 3) and "31_32" of u2 (video type
    // `secondType`), both started.
    void playTwo(int secondType = 3)
    {
        giveIds({1, 2, 3, 4});
        sdk->onStreamCreated(roomStream(21, 22, 3, "u1"));
        sdk->onStreamCreated(roomStream(31, 32, secondType, "u2"));
        ASSERT_TRUE(listener.waitForEvent("create 31_32"));
        sdk->startPlay("21_22", profile());
        sdk->startPlay("31_32", profile());
        ASSERT_TRUE(listener.waitForEvent("result 31_32 1  0"));
        ASSERT_EQ(threads.plays().size(), 2u);
    }

    DeviceEventListener events;
};

// ---- plays that end ----

TEST_F(RoomEventsTest, AMemberWhoLeavesHasItsPlaysStoppedAtOnce)
{
    playTwo();
    sdk->onUserOut(member("u1"));
    ASSERT_TRUE(listener.waitForEvent("destroy 21_22"));
    EXPECT_TRUE(threads.plays().at(0)->deleted);
    EXPECT_FALSE(threads.plays().at(1)->deleted);
    EXPECT_FALSE(sdk->isPlayingByUserId("u1"));
    EXPECT_TRUE(sdk->isPlayingByUserId("u2"));
    // The room's record went with it: the stream cannot be played again.
    sdk->startPlay("21_22", profile());
    ASSERT_TRUE(drainWorker());
    EXPECT_EQ(threads.plays().size(), 2u);
}

TEST_F(RoomEventsTest, AMemberWhoLostTheConnectionHasEachPlayCheckedAfterAPeriod)
{
    playTwo();
    sdk->onUserDisconnect(member("u1"));
    auto play = threads.plays().at(0);
    EXPECT_EQ(play->count("publish exist"), 0);
    // Checked after the period, and again after every period.
    ASSERT_TRUE(play->waitForEvent("publish exist", 2));
    EXPECT_EQ(threads.plays().at(1)->count("publish exist"), 0);
    EXPECT_TRUE(listener.startingWith("destroy").empty());
}

TEST_F(RoomEventsTest, AStreamAnnouncedAgainStopsItsPublishersTimer)
{
    playTwo();
    sdk->onUserDisconnect(member("u1"));
    sdk->onStreamCreated(roomStream(21, 22, 3, "u1"));
    auto play = threads.plays().at(0);
    ASSERT_TRUE(play->waitForEvent("play exist"));
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * config.mediaUserDisconnectMs));
    EXPECT_EQ(play->count("publish exist"), 0);
}

// The publisher's check ends the play just as the room announces the stream
// again: the stream is offered to the host once more, and plays anew.
TEST_F(RoomEventsTest, AStreamAnnouncedAgainAsItsPlayQuitsIsOfferedAgain)
{
    playTwo();
    threads.plays().at(0)->duringPlayExist = [this] {
        sdk->mediaPlayQuit("21_22");
    };
    sdk->onStreamCreated(roomStream(21, 22, 3, "u1"));
    ASSERT_TRUE(listener.waitForEvent("destroy 21_22"));
    ASSERT_TRUE(listener.waitForEvent("create 21_22", 2));
    giveIds({5, 6});
    sdk->startPlay("21_22", profile());
    ASSERT_TRUE(listener.waitForEvent("result 21_22 1  0", 2));
    EXPECT_EQ(threads.plays().size(), 3u);
}

// A play announced again waits, holding the plays, for its publisher's check
// to end, and the check takes the room's streams to end the play: a default
// speaker that changes meanwhile must not hold the room's streams while it
// waits for the plays.
TEST_F(RoomEventsTest, ADefaultSpeakerChangeLetsAPublishersCheckEnd)
{
    playTwo();
    std::thread deviceMonitor;
    std::thread check;
    std::atomic<bool> checkEnded {false};
    std::atomic<bool> announcedAgain {false};
    threads.plays().at(0)->duringPlayExist = [&] {
        deviceMonitor = std::thread([this] { sdk->defaultDeviceChanged(3); });
        // Time for the change to reach the room's streams; were it slower,
        // the check would only end sooner.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::promise<void> ended;
        std::future<void> end = ended.get_future();
        check = std::thread([this, &ended] {
            sdk->mediaPlayQuit("21_22");
            ended.set_value();
        });
        checkEnded = end.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        announcedAgain = true;
    };
    sdk->onStreamCreated(roomStream(21, 22, 3, "u1"));
    ASSERT_TRUE(waitFor([&] { return announcedAgain.load(); }));
    check.join();
    deviceMonitor.join();
    EXPECT_TRUE(checkEnded);
    EXPECT_EQ(events.count("default 2"), 1);
    ASSERT_TRUE(listener.waitForEvent("create 21_22", 2));
}

// A stream whose play ended meanwhile leaves the room's records at the tick.
TEST_F(RoomEventsTest, ATimerOfAStreamNoLongerPlayedLetsItGo)
{
    playTwo();
    sdk->onUserDisconnect(member("u1"));
    sdk->stopPlay("21_22");
    ASSERT_TRUE(listener.waitForEvent("destroy 21_22"));
    ASSERT_TRUE(waitFor([this] { return sdk->getStreamInfo("21_22").getStreamId() != "21_22"; }));
}

// ---- logout ----

TEST_F(RoomEventsTest, LogoutStopsEverythingEmptiesEveryTableAndUploadsTheLog)
{
    signalling.answerAtOnce = true;
    playTwo();
    giveIds({5, 6});
    const std::string published = sdk->startPublish(profile());
    ASSERT_TRUE(listener.waitForEvent("result " + published + " 1  0"));
    sdk->onUserDisconnect(member("u1"));

    sdk->onLogout();
    ASSERT_TRUE(listener.waitForEvent("destroy " + published));
    ASSERT_TRUE(waitFor([this] { return threads.plays().at(0)->deleted && threads.plays().at(1)->deleted; }));
    EXPECT_TRUE(threads.publishes().at(0)->deleted);
    EXPECT_EQ(signalling.count("withdraw " + published), 1);
    EXPECT_FALSE(sdk->isPublishing(published));
    EXPECT_FALSE(sdk->isPlayingByUserId("u1"));
    EXPECT_TRUE(sdk->getStreamInfo(published).getStreamId().empty());
    EXPECT_TRUE(sdk->getStreamInfo("21_22").getStreamId().empty());
    std::vector<std::string> uploads;
    for (const auto &entry : log.entriesOf(0))
        uploads.push_back(entry.text);
    EXPECT_EQ(std::count(uploads.begin(), uploads.end(), "upload all"), 1);
    // The room's streams are gone.
    sdk->startPlay("31_32", profile());
    ASSERT_TRUE(drainWorker());
    EXPECT_EQ(threads.plays().size(), 2u);
}

TEST_F(RoomEventsTest, TheSessionEndingIsALogout)
{
    playTwo();
    sdk->onSessionOff();
    ASSERT_TRUE(waitFor([this] { return threads.plays().at(0)->deleted && threads.plays().at(1)->deleted; }));
    EXPECT_FALSE(log.entriesOf(0).empty());
}

// ---- a moved publisher ----

struct CallCase
{
    const char *name;
    int64_t type;
    std::string sender;
    int reconnects;
};

void PrintTo(const CallCase &c, std::ostream *out)
{
    *out << c.name;
}

class PublisherMovedTest : public RoomEventsTest, public testing::WithParamInterface<CallCase>
{
};

TEST_P(PublisherMovedTest, OnlyThePublishingSessionReconnectsItsPlayers)
{
    giveIds({1, 2});
    Stream stream = roomStream(21, 22, 3, "u1");
    stream.setSession_id("s-u1");
    sdk->onStreamCreated(stream);
    ASSERT_TRUE(listener.waitForEvent("create 21_22"));
    sdk->startPlay("21_22", profile());
    ASSERT_TRUE(listener.waitForEvent("result 21_22 1  0"));
    ASSERT_EQ(signalling.count("add rpc listener"), 1);

    Rpc call;
    call.setType(GetParam().type);
    call.setMessage("21_22");
    call.setSend_session_id(GetParam().sender);
    signalling.deliverRpc(call);
    EXPECT_EQ(threads.plays().at(0)->count("reconnect"), GetParam().reconnects);
}

INSTANTIATE_TEST_SUITE_P(Calls, PublisherMovedTest,
                         testing::Values(CallCase {"fromThePublisher", 1033, "s-u1", 1},
                                         CallCase {"fromAnotherMember", 1033, "s-u2", 0},
                                         CallCase {"withoutASender", 1033, "", 0},
                                         CallCase {"otherType", 1034, "s-u1", 0}),
                         [](const testing::TestParamInfo<CallCase> &info) { return std::string(info.param.name); });

// ---- devices ----

struct DefaultCase
{
    const char *name;
    int event;
    const char *defaultSpeaker;
    const char *playCall; // on the play of video type 3; the one of type 2 gets none
    const char *entry;
};

void PrintTo(const DefaultCase &c, std::ostream *out)
{
    *out << c.name;
}

class DefaultDeviceTest : public RoomEventsTest, public testing::WithParamInterface<DefaultCase>
{
};

TEST_P(DefaultDeviceTest, ANewDefaultSpeakerMovesEverySoundPlay)
{
    engine.setSpeakers({{"spk-1", "Speaker One"}, {"spk-2", "Speaker Two"}});
    audio.setDefault(AudioFlow::Render, AudioRole::Console, GetParam().defaultSpeaker);
    audio.setDefault(AudioFlow::Capture, AudioRole::Console, "mic-1");
    playTwo(2);
    sdk->defaultDeviceChanged(GetParam().event);
    const int kind = GetParam().event == 3 ? 2 : 1;
    EXPECT_EQ(events.count("default " + std::to_string(kind)), 1);
    if (*GetParam().playCall) {
        ASSERT_TRUE(threads.plays().at(0)->waitForEvent(GetParam().playCall));
    }
    ASSERT_TRUE(drainWorker());
    EXPECT_EQ(threads.plays().at(1)->startingWith("sound").size() + threads.plays().at(1)->count("stop sound"), 0u);
    ASSERT_EQ(log.entriesOf(617).size(), 1u);
    EXPECT_EQ(log.entriesOf(617).at(0).text, GetParam().entry);
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, DefaultDeviceTest,
    testing::Values(DefaultCase {"speaker", 3, "spk-2", "sound 1", R"({"name":"Speaker Two","type":2})"},
                    DefaultCase {"unlistedSpeaker", 3, "gone", "stop sound", R"({"name":"","type":2})"},
                    DefaultCase {"microphone", 2, "spk-1", "", R"({"name":"Mic One","type":1})"}),
    [](const testing::TestParamInfo<DefaultCase> &info) { return std::string(info.param.name); });

TEST_F(RoomEventsTest, AMicrophoneInUseThatGoesStopsTheSoundOfThePublications)
{
    signalling.answerAtOnce = true;
    giveIds({1, 2, 3, 4});
    const std::string withSound = sdk->startPublish(profile(MEDIA_AUDIO_VIDEO));
    const std::string videoOnly = sdk->startPublish(profile(MEDIA_VIDEO));
    ASSERT_TRUE(listener.waitForEvent("result " + withSound + " 1  0"));
    ASSERT_TRUE(listener.waitForEvent("result " + videoOnly + " 1  0"));
    // The publication's thread chose the microphone.
    helper->setMicDevice(0, true, "mic-1");
    ASSERT_EQ(helper->currentMicId(), "mic-1");

    sdk->updateAudioStatus(false, "mic-1");
    EXPECT_EQ(events.count("device 1 0 mic-1"), 1);
    EXPECT_EQ(events.count("use device 1 0 mic-1"), 1);
    ASSERT_TRUE(threads.publishes().at(0)->waitForEvent("stop mic"));
    ASSERT_TRUE(drainWorker());
    EXPECT_EQ(threads.publishes().at(1)->count("stop mic"), 0);
    EXPECT_EQ(log.entriesOf(616).at(0).text, R"({"id":"mic-1","insert":false,"name":"Mic One","type":1})");

    // A speaker that arrives is found after the lists are read again; one
    // not in use reaches the host only as a device change.
    engine.setSpeakers({{"spk-1", "Speaker One"}, {"spk-9", "Speaker Nine"}});
    sdk->updateAudioStatus(true, "spk-9");
    EXPECT_EQ(events.count("device 2 1 spk-9"), 1);
    EXPECT_EQ(events.startingWith("use device 2").size(), 0u);
    // Unknown to the engine: nothing to tell.
    sdk->updateAudioStatus(true, "no-such-device");
    EXPECT_EQ(events.startingWith("device").size(), 2u);
}

// The same camera is recognised by its node however the system spells it.
TEST_F(RoomEventsTest, ACameraUnpluggedAndPluggedInAgainStopsAndRestartsItsCapture)
{
    signalling.answerAtOnce = true;
    engine.setCameras({{"/dev/video0", "Cam One"}, {"/dev/video1", "Cam Two"}});
    helper->setCameraChanged();
    const std::vector<VqDeviceInfo> cameras = helper->getCameraList();
    ASSERT_EQ(cameras.size(), 2u);
    giveIds({1, 2, 3, 4});
    VqMediaProfile first = profile();
    first.setCameraInfo(cameras.at(0));
    VqMediaProfile second = profile();
    second.setCameraInfo(cameras.at(1));
    const std::string one = sdk->startPublish(first);
    const std::string other = sdk->startPublish(second);
    ASSERT_TRUE(listener.waitForEvent("result " + one + " 1  0"));
    ASSERT_TRUE(listener.waitForEvent("result " + other + " 1  0"));
    auto cameraOne = threads.publishes().at(0);
    auto cameraTwo = threads.publishes().at(1);

    sdk->updateCameraStatus(false, "/DEV/VIDEO0");
    ASSERT_TRUE(cameraOne->waitForEvent("camera Cam One"));
    EXPECT_EQ(events.count("device 3 0 /dev/video0"), 1);
    EXPECT_EQ(events.count("use device 3 0 /dev/video0"), 1);

    engine.setCameras({{"/dev/video1", "Cam Two"}, {"/dev/video0", "Cam One"}});
    sdk->updateCameraStatus(true, "/dev/video0");
    ASSERT_TRUE(cameraOne->waitForEvent("camera Cam One", 2));
    {
        std::lock_guard<std::mutex> guard(cameraOne->lock);
        // Stopped, then back at the camera's new place in the list.
        EXPECT_EQ(cameraOne->cameraIndexes, (std::vector<int> {-1, 1}));
    }
    ASSERT_TRUE(drainWorker());
    EXPECT_EQ(cameraTwo->startingWith("camera").size(), 0u);
    EXPECT_EQ(log.entriesOf(616).at(1).text, R"({"id":"/dev/video0","insert":true,"name":"Cam One","type":3})");
}

// ---- the network ----

class NetworkTest : public RoomEventsTest, public testing::WithParamInterface<bool>
{
};

TEST_P(NetworkTest, DownAndUpReachTheSignallingTheLogAndTheHost)
{
    const bool udp = GetParam();
    signalling.udp = udp;
    sdk->networkConnect(); // already connected: nothing
    sdk->networkDisconnect();
    ASSERT_TRUE(events.waitForEvent("network 0"));
    EXPECT_FALSE(sdk->isNetworkConnected());
    EXPECT_FALSE(helper->isNetworkConnected());
    sdk->networkConnect();
    ASSERT_TRUE(events.waitForEvent("network 1"));
    EXPECT_TRUE(sdk->isNetworkConnected());
    EXPECT_TRUE(helper->isNetworkConnected());
    EXPECT_EQ(signalling.startingWith("network"), (std::vector<std::string> {"network 0", "network 1"}));
    // The UDP session finds its way back by itself.
    EXPECT_EQ(signalling.count("reconnect tcp"), udp ? 0 : 1);
    EXPECT_EQ(events.onRaiser, 0);
    const auto entries = log.entriesOf(615);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].error);
    EXPECT_EQ(entries[0].text, R"({"connect":0})");
    EXPECT_EQ(entries[1].text, R"({"connect":1})");
}

INSTANTIATE_TEST_SUITE_P(Signalling, NetworkTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "udp" : "tcp"; });

} // namespace
