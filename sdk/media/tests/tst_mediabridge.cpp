/*
 * Drives the bridge between the media engine and its listeners, along with the media log and the
 * fake engine. Engine calls enter the bridge through its observer interface; it passes them to the
 * registered listeners, or fills the engine's picture buffer from the frame source found by
 * handle. The listeners here turn an event into a line of text, so tests compare strings. Much of
 * the weight lies on threads and lifetime, down to events that arrive after the bridge's
 * destructor. The log and the installed engine are shared by the whole process, so what one test
 * leaves there the next one meets.
 */
#include "fakeaveengine.h"
#include "vqaveengine.h"
#include "vqmediabridge.h"
#include "vqmedialog.h"
#include "vqmediasdk/medialistener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>
#include <vector>

using zorvi::VqAveListener;
using zorvi::VqMediaBridge;

namespace {

// Writes down every event it gets, with its values; data pointers as their
// first byte.
class RecordingListener : public VqAveListener
{
public:
    // Returns a copy made under the lock, so a test can look at it while another thread is still
    // adding events.
    std::vector<std::string> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    void OnAvePlayDisconnetEvent(int a, unsigned b, unsigned c) override { note("PlayDisconnect", a, b, c); }
    void OnAvePublishDisconnetEvent(int a, unsigned b, unsigned c) override { note("PublishDisconnect", a, b, c); }
    void OnAveLocalVideoFrame(unsigned char *d, int a, int b, int c, int e) override
    {
        // The pointer is read during the call itself, and the cast makes the byte print as a
        // number such as 171, not as a character.
        note("LocalVideoFrame", int(*d), a, b, c, e);
    }
    void OnAveRemoteVideoFrame(unsigned char *d, int a, int b, int c, int e) override
    {
        note("RemoteVideoFrame", int(*d), a, b, c, e);
    }
    void OnAveLocalPcm(unsigned char *d, int a, int b, int c) override { note("LocalPcm", int(*d), a, b, c); }
    void OnAveRemotePcm(unsigned char *d, int a, int b, int c) override { note("RemotePcm", int(*d), a, b, c); }
    void OnAveRoundTrip(int a, int b) override { note("RoundTrip", a, b); }
    void OnAveBandwidth(int a, int b) override { note("Bandwidth", a, b); }
    void OnAveAlarm(int a, int b, const std::string &text) override { note("Alarm", a, b, text); }
    // No row of the slot table expects this event, so a slot routed here by mistake would show up
    // as a mismatch.
    void OnAveSpareEvent(int a, int b) override { note("Spare", a, b); }
    void OnAveLinkState(int a, int b) override { note("LinkState", a, b); }
    void OnAveStreamStatus(int a, int b, int c, int d, int e) override { note("StreamStatus", a, b, c, d, e); }
    void OnAveRemoteVolume(int a, int b) override { note("RemoteVolume", a, b); }
    void OnAveVideoSize(int a, int b, int c, int d) override { note("VideoSize", a, b, c, d); }
    void OnAveEchoStats(int a, int b, int c, int d, int e) override { note("EchoStats", a, b, c, d, e); }
    void OnAveMicLevel(int a) override { note("MicLevel", a); }
    void AudioDeviceError(int a) override { note("AudioDeviceError", a); }

private:
    // Folds over the values from left to right. The separator is empty for the first and a comma
    // from then on, so 1, 2, 3 become "PlayDisconnect(1,2,3)" and a single value gets no comma.
    template<class... Values> void note(const char *name, const Values &...values)
    {
        std::ostringstream line;
        line << name << '(';
        const char *separator = "";
        ((line << separator << values, separator = ","), ...);
        line << ')';
        // The line is built before locking, so the lock covers just the list.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(line.str());
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

struct SlotCase
{
    int slot;
    const char *reaches; // empty: nothing
};

class BridgeSlots : public testing::TestWithParam<SlotCase>
{
};

// Every engine slot, raised once on the fake from a thread of its own,
// reaches each listener's mapped operation once with the same values, or
// nothing at all.
TEST_P(BridgeSlots, ReachesExactlyTheMappedOperation)
{
    FakeAveEngine engine;
    VqMediaBridge bridge;
    ASSERT_EQ(engine.AveSetSDKSink(&bridge), 0);
    RecordingListener first;
    RecordingListener second;
    bridge.addListener(&first);
    bridge.addListener(&second);

    // The join comes before the lists are read, so delivery has to be complete when raise returns;
    // a bridge that queued its events for later would fail here.
    std::thread engineThread([&] { EXPECT_TRUE(engine.raise(GetParam().slot)); });
    engineThread.join();

    // Comparing the whole list catches a second delivery and a stray event as well as a missing
    // one.
    const std::vector<std::string> expected
        = *GetParam().reaches ? std::vector<std::string> {GetParam().reaches} : std::vector<std::string> {};
    EXPECT_EQ(first.events(), expected);
    EXPECT_EQ(second.events(), expected);
}

// The values in a row differ from each other, so swapped or dropped arguments show in the text.
// Slots 3, 5, 11 and 17 reach no listener operation. Slots 8 and 9 are the pair to watch when the
// mapping changes: bandwidth comes first, then round trip.
INSTANTIATE_TEST_SUITE_P(
    AllSlots, BridgeSlots,
    testing::Values(SlotCase {0, "PlayDisconnect(1,2,3)"}, SlotCase {1, "PublishDisconnect(1,2,3)"},
                    SlotCase {2, "LocalVideoFrame(171,2,3,4,5)"}, SlotCase {3, ""},
                    SlotCase {4, "RemoteVideoFrame(171,2,3,4,5)"}, SlotCase {5, ""},
                    SlotCase {6, "LocalPcm(171,2,3,4)"}, SlotCase {7, "RemotePcm(171,2,3,4)"},
                    SlotCase {8, "Bandwidth(1,2)"}, SlotCase {9, "RoundTrip(1,2)"}, SlotCase {10, "Alarm(1,2,alarm)"},
                    SlotCase {11, ""}, SlotCase {12, "LinkState(1,2)"}, SlotCase {13, "StreamStatus(1,2,3,4,5)"},
                    SlotCase {14, "MicLevel(1)"}, SlotCase {15, "RemoteVolume(1,2)"},
                    SlotCase {16, "VideoSize(1,2,3,4)"}, SlotCase {17, ""}, SlotCase {18, "EchoStats(1,2,3,4,5)"},
                    SlotCase {19, "AudioDeviceError(1)"}),
    [](const testing::TestParamInfo<SlotCase> &info) { return "slot" + std::to_string(info.param.slot); });

struct AlarmCase
{
    int length;
    bool reaches;
};

class BridgeAlarms : public testing::TestWithParam<AlarmCase>
{
};

// The alarm text is taken by its length from a buffer with no terminating
// zero (AddressSanitizer sees any read past it); a text over 4096 bytes is
// dropped.
TEST_P(BridgeAlarms, TextIsTakenByItsLength)
{
    VqMediaBridge bridge;
    RecordingListener listener;
    bridge.addListener(&listener);
    const int length = GetParam().length;
    // Lengths 0 and -1 still get one byte, since a negative length turned into size_t would ask
    // for an enormous allocation. For larger lengths the buffer ends exactly where the text does.
    std::unique_ptr<char[]> text(new char[size_t(std::max(length, 1))]);
    std::memset(text.get(), 'x', size_t(std::max(length, 1)));

    bridge.OnAveAlarm(2, 7, text.get(), length);

    // The expected text may be built in this branch alone: a length of -1 as size_t would make the
    // string constructor throw. The size is asserted first so that element 0 exists.
    if (GetParam().reaches) {
        ASSERT_EQ(listener.events().size(), 1u);
        EXPECT_EQ(listener.events()[0], "Alarm(2,7," + std::string(size_t(length), 'x') + ")");
    } else {
        EXPECT_TRUE(listener.events().empty());
    }
}

// Both sides of the limit are covered: 4096 passes, 4097 does not. An empty text is still an alarm
// and arrives as "Alarm(2,7,)", whereas a negative length is dropped.
INSTANTIATE_TEST_SUITE_P(Lengths, BridgeAlarms,
                         testing::Values(AlarmCase {4096, true}, AlarmCase {4097, false}, AlarmCase {0, true},
                                         AlarmCase {1, true}, AlarmCase {-1, false}));

// A picture held in memory at one and a half bytes a pixel, the size of planar YUV 4:2:0: 640 *
// 480 * 3 / 2 = 460800. The pointer it hands out belongs to this object and lasts as long as it
// does.
class Source : public zorvi::VqFrameSource
{
public:
    Source(int width, int height)
        : m_width(width)
        , m_height(height)
        , m_data(size_t(width) * size_t(height) * 3 / 2)
    {
        // Neighbouring bytes differ by 7 modulo 256, so a copy that starts a few bytes off does
        // not compare equal.
        for (size_t i = 0; i < m_data.size(); ++i)
            m_data[i] = static_cast<unsigned char>(i * 7 + 3);
    }
    const unsigned char *frameData() override { return m_data.data(); }
    int frameWidth() override { return m_width; }
    int frameHeight() override { return m_height; }
    const std::vector<unsigned char> &data() const { return m_data; }

private:
    int m_width;
    int m_height;
    std::vector<unsigned char> m_data;
};

struct FrameCase
{
    int width;
    int height;
    // The source is registered under 9; a row asking for another handle must get no picture.
    int askedHandle;
    int length; // 0: answers 0, 0, 0 and copies nothing
};

class BridgeFrameRequests : public testing::TestWithParam<FrameCase>
{
};

// The engine's buffer is exactly as large as the interface promises, so
// AddressSanitizer sees any copy past it.
TEST_P(BridgeFrameRequests, CopiesWholePicturesThatFit)
{
    const FrameCase c = GetParam();
    VqMediaBridge bridge;
    Source source(c.width, c.height);
    bridge.setFrameSource(9, &source);
    // Filled with a marker byte, so the end of the test can tell which part of the buffer was
    // written.
    std::vector<unsigned char> buffer(kAveMaxExternalFrameBytes, 0xEE);
    // Starting from -1 shows that the bridge writes all three answers even when it refuses; left
    // alone, they would not be 0.
    int length = -1;
    int width = -1;
    int height = -1;

    bridge.OnAveExternalVideoFrameRequest(buffer.data(), &length, c.askedHandle, &width, &height);

    EXPECT_EQ(length, c.length);
    EXPECT_EQ(width, c.length ? c.width : 0);
    EXPECT_EQ(height, c.length ? c.height : 0);
    const size_t copied = size_t(c.length);
    // The first bytes must be the source's picture and the rest still the marker. With a length of
    // 0 the first check is empty and the second covers the whole buffer.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + copied, source.data().begin()));
    EXPECT_TRUE(std::all_of(buffer.begin() + copied, buffer.end(), [](unsigned char b) { return b == 0xEE; }));
}

// 1920 * 1080 * 3 / 2 = 3110400 fits, and so does the same picture upright, so height may exceed
// 1080. 2560 x 1440 would need 5529600 bytes. The third row has a picture that fits but asks for
// handle 4. 1920 x 1088 needs 3133440, which is why a check on width alone would not do.
INSTANTIATE_TEST_SUITE_P(Sizes, BridgeFrameRequests,
                         testing::Values(FrameCase {1920, 1080, 9, 3110400}, FrameCase {2560, 1440, 9, 0},
                                         FrameCase {1920, 1080, 4, 0}, FrameCase {640, 480, 9, 460800},
                                         FrameCase {1080, 1920, 9, 3110400},
                                         // Narrow enough, yet larger than the engine's buffer.
                                         FrameCase {1920, 1088, 9, 0}));

TEST(MediaBridge, FrameSourceRemovedAnswersNothing)
{
    VqMediaBridge bridge;
    Source source(320, 240);
    bridge.setFrameSource(3, &source);
    // The source itself is still alive here, so an answer of 0 comes from the removal and not from
    // a missing picture.
    bridge.removeFrameSource(3);
    std::vector<unsigned char> buffer(kAveMaxExternalFrameBytes);
    int length = -1, width = -1, height = -1;
    bridge.OnAveExternalVideoFrameRequest(buffer.data(), &length, 3, &width, &height);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

TEST(MediaBridge, ListenerAddedTwiceIsRegisteredOnceAndRemovedCompletely)
{
    VqMediaBridge bridge;
    RecordingListener listener;
    bridge.addListener(&listener);
    bridge.addListener(&listener);
    // A null listener must not enter the list, or the next event would be called through it.
    bridge.addListener(nullptr);
    bridge.OnAveMicLevel(5);
    EXPECT_EQ(listener.events(), std::vector<std::string> {"MicLevel(5)"});

    // One removal undoes both additions; were the listener still held a second time, the event
    // with 6 would be recorded too.
    bridge.removeListener(&listener);
    bridge.removeListener(nullptr);
    bridge.OnAveMicLevel(6);
    EXPECT_EQ(listener.events().size(), 1u);
}

// Calls on a bridge that is gone are what the tests below are about: the
// sanitizer's check of the object's type is off for them.
#define ORBI_CALLS_DESTROYED_OBJECT __attribute__((no_sanitize("vptr")))

// Calls the bridge's own bodies directly, as an engine holding a pointer to
// a bridge gone at unload would reach them.
class DestroyedBridgeCaller : public AveObserver
{
public:
    explicit DestroyedBridgeCaller(VqMediaBridge *bridge)
        : m_bridge(bridge)
    { }
    ORBI_CALLS_DESTROYED_OBJECT void OnAvePlayDisconnect(int a, unsigned b, unsigned c) override
    {
        // The qualified name calls the bridge's own body without virtual dispatch. A plain call
        // would go through the vtable pointer of an object whose lifetime is over and so might not
        // reach the code under test. The other forwarders rely on the same form.
        m_bridge->VqMediaBridge::OnAvePlayDisconnect(a, b, c);
    }
    ORBI_CALLS_DESTROYED_OBJECT void OnAvePublishDisconnect(int a, unsigned b, unsigned c) override
    {
        m_bridge->VqMediaBridge::OnAvePublishDisconnect(a, b, c);
    }
    ORBI_CALLS_DESTROYED_OBJECT void OnAveLocalVideoFrame(unsigned char *d, int a, int b, int c, int e) override
    {
        m_bridge->VqMediaBridge::OnAveLocalVideoFrame(d, a, b, c, e);
    }
    ORBI_CALLS_DESTROYED_OBJECT void OnAveSentVideoFrame(unsigned char *d, int a, int b, int c, int e) override
    {
        m_bridge->VqMediaBridge::OnAveSentVideoFrame(d, a, b, c, e);
    }
    ORBI_CALLS_DESTROYED_OBJECT void OnAveRemoteVideoFrame(unsigned char *d, int a, int b, int c, int e) override
    {
        m_bridge->VqMediaBridge::OnAveRemoteVideoFrame(d, a, b, c, e);
    }
    ORBI_CALLS_DESTROYED_OBJECT void OnAveExternalVideoFrameRequest(unsigned char *buffer, int *length, int handle,
                                                                    int *width, int *height) override
    {
        m_bridge->VqMediaBridge::OnAveExternalVideoFrameRequest(buffer, length, handle, width, height);
        // Reads back what the engine would see in its length after the call.
        m_frameAnswer = *length;
    }
    ORBI_CALLS_DESTROYED_OBJECT void OnAveLocalPcm(unsigned char *d, int a, int b, int c) override
    {
        m_bridge->VqMediaBridge::OnAveLocalPcm(d, a, b, c);
    }
    ORBI_CALLS_DESTROYED_OBJECT void OnAveRemotePcm(unsigned char *d, int a, int b, int c) override
    {
        m_bridge->VqMediaBridge::OnAveRemotePcm(d, a, b, c);
    }
    ORBI_CALLS_DESTROYED_OBJECT void OnAveBandwidth(int a, int b) override
    {
        m_bridge->VqMediaBridge::OnAveBandwidth(a, b);
    }
    ORBI_CALLS_DESTROYED_OBJECT void OnAveRoundTrip(int a, int b) override
    {
        m_bridge->VqMediaBridge::OnAveRoundTrip(a, b);
    }
    ORBI_CALLS_DESTROYED_OBJECT void OnAveAlarm(int a, int b, const char *t, int l) override
    {
        m_bridge->VqMediaBridge::OnAveAlarm(a, b, t, l);
    }
    ORBI_CALLS_DESTROYED_OBJECT void OnAveFramesDropped(int a, int b) override
    {
        m_bridge->VqMediaBridge::OnAveFramesDropped(a, b);
    }
    ORBI_CALLS_DESTROYED_OBJECT void OnAveLinkState(int a, int b) override
    {
        m_bridge->VqMediaBridge::OnAveLinkState(a, b);
    }
    ORBI_CALLS_DESTROYED_OBJECT void OnAveStreamStatus(int a, int b, int c, int d, int e) override
    {
        m_bridge->VqMediaBridge::OnAveStreamStatus(a, b, c, d, e);
    }
    ORBI_CALLS_DESTROYED_OBJECT void OnAveMicLevel(int a) override { m_bridge->VqMediaBridge::OnAveMicLevel(a); }
    ORBI_CALLS_DESTROYED_OBJECT void OnAveRemoteVolume(int a, int b) override
    {
        m_bridge->VqMediaBridge::OnAveRemoteVolume(a, b);
    }
    ORBI_CALLS_DESTROYED_OBJECT void OnAveVideoSize(int a, int b, int c, int d) override
    {
        m_bridge->VqMediaBridge::OnAveVideoSize(a, b, c, d);
    }
    ORBI_CALLS_DESTROYED_OBJECT void OnAveFirstRemoteFrame(int a, int b, int c) override
    {
        m_bridge->VqMediaBridge::OnAveFirstRemoteFrame(a, b, c);
    }
    ORBI_CALLS_DESTROYED_OBJECT void OnAveEchoStats(int a, int b, int c, int d, int e) override
    {
        m_bridge->VqMediaBridge::OnAveEchoStats(a, b, c, d, e);
    }
    ORBI_CALLS_DESTROYED_OBJECT void OnAveAudioDeviceError(int a) override
    {
        m_bridge->VqMediaBridge::OnAveAudioDeviceError(a);
    }

    int frameAnswer() const { return m_frameAnswer; }

private:
    VqMediaBridge *m_bridge;
    // Differs from the -1 the test expects, so a frame request that was never forwarded is
    // noticed, as is one that the bridge answered with 0.
    int m_frameAnswer = 0;
};

// Registers and raises in one go: a listener added after the destructor must not be kept and
// called.
ORBI_CALLS_DESTROYED_OBJECT void addAndRaiseOn(VqMediaBridge *gone, VqAveListener *listener)
{
    gone->VqMediaBridge::addListener(listener);
    gone->VqMediaBridge::OnAveMicLevel(1);
}

// Asked while the destructor runs or after it has finished, hence the direct call.
ORBI_CALLS_DESTROYED_OBJECT bool isStoppedOn(VqMediaBridge *maybeGone)
{
    return maybeGone->VqMediaBridge::isStopped();
}

// Bandwidth is chosen because BlockingListener does not override it: a delivery would land in the
// recording base class and become visible, without blocking.
ORBI_CALLS_DESTROYED_OBJECT void bandwidthOn(VqMediaBridge *maybeGone)
{
    maybeGone->VqMediaBridge::OnAveBandwidth(1, 2);
}

// After the bridge is gone, events of every slot reach nobody and touch
// nothing (AddressSanitizer watches the freed listener list and frame
// sources); the frame request leaves the engine's answer as it was.
TEST(MediaBridge, EventsAfterDestructionReachNobody)
{
    // Raw storage with placement new keeps the object's bytes in place after the explicit
    // destructor call. The late events then read memory that still exists, while whatever the
    // bridge had allocated is really freed.
    alignas(VqMediaBridge) static unsigned char storage[sizeof(VqMediaBridge)];
    auto *bridge = new (storage) VqMediaBridge;
    RecordingListener listener;
    Source source(64, 48);
    bridge->addListener(&listener);
    bridge->setFrameSource(3, &source);
    bridge->~VqMediaBridge();

    DestroyedBridgeCaller engine(bridge);
    // Covers slots 0 to 19, the same range as the table of slots above; a new slot has to be added
    // in both places.
    for (int slot = 0; slot < 20; ++slot)
        raiseAveSlot(engine, slot);
    addAndRaiseOn(bridge, &listener);

    EXPECT_TRUE(listener.events().empty());
    EXPECT_EQ(engine.frameAnswer(), -1);
}

// Holds the first microphone level event until released.
class BlockingListener : public RecordingListener
{
public:
    // Signals its arrival, then waits inside the callback, which keeps the bridge busy delivering.
    // It records nothing, so any entry in events() comes from another event. Once released, later
    // calls return at once.
    void OnAveMicLevel(int) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }
    void waitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The flag is checked under the lock, so an arrival before this call is not missed.
        m_changed.wait(lock, [this] { return m_entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        // Both waits share one condition variable, so waking everyone makes sure the blocked
        // callback is among those woken.
        m_changed.notify_all();
    }

private:
    // Separate from the base class's private mutex of the same name, so recording an event is not
    // held up by a blocked callback.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
};

// An event that passed the bridge's door before its destruction began, and
// waits for the list while the destructor runs, reaches nobody once it gets
// the list. Repeated, since which of the two gets the list first is up to
// the scheduler.
TEST(MediaBridge, EventRacingDestructionReachesNobody)
{
    for (int round = 0; round < 20; ++round) {
        // The same bytes serve every round, which works because all three threads are joined
        // before the next bridge is built there.
        alignas(VqMediaBridge) static unsigned char storage[sizeof(VqMediaBridge)];
        auto *bridge = new (storage) VqMediaBridge;
        BlockingListener listener;
        bridge->addListener(&listener);

        std::thread holder([&] { bridge->OnAveMicLevel(1); });
        listener.waitEntered();
        std::thread racing([&] { bandwidthOn(bridge); });
        // Long enough for the racing event to wait on the list in most rounds.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::thread destroying([&] { bridge->~VqMediaBridge(); });
        // The listener is let go once the destructor is known to have begun. Released earlier, the
        // racing event might be delivered before destruction, which is legitimate, and the test
        // would fail without cause.
        while (!isStoppedOn(bridge))
            std::this_thread::yield();
        listener.release();
        holder.join();
        racing.join();
        destroying.join();

        // The message is evaluated on failure alone, when the list has an element 0 to show.
        ASSERT_TRUE(listener.events().empty()) << "round " << round << ": " << listener.events()[0];
    }
}

// A listener that overrides nothing takes every event without effect.
TEST(MediaBridge, ListenersThatOverrideNothing)
{
    FakeAveEngine engine;
    VqMediaBridge bridge;
    engine.AveSetSDKSink(&bridge);
    VqAveListener plain;
    bridge.addListener(&plain);
    // Nothing is compared here: the test passes if the inherited bodies can be called and return.
    for (int slot = 0; slot < 20; ++slot)
        engine.raise(slot);

    // The host-side listener gets the same treatment, including copying and assignment. The buffer
    // is four zero bytes whatever the other arguments claim, so a default body has no business
    // reading further.
    zorvi::VqMediaListener host;
    zorvi::VqMediaListener copy(host);
    copy = host;
    unsigned char pcm[4] = {};
    host.onStreamCreate("1_2", zorvi::Stream());
    host.onStreamDestory("1_2");
    host.onStreamResult("1_2", true, "", 0);
    host.onStreamAll();
    host.onYuvData("1_2", pcm, 4, 2, 2);
    host.mediaDisconnect("1_2");
    host.mediaConnect("1_2");
    host.mediaLocalPcm(pcm, 4, 16000, 1);
    host.mediaRemotePcm(pcm, 4, 16000, 1);
    host.mediaBandwidth(1, 2);
    host.mediaAlarmLog(1, 2, "x");
    host.mediaStatus("1_2", 1, 2, 3, true);
    host.mediaRemoteVolumeLevel("1_2", 9);
    host.mediaLog(0, "f", 1, "g", "t");
    host.mediaInfo("1_2", "i");
    host.mediaError("1_2", "e");
    host.mediaSdkLog(1, "s");
    host.mediaSpeedFinished(0, 10);
    host.mediaDeviceChanged(3, true, "cam");
    host.mediaUseDeviceChanged(1, false, "mic");
    host.mediaAudioDefaultChanged(2);
    host.networkChanged(false);
    host.audioDeviceError(10019);
}

// The log may call from any thread, hence the lock around adding. Tests read the lines directly
// once no other thread is logging.
class RecordingLog : public zorvi::VqMediaLogListener
{
public:
    void log(int level, const std::string &file, int line, const std::string &function,
             const std::string &text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(std::to_string(level) + " " + file + ":" + std::to_string(line) + " " + function + " " + text);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST(MediaLog, ReachesTheListenerWhileOneIsSet)
{
    RecordingLog listener;
    zorvi::VqMediaLog &log = zorvi::VqMediaLog::instance();
    // Logged with no listener set, so it is dropped and not kept for later: the expected lines
    // start with the second call.
    log.log("private/vqpublishthread", 1, "f", "before");
    log.setListener(&listener);
    log.log("private/vqpublishthread", 12, "zorvi::VqPublishThread::run", "publish success");
    // Null names turn into empty ones, which gives "0 :3  no names" with two spaces around the
    // empty function.
    log.log(nullptr, 3, nullptr, "no names");
    // The log outlives this test while the listener is a local, so its pointer has to be taken
    // back before the end.
    log.clearListener();
    log.log("x", 4, "y", "after");
    EXPECT_EQ(listener.lines,
              (std::vector<std::string> {"0 private/vqpublishthread:12 zorvi::VqPublishThread::run publish success",
                                         "0 :3  no names"}));
}

// Threads log while the listener comes and goes (ThreadSanitizer watches the
// pointer).
TEST(MediaLog, ListenerChangesWhileOthersLog)
{
    RecordingLog listener;
    zorvi::VqMediaLog &log = zorvi::VqMediaLog::instance();
    std::atomic<bool> done {false};
    std::thread writer([&] {
        while (!done)
            log.log("a", 1, "b", "c");
    });
    // How many lines arrive depends on the scheduler, so none are counted. Each pass ends with the
    // listener cleared, which leaves no pointer to the local one behind.
    for (int i = 0; i < 2000; ++i) {
        log.setListener(&listener);
        log.clearListener();
    }
    done = true;
    writer.join();
}

// The engine's events can come in the middle of a start call; the fake runs
// a test's hook there, answers scripted results first and hands out handles
// only on success.
TEST(FakeMediaEngine, ScriptedResultsHandlesAndEventsDuringACall)
{
    FakeAveEngine engine;
    VqMediaBridge bridge;
    RecordingListener listener;
    bridge.addListener(&listener);
    engine.AveSetSDKSink(&bridge);
    // Used up in order by the first two calls; with the list empty, the third call succeeds with
    // 0.
    engine.setResults("AveStartPublishStream", {-7, -1});
    // The event comes from another thread and is joined inside the start call. A lock held across
    // that call and also needed for delivery would hang the test here.
    engine.setDuringCall("AveStartPublishStream", [](AveObserver *sink) {
        std::thread engineThread([sink] { sink->OnAveVideoSize(10, 640, 480, 15); });
        engineThread.join();
    });

    int handle = 0;
    std::vector<int> results;
    for (int attempt = 0; attempt < 3; ++attempt)
        results.push_back(
            engine.AveStartPublishStream(&handle, 3, 10, 11, 0, 0, 13, 800, 640, 480, 0, "{}", "127.0.0.1", 9000));

    EXPECT_EQ(results, (std::vector<int> {-7, -1, 0}));
    EXPECT_EQ(handle, 1);
    // The hook runs in failed attempts too: three calls bring three events, though one handle was
    // given out.
    EXPECT_EQ(listener.events().size(), 3u);
    ASSERT_EQ(engine.callCount("AveStartPublishStream"), 3);
    // Arguments are kept as text in call order, so address and port can be checked from the end
    // without counting the others.
    const FakeAveCall call = engine.calls().back();
    EXPECT_EQ(call.args.back(), "9000");
    EXPECT_EQ(call.args[call.args.size() - 2], "127.0.0.1");
}

TEST(FakeMediaEngine, SlowCallsAndDevices)
{
    FakeAveEngine engine;
    engine.setDelay("AveCloseVideoDevice", std::chrono::milliseconds(300));
    engine.setCameras({{"cam-1", "Front camera"}});
    engine.setVersion("9.8.7");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(engine.AveCloseVideoDevice(1, 0), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    // Too short on purpose: "Front camera" is cut to seven characters so that the terminating zero
    // still fits.
    char name[8];
    char id[64];
    EXPECT_EQ(engine.AveNumberOfCaptureDevices(), 1);
    EXPECT_EQ(engine.AveGetCaptureDevice(0, name, sizeof name, id, sizeof id), 0);
    EXPECT_STREQ(name, "Front c");
    EXPECT_STREQ(id, "cam-1");
    // With one camera, index 1 is the first that does not exist.
    EXPECT_EQ(engine.AveGetCaptureDevice(1, name, sizeof name, id, sizeof id), AveErrNoDevice);
    char version[kAveVersionBytes];
    EXPECT_EQ(engine.AveGetSDKVersion(version), 0);
    EXPECT_STREQ(version, "9.8.7");
}

// The SDK reaches the engine through one accessor; a test installs its own
// engine before first use, and nobody replaces the one in use.
TEST(MediaEngineInstance, InstalledBeforeFirstUse)
{
    auto fake = std::make_unique<FakeAveEngine>();
    // Ownership moves away with the install below, so this plain pointer is kept to compare
    // identities.
    FakeAveEngine *installed = fake.get();
    // Works once in a process and before anything has asked for the engine. A test that called
    // aveEngine() earlier in the same run would make this fail; the tests above avoid that by
    // using a fake of their own.
    ASSERT_TRUE(zorvi::installAveEngine(std::move(fake)));
    EXPECT_EQ(&zorvi::aveEngine(), installed);
    // A second install is turned down and leaves the engine in use as it is, so references handed
    // out earlier still name the current one.
    EXPECT_FALSE(zorvi::installAveEngine(std::make_unique<FakeAveEngine>()));
    EXPECT_EQ(&zorvi::aveEngine(), installed);
}

} // namespace
