/*
 * Runs VqMediaHelper against a fake engine and a fake sound system and compares what it asks of
 * them, logs and returns with what is expected. The fakes record calls as text, so a test usually
 * starts the helper, clears the records, performs one operation and reads the records back. Part
 * of the helper's work happens on other threads: the start-up is polled for, and a query answered
 * by the audio worker is used as a barrier before the audio records are read. Device lists are
 * cached, so a test that needs other devices sets them before the start-up or marks the list
 * stale. One test at the end uses the local Linux engine instead of the fake.
 */
#include "fakeaudioendpoints.h"
#include "fakeaveengine.h"
#include "linuxaveengine.h"
#include "vqdeviceops.h"
#include "vqhelperdiagnostics.h"
#include "vqmediabridge.h"
#include "vqmediahelper.h"
#include "vqmedialog.h"

#include "vqmediasdk/vqmediasdk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <thread>

using namespace zorvi;

namespace {

// The media log's lines, by text.
class LogLines : public VqMediaLogListener
{
public:
    // The log has a single process-wide instance and the destructor clears its listener, so two
    // LogLines objects must not overlap in time.
    LogLines() { VqMediaLog::instance().setListener(this); }
    ~LogLines() { VqMediaLog::instance().clearListener(); }
    void log(int, const std::string &, int, const std::string &, const std::string &text) override
    {
        // Lines can come from the helper's own threads while the test thread counts, so both sides
        // take the mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(text);
    }
    int count(const std::string &prefix) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        // rfind with position 0 can match only at the start of the line, which makes this a prefix
        // test: "mic same" would count "mic samemic-a" but not a line holding it further on.
        for (const std::string &line : m_lines)
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Polls every 2 ms for up to 20 seconds. The predicate is asked before the clock, so it runs at
// least once. A timeout is only returned as false, and the caller has to turn it into a failure.
template<typename Predicate> bool waitFor(Predicate done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The arguments of every call of that name, in order.
std::vector<std::vector<std::string>> argsOf(const FakeAveEngine &engine, const std::string &name)
{
    std::vector<std::vector<std::string>> found;
    for (const FakeAveCall &call : engine.calls()) {
        if (call.name == name)
            found.push_back(call.args);
    }
    return found;
}

// Two microphones and two speakers the engine lists and the sound system
// knows, the second of each being the system default.
class MediaHelperTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The engine numbers devices by their position here, so mic-a is 0 and mic-b is 1.
        engine.setMicrophones({{"mic-a", "Mic A"}, {"mic-b", "Mic B"}});
        engine.setSpeakers({{"spk-a", "Speaker A"}, {"spk-b", "Speaker B"}});
        engine.setCameras({{"usb#vid_1234&pid_5678", "Cam"}});
        // The engine's lists and the sound system's endpoints are separate fakes. An id has to be
        // in both to be listed and opened, and some tests make the two disagree on purpose.
        for (const char *id : {"mic-a", "mic-b"})
            audio.addEndpoint(AudioFlow::Capture, id);
        for (const char *id : {"spk-a", "spk-b"})
            audio.addEndpoint(AudioFlow::Render, id);
        // With the default at index 1, a fallback to the default can be told from a fallback to
        // the first entry, index 0. No default is set here for the communications role.
        audio.setDefault(AudioFlow::Capture, AudioRole::Console, "mic-b");
        audio.setDefault(AudioFlow::Render, AudioRole::Console, "spk-b");
    }
    // Starts the engine and waits until the start-up filled the caches and
    // the audio worker opened both sides.
    void start()
    {
        helper.initSdk("zorvi");
        // A failed ASSERT leaves only start(), not the test that called it, so the test would go
        // on with a helper that has not finished starting.
        ASSERT_TRUE(waitFor([this] { return helper.isStartUpDone(); }));
        // Draining has to come before the clearing. Otherwise calls still queued from the start-up
        // would be recorded later and appear among those of the operation under test.
        drainAudioWorker();
        engine.clearCalls();
        audio.clearCalls();
    }
    // The answer has to come from the audio worker, so the tests use this query as a barrier: when
    // it returns, work queued earlier has been done. The value itself is not needed.
    void drainAudioWorker() { helper.getMicMute(); }

    // Members are destroyed in reverse order. The helper goes first, while the engine, sink and
    // audio it was built on still exist, and the log listener goes last, so it also hears what is
    // logged during the teardown.
    LogLines logs;
    FakeAveEngine engine;
    VqMediaBridge sink;
    FakeAudioEndpoints audio;
    VqMediaHelper helper {engine, sink, audio};
};

TEST_F(MediaHelperTest, ListsWaitForTheEngineThenAreCached)
{
    // Asked from another thread because the call blocks until the engine exists, which happens
    // only after initSdk below.
    auto early = std::async(std::launch::async, [this] { return helper.getMicList(); });
    // The timeout shows that the caller is really waiting, and the zero count below shows that
    // asking for a list does not create the engine by itself.
    EXPECT_EQ(early.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(engine.callCount("AveCreate"), 0);
    helper.initSdk("zorvi");
    const std::vector<VqDeviceInfo> mics = early.get();
    ASSERT_EQ(mics.size(), 2u);
    EXPECT_EQ(mics[1].deviceName(), "Mic B");
    EXPECT_EQ(mics[1].deviceUuid(), "mic-b");
    EXPECT_EQ(mics[1].deviceIndex(), 1);
    EXPECT_EQ(mics[1].deviceType(), VqDeviceInfo::Mic);
    ASSERT_TRUE(waitFor([this] { return helper.isStartUpDone(); }));
    // No microphone was chosen by the test; the current one is the system default, mic-b.
    EXPECT_EQ(helper.currentMic().deviceUuid(), "mic-b");
    EXPECT_EQ(helper.getCameraList().at(0).deviceType(), VqDeviceInfo::Camera);

    // Cached until marked stale.
    engine.clearCalls();
    // The engine's list changes without the helper being told, so the next query must still give
    // the two old entries and not ask for a count.
    engine.setMicrophones({{"mic-c", "Mic C"}});
    EXPECT_EQ(helper.getMicList().size(), 2u);
    EXPECT_EQ(engine.callCount("AveGetNumOfRecordingDevices"), 0);
    helper.setMicChanged();
    ASSERT_EQ(helper.getMicList().size(), 1u);
    EXPECT_EQ(helper.getMicList()[0].deviceUuid(), "mic-c");
    // Two queries followed the stale mark but the count was asked once, because a successful
    // refill clears the mark.
    EXPECT_EQ(engine.callCount("AveGetNumOfRecordingDevices"), 1);
}

TEST_F(MediaHelperTest, FailedCountsKeepTheListStale)
{
    start();
    // The fake hands out scripted results one per call and then answers normally again, so only
    // the first count of each kind fails.
    engine.setResults("AveGetNumOfRecordingDevices", {-1});
    engine.setResults("AveGetNumOfPlayoutDevices", {-1});
    helper.setMicChanged();
    helper.setSoundChanged();
    // The microphones stay as they were, the speakers are gone; both are
    // asked for again next time.
    EXPECT_EQ(helper.getMicList().size(), 2u);
    // The line carries the size of the kept list, 2, and the stale mark, still 1 after the
    // failure.
    EXPECT_EQ(logs.count("getMicList ret failed nums:2 mic is Changed:1"), 1);
    EXPECT_TRUE(helper.getSoundList().empty());
    EXPECT_EQ(helper.getSoundList().size(), 2u);
    // The query above failed and left the mark set, so the next one asks the engine again and
    // brings the total to 2.
    EXPECT_EQ(engine.callCount("AveGetNumOfRecordingDevices"), 1);
    EXPECT_EQ(helper.getMicList().size(), 2u);
    EXPECT_EQ(engine.callCount("AveGetNumOfRecordingDevices"), 2);
    EXPECT_EQ(engine.callCount("AveGetNumOfPlayoutDevices"), 2);
}

TEST_F(MediaHelperTest, NamesTheEngineCannotGiveAreSkipped)
{
    engine.setMicrophones({{"m0", "Zero"}, {"m1", "One"}, {"m2", "Two"}});
    // The first name query succeeds, the second fails with -7 and the third gets the normal
    // answer, so m1 is dropped and m0 and m2 remain.
    engine.setResults("AveGetRecordingDeviceName", {0, -7});
    helper.initSdk("zorvi");
    // The start-up lists them once.
    ASSERT_TRUE(waitFor([this] { return helper.isStartUpDone(); }));
    const std::vector<VqDeviceInfo> mics = helper.getMicList();
    ASSERT_EQ(mics.size(), 2u);
    EXPECT_EQ(mics[1].deviceUuid(), "m2");
    // The record keeps the engine's number, 2, although it is at position 1 in the list. Code that
    // passes an index to the engine must take it from the record, not from the position.
    EXPECT_EQ(mics[1].deviceIndex(), 2);
    // One line only: the query made after the start-up was served from the cache and did not ask
    // for the names again.
    EXPECT_EQ(logs.count("Error in AveGetRecordingDeviceName: -7"), 1);
}

// The engine selects the device of the record whose id is stored: here the
// list's second entry, which is the engine's third device.
TEST_F(MediaHelperTest, TheEngineGetsTheStoredDevicesIndex)
{
    engine.setMicrophones({{"m0", "Zero"}, {"m1", "One"}, {"m2", "Two"}});
    engine.setResults("AveGetRecordingDeviceName", {0, -7});
    // The fixture's default, mic-b, is not among these microphones, so one that is listed takes
    // its place.
    audio.setDefault(AudioFlow::Capture, AudioRole::Console, "m0");
    start();
    // The argument is a position in the helper's list: position 1 is m2, whose engine index is 2.
    // Passing the position on would select the unnamed m1.
    EXPECT_EQ(helper.setMicDevice(1, false, ""), 0);
    EXPECT_EQ(helper.currentMicId(), "m2");
    // The first "2" is the device index. The second argument stays 2 in other tests too, where the
    // index is 0 or 1.
    EXPECT_EQ(argsOf(engine, "AveSetRecordingDevice"), (std::vector<std::vector<std::string>> {{"2", "2"}}));
}

TEST_F(MediaHelperTest, TheSameMicrophoneTwiceOnlyUnmutes)
{
    start();
    EXPECT_EQ(helper.setMicDevice(0, false, ""), 0);
    // The first selection's work on the endpoint must be over before the state is overwritten;
    // otherwise its own unmute could undo the state or land in the cleared record.
    drainAudioWorker();
    audio.setState(AudioFlow::Capture, "mic-a", {0.2f, true});
    audio.clearCalls();
    EXPECT_EQ(helper.setMicDevice(0, false, ""), 0);
    drainAudioWorker();
    EXPECT_EQ(logs.count("mic samemic-a"), 1);
    // Still one call, made by the first selection: repeating the same microphone does not reach
    // the engine.
    EXPECT_EQ(engine.callCount("AveSetRecordingDevice"), 1);
    // Unmuted, and a level of exactly 0.2 is left alone by this path.
    EXPECT_EQ(audio.calls(), std::vector<std::string> {"set mute c mic-a 0"});

    // A failed first selection makes "same" answer -1.
    engine.setResults("AveSetRecordingDevice", {-3});
    // The scripted -3 is passed through to the caller, and the stored id is emptied, so mic-a does
    // not remain as the current microphone after the failure.
    EXPECT_EQ(helper.setMicDevice(1, false, ""), -3);
    EXPECT_EQ(helper.currentMicId(), "");
    EXPECT_FALSE(helper.isMicSet());
}

TEST_F(MediaHelperTest, OpeningTheMicrophoneRaisesALowLevel)
{
    // Adds mic-a again with a level of 0.2 and the mute on, before the start-up, so the low level
    // is already there when the selection opens it.
    audio.addEndpoint(AudioFlow::Capture, "mic-a", {0.2f, true});
    start();
    EXPECT_EQ(helper.setMicDevice(0, false, ""), 0);
    drainAudioWorker();
    // The order is open, unmute, then volume. start() cleared the earlier records, so these three
    // calls belong to the selection alone. Here 0.2 is raised to 50, while selecting the same
    // microphone again leaves that level alone.
    EXPECT_EQ(audio.calls(),
              (std::vector<std::string> {"open c mic-a", "set mute c mic-a 0", "set volume c mic-a 50"}));
    // The endpoint's level runs from 0 to 1 and the helper's from 0 to 100, so 0.2 is logged as
    // 20.000000.
    EXPECT_EQ(logs.count("mic volume small20.000000"), 1);
    EXPECT_EQ(logs.count("setMicMute false"), 1);
}

// One row for an index beyond the list. The index is kept as text because the fake engine records
// its arguments as strings.
struct FallbackCase
{
    const char *name;
    std::vector<capture::DeviceInfo> mics;
    std::string micIndex; // what the engine is asked to select, "" for no call
    int result;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// messages instead of a dump of its bytes.
void PrintTo(const FallbackCase &c, std::ostream *os)
{
    *os << c.name;
}

// The second base adds GetParam() to the shared fixture, so each row runs with a fresh helper and
// fresh fakes.
class MicFallback : public MediaHelperTest, public testing::WithParamInterface<FallbackCase>
{
};

// An index beyond the list falls back to the default microphone, and the
// engine selects that one; with no microphone at all nothing is selected.
TEST_P(MicFallback, IndexBeyondTheList)
{
    const FallbackCase &c = GetParam();
    // Has to come before start(), which fills the cached list. The sound system still names mic-b
    // as its default whatever the engine lists.
    engine.setMicrophones(c.mics);
    start();
    EXPECT_EQ(helper.setMicDevice(7, false, ""), c.result);
    EXPECT_EQ(logs.count("setMicDevice index error:7"), 1);
    const auto calls = argsOf(engine, "AveSetRecordingDevice");
    if (c.micIndex.empty()) {
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(helper.currentMicId(), "");
    } else {
        EXPECT_EQ(calls, (std::vector<std::vector<std::string>> {{c.micIndex, "2"}}));
        // The engine's index can be used as a list position here because no name query fails, so
        // no entry is skipped.
        EXPECT_EQ(helper.currentMicId(), helper.getMicList()[std::stoul(c.micIndex)].deviceUuid());
    }
}

// Index 7 lies beyond each list. With mic-b listed second, the default gives "1"; with only mic-x
// and mic-y, the default is not found and the first entry gives "0"; with an empty list the result
// is -1 and the engine is not called. The last argument turns the row's name into part of the
// test's name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, MicFallback,
                         testing::Values(FallbackCase {"DefaultIsListed", {{"mic-a", "A"}, {"mic-b", "B"}}, "1", 0},
                                         FallbackCase {"DefaultNotListed", {{"mic-x", "X"}, {"mic-y", "Y"}}, "0", 0},
                                         FallbackCase {"NoMicrophone", {}, "", -1}),
                         [](const testing::TestParamInfo<FallbackCase> &info) { return info.param.name; });

TEST_F(MediaHelperTest, AnUnknownMicrophoneIdKeepsTheCurrentOne)
{
    start();
    EXPECT_EQ(helper.setMicDevice(0, false, "mic-a"), 0);
    // With true as the second argument the engine is asked again even though the microphone stays
    // mic-a, hence the two equal calls below. With false, a repeat would not reach it.
    EXPECT_EQ(helper.setMicDevice(0, true, "nowhere"), 0);
    EXPECT_EQ(helper.currentMicId(), "mic-a");
    EXPECT_EQ(argsOf(engine, "AveSetRecordingDevice"),
              (std::vector<std::vector<std::string>> {{"0", "2"}, {"0", "2"}}));
}

// stored is the id the helper must hold afterwards, and engineIndex the text of the index the
// engine must receive. An empty engineIndex means no engine call and a result of -1.
struct SpeakerCase
{
    const char *name;
    unsigned index;
    std::string deviceId;
    std::string stored;
    std::string engineIndex;
};

void PrintTo(const SpeakerCase &c, std::ostream *os)
{
    *os << c.name;
}

class SpeakerChoice : public MediaHelperTest, public testing::WithParamInterface<SpeakerCase>
{
};

// The first selection: by id, else by index, else the default; the engine
// always gets the stored speaker's index.
TEST_P(SpeakerChoice, FirstSelection)
{
    const SpeakerCase &c = GetParam();
    start();
    EXPECT_EQ(helper.startPlayout(c.index, false, c.deviceId), c.engineIndex.empty() ? -1 : 0);
    EXPECT_EQ(helper.currentSoundId(), c.stored);
    const auto calls = argsOf(engine, "AveSetPlayoutDevice");
    if (c.engineIndex.empty())
        EXPECT_TRUE(calls.empty());
    else
        EXPECT_EQ(calls, (std::vector<std::vector<std::string>> {{c.engineIndex}}));
    EXPECT_EQ(logs.count("first set sound"), 1);
}

// In ById the index 0 would give spk-a, so getting spk-b shows that the id goes first. An unknown
// id is ignored and index 0 decides. Index 9 is beyond the two speakers, so the default spk-b is
// taken, which is engine index 1.
INSTANTIATE_TEST_SUITE_P(Table, SpeakerChoice,
                         testing::Values(SpeakerCase {"ById", 0, "spk-b", "spk-b", "1"},
                                         SpeakerCase {"ByIndex", 0, "", "spk-a", "0"},
                                         SpeakerCase {"UnknownIdByIndex", 0, "elsewhere", "spk-a", "0"},
                                         SpeakerCase {"IndexBeyondGivesDefault", 9, "", "spk-b", "1"},
                                         SpeakerCase {"UnknownIdIndexBeyond", 9, "elsewhere", "spk-b", "1"}),
                         [](const testing::TestParamInfo<SpeakerCase> &info) { return info.param.name; });

TEST_F(MediaHelperTest, AnUnlistedDefaultSpeakerSelectsNothing)
{
    audio.setDefault(AudioFlow::Render, AudioRole::Console, "hdmi");
    start();
    // Index 9 leads to the default, hdmi, which the engine does not list. Unlike the microphone,
    // which then takes the first entry, the speaker gives up with -1 and no call.
    EXPECT_EQ(helper.startPlayout(9, false, ""), -1);
    EXPECT_EQ(logs.count("index error index:9 size:2"), 1);
    EXPECT_EQ(engine.callCount("AveSetPlayoutDevice"), 0);
    EXPECT_EQ(helper.currentSoundId(), "");
    EXPECT_FALSE(helper.isSoundSet());
}

TEST_F(MediaHelperTest, TheSameSpeakerTwiceOnlyUnmutes)
{
    start();
    EXPECT_EQ(helper.startPlayout(1, false, ""), 0);
    drainAudioWorker();
    // The second value says that the endpoint itself is not muted; its unmute is expected below
    // all the same.
    audio.setState(AudioFlow::Render, "spk-b", {0.8f, false, true});
    audio.clearCalls();
    EXPECT_EQ(helper.startPlayout(1, false, ""), 0);
    drainAudioWorker();
    EXPECT_EQ(logs.count("sound same1uid:spk-b"), 1);
    EXPECT_EQ(logs.count("setsound mute false"), 1);
    // A speaker is unmuted in two places, the endpoint first and then the session. No volume call
    // may follow.
    EXPECT_EQ(audio.calls(), (std::vector<std::string> {"set mute r spk-b 0", "set session mute spk-b 0"}));
    EXPECT_EQ(engine.callCount("AveSetPlayoutDevice"), 1);
    // Forced, the same speaker is selected again.
    EXPECT_EQ(helper.startPlayout(1, true, ""), 0);
    EXPECT_EQ(engine.callCount("AveSetPlayoutDevice"), 2);
    EXPECT_EQ(logs.count("change sound1uid:spk-b"), 1);
}

// The three ids are what the sound system names as defaults, with an empty one standing for none.
// failure is what the question for a default answers instead, Ok leaving it alone.
struct DefaultCase
{
    const char *name;
    std::string consoleMic, communicationsMic, consoleSpeaker;
    AudioEndpoints::Result failure;
    std::string mic, speaker; // unique ids; "" for the empty record
};

void PrintTo(const DefaultCase &c, std::ostream *os)
{
    *os << c.name;
}

class DefaultDevices : public MediaHelperTest, public testing::WithParamInterface<DefaultCase>
{
};

TEST_P(DefaultDevices, FallBackAsTheSystemAnswers)
{
    const DefaultCase &c = GetParam();
    audio.setDefault(AudioFlow::Capture, AudioRole::Console, c.consoleMic);
    audio.setDefault(AudioFlow::Capture, AudioRole::Communications, c.communicationsMic);
    audio.setDefault(AudioFlow::Render, AudioRole::Console, c.consoleSpeaker);
    start();
    // Set only after start(), so that the lists are filled normally and the failure meets just the
    // two questions below.
    audio.failDefaultWith(c.failure);
    const VqDeviceInfo mic = helper.getDefaultMic();
    const VqDeviceInfo speaker = helper.getDefaultSound();
    EXPECT_EQ(mic.deviceUuid(), c.mic);
    EXPECT_EQ(speaker.deviceUuid(), c.speaker);
    EXPECT_EQ(speaker.deviceType(), VqDeviceInfo::Sound);
    // An empty record has index -1; spk-a is engine index 0 and spk-b is 1.
    EXPECT_EQ(speaker.deviceIndex(), c.speaker.empty() ? -1 : c.speaker == "spk-a" ? 0 : 1);
}

// A microphone is looked for by the console role, then communications, then as the first entry:
// usb-9 is not listed, so mic-a is taken. A speaker differs in one point. If the system names none
// or the question fails, the first entry spk-a is used, but a named default that is not listed,
// hdmi, gives the empty record.
INSTANTIATE_TEST_SUITE_P(
    Table, DefaultDevices,
    testing::Values(
        DefaultCase {"Console", "mic-b", "", "spk-b", AudioEndpoints::Ok, "mic-b", "spk-b"},
        DefaultCase {"CommunicationsWhenNoConsole", "", "mic-b", "", AudioEndpoints::Ok, "mic-b", "spk-a"},
        DefaultCase {"NotListed", "usb-9", "", "hdmi", AudioEndpoints::Ok, "mic-a", ""},
        DefaultCase {"NoSoundSystem", "mic-b", "", "spk-b", AudioEndpoints::NoSoundSystem, "mic-a", "spk-a"},
        DefaultCase {"QuestionFails", "mic-b", "", "spk-b", AudioEndpoints::NoDefaultEndpoint, "mic-a", "spk-a"}),
    [](const testing::TestParamInfo<DefaultCase> &info) { return info.param.name; });

TEST_F(MediaHelperTest, NoDevicesGiveEmptyRecords)
{
    engine.setMicrophones({});
    engine.setSpeakers({});
    start();
    // With nothing to fall back on, the record still carries its kind, so a caller must recognise
    // a miss by the index -1 and not by the type.
    EXPECT_EQ(helper.getDefaultMic().deviceIndex(), -1);
    EXPECT_EQ(helper.getDefaultMic().deviceType(), VqDeviceInfo::Mic);
    EXPECT_EQ(helper.getDefaultSound().deviceIndex(), -1);
    EXPECT_EQ(helper.getDefaultSound().deviceType(), VqDeviceInfo::Sound);
}

// Each row brings its own look-up as a function, so one test body covers the camera, microphone
// and speaker methods. The expected type is 0 for a microphone, 1 for a speaker and 2 for a
// camera.
struct LookupCase
{
    const char *name;
    std::function<VqDeviceInfo(VqDeviceOps &)> lookup;
    std::string uuid;
    int type;
};

void PrintTo(const LookupCase &c, std::ostream *os)
{
    *os << c.name;
}

class DeviceLookup : public MediaHelperTest, public testing::WithParamInterface<LookupCase>
{
};

// Look-ups never fail: a miss gives the default, the first, or a record of
// the kind that names nothing.
TEST_P(DeviceLookup, FallsBack)
{
    const LookupCase &c = GetParam();
    start();
    VqDeviceOps ops(helper);
    const VqDeviceInfo found = c.lookup(ops);
    EXPECT_EQ(found.deviceUuid(), c.uuid);
    EXPECT_EQ(found.deviceType(), c.type);
    if (c.uuid.empty()) {
        EXPECT_EQ(found.deviceIndex(), -1);
    }
}

// The fallbacks differ by kind. An unknown camera gives the first camera, an unknown or empty
// microphone the system default mic-b, and an unknown speaker the default spk-b. The name "-1" is
// special for microphones: it gives the empty record and not the default.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceLookup,
    testing::Values(
        LookupCase {"CameraByName", [](auto &ops) { return ops.getCameraInfo("Cam"); }, "usb#vid_1234&pid_5678", 2},
        LookupCase {"UnknownCameraIsTheFirst", [](auto &ops) { return ops.getCameraInfoByUuid("x"); },
                    "usb#vid_1234&pid_5678", 2},
        LookupCase {"MicByName", [](auto &ops) { return ops.getMicInfo("Mic A"); }, "mic-a", 0},
        LookupCase {"MicMinusOneIsNone", [](auto &ops) { return ops.getMicInfo("-1"); }, "", 0},
        LookupCase {"UnknownMicIsTheDefault", [](auto &ops) { return ops.getMicInfo("x"); }, "mic-b", 0},
        LookupCase {"MicByUuid", [](auto &ops) { return ops.getMicInfoByUuid("mic-a"); }, "mic-a", 0},
        LookupCase {"EmptyMicUuidIsTheDefault", [](auto &ops) { return ops.getMicInfoByUuid(""); }, "mic-b", 0},
        LookupCase {"UnknownMicUuidIsTheDefault", [](auto &ops) { return ops.getMicInfoByUuid("x"); }, "mic-b", 0},
        LookupCase {"SoundByName", [](auto &ops) { return ops.getSoundInfo("Speaker A"); }, "spk-a", 1},
        LookupCase {"UnknownSoundIsTheDefault", [](auto &ops) { return ops.getSoundInfo("x"); }, "spk-b", 1},
        LookupCase {"SoundByUuid", [](auto &ops) { return ops.getSoundInfoByUuid("spk-a"); }, "spk-a", 1},
        LookupCase {"UnknownSoundUuidIsTheDefault", [](auto &ops) { return ops.getSoundInfoByUuid("x"); }, "spk-b", 1}),
    [](const testing::TestParamInfo<LookupCase> &info) { return info.param.name; });

TEST_F(MediaHelperTest, LookupsWithoutDevices)
{
    engine.setCameras({});
    // The sound system still names mic-b as default, but the engine lists no microphone, so the
    // fallback finds nothing and the empty record comes back.
    engine.setMicrophones({});
    start();
    VqDeviceOps ops(helper);
    EXPECT_EQ(ops.getCameraInfo("Cam").deviceType(), VqDeviceInfo::Camera);
    EXPECT_EQ(ops.getCameraInfo("Cam").deviceIndex(), -1);
    EXPECT_EQ(ops.getMicInfoByUuid("x").deviceIndex(), -1);
    EXPECT_EQ(ops.getMicInfoByUuid("x").deviceType(), VqDeviceInfo::Mic);
}

TEST_F(MediaHelperTest, SettingTheDefaultCoversBothRoles)
{
    VqDeviceInfo device;
    device.setDeviceUuid("spk-a");
    // Neither start() nor a drain is used, so both calls must have been made by the time this
    // returns. Only the id of the record is filled in.
    helper.setDefaultDevice(device);
    EXPECT_EQ(audio.calls(), (std::vector<std::string> {"default spk-a console", "default spk-a communications"}));
}

// Despite its name, mic is the code expected from both sides. The id "-1" asks for the system
// default and other ids name an endpoint, while line is the start of the logged text.
struct SideCase
{
    const char *name;
    AudioEndpoints::Result failure;
    std::string id;
    int mic;
    const char *line;
};

void PrintTo(const SideCase &c, std::ostream *os)
{
    *os << c.name;
}

class OpeningASide : public MediaHelperTest, public testing::WithParamInterface<SideCase>
{
};

// A side that cannot be opened answers its code after its line, and the
// operations that need it then do nothing.
TEST_P(OpeningASide, FailsWithItsCode)
{
    const SideCase &c = GetParam();
    start();
    // A missing default shows when the system is asked for one, the other failures when an
    // endpoint is opened, so the fake has a separate switch for each.
    if (c.failure == AudioEndpoints::NoDefaultEndpoint)
        audio.failDefaultWith(c.failure);
    else
        audio.failOpenWith(c.failure);
    // get() waits for both calls before the checks. C++ does not fix which of the two arguments is
    // evaluated first, which does not matter here because both sides expect the same code and the
    // same line.
    auto codes = std::async(std::launch::async, [&] {
                     return std::make_pair(helper.initMicDevice(c.id), helper.initSoundDevice(c.id));
                 }).get();
    EXPECT_EQ(codes.first, c.mic);
    EXPECT_EQ(codes.second, c.mic);
    // One line from each side.
    EXPECT_EQ(logs.count(c.line), 2);
    audio.clearCalls();
    helper.setSysMicVolume(40);
    EXPECT_EQ(helper.getSysMicVolume(), 0);
}

// Each step of opening has its own code: -1 for reaching the sound system, -3 for finding an id,
// -4 for the default and -5 for the volume control. The NoDefault row needs the id "-1", since a
// named endpoint would not ask for the default.
INSTANTIATE_TEST_SUITE_P(
    Table, OpeningASide,
    testing::Values(SideCase {"NoSoundSystem", AudioEndpoints::NoSoundSystem, "-1", -1, "CoCreateInstance failed."},
                    SideCase {"UnknownId", AudioEndpoints::NoSuchEndpoint, "gone", -3, "GetDevice failed."},
                    SideCase {"NoDefault", AudioEndpoints::NoDefaultEndpoint, "-1", -4,
                              "GetDefaultAudioEndpoint failed."},
                    SideCase {"NoVolumeControl", AudioEndpoints::NoVolumeControl, "mic-a", -5, "Activate failed."}),
    [](const testing::TestParamInfo<SideCase> &info) { return info.param.name; });

TEST_F(MediaHelperTest, NoSessionLeavesTheSpeakerPartlyOpen)
{
    start();
    audio.failSession(true);
    // The endpoint can still be opened and only its session fails, which has a code of its own,
    // -6.
    EXPECT_EQ(helper.initSoundDevice("spk-a"), -6);
    EXPECT_EQ(logs.count("IAudioSessionManager failed."), 1);
}

TEST_F(MediaHelperTest, SystemVolumesGoThroughTheWorker)
{
    start();
    helper.setSysMicVolume(35);
    helper.setSysSoundVolume(70);
    // Set and read in turn without a drain: the read must see the value set just before it, so
    // requests have to be carried out in order.
    EXPECT_EQ(helper.getSysMicVolume(), 35);
    EXPECT_EQ(helper.getSysSoundVolume(), 70);
    helper.postSystemMicMute(true);
    EXPECT_TRUE(helper.getMicMute());
    // Muting the microphone must leave the speaker as it was.
    EXPECT_FALSE(helper.soundMute());
    EXPECT_EQ(logs.count("setMic mic :35ret:0"), 1);
    EXPECT_EQ(logs.count("setSound volume :70ret:0"), 1);
}

TEST_F(MediaHelperTest, CameraUnlockTable)
{
    engine.setCameraUnlockTable({{{"AB12"}, "00C1", 3, 4}, {{"CD34", "cd34"}, "00C2", 5, 6}});
    // A second helper is needed because the table is taken over at construction. The fixture's
    // helper was built before the table was set and finds nothing, as the last check shows.
    VqMediaHelper withTable(engine, sink, audio);
    // A path must hold one of an entry's vendor spellings and that same entry's product text. CD34
    // matches in both cases only because the entry lists both spellings; AB12 is listed in
    // capitals alone, so ab12 misses. AB12 with 00C2 mixes two entries and misses too.
    struct Case
    {
        std::string path;
        bool found;
        int first, second;
    } cases[] = {
        {"\\\\?\\usb#vid_AB12&pid_00C1#1", true, 3, 4},
        {"usb#vid_cd34&pid_00C2", true, 5, 6},
        {"usb#vid_CD34&pid_00C2", true, 5, 6},
        // Matches both entries: the first wins.
        {"usb#vid_AB12&pid_00C1&vid_CD34&pid_00C2", true, 3, 4},
        // A spelling the table does not hold.
        {"usb#vid_ab12&pid_00C1", false, 0, 0},
        {"usb#vid_AB12&pid_00C2", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case &c : cases) {
        // Starting from -1 shows that a miss writes 0 into both outputs instead of leaving them
        // alone.
        int first = -1;
        int second = -1;
        EXPECT_EQ(withTable.getCameraencrypt(c.path, first, second), c.found) << c.path;
        EXPECT_EQ(first, c.first) << c.path;
        EXPECT_EQ(second, c.second) << c.path;
    }
    int first = 0;
    int second = 0;
    EXPECT_FALSE(helper.getCameraencrypt("usb#vid_AB12&pid_00C1", first, second));
}

TEST_F(MediaHelperTest, PcmGoesToTheMixerInPieces)
{
    const std::vector<unsigned char> pcm(20000, 1);
    EXPECT_EQ(helper.putPcmToMix(44100, 2, pcm.data(), int(pcm.size())), 0);
    // A null buffer is refused before the engine is reached: the three pieces counted below all
    // come from the first call.
    EXPECT_EQ(helper.putPcmToMix(44100, 2, nullptr, 100), AveErrInvalidArgument);
    helper.setPcmVolume(50);
    const auto calls = argsOf(engine, "AveInPutPCMToMix");
    // 20000 bytes are cut into pieces of at most 8192: 8192 + 8192 + 3616.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0][1], "8192");
    EXPECT_EQ(calls[1][1], "8192");
    EXPECT_EQ(calls[2][1], "3616");
    EXPECT_EQ((std::vector<std::string>(calls[2].begin() + 2, calls[2].end())),
              (std::vector<std::string> {"2", "44100", "2"}));
    // The host's volume of 50 out of 100 becomes a scale of 0.5.
    EXPECT_EQ(argsOf(engine, "AveSetMixVolumeScaling"), (std::vector<std::vector<std::string>> {{"0.5"}}));
}

// The host hears that the mixer is full, and nothing after the refused
// piece goes in ahead of it.
TEST_F(MediaHelperTest, AFullMixerIsToldToTheHost)
{
    engine.setResults("AveInPutPCMToMix", {0, AveErrFull});
    const std::vector<unsigned char> pcm(20000, 1);
    EXPECT_EQ(helper.putPcmToMix(16000, 1, pcm.data(), int(pcm.size())), VqMediaSdk::kPcmMixFull);
    // 20000 bytes would make three pieces. The first is accepted, the second is refused as full
    // and the third is never offered, so two calls are recorded.
    EXPECT_EQ(argsOf(engine, "AveInPutPCMToMix").size(), 2u);
}

TEST_F(MediaHelperTest, ExternalAudioInputSelectsTheDefaultSpeakerOnce)
{
    start();
    helper.setExternalAudioInput(true);
    // The repeat changes nothing: the engine is told once and the speaker is selected once, with
    // index 1, the default spk-b.
    helper.setExternalAudioInput(true);
    EXPECT_EQ(argsOf(engine, "AveExternalMeidaAudioInput"), (std::vector<std::vector<std::string>> {{"true"}}));
    EXPECT_EQ(argsOf(engine, "AveSetPlayoutDevice"), (std::vector<std::vector<std::string>> {{"1"}}));
}

TEST_F(MediaHelperTest, VersionsAndUser)
{
    EXPECT_EQ(VqMediaHelper::getVersion(), "1.0.0.0_2019-01-03-13:44:42");
    engine.setVersion("fake-2.5");
    // Given before the engine exists, the user id is kept and handed over once the engine runs,
    // which is why it does not count as set yet.
    helper.setMediaUser("user-7");
    EXPECT_FALSE(helper.isUserIdSet());
    helper.initSdk("zorvi");
    // initSdk returns before the start-up is through, so the hand-over has to be waited for.
    ASSERT_TRUE(waitFor([this] { return helper.isUserIdSet(); }));
    EXPECT_EQ(helper.getEngineVersion(), "fake-2.5");
    EXPECT_EQ(argsOf(engine, "AveSetUserId"), (std::vector<std::vector<std::string>> {{"user-7"}}));
    helper.initSdk("other");
    EXPECT_EQ(logs.count("initSdk was called before, this call is ignored"), 1);
    EXPECT_EQ(helper.nameSpace(), "zorvi");
}

TEST_F(MediaHelperTest, StartUpCreatesTheEngineAndRaisesASilentMicrophone)
{
    helper.initSdk("ns-1");
    ASSERT_TRUE(waitFor([this] { return helper.isStartUpDone(); }));
    const std::vector<std::string> names = engine.callNames();
    // Stops the test if there are fewer than five names, because begin() + 5 would then point past
    // the end.
    ASSERT_GE(names.size(), 5u);
    // The sink goes in right after creation and before the other calls. Only the first five names
    // are compared, as the device queries of the start-up come later.
    EXPECT_EQ((std::vector<std::string>(names.begin(), names.begin() + 5)),
              (std::vector<std::string> {"AveCreate", "AveSetSDKSink", "AveGetMicVolume", "AveSetMicVolume",
                                         "AveGetSDKVersion"}));
    EXPECT_EQ(argsOf(engine, "AveCreate"), (std::vector<std::vector<std::string>> {{"0", "1", "3"}}));
    EXPECT_EQ(engine.observer(), &sink);
    EXPECT_EQ(helper.nameSpace(), "ns-1");
}

// What the SDK log's diagnostics read of the engine.
TEST_F(MediaHelperTest, DiagnosticsSeeTheEngineOnceItRuns)
{
    // Built before the engine runs, on purpose: the same object must answer differently after
    // start(), so it has to ask the helper each time and keep no early answer.
    VqHelperDiagnostics diagnostics(helper);
    EXPECT_FALSE(diagnostics.isInitFinished());
    engine.setVersion("fake-7");
    start();
    EXPECT_TRUE(diagnostics.isInitFinished());
    EXPECT_EQ(diagnostics.engineVersion(), "fake-7");
    EXPECT_EQ(diagnostics.sdkVersion(), VqMediaHelper::getVersion());
    const std::vector<MediaDevice> mics = diagnostics.micList();
    ASSERT_EQ(mics.size(), 2u);
    EXPECT_EQ(mics[1].index, 1);
    EXPECT_EQ(mics[1].name, "Mic B");
    EXPECT_EQ(mics[1].uuid, "mic-b");
    EXPECT_EQ(diagnostics.soundList().size(), 2u);
    EXPECT_EQ(diagnostics.cameraList().at(0).uuid, "usb#vid_1234&pid_5678");
}

// Waits for an engine that never comes end with the helper.
TEST(MediaHelperLife, GoingAwayEndsTheWaits)
{
    FakeAveEngine engine;
    // initSdk is never called here, so both the user id and the list below wait for an engine that
    // does not come.
    engine.setDelay("AveCreate", std::chrono::milliseconds(200));
    VqMediaBridge sink;
    FakeAudioEndpoints audio;
    auto helper = std::make_unique<VqMediaHelper>(engine, sink, audio);
    helper->setMediaUser("u");
    auto list = std::async(std::launch::async, [&] { return helper->getSoundList(); });
    // Gives the other thread time to be inside the wait before the helper is destroyed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    helper.reset();
    // The destructor has to wake the waiting caller, which then gets an empty list. If it did not,
    // get() would hang here instead of failing.
    EXPECT_TRUE(list.get().empty());
    EXPECT_EQ(engine.callCount("AveSetUserId"), 0);
}

// The local engine of this machine.
TEST(MediaHelperLocalEngine, StartsAndReportsItsVersion)
{
    std::unique_ptr<AveEngine> engine = createLinuxAveEngine();
    VqMediaBridge sink;
    FakeAudioEndpoints audio;
    VqMediaHelper helper(*engine, sink, audio);
    helper.initSdk("zorvi");
    ASSERT_TRUE(waitFor([&] { return helper.isInitFinished(); }));
    // The engine writes into the caller's buffer, which must hold kAveVersionBytes. It is compared
    // as a C string below, so it starts out zeroed.
    char version[kAveVersionBytes] = {};
    engine->AveGetSDKVersion(version);
    EXPECT_FALSE(helper.getEngineVersion().empty());
    EXPECT_EQ(helper.getEngineVersion(), version);
    EXPECT_EQ(helper.getVersion(), "1.0.0.0_" + VqMediaHelper::buildDate());
    // Only has to run through; what it finds depends on the machine, so the result is not checked.
    helper.getMicList();
    // The engine was declared first and is destroyed last, after the sink. Taking the sink out
    // here keeps the engine from holding a pointer to a destroyed object.
    engine->AveSetSDKSink(nullptr);
}

} // namespace
