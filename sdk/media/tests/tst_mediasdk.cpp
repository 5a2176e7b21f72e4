// The media facade's private object: the roads of a publication and of a
// play, start results, stopping, device tests and the media-id waits, over
// the fake engine and stream-thread doubles.
#include "fakebackend.h"
#include "mediasdkfixture.h"

#include "util/sdkjson.h"

#include <gtest/gtest.h>

#include <future>

using namespace zorvi;
using sdktest::FirstResult;
using sdktest::waitFor;

namespace {

// SetUp builds a fresh sdk for each test, with the fixture's listener already registered. Work
// runs on other threads, so the tests wait for an event or a flag first, and call drainWorker()
// before they assert that something did not happen.
class MediaSdkTest : public testing::Test, protected sdktest::MediaSdkFixture
{
protected:
    void SetUp() override { makeSdk(); }

    // startPublish blocks while the id pool is empty, so a test calls giveIds first unless the
    // wait itself is what it checks.
    std::string publish(MediaType type = MEDIA_AUDIO_VIDEO) { return sdk->startPublish(profile(type)); }
    // Records are indexed in the order the publish threads were made. The result is null while
    // fewer exist, so publish() must have made the thread before a test dereferences it.
    std::shared_ptr<sdktest::ThreadRecord> publishRecord(size_t index)
    {
        const auto made = threads.publishes();
        return index < made.size() ? made[index] : nullptr;
    }
};

// ---- publications ----

// The host hears of a publication only once the room has it; a listener
// added twice hears it once.
TEST_F(MediaSdkTest, APublicationIsReportedOnlyAfterTheRoomConfirmsIt)
{
    // The listener is registered already, so this is the second time; the single result line
    // further down shows that it is not called twice.
    sdk->addMediaListener(&listener);
    giveIds({11, 12});
    const std::string id = publish();
    EXPECT_EQ(id, "11_12");
    // startPublish may return before the room is told, so the announcement has to be waited for
    // before it can be answered.
    ASSERT_TRUE(signalling.waitForEvent("announce 11_12 by me"));
    EXPECT_TRUE(sdk->isPublishing(id));
    EXPECT_TRUE(listener.startingWith("result").empty());

    ASSERT_TRUE(signalling.answer(id, true));
    // The line reads id, success flag, error text, code. A success has an empty text, hence the
    // two spaces before the 0.
    EXPECT_EQ(listener.startingWith("result"), std::vector<std::string> {"result 11_12 1  0"});
    EXPECT_EQ(sdk->getStreamInfo(id).getStreamId(), id);
    EXPECT_EQ(sdk->getStreamInfo(id).userId(), "me");
}

// Two announcements under way: each answer reaches its own publication; a
// refusal stops that one (once, whatever the number of listeners) and leaves
// the other.
TEST_F(MediaSdkTest, TwoPublicationsAnnouncedTogetherEachGetTheirOwnResult)
{
    sdktest::RecordingMediaListener second;
    sdk->addMediaListener(&second);
    // Ids are handed out in pairs, so four numbers serve two publications: 1_2 and then 3_4.
    giveIds({1, 2, 3, 4});
    const std::string first = publish();
    const std::string other = publish();
    ASSERT_TRUE(signalling.waitForEvent("announce 1_2 by me"));
    ASSERT_TRUE(signalling.waitForEvent("announce 3_4 by me"));

    ASSERT_TRUE(signalling.answer(first, false, "room full"));
    ASSERT_TRUE(signalling.answer(other, true));
    for (sdktest::RecordingMediaListener *heard : {&listener, &second}) {
        // Both listeners must see both results in the order of the answers. A refusal by the room
        // carries its own code, 1006, where a failed thread reports 1001.
        EXPECT_EQ(heard->startingWith("result"),
                  (std::vector<std::string> {"result 1_2 0 room full 1006", "result 3_4 1  0"}));
        ASSERT_TRUE(heard->waitForEvent("destroy 1_2"));
    }
    ASSERT_TRUE(waitFor([&] { return publishRecord(0)->deleted.load(); }));
    // Lets queued work finish first; otherwise a second destroy could still be on its way when the
    // count is taken.
    ASSERT_TRUE(drainWorker());
    EXPECT_EQ(listener.count("destroy 1_2"), 1);
    EXPECT_FALSE(sdk->isPublishing(first));
    EXPECT_TRUE(sdk->isPublishing(other));
    EXPECT_EQ(listener.count("destroy 3_4"), 0);
}

// Stopping after a refusal must not depend on somebody listening. The second publication is the
// one refused, so code that stopped the first in the table instead of the named one would fail
// here.
TEST_F(MediaSdkTest, ARefusalWithoutListenersStopsExactlyThatPublication)
{
    sdk->removeMediaListener(&listener);
    giveIds({1, 2, 3, 4});
    const std::string first = publish();
    const std::string other = publish();
    ASSERT_TRUE(signalling.waitForEvent("announce 3_4 by me"));
    ASSERT_TRUE(signalling.answer(other, false, "refused"));
    // With the listener removed there is no event to wait for, so the thread's deletion is the
    // signal.
    ASSERT_TRUE(waitFor([&] { return publishRecord(1)->deleted.load(); }));
    ASSERT_TRUE(drainWorker());
    EXPECT_FALSE(sdk->isPublishing(other));
    EXPECT_TRUE(sdk->isPublishing(first));
    EXPECT_FALSE(publishRecord(0)->deleted);
}

// A publication stopped before the room answered stops at once; a later
// confirmation takes it out of the room again, and neither answer reaches
// the host.
struct EarlyStopCase
{
    const char *name;
    bool roomAccepts;
    const char *withdrawals;
};

// WithParamInterface adds GetParam() to a fixture that plain TEST_F tests use as well; the other
// parameterised classes below are built the same way.
class EarlyStopTest : public MediaSdkTest, public testing::WithParamInterface<EarlyStopCase>
{
};

TEST_P(EarlyStopTest, APublicationStoppedBeforeTheRoomAnswersStopsAndStaysUnreported)
{
    giveIds({5, 6});
    const std::string id = publish();
    ASSERT_TRUE(signalling.waitForEvent("announce 5_6 by me"));
    sdk->stopPublish(id);
    ASSERT_TRUE(listener.waitForEvent("destroy 5_6"));
    EXPECT_TRUE(publishRecord(0)->deleted);
    EXPECT_FALSE(sdk->isPublishing(id));
    // The room has not confirmed the publication yet, so there is nothing to withdraw at this
    // point.
    EXPECT_EQ(signalling.count("withdraw 5_6"), 0);

    // The answer arrives for a publication that is already gone. Accepted means the room now lists
    // it, so one withdrawal must follow; refused means it was not taken in, so none does.
    ASSERT_TRUE(signalling.answer(id, GetParam().roomAccepts, "no"));
    ASSERT_TRUE(drainWorker());
    EXPECT_EQ(std::to_string(signalling.count("withdraw 5_6")), GetParam().withdrawals);
    EXPECT_TRUE(listener.startingWith("result").empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, EarlyStopTest,
                         testing::Values(EarlyStopCase {"Accepted", true, "1"}, EarlyStopCase {"Refused", false, "0"}),
                         [](const testing::TestParamInfo<EarlyStopCase> &info) { return info.param.name; });

// An announced publication leaves the room when stopped.
TEST_F(MediaSdkTest, StoppingAnAnnouncedPublicationWithdrawsIt)
{
    // The fake room then confirms by itself, so this has to be set before publish().
    signalling.answerAtOnce = true;
    giveIds({5, 6});
    const std::string id = publish();
    ASSERT_TRUE(listener.waitForEvent("result 5_6 1  0"));
    sdk->stopPublish(id);
    ASSERT_TRUE(listener.waitForEvent("destroy 5_6"));
    // Waited for separately from the destroy event, because the test does not fix which of the two
    // comes first.
    EXPECT_TRUE(signalling.waitForEvent("withdraw 5_6"));
    EXPECT_FALSE(sdk->isPublishing(id));
    // An id that is no longer known gives an empty stream info, and the second stopPublish below
    // must pass without another destroy event.
    EXPECT_EQ(sdk->getStreamInfo(id).getStreamId(), "");
    sdk->stopPublish(id);
    ASSERT_TRUE(drainWorker());
    EXPECT_EQ(listener.count("destroy 5_6"), 1);
}

// A thread that failed leaves the table at once and is deleted only after
// its body has ended.
TEST_F(MediaSdkTest, AFailedPublicationIsReportedAndDeletedAfterItsEnd)
{
    // Has to be set before publish(), which makes the thread that will report this failure.
    threads.publishResult = FirstResult::Failure;
    giveIds({1, 2});
    const std::string id = publish();
    ASSERT_TRUE(listener.waitForEvent("result 1_2 0 publish failed 1001"));
    // Checked without a wait right after the event: the entry must be out of the table before the
    // listener is called, so that a host asking from its callback already gets false.
    EXPECT_FALSE(sdk->isPublishing(id));
    ASSERT_TRUE(waitFor([&] { return publishRecord(0)->deleted.load(); }));
    // The record notes a deletion that came while the thread's body was still running; the failure
    // is reported from a thread that has yet to end.
    EXPECT_FALSE(publishRecord(0)->deletedWhileRunning);
    const auto entries = log.entriesOf(641);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().text, R"({"code":1001,"error":"publish failed","id":"1_2"})");
}

// The pool is empty: the call waits for ids and builds the id from the pair
// it took; audio-only keeps the profile's vid, video-only its aid.
struct MediaIdCase
{
    const char *name;
    MediaType type;
    const char *mediaId;
};

class PublishIdTest : public MediaSdkTest, public testing::WithParamInterface<MediaIdCase>
{
};

TEST_P(PublishIdTest, StartPublishWaitsForIdsAndTakesWhatTheMediaTypeCarries)
{
    VqMediaProfile withIds = profile(GetParam().type);
    // The ids 70 and 80 differ from the pooled 5 and 6, so the result shows where each half came
    // from: audio-only gives 5_80, video-only 70_6.
    withIds.setLocaleAid(70);
    withIds.setLocaleVid(80);
    // The call blocks, so it runs on a thread of its own while this one plays the part of the id
    // supplier.
    auto started = std::async(std::launch::async, [&] { return sdk->startPublish(withIds); });
    // Still waiting after 200 ms means that the call is blocked for ids. This is an EXPECT on
    // purpose of flow: the future's destructor waits for the call, so giveIds has to run even when
    // this check fails.
    EXPECT_EQ(started.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    giveIds({5, 6});
    EXPECT_EQ(started.get(), GetParam().mediaId);
    EXPECT_TRUE(sdk->isPublishing(GetParam().mediaId));
}

INSTANTIATE_TEST_SUITE_P(MediaTypes, PublishIdTest,
                         testing::Values(MediaIdCase {"AudioAndVideo", MEDIA_AUDIO_VIDEO, "5_6"},
                                         MediaIdCase {"AudioOnly", MEDIA_AUDIO, "5_80"},
                                         MediaIdCase {"VideoOnly", MEDIA_VIDEO, "70_6"}),
                         [](const testing::TestParamInfo<MediaIdCase> &info) { return info.param.name; });

// No media id within the limit: nothing starts, and a play ends with its
// failure.
TEST_F(MediaSdkTest, TheWaitsForMediaIdsEnd)
{
    // Shortens the limit for the three waits below: publish, getMediaId and the play.
    config.mediaIdWaitMs = 100;
    EXPECT_EQ(publish(), "");
    EXPECT_EQ(sdk->getMediaId(), "");
    EXPECT_TRUE(threads.publishes().empty());
    // The stream must be known first; startPlay on an unannounced one does nothing, and no failure
    // would be reported.
    sdk->onStreamCreated(roomStream(21, 22));
    ASSERT_TRUE(listener.waitForEvent("create 21_22"));
    sdk->startPlay("21_22", profile());
    // A play needs a media id of its own, so an empty pool surfaces as a failed connection, and no
    // play thread is made. The text is matched letter for letter, spelling included.
    ASSERT_TRUE(listener.waitForEvent("result 21_22 0 connect meida server failed 2003"));
    EXPECT_TRUE(threads.plays().empty());
    EXPECT_FALSE(sdk->isPlayingByUserId("u1"));
    EXPECT_GE(listener.startingWith("log no media id").size(), 2u);
}

// Each call uses up a pair in the order given, so the second call must not return 5_6 again.
TEST_F(MediaSdkTest, GetMediaIdTakesOnePair)
{
    giveIds({5, 6, 7, 8});
    EXPECT_TRUE(sdk->isCanPublish());
    EXPECT_EQ(sdk->getMediaId(), "5_6");
    EXPECT_EQ(sdk->getMediaId(), "7_8");
}

// Run-time changes reach the right publication's thread, in order.
TEST_F(MediaSdkTest, RunTimeChangesReachThePublication)
{
    giveIds({1, 2, 3, 4});
    const std::string id = publish();
    // This second publication is a control: the calls that carry an id must leave it alone, while
    // changeMic carries none and reaches both.
    publish();
    ASSERT_TRUE(signalling.waitForEvent("announce 3_4 by me"));
    // A 2x2 frame with one chroma pair for the four pixels takes 4 + 1 + 1 = 6 bytes.
    unsigned char frame[6] = {};
    sdk->setYuvData(id, frame, 2, 2);
    VqDeviceInfo camera;
    camera.setDeviceName("Cam B");
    sdk->changeCamera(id, camera);
    // No publication has this id, so the call must be dropped; the event list below holds a single
    // camera change.
    sdk->changeCamera("9_9", camera);
    sdk->setSendVideo(id, false);
    sdk->setMicMute(id, true, true);
    sdk->setPcmCapture(id, true);
    VqDeviceInfo mic;
    mic.setDeviceName("Mic B");
    sdk->changeMic(mic);
    // The microphone change was sent last, so once it has arrived the earlier changes are recorded
    // too and the full list can be compared.
    ASSERT_TRUE(publishRecord(0)->waitForEvent("mic Mic B"));
    EXPECT_EQ(publishRecord(0)->events(),
              (std::vector<std::string> {"frame 2x2", "camera Cam B", "send video 0", "mute 1", "pcm 1", "mic Mic B"}));
    ASSERT_TRUE(publishRecord(1)->waitForEvent("mic Mic B"));
    EXPECT_EQ(publishRecord(1)->events(), std::vector<std::string> {"mic Mic B"});
    EXPECT_TRUE(waitFor([this] { return engine.callCount("AveExternalMeidaAudioInput") == 1; }));
}

// The relay address on the publication's own server: exact host, else the
// first.
TEST_F(MediaSdkTest, TheRelayAddressIsOnThePublicationsOwnHost)
{
    sdktest::FakeBackend backend;
    backend.setRoute(sdktest::paths::serverGroup,
                     {200,
                      R"({"Code":0,"Data":{"server_map":{"rtppub":{"2.0.0.1":"8000"},"rtpsub":{"2.0.0.1":"8000"},)"
                      R"("rtppub_live":{"12.0.0.1":"1935","2.0.0.1":"1935"}}}})"});
    helper->servers().setFullServerAddr(backend.baseUrl() + sdktest::paths::serverGroup);
    helper->servers().getServers();
    // The list is fetched in the background; an address asked for before both live servers are in
    // would not test the choice between them.
    ASSERT_TRUE(waitFor([this] { return helper->servers().liveServers().size() == 2; }));
    // Names the host on which the next publish thread will report itself, so it is set before each
    // publish().
    threads.publishServer = "2.0.0.1";
    giveIds({1, 2, 3, 4});
    const std::string id = publish();
    threads.publishServer = "9.9.9.9";
    const std::string elsewhere = publish();
    EXPECT_EQ(sdk->getPublishRtmp(id), "rtmp://2.0.0.1:1935/live/1_2");
    EXPECT_EQ(sdk->getPublishRtmp(elsewhere), "rtmp://12.0.0.1:1935/live/3_4");
    EXPECT_EQ(sdk->getPublishRtmp("7_7"), "");
    // Filled with a marker to show that an unknown id leaves both output arguments as they were.
    std::string server = "-";
    std::string stream = "-";
    sdk->getPublishRtmpAddr(server, stream, "7_7");
    EXPECT_EQ(server + stream, "--");
    sdk->getPublishRtmpAddr(server, stream, id);
    // Unlike getPublishRtmp, this call gives the first live server even though the publication
    // sits on 2.0.0.1.
    EXPECT_EQ(server, "rtmp://12.0.0.1:1935/live");
    EXPECT_EQ(stream, "1_2");
    // The local backend is destroyed at the end of this body, before the fixture's helper, so the
    // server work has to end here.
    helper->servers().stopWork();
}

// ---- plays ----

TEST_F(MediaSdkTest, APlayStartsOnlyForAnAnnouncedStreamAndReconnectsWhenAskedAgain)
{
    // The room has not announced this stream yet: the request is dropped without a thread and
    // without a result.
    sdk->startPlay("21_22", profile());
    ASSERT_TRUE(drainWorker());
    EXPECT_TRUE(threads.plays().empty());
    EXPECT_TRUE(listener.startingWith("result").empty());

    // A play takes a pair from the pool just as a publication does.
    giveIds({1, 2});
    sdk->onStreamCreated(roomStream(21, 22, 3, "u7"));
    ASSERT_TRUE(listener.waitForEvent("create 21_22"));
    sdk->startPlay("21_22", profile());
    ASSERT_TRUE(listener.waitForEvent("result 21_22 1  0"));
    EXPECT_TRUE(sdk->isPlaying("21_22"));
    EXPECT_TRUE(sdk->isPlayingByUserId("u7"));
    // A second start for a running play must reuse its thread: it gets a reconnect, and the number
    // of play threads stays 1.
    sdk->startPlay("21_22", profile());
    ASSERT_TRUE(threads.plays().at(0)->waitForEvent("reconnect"));
    EXPECT_EQ(threads.plays().size(), 1u);

    sdk->enablePlaySound("21_22", false);
    ASSERT_TRUE(threads.plays().at(0)->waitForEvent("audio 0"));
    sdk->stopPlay("21_22");
    ASSERT_TRUE(listener.waitForEvent("destroy 21_22"));
    EXPECT_TRUE(threads.plays().at(0)->deleted);
    EXPECT_FALSE(sdk->isPlaying("21_22"));
}

TEST_F(MediaSdkTest, AFailedPlayLeavesTheTableAndIsDeletedAfterItsEnd)
{
    threads.playResult = FirstResult::Failure;
    giveIds({1, 2});
    sdk->onStreamCreated(roomStream(21, 22));
    ASSERT_TRUE(listener.waitForEvent("create 21_22"));
    sdk->startPlay("21_22", profile());
    ASSERT_TRUE(listener.waitForEvent("result 21_22 0 connect meida server failed 2003"));
    ASSERT_TRUE(waitFor([this] { return threads.plays().at(0)->deleted.load(); }));
    EXPECT_FALSE(threads.plays().at(0)->deletedWhileRunning);
    // The failed play must not be left over in the bookkeeping, or a host waiting for everything
    // to stop would wait for ever.
    EXPECT_TRUE(sdk->isStopAllFinished());
}

TEST_F(MediaSdkTest, StopAllEndsEveryPlayWithoutEvents)
{
    giveIds({1, 2, 3, 4});
    sdk->onStreamCreated(roomStream(21, 22));
    sdk->onStreamCreated(roomStream(31, 32));
    // Waiting for the later of the two announcements covers the earlier one as well.
    ASSERT_TRUE(listener.waitForEvent("create 31_32"));
    sdk->startPlay("21_22", profile());
    sdk->startPlay("31_32", profile());
    ASSERT_TRUE(listener.waitForEvent("result 31_32 1  0"));
    sdk->stopAllPlay();
    ASSERT_TRUE(waitFor([this] { return sdk->isStopAll(); }));
    EXPECT_TRUE(sdk->isStopAllFinished());
    EXPECT_TRUE(threads.plays().at(0)->deleted);
    EXPECT_TRUE(threads.plays().at(1)->deleted);
    // stopPlay reports a destroy for its stream, stopAllPlay must not.
    EXPECT_TRUE(listener.startingWith("destroy").empty());
}

// The room's list is done once each of its streams has its result.
TEST_F(MediaSdkTest, TheRoomsListIsDoneOnceWhenItsLastStreamHasItsResult)
{
    giveIds({1, 2, 3, 4});
    // The list sets which streams are counted; each stream is still announced on its own before it
    // can be played.
    sdk->onStreamList({roomStream(21, 22), roomStream(31, 32)});
    sdk->onStreamCreated(roomStream(21, 22));
    sdk->onStreamCreated(roomStream(31, 32));
    ASSERT_TRUE(listener.waitForEvent("create 31_32"));
    sdk->startPlay("21_22", profile());
    ASSERT_TRUE(listener.waitForEvent("result 21_22 1  0"));
    // One of two streams has its result, so the list is not done yet.
    EXPECT_EQ(listener.count("all"), 0);
    // Affects the thread made next; the first play has already succeeded. A failure has to count
    // as a result too, or one dead stream would hold up the end of the list.
    threads.playResult = FirstResult::Failure;
    sdk->startPlay("31_32", profile());
    ASSERT_TRUE(listener.waitForEvent("all"));
    const auto events = listener.events();
    const auto failed = std::find(events.begin(), events.end(), "result 31_32 0 connect meida server failed 2003");
    ASSERT_NE(failed, events.end());
    // The host must hear the last stream's own result first and the end of the list directly after
    // it.
    EXPECT_EQ(*(failed + 1), "all");
    // A later success for a stream that was already counted must not report the end again.
    sdk->mediaSuccess("21_22");
    EXPECT_EQ(listener.count("all"), 1);
}

// After a speed test every stream moves to the best server; the host hears
// the test's end.
TEST_F(MediaSdkTest, ASpeedTestsEndReachesTheHostAndRefreshedServersMoveEveryStream)
{
    signalling.answerAtOnce = true;
    giveIds({1, 2, 3, 4});
    publish();
    sdk->onStreamCreated(roomStream(21, 22));
    ASSERT_TRUE(listener.waitForEvent("create 21_22"));
    sdk->startPlay("21_22", profile());
    ASSERT_TRUE(listener.waitForEvent("result 21_22 1  0"));
    helper->servers().setPublishServers({{"10.0.0.1", 8000}});
    helper->servers().startSpead();
    ASSERT_TRUE(listener.waitForEvent("speed 100 0"));
    EXPECT_TRUE(helper->servers().isSpeedFinished());

    // This is the call that moves the streams: both the publication and the play must be told to
    // reconnect.
    sdk->serversRefreshed();
    ASSERT_TRUE(publishRecord(0)->waitForEvent("reconnect"));
    ASSERT_TRUE(threads.plays().at(0)->waitForEvent("reconnect"));
}

// ---- previews ----

struct PreviewCase
{
    const char *name;
    int openResult;
    const char *result;
    bool running;
};

class PreviewTest : public MediaSdkTest, public testing::WithParamInterface<PreviewCase>
{
};

// A preview is kept only when its camera opened; stopping it closes the
// camera.
TEST_P(PreviewTest, APreviewReportsItsOpenAndIsKeptOnlyWhenItRuns)
{
    engine.setCameras({{"usb#cam", "Cam A"}});
    engine.setResults("AveOpenVideoDevice", {GetParam().openResult});
    VqMediaProfile preview = profile();
    VqDeviceInfo camera;
    camera.setDeviceName("Cam A");
    camera.setDeviceIndex(0);
    preview.setCameraInfo(camera);
    const std::string id = sdk->startLocaleCamera(preview);
    // rfind with position 0 looks at the start of the string only, so this is a prefix test.
    EXPECT_EQ(id.rfind("camera_", 0), 0u);
    ASSERT_TRUE(listener.waitForEvent("result " + id + " " + GetParam().result));
    // The result can arrive before a refused preview has been cleared away, so the worker is
    // drained before the table is asked.
    ASSERT_TRUE(drainWorker());
    EXPECT_EQ(sdk->isPublishing(id), GetParam().running);
    sdk->stopLocaleCamera(id);
    ASSERT_TRUE(drainWorker());
    EXPECT_FALSE(sdk->isPublishing(id));
    // stopLocaleCamera is called in both cases, but a camera that did not open must not be closed.
    EXPECT_EQ(engine.callCount("AveCloseVideoDevice"), GetParam().running ? 1 : 0);
    // Each start makes a new id, even for the same camera.
    EXPECT_NE(sdk->startLocaleCamera(preview), id);
}

INSTANTIATE_TEST_SUITE_P(Opens, PreviewTest,
                         testing::Values(PreviewCase {"Opened", 0, "1  0", true},
                                         PreviewCase {"Refused", -1, "0 open camera failed:Cam A 0", false}),
                         [](const testing::TestParamInfo<PreviewCase> &info) { return info.param.name; });

// ---- device tests ----

struct DeviceTestCase
{
    const char *name;
    const char *openCall;
    const char *closeCall;
    bool sound;
};

class DeviceTestTest : public MediaSdkTest, public testing::WithParamInterface<DeviceTestCase>
{
protected:
    bool start(const VqDeviceInfo &device)
    {
        return GetParam().sound ? sdk->startSoundTest(device, "ring.wav") : sdk->startMicTest(device);
    }
    bool started() { return GetParam().sound ? sdk->isStartedSoundTest() : sdk->isStartedMicTest(); }
    void stop() { GetParam().sound ? sdk->stopSoundTest() : sdk->stopMicTest(); }
};

// A failed open keeps no handle: nothing is closed later.
TEST_P(DeviceTestTest, AnOpenTestIsClosedAndAFailedOneLeavesNothingOpen)
{
    VqDeviceInfo device;
    device.setDeviceIndex(1);
    ASSERT_TRUE(start(device));
    EXPECT_TRUE(started());
    stop();
    EXPECT_FALSE(started());
    EXPECT_EQ(engine.callCount(GetParam().closeCall), 1);

    // The first round has already closed its device once, so the count must still be 1 after this
    // failed start and the stop that follows.
    engine.setResults(GetParam().openCall, {-1});
    EXPECT_FALSE(start(device));
    EXPECT_FALSE(started());
    stop();
    EXPECT_EQ(engine.callCount(GetParam().closeCall), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceTestTest,
    testing::Values(DeviceTestCase {"Microphone", "AveOpenAudioRecordingDevice", "AveCloseAudioRecordingDevice", false},
                    DeviceTestCase {"Speaker", "AveOpenPlayoutDevice", "AveClosePlayoutDevice", true}),
    [](const testing::TestParamInfo<DeviceTestCase> &info) { return info.param.name; });

// There is no wait between publish() and the checks: the microphone must be released by the time
// startPublish returns, so that the publication can open it.
TEST_F(MediaSdkTest, StartingAPublicationClosesTheMicrophoneTest)
{
    ASSERT_TRUE(sdk->startMicTest(VqDeviceInfo()));
    giveIds({1, 2});
    publish();
    EXPECT_FALSE(sdk->isStartedMicTest());
    EXPECT_EQ(engine.callCount("AveCloseAudioRecordingDevice"), 1);
}

// ---- listeners and signalling ----

TEST_F(MediaSdkTest, RegistersWithTheSignallingSdkAndUndoesItOnDestruction)
{
    // The list is compared whole, so an extra or reordered registration fails too.
    EXPECT_EQ(signalling.events(),
              (std::vector<std::string> {"add stream listener", "add user listener", "add connect listener",
                                         "add rpc listener"}));
    EXPECT_NE(monitors.hot.load(), nullptr);
    // Destroys the sdk here and not in the fixture, so that the undoing can be seen: four removals
    // for the four additions, and monitor pointers that no longer lead to the destroyed object.
    sdk.reset();
    EXPECT_EQ(signalling.startingWith("remove").size(), 4u);
    EXPECT_EQ(monitors.hot.load(), nullptr);
    EXPECT_EQ(monitors.network.load(), nullptr);
}

TEST_F(MediaSdkTest, RelaysAndAMovedPublicationGoToTheRoom)
{
    sdk->startRtmp("1_2", "{}");
    sdk->updateRtmp("1_2", "{\"a\":1}");
    sdk->stopRtmp("1_2");
    sdk->mediaReconnect("1_2", "moved");
    // The prefix "r" gathers the rtmp and the rpc lines in one list, which checks their order
    // across both kinds, and leaves out the "add" lines of the registration.
    EXPECT_EQ(
        signalling.startingWith("r"),
        (std::vector<std::string> {"rtmp 1_2 {}", "rtmp update 1_2 {\"a\":1}", "rtmp stop 1_2", "rpc 1_2 1033 0"}));
}

} // namespace
