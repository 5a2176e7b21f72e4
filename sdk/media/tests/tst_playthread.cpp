/*
 * Drives a VqPlayThread through the life of one played stream: connecting, watching for frames,
 * recovering from a lost connection, changing the sound and stopping. A fake engine records the
 * calls made to it and can be told to refuse some, while the bridge is used to inject engine
 * events as if a stream were running. The thread works in the background, so tests wait for a
 * callback event, a log line or a number of engine calls before they compare anything. Most begin
 * with playing(), which returns once the play has reported success, and clear the engine's calls
 * when only later ones matter.
 */
#include "streamthreadfixture.h"
#include "vqplaythread.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zorvi;
using namespace streamtest;

namespace {

// Plays report under the remote id "<aid>_<vid>"; the engine knows the play
// by its local ids 77 and 66.
const char *const remoteId = "31_13";

// Adds a play thread to the shared stream fixture, along with a profile whose four ids all differ,
// so that a mix-up of local and remote ids shows.
class PlayThreadTest : public StreamThreadFixture
{
protected:
    PlayThreadTest()
        : StreamThreadFixture("private/vqplaythread")
    { }
    void SetUp() override
    {
        // Has to run first, since the helper dereferenced on the next line belongs to the base.
        StreamThreadFixture::SetUp();
        thread = std::make_unique<VqPlayThread>(*helper, bridge, [] { return testUser(); });
        thread->setCallback(&callback);
        thread->setTimings(timings);
    }
    // Hook of the base fixture for dropping the thread while the helper, bridge and callback it
    // was given still exist.
    void resetThread() override { thread.reset(); }

    VqMediaProfile playProfile(MediaType type = MEDIA_AUDIO_VIDEO)
    {
        VqMediaProfile profile;
        profile.setVideoSize(VIDEO_SIZE_360P_15);
        profile.setMediaType(type);
        profile.setVid(13);
        profile.setAid(31);
        profile.setLocaleVid(66);
        profile.setLocaleAid(77);
        // The second sound of the list, so that a later change to index 0 is a real change. at()
        // throws if the list has fewer than two.
        profile.setSoundInfo(helper->getSoundList().at(1));
        return profile;
    }
    // Returns when the first attempt is over, whether it worked or not, so failure tests can use
    // it too. An ASSERT here leaves only this function, not the test that called it.
    void play(const VqMediaProfile &profile)
    {
        thread->startWithProfile(profile);
        ASSERT_TRUE(waitFor([this] { return thread->isInitFinished(); }));
    }
    void playing(MediaType type = MEDIA_AUDIO_VIDEO)
    {
        helper->servers().setPlayServers(servers({"10.0.1.1", "10.0.1.2"}));
        play(playProfile(type));
        ASSERT_TRUE(callback.waitForEvent("success 31_13"));
    }
    // Handle 1 is the play started by these tests; any other value stands for somebody else's
    // stream.
    void frames(int count, int handle = 1)
    {
        unsigned char frame[16] = {};
        for (int i = 0; i < count; ++i)
            bridge.OnAveRemoteVideoFrame(frame, 16, handle, 32, 24);
    }

    // The thread gets these through setTimings(), so a test that changes them hands them over
    // again before it plays.
    VqStreamTimings timings = shortTimings();
    std::unique_ptr<VqPlayThread> thread;
};

// ---- the first attempt ----

struct FailureCase
{
    const char *name;
    // Tells the engine which calls to refuse; may be null when no refusal is needed.
    std::function<void(FakeAveEngine &)> script;
    std::vector<const char *> servers;
    MediaType type;
    // Message and code as they appear in the event, between the remote id and the word added by
    // onFailed.
    std::string report;
};

class PlayFailure : public PlayThreadTest, public testing::WithParamInterface<FailureCase>
{
};

// A failed play says so in its flags before the owner hears of it, stops
// every stream the engine opened, and reports its code.
TEST_P(PlayFailure, FlagsThenReportsItsCode)
{
    const FailureCase &c = GetParam();
    std::list<MediaServer> list;
    // Only makes the servers' ports differ; the cases are about how many servers there are and
    // what the engine answers.
    int port = 9000;
    for (const char *ip : c.servers)
        list.push_back({ip, port++});
    helper->servers().setPlayServers(list);
    if (c.script)
        c.script(engine);
    // Runs while the failure is being reported, and its text is added to the event. Flags set only
    // after the report would therefore show as "unflagged". It is installed before the play
    // starts, because the thread may fail at once.
    callback.onFailed = [this] {
        return std::string(thread->isInitFinished() && !thread->isSuccess() ? "flagged" : "unflagged");
    };

    play(playProfile(c.type));
    thread->waitForEnd();

    EXPECT_EQ(callback.startingWith("failed"), std::vector<std::string> {"failed 31_13 " + c.report + " flagged"});
    // Starts that the engine refused count as well: each one is matched by a stop.
    EXPECT_EQ(engine.callCount("AveStopPlayStream"), engine.callCount("AveStartPlayStream"));
    // At most three servers are tried, however long the list is.
    EXPECT_LE(engine.callCount("AveStartPlayStream"), 3);
}

// A missing or refusing server gives 2003 and a refused speaker or playout gives 2002. The last
// two cases end with code 0, and the very last has an empty message, so its report begins with the
// space that separates the two.
INSTANTIATE_TEST_SUITE_P(
    Codes, PlayFailure,
    testing::Values(FailureCase {"NoServer", nullptr, {}, MEDIA_AUDIO_VIDEO, "connect meida server failed 2003"},
                    FailureCase {"FourServersAllRefuse",
                                 [](FakeAveEngine &e) {
                                     // Scripted results are used up one per call, after which
                                     // calls succeed again. With four refusals a fourth attempt
                                     // would fail too, and the count of starts would give it away.
                                     e.setResults("AveStartPlayStream", {-1, -1, -1, -1});
                                 },
                                 {"10.0.1.1", "10.0.1.2", "10.0.1.3", "10.0.1.4"},
                                 MEDIA_AUDIO_VIDEO,
                                 "connect meida server failed 2003"},
                    FailureCase {"SpeakerRefused",
                                 [](FakeAveEngine &e) { e.setResults("AveSetPlayoutDevice", {-1}); },
                                 {"10.0.1.1"},
                                 MEDIA_AUDIO_VIDEO,
                                 "Open Audio Failed,Please Check Sound 2002"},
                    FailureCase {"PlayoutRefused",
                                 [](FakeAveEngine &e) { e.setResults("AveStartAudioPlayout", {-1}); },
                                 {"10.0.1.1"},
                                 MEDIA_AUDIO_VIDEO,
                                 "Open Audio Failed,Please Check Sound 2002"},
                    FailureCase {"RendererRefusedWithoutSound",
                                 [](FakeAveEngine &e) { e.setResults("AveStartRendererVideo", {-1}); },
                                 {"10.0.1.1"},
                                 MEDIA_VIDEO,
                                 "play init failed 0"},
                    FailureCase {"OtherPositiveSum",
                                 [](FakeAveEngine &e) { e.setResults("AveStartAudioReceive", {4}); },
                                 {"10.0.1.1"},
                                 MEDIA_AUDIO,
                                 " 0"}),
    [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST_F(PlayThreadTest, APlayTellsTheServerWhoPlays)
{
    playing();
    EXPECT_TRUE(thread->isSuccess());
    const std::vector<std::string> start = argsOf("AveStartPlayStream");
    ASSERT_EQ(start.size(), 14u);
    // Among these are the local vid 66 and aid 77, followed by the remote vid 13 and aid 31.
    EXPECT_EQ(std::vector<std::string>(start.begin(), start.begin() + 5),
              (std::vector<std::string> {"3", "66", "77", "13", "31"}));
    EXPECT_EQ(start.at(11), golden("play_userdata.json"));
    EXPECT_EQ(start.at(12), "10.0.1.1");
    // The stream is opened before any device. The stop below runs the other way in that respect:
    // renderer, playout and receiving end first, and the stream is closed last.
    EXPECT_EQ(engine.callNames(),
              (std::vector<std::string> {"AveStartPlayStream", "AveSetPlayoutDevice", "AveSetVideoReceiveCodec",
                                         "AveStartRendererVideo", "AveStartAudioReceive", "AveStartAudioPlayout"}));
    engine.clearCalls();
    thread->stop();
    thread->waitForEnd();
    EXPECT_EQ(engine.callNames(),
              (std::vector<std::string> {"AveStopRendererVideo", "AveStopAudioPlayout", "AveStopAudioReceive",
                                         "AveStopPlayStream"}));
}

// ---- watching the stream ----

struct WatchCase
{
    // Frames are those delivered for this play during the watch; playedAgain tells whether the
    // thread must then ask for the stream again.
    const char *name;
    int frames;
    bool playedAgain;
};

class PlayWatch : public PlayThreadTest, public testing::WithParamInterface<WatchCase>
{
};

// Three frames within the watch ask for the stream again, four do not.
TEST_P(PlayWatch, TooFewFramesPlayTheStreamAgain)
{
    const WatchCase &c = GetParam();
    playing();
    // The watch is started before the frames are sent, as only those arriving during it are meant
    // to count.
    thread->getPlayExist();
    frames(c.frames);
    // Were these counted, the case with three frames would reach eight and the stream would not be
    // played again.
    frames(5, 2); // another play's frames count nothing
    // Twice the length of the watch, so that it has ended even where the expected outcome is that
    // nothing happens.
    std::this_thread::sleep_for(std::chrono::milliseconds(timings.playExistMs * 2));
    if (c.playedAgain)
        ASSERT_TRUE(waitFor([this] { return engine.callCount("AveRePlay") == 1; }));
    else
        EXPECT_EQ(engine.callCount("AveRePlay"), 0);
}

INSTANTIATE_TEST_SUITE_P(Frames, PlayWatch,
                         testing::Values(WatchCase {"Three", 3, true}, WatchCase {"Four", 4, false},
                                         WatchCase {"None", 0, true}),
                         [](const testing::TestParamInfo<WatchCase> &info) { return std::string(info.param.name); });

// Uses the same limit as the play watch, but too few frames end in a quit report instead of a
// replay. The thread goes on after it, so a second watch can follow, and its four frames add no
// further quit.
TEST_F(PlayThreadTest, AStreamWithoutFramesQuitsAfterThePublishWatch)
{
    playing();
    thread->getPublishExist();
    frames(3);
    ASSERT_TRUE(callback.waitForEvent("quit 31_13"));
    EXPECT_EQ(callback.count("quit 31_13"), 1);

    thread->getPublishExist();
    frames(4);
    std::this_thread::sleep_for(std::chrono::milliseconds(timings.publishExistMs * 2));
    EXPECT_EQ(callback.count("quit 31_13"), 1);
}

// Playing the stream again ends the publish watch without a quit.
TEST_F(PlayThreadTest, PlayingAgainEndsThePublishWatch)
{
    playing();
    thread->getPublishExist();
    thread->reconnetPlay();
    ASSERT_TRUE(logs.waitForEvent("stop getPublishExist"));
    ASSERT_TRUE(waitFor([this] { return engine.callCount("AveRePlay") == 1; }));
    // A watch that was still running would have reported its quit within this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(timings.publishExistMs * 2));
    EXPECT_EQ(callback.count("quit 31_13"), 0);
}

// The room announcing the stream again says its publisher is back: a watch
// of the publisher still under way ends, and a play without frames is played
// again when its own watch ends, instead of quitting before that.
TEST_F(PlayThreadTest, AnAnnouncementAgainEndsThePublishWatch)
{
    // The play watch now lasts twice as long as the publish watch. If getPlayExist() did not end
    // the publish watch, that one would run out first and report a quit.
    timings.playExistMs = timings.publishExistMs * 2;
    thread->setTimings(timings);
    playing();
    thread->getPublishExist();
    thread->getPlayExist();
    ASSERT_TRUE(waitFor([this] { return engine.callCount("AveRePlay") == 1; }));
    EXPECT_EQ(callback.count("quit 31_13"), 0);
}

TEST_F(PlayThreadTest, ASoundOnlyStreamIsNeverWatched)
{
    playing(MEDIA_AUDIO);
    thread->getPlayExist();
    thread->getPublishExist();
    std::this_thread::sleep_for(std::chrono::milliseconds(timings.publishExistMs * 2));
    // Both calls log this same line, hence two. No frames arrive in this test, so either watch,
    // had it begun, would have led to a replay or a quit.
    EXPECT_EQ(logs.count("getPublishExist is Audio ignore"), 2);
    EXPECT_EQ(engine.callCount("AveRePlay"), 0);
    EXPECT_EQ(callback.count("quit 31_13"), 0);
}

// ---- engine events ----

TEST_F(PlayThreadTest, EventsOfOtherStreamsAreIgnored)
{
    // Each event is sent in a wrong and a right form. Frames and volume go by the handle, 1 and
    // not 2. The status goes by the remote aid 31 and the size by the remote vid 13; the local ids
    // 66 and 77 are refused there.
    playing();
    frames(1, 2);
    frames(1, 1);
    bridge.OnAveRemoteVolume(2, 40);
    bridge.OnAveRemoteVolume(1, 41);
    bridge.OnAveStreamStatus(66, 1, 2, 3, 1);
    bridge.OnAveStreamStatus(31, 1, 2, 3, 1);
    bridge.OnAveVideoSize(77, 640, 360, 15);
    bridge.OnAveVideoSize(13, 640, 360, 15);
    // A disconnect needs both local ids, 66 and 77. Each of these two calls has one right and one
    // remote id, so neither is reported.
    bridge.OnAvePlayDisconnect(1, 66, 31);
    bridge.OnAvePlayDisconnect(1, 13, 77);
    EXPECT_EQ(callback.events(),
              (std::vector<std::string> {"success 31_13", "frame 31_13 32x24", "volume 31_13 41",
                                         "status 31_13 1 2 3 1", "size 31_13 640x360 15"}));
}

// A lost play is played again from the next server that takes it, and the
// host hears it go and come back.
TEST_F(PlayThreadTest, ALostPlayIsPlayedAgain)
{
    playing();
    engine.setResults("AveRePlay", {-1});
    bridge.OnAvePlayDisconnect(1, 66, 77);
    ASSERT_TRUE(waitFor([this] { return engine.callCount("AveRePlay") == 2; }));
    ASSERT_TRUE(logs.waitForEvent("AveRePlay success:31_13 ip:10.0.1.2"));
    ASSERT_TRUE(callback.waitForEvent("connect 31_13"));
    EXPECT_EQ(
        callback.events(),
        (std::vector<std::string> {"success 31_13", "error 31_13 play disconnect ip: aid:77 vid:66", "disconnect 31_13",
                                   "error 31_13 AveRePlay failed:31_13 ip:10.0.1.1", "connect 31_13"}));
    // Index 1 is the second replay, which must send the same user data as the original start.
    EXPECT_EQ(argsOf("AveRePlay", 1).at(3), golden("play_userdata.json"));
    bridge.OnAvePlayDisconnect(1, 66, 77);
    ASSERT_TRUE(callback.waitForEvent("error 31_13 play disconnect ip:10.0.1.2 aid:77 vid:66"));
}

// When no server of the list takes the play again, a new list is fetched.
TEST_F(PlayThreadTest, APlayNoServerTakesFetchesNewServers)
{
    playing();
    // One refusal for each server of the list, which is then used up.
    engine.setResults("AveRePlay", {-1, -1});
    thread->reconnetPlay();
    // Waiting for this request first makes sure that both replays are over when they are counted.
    ASSERT_TRUE(backend.waitForRequests(sdktest::paths::serverGroup, 1));
    ASSERT_TRUE(callback.waitForEvent("disconnect 31_13"));
    EXPECT_EQ(engine.callCount("AveRePlay"), 2);
    EXPECT_EQ(callback.startingWith("error").size(), 2u);
}

// ---- sound ----

// A speaker beyond the list keeps the profile's, yet playout restarts on
// the index asked for.
TEST_F(PlayThreadTest, ChangingToAnUnlistedSpeakerKeepsTheProfilesOne)
{
    playing();
    engine.clearCalls();
    thread->changeSound(5);
    thread->changeSound(0);
    // Each change ends by starting playout, so two starts mean that both changes are complete.
    ASSERT_TRUE(waitFor([this] { return engine.callCount("AveStartAudioPlayout") == 2; }));
    // The first four calls belong to index 5, for which no device is set. The remaining five
    // belong to index 0, with the device set between stopping and starting.
    EXPECT_EQ(engine.callNames(),
              (std::vector<std::string> {"AveStopAudioReceive", "AveStopAudioPlayout", "AveStartAudioReceive",
                                         "AveStartAudioPlayout", "AveStopAudioReceive", "AveStopAudioPlayout",
                                         "AveSetPlayoutDevice", "AveStartAudioReceive", "AveStartAudioPlayout"}));
    EXPECT_EQ(argsOf("AveSetPlayoutDevice").at(0), "0");
}

TEST_F(PlayThreadTest, AStoppedSoundIsNotStoppedAgainOnAReset)
{
    playing();
    engine.clearCalls();
    thread->stopSound();
    thread->resetSound();
    thread->enablePlayAudio(false);
    // The stop made by enablePlayAudio(false) is the second one and the last call expected. Had
    // the reset stopped the sound again, an extra pair of stops would stand before
    // AveSetPlayoutDevice.
    ASSERT_TRUE(waitFor([this] { return engine.callCount("AveStopAudioPlayout") == 2; }));
    EXPECT_EQ(engine.callNames(),
              (std::vector<std::string> {"AveStopAudioReceive", "AveStopAudioPlayout", "AveSetPlayoutDevice",
                                         "AveStartAudioReceive", "AveStartAudioPlayout", "AveStopAudioPlayout"}));
}

// ---- stops during the waits ----

enum class Wait { UserId, Servers, Network, ReGet };

class PlayStop : public PlayThreadTest, public testing::WithParamInterface<Wait>
{
protected:
    // Leaves the user id unset in one case, so that the thread gets no further than waiting for
    // it.
    bool userIdSet() const override { return GetParam() != Wait::UserId; }
};

TEST_P(PlayStop, EndsEveryWait)
{
    // At 50 ms a poll this is 50,000,000 ms, almost 14 hours, so the wait for servers cannot run
    // out by itself and only the stop can end it.
    timings.serverPolls = 1000000;
    timings.userIdPollMs = timings.waitPollMs = timings.serverPollMs = 50;
    thread->setTimings(timings);
    const Wait wait = GetParam();
    // The other cases get a server, so that this wait does not hold them up before the one they
    // are about.
    if (wait != Wait::Servers)
        helper->servers().setPlayServers(servers({"10.0.1.1"}));
    // Not play(), which waits for the end of the first attempt: with no user id or no server, that
    // comes only with the stop.
    thread->startWithProfile(playProfile());
    if (wait == Wait::Network || wait == Wait::ReGet) {
        ASSERT_TRUE(callback.waitForEvent("success 31_13"));
        if (wait == Wait::Network)
            helper->setNetworkConnected(false);
        else
            helper->servers().reGetServers(2, 0);
        // Asks for a replay that must be held back, by the lost network or by the re-get still
        // under way.
        thread->reconnetPlay();
    }
    // Four polls of 50 ms, time enough for the thread to settle into its wait before it is
    // stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    thread->stop();
    ASSERT_TRUE(waitFor([this] { return !thread->isRunning(); }, 5000));
    // Set even though the play never got a result, so an owner waiting for this flag is released
    // by a stop. A stop is not a failure either, and none may be reported.
    EXPECT_TRUE(thread->isInitFinished());
    EXPECT_EQ(engine.callCount("AveRePlay"), 0);
    EXPECT_TRUE(callback.startingWith("failed").empty());
}

// Without a name generator GoogleTest numbers the cases, so 0 to 3 in a failure follow this order.
INSTANTIATE_TEST_SUITE_P(Waits, PlayStop, testing::Values(Wait::UserId, Wait::Servers, Wait::Network, Wait::ReGet));

} // namespace
