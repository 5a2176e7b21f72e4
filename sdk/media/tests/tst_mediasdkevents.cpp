// The media facade's private object as the engine's listener: the
// microphone-level watchdog, audio-device recovery, the trace sink, the
// statistics and their report, and the recording switch.
#include "fakebackend.h"
#include "mediasdkfixture.h"
#include "mediastatistics.h"
#include "recordswitch.h"

#include "util/sdkjson.h"

#include <gtest/gtest.h>

using namespace zorvi;
using sdktest::FakeBackend;
using sdktest::waitFor;

namespace {

class MediaSdkEventsTest : public testing::Test, protected sdktest::MediaSdkFixture
{
protected:
    void SetUp() override { makeSdk(); }
    void levels(int level, int times)
    {
        for (int i = 0; i < times; ++i)
            bridge.OnAveMicLevel(level);
    }
};

// ---- the microphone-level watchdog ----

struct LevelRun
{
    int level;
    int times;
};

struct WatchdogCase
{
    const char *name;
    std::vector<LevelRun> runs;
    size_t silentEntries;
    size_t frozenEntries;
};

class WatchdogTest : public MediaSdkEventsTest, public testing::WithParamInterface<WatchdogCase>
{
};

TEST_P(WatchdogTest, SilentAndFrozenMicrophonesAreNoticedOncePerRun)
{
    for (const LevelRun &run : GetParam().runs)
        levels(run.level, run.times);
    ASSERT_TRUE(drainWorker());
    EXPECT_EQ(log.entriesOf(632).size(), GetParam().silentEntries);
    EXPECT_EQ(log.entriesOf(644).size(), GetParam().frozenEntries);
}

INSTANTIATE_TEST_SUITE_P(Levels, WatchdogTest,
                         testing::Values(WatchdogCase {"ZerosBelowTheRun", {{0, 199}}, 0, 0},
                                         WatchdogCase {"ZerosRun", {{0, 200}}, 1, 0},
                                         WatchdogCase {"LongZerosRun", {{0, 450}}, 1, 0},
                                         WatchdogCase {"TwoZerosRuns", {{0, 200}, {5, 1}, {0, 200}}, 2, 0},
                                         WatchdogCase {"SameLevelBelowTheRun", {{37, 51}}, 0, 0},
                                         WatchdogCase {"SameLevelRun", {{37, 52}}, 0, 1},
                                         WatchdogCase {"SameLevelTwoRuns", {{37, 103}}, 0, 2},
                                         WatchdogCase {"ChangingLevels", {{37, 30}, {38, 1}, {37, 30}}, 0, 0}),
                         [](const testing::TestParamInfo<WatchdogCase> &info) { return info.param.name; });

// A silent microphone has its volume raised once per process; a frozen level
// resets every publication's microphone and names the level.
TEST_F(MediaSdkEventsTest, TheWatchdogRaisesTheVolumeOnceAndResetsFrozenMicrophones)
{
    giveIds({1, 2});
    sdk->startPublish(profile());
    ASSERT_TRUE(waitFor([this] { return sdk->isPublishing("1_2"); }));
    levels(0, 200);
    levels(7, 1);
    levels(0, 200);
    ASSERT_TRUE(drainWorker());
    EXPECT_EQ(log.entriesOf(632).size(), 2u);
    EXPECT_EQ(engine.callCount("AveSetMicVolume"), 1);

    levels(37, 52);
    ASSERT_TRUE(threads.publishes().at(0)->waitForEvent("reset mic"));
    Json::Value entry;
    ASSERT_TRUE(parseJson(log.entriesOf(644).at(0).text, entry));
    EXPECT_EQ(entry["level"].asInt(), 37);
    EXPECT_TRUE(entry.isMember("volume"));
}

TEST_F(MediaSdkEventsTest, AMutedMicrophoneIsNotSilent)
{
    sdk->setMicMute("", true, false);
    levels(0, 250);
    ASSERT_TRUE(drainWorker());
    EXPECT_TRUE(log.entriesOf(632).empty());
}

// The host's own sound is not passed on while the host muted it.
TEST_F(MediaSdkEventsTest, LocalSoundIsNotPassedOnWhileMuted)
{
    unsigned char pcm[4] = {};
    bridge.OnAveLocalPcm(pcm, 4, 16000, 1);
    sdk->setMicMute("", true, false);
    bridge.OnAveLocalPcm(pcm, 3, 16000, 1);
    bridge.OnAveRemotePcm(pcm, 2, 16000, 1);
    sdk->setMicMute("", false, false);
    bridge.OnAveLocalPcm(pcm, 1, 16000, 1);
    EXPECT_EQ(listener.startingWith("local pcm"), (std::vector<std::string> {"local pcm 4", "local pcm 1"}));
    EXPECT_EQ(listener.startingWith("remote pcm"), std::vector<std::string> {"remote pcm 2"});
}

// ---- audio-device recovery ----

// The first error of a kind resets the streams that carry sound; the next
// ones go to the host.
struct DeviceErrorCase
{
    const char *name;
    int code;
    const char *resetCall;
    const char *logLine;
};

class DeviceErrorTest : public MediaSdkEventsTest, public testing::WithParamInterface<DeviceErrorCase>
{
};

TEST_P(DeviceErrorTest, TheFirstErrorResetsTheSoundStreamsLaterOnesReachTheHost)
{
    signalling.answerAtOnce = true;
    giveIds({1, 2, 3, 4, 5, 6, 7, 8});
    const std::string audio = sdk->startPublish(profile(MEDIA_AUDIO_VIDEO));
    const std::string videoOnly = sdk->startPublish(profile(MEDIA_VIDEO));
    // Each publication reports from its own thread, in no set order; the mic
    // reset reaches only those the room has confirmed.
    ASSERT_TRUE(listener.waitForEvent("result " + audio + " 1  0"));
    ASSERT_TRUE(listener.waitForEvent("result " + videoOnly + " 1  0"));
    sdk->onStreamCreated(roomStream(21, 22, 3));
    sdk->onStreamCreated(roomStream(31, 32, 2));
    ASSERT_TRUE(listener.waitForEvent("create 31_32"));
    sdk->startPlay("21_22", profile());
    sdk->startPlay("31_32", profile());
    ASSERT_TRUE(listener.waitForEvent("result 31_32 1  0"));
    auto withSound = GetParam().code == 10019 ? threads.plays().at(0) : threads.publishes().at(0);
    auto withoutSound = GetParam().code == 10019 ? threads.plays().at(1) : threads.publishes().at(1);

    bridge.OnAveAudioDeviceError(GetParam().code);
    ASSERT_TRUE(withSound->waitForEvent(GetParam().resetCall));
    ASSERT_TRUE(drainWorker());
    EXPECT_EQ(withoutSound->count(GetParam().resetCall), 0);
    EXPECT_TRUE(listener.startingWith("device error").empty());
    const std::string code = std::to_string(GetParam().code);
    EXPECT_EQ(log.entriesOf(648).at(0).text, R"({"error":false,"type":)" + code + "}");

    bridge.OnAveAudioDeviceError(GetParam().code);
    bridge.OnAveAudioDeviceError(GetParam().code);
    ASSERT_TRUE(listener.waitForEvent("device error " + code, 2));
    EXPECT_EQ(listener.count(std::string("log ") + GetParam().logLine), 2);
    EXPECT_EQ(withSound->count(GetParam().resetCall), 1);
    EXPECT_EQ(log.entriesOf(648).at(2).text, R"({"error":true,"type":)" + code + "}");
    bridge.OnAveAudioDeviceError(10021);
    ASSERT_TRUE(drainWorker());
    EXPECT_EQ(log.entriesOf(648).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceErrorTest,
                         testing::Values(DeviceErrorCase {"Speaker", 10019, "reset sound", "reset sound"},
                                         DeviceErrorCase {"Microphone", 10020, "reset mic", "reset mic"}),
                         [](const testing::TestParamInfo<DeviceErrorCase> &info) { return info.param.name; });

// ---- engine events ----

TEST_F(MediaSdkEventsTest, EngineTracesAndAlarmsAreLoggedAndPassedOn)
{
    sdk->setSdkLog();
    sdk->setSdkLog();
    EXPECT_EQ(engine.callCount("AveSetTraceCallback"), 1);
    engine.trace(3, "hello \"engine\"");
    ASSERT_TRUE(listener.waitForEvent("sdk log hello \"engine\""));
    EXPECT_EQ(log.entriesOf(650).at(0).text, R"({"level":3,"msg":"hello \"engine\""})");

    const std::string warning = "camera slow";
    bridge.OnAveAlarm(-1, 71, warning.c_str(), int(warning.size()));
    bridge.OnAveAlarm(1, 72, "fine", 4);
    EXPECT_EQ(listener.startingWith("alarm"),
              (std::vector<std::string> {"alarm -1 71 camera slow", "alarm 1 72 fine"}));
    ASSERT_EQ(log.entriesOf(71).size(), 1u);
    EXPECT_TRUE(log.entriesOf(71).at(0).error);
    EXPECT_FALSE(log.entriesOf(72).at(0).error);
}

TEST_F(MediaSdkEventsTest, StartUpPassesTheEngineVersionOnOnceTheEngineRuns)
{
    FakeBackend backend;
    backend.setRoute(sdktest::paths::serverGroup, {200, R"({"Code":3})"});
    helper->servers().setFullServerAddr(backend.baseUrl() + sdktest::paths::serverGroup);
    engine.setVersion("9.8.7");
    sdk->initSdk("zorvi");
    ASSERT_TRUE(listener.waitForEvent("alarm 0 0 sdk version:9.8.7"));
    EXPECT_EQ(log.entriesOf(630).at(0).text, "9.8.7");
    EXPECT_EQ(engine.callCount("AveSetTraceCallback"), 1);
    EXPECT_TRUE(backend.waitForRequests(sdktest::paths::serverGroup, 1));
    helper->servers().stopWork();
}

// ---- statistics ----

// With nothing running, the report still has every key; the system volumes
// are sampled every period.
TEST_F(MediaSdkEventsTest, AnEmptyReportHasEveryKeyAndTheSampledVolumes)
{
    sdk.reset();
    config.mediaSampleMs = 10;
    config.mediaReportMs = 300;
    makeSdk();
    ASSERT_TRUE(log.waitFor(618, 1));
    const std::string report = log.entriesOf(618).at(0).text;
    EXPECT_EQ(report.rfind(R"({"aec":[],"band":[],"fps":{},"loss":{},"size":{},"sysvolume":{"mic":[)", 0), 0u)
        << report;
    Json::Value parsed;
    ASSERT_TRUE(parseJson(report, parsed));
    for (const char *key : {"mic", "mixsound", "sound"})
        EXPECT_GE(parsed["sysvolume"][key].size(), 5u) << key;
    EXPECT_EQ(parsed["volume"], Json::Value(Json::objectValue));
}

TEST_F(MediaSdkEventsTest, TheReportCarriesEveryFigureOnceAndStartsAgain)
{
    sdk.reset();
    config.mediaSampleMs = 60000;
    makeSdk();
    giveIds({1, 2});
    sdk->startPublish(profile());
    ASSERT_TRUE(waitFor([this] { return sdk->isPublishing("1_2"); }));
    unsigned char frame[8] = {};
    for (auto size : {std::make_pair(640, 360), {640, 360}, {320, 180}, {640, 360}})
        sdk->yuvData("1_2", frame, 8, size.first, size.second);
    sdk->mediaFrameSize("1_2", 1280, 720, 15);
    sdk->mediaFrameSize("9_9", 1280, 720, 15);
    sdk->mediaStatus("21_22", 10, 3, 500, 1);
    sdk->mediaRemoteVolumeLevel("21_22", 44);
    bridge.OnAveBandwidth(800, 600);
    bridge.OnAveEchoStats(1, 10, 11, 12, 13);
    ASSERT_TRUE(drainWorker());
    sdk->sampleSecond();
    sdk->writeReport();
    Json::Value report;
    ASSERT_TRUE(parseJson(log.entriesOf(618).at(0).text, report));
    EXPECT_EQ(jsonToText(report["size"]),
              R"({"1_2":[{"height":360,"width":640},{"height":180,"width":320},{"height":360,"width":640},)"
              R"({"height":720,"width":1280}]})");
    EXPECT_EQ(jsonToText(report["fps"]), R"({"1_2":[4]})");
    EXPECT_EQ(jsonToText(report["loss"]), R"({"21_22":[3]})");
    EXPECT_EQ(jsonToText(report["volume"]), R"({"21_22":[44]})");
    EXPECT_EQ(jsonToText(report["band"]), R"([{"down":600,"upload":800}])");
    EXPECT_EQ(jsonToText(report["aec"]), R"([{"anlp":13,"erl":10,"erle":11,"rerl":12}])");

    sdk->writeReport();
    EXPECT_EQ(log.entriesOf(618).at(1).text,
              R"({"aec":[],"band":[],"fps":{},"loss":{},"size":{},"sysvolume":{},"volume":{}})");
}

// ---- going away ----

// The engine, the media log and a publication keep reporting while the
// object goes: it stops hearing them and ends its threads first.
TEST_F(MediaSdkEventsTest, GoingAwayWhileEventsArriveEndsCleanly)
{
    giveIds({1, 2});
    sdk->startPublish(profile());
    std::atomic<bool> stop {false};
    std::thread engineEvents([&] {
        while (!stop) {
            bridge.OnAveBandwidth(1, 2);
            bridge.OnAveMicLevel(5);
        }
    });
    std::thread logLines([&] {
        while (!stop)
            mediaLog.log("source", 1, "function", "line");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sdk.reset();
    stop = true;
    engineEvents.join();
    logLines.join();
    EXPECT_TRUE(threads.publishes().at(0)->deleted);
    EXPECT_FALSE(threads.publishes().at(0)->deletedWhileRunning);
}

// ---- the recording switch ----

struct RecordIdCase
{
    const char *name;
    const char *mediaId;
    const char *body; // empty: nothing is sent
};

class RecordIdTest : public testing::TestWithParam<RecordIdCase>
{
};

TEST_P(RecordIdTest, OnlyAMediaIdMakesABody)
{
    std::string body;
    EXPECT_EQ(RecordSwitch::body(GetParam().mediaId, 1, body), *GetParam().body != '\0');
    EXPECT_EQ(body, GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(Ids, RecordIdTest,
                         testing::Values(RecordIdCase {"TwoNumbers", "12_34", R"({"aid":"12","types":1,"vid":"34"})"},
                                         RecordIdCase {"NoSeparator", "1234", ""},
                                         RecordIdCase {"ThreeParts", "1_2_3", ""},
                                         RecordIdCase {"EmptyPart", "_34", ""}, RecordIdCase {"NotNumbers", "a_b", ""},
                                         RecordIdCase {"Empty", "", ""}),
                         [](const testing::TestParamInfo<RecordIdCase> &info) { return info.param.name; });

class RecordSwitchTest : public MediaSdkEventsTest
{
protected:
    void SetUp() override
    {
        config.recordSwitchUrl = backend.baseUrl() + "/v1/switchrecord";
        MediaSdkEventsTest::SetUp();
    }
    FakeBackend backend;
};

TEST_F(RecordSwitchTest, StartAndStopPostTheIdsAndAnOtherIdPostsNothing)
{
    backend.setRoute("/v1/switchrecord", {200, "ok"});
    sdk->startRecorde("1234");
    sdk->startRecorde("12_34");
    sdk->stopRecorde("12_34");
    ASSERT_TRUE(backend.waitForRequests("/v1/switchrecord", 2));
    std::vector<std::string> bodies;
    for (const auto &request : backend.requestsTo("/v1/switchrecord"))
        bodies.push_back(request.body);
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(
        bodies,
        (std::vector<std::string> {R"({"aid":"12","types":1,"vid":"34"})", R"({"aid":"12","types":2,"vid":"34"})"}));
    sdk.reset();
    EXPECT_TRUE(log.entriesOf(47).empty());
    EXPECT_EQ(backend.requestsTo("/v1/switchrecord").size(), 2u);
}

// A 500 is a failure even with a body: the retries go to the fallback
// address until it answers.
TEST_F(RecordSwitchTest, AFailedSwitchIsRetriedOnTheFallbackUntilItAnswers)
{
    config.recordSwitchFallbackUrl = backend.baseUrl() + "/fallback/v1/switchrecord";
    config.recordRetryPauseMs = 200;
    backend.setRoute("/v1/switchrecord", {500, "busy"});
    backend.setRoute("/fallback/v1/switchrecord", {503, "later"});
    sdk->startRecorde("12_34");
    ASSERT_TRUE(backend.waitForRequests("/fallback/v1/switchrecord", 2));
    backend.setRoute("/fallback/v1/switchrecord", {200, "ok"});
    ASSERT_TRUE(backend.waitForRequests("/fallback/v1/switchrecord", 3));
    sdk.reset();
    EXPECT_EQ(backend.requestsTo("/v1/switchrecord").size(), 1u);
    EXPECT_LE(backend.requestsTo("/fallback/v1/switchrecord").size(), 4u);
    const auto entries = log.entriesOf(47);
    ASSERT_EQ(entries.size(), 1u);
    Json::Value trace;
    ASSERT_TRUE(parseJson(entries.front().text, trace));
    EXPECT_EQ(trace["http_code"].asInt(), 500);
    EXPECT_EQ(trace["reply_args"].asString(), "busy");
}

// Without a fallback address the retries go to the same URL: ten of them.
TEST_F(RecordSwitchTest, WithoutAFallbackTheSameUrlIsTriedTenTimesMore)
{
    backend.setRoute("/v1/switchrecord", {500, ""});
    sdk->startRecorde("12_34");
    ASSERT_TRUE(backend.waitForRequests("/v1/switchrecord", 11));
    sdk.reset();
    EXPECT_EQ(backend.requestsTo("/v1/switchrecord").size(), 11u);
}

// The host's URL replaces the built-in one, also for the retries.
TEST_F(RecordSwitchTest, TheCustomUrlIsUsedForEveryAttempt)
{
    config.recordSwitchFallbackUrl = backend.baseUrl() + "/fallback/v1/switchrecord";
    backend.setRoute("/custom/v1/switchrecord", {404, "no"});
    sdk->setCustomRecordeUrl(backend.baseUrl() + "/custom/v1/switchrecord");
    sdk->startRecorde("12_34");
    ASSERT_TRUE(backend.waitForRequests("/custom/v1/switchrecord", 3));
    sdk.reset();
    EXPECT_TRUE(backend.requestsTo("/v1/switchrecord").empty());
    EXPECT_TRUE(backend.requestsTo("/fallback/v1/switchrecord").empty());
}

} // namespace
