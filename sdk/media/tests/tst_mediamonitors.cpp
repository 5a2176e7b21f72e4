/*
 * Checks how device and network changes travel from a system monitor to a listener, and how a
 * camera's text is turned into a comparable key. Fake monitors raise the changes on the test's
 * thread, the class under test passes them on, and a recorder notes them as text. Device changes
 * arrive on other threads in no fixed order, so those tests wait for events and compare counts,
 * while network changes are compared in order. Destroying the device monitor waits for changes
 * still being handed over, which makes a later check for missing events meaningful.
 */
#include "devicekey.h"
#include "eventrecorder.h"
#include "fakeaudioendpointmonitor.h"
#include "fakenetworkmonitor.h"
#include "fakeusbdevicemonitor.h"
#include "vqdevicemonitor.h"
#include "vqnetworkdevicenotify.h"
#include "windowsversion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <sstream>
#include <thread>

namespace {

using sdktest::EventRecorder;

// Records "audio <0|1> <id>", "camera <0|1> <path>", "default <event>", each
// with whether it ran on the thread that raised the change.
class HotRecorder : public zorvi::VqHotListener, public EventRecorder
{
public:
    void updateAudioStatus(bool added, const std::string &id) override
    {
        note(std::string("audio ") + (added ? "1 " : "0 ") + id);
    }
    void updateCameraStatus(bool added, const std::string &path) override
    {
        note(std::string("camera ") + (added ? "1 " : "0 ") + path);
    }
    void defaultDeviceChanged(int event) override { note("default " + std::to_string(event)); }

    // The thread that builds the recorder is the one that later raises the changes through the
    // fakes, so its id can be taken here.
    std::thread::id raiser = std::this_thread::get_id();
    // Atomic because changes may be noted from several threads at once.
    std::atomic<int> onRaiser {0};

private:
    void note(const std::string &event)
    {
        if (std::this_thread::get_id() == raiser)
            ++onRaiser;
        record(event);
    }
};

class NetworkRecorder : public zorvi::VqNetworkListener, public EventRecorder
{
public:
    void networkDisconnect() override { record("disconnect"); }
    void networkConnect() override { record("connect"); }
};

struct DeviceMonitorFixture : testing::Test
{
    // Building the monitor already starts both watches, so a test must prepare the fakes, such as
    // a failing start, before calling this. An unreadable Windows version does not count as too
    // old.
    std::unique_ptr<zorvi::VqDeviceMonitor> make(int version = kWindowsVersionUnreadable)
    {
        return std::make_unique<zorvi::VqDeviceMonitor>(audio, usb, version, console);
    }

    FakeAudioEndpointMonitor audio;
    FakeUsbDeviceMonitor usb;
    std::ostringstream console;
    HotRecorder listener;
};

TEST_F(DeviceMonitorFixture, TooOldASystemWatchesNoAudioButStillUsb)
{
    const WindowsVersionRecord xp {5, 1, 1, false};
    auto monitor = make(windowsVersionIndex(&xp));
    EXPECT_EQ(monitor->registerAudio(), zorvi::VqDeviceMonitor::AudioSystemTooOld);
    // The version check comes before the monitor is touched, so there is not even an attempt to
    // start it.
    EXPECT_EQ(audio.starts(), 0);
    EXPECT_NE(console.str().find("Windows XP"), std::string::npos) << console.str();
    EXPECT_EQ(monitor->usbResult(), 0);
    EXPECT_TRUE(usb.running());
}

TEST_F(DeviceMonitorFixture, ASecondRegistrationMakesNoSecondMonitor)
{
    auto monitor = make();
    // Construction has already registered the audio watch, so this is the second registration. It
    // reports success and the number of starts stays at 1.
    EXPECT_EQ(monitor->registerAudio(), zorvi::VqDeviceMonitor::AudioStarted);
    EXPECT_EQ(audio.starts(), 1);
    monitor->unregisterAudio();
    EXPECT_FALSE(audio.running());
    EXPECT_EQ(monitor->registerAudio(), zorvi::VqDeviceMonitor::AudioStarted);
    // After unregistering, a new registration does start the monitor again.
    EXPECT_EQ(audio.starts(), 2);
}

TEST_F(DeviceMonitorFixture, FailedMonitorsLeaveTheOtherRunning)
{
    audio.failStart(true);
    usb.failStart(true);
    auto monitor = make();
    EXPECT_EQ(monitor->registerAudio(), zorvi::VqDeviceMonitor::AudioStartFailed);
    EXPECT_EQ(monitor->usbResult(), -1);
    EXPECT_FALSE(usb.running());

    // A failed start is not final: registering again tries once more, and changes then reach the
    // listener.
    audio.failStart(false);
    EXPECT_EQ(monitor->registerAudio(), zorvi::VqDeviceMonitor::AudioStarted);
    monitor->setListener(&listener);
    audio.deviceAdded("mic-1");
    EXPECT_TRUE(listener.waitForEvent("audio 1 mic-1"));
}

// Each change reaches the listener on a short thread of its own, a USB path
// in UTF-8 unchanged, with a console line of the code and the path.
TEST_F(DeviceMonitorFixture, ChangesReachTheListenerOnThreadsOfTheirOwn)
{
    auto monitor = make();
    monitor->setListener(&listener);
    const std::string path = "/dev/v4l/by-id/usb-K\xc3\xa4mera_\xe6\x91\x84\xe5\x83\x8f-video-index0";
    audio.deviceAdded("mic-1");
    audio.deviceStateChanged("mic-1", AudioEndpointUnplugged);
    // A state of 16 produces no event, neither added nor removed, so eight changes give seven
    // events.
    audio.deviceStateChanged("mic-1", 16);
    audio.defaultDeviceChanged(AudioFlow::Render, AudioRole::Console, "spk-2");
    // Both roles of the speaker are reported, which is why "default 3" is expected twice; the
    // microphone's change gives "default 2".
    audio.defaultDeviceChanged(AudioFlow::Render, AudioRole::Communications, "spk-2");
    audio.defaultDeviceChanged(AudioFlow::Capture, AudioRole::Console, "mic-2");
    usb.plugIn(path);
    usb.plugOut(path);
    ASSERT_TRUE(listener.waitForEvents(7));
    // Waits for changes still under way, so an unwanted eighth event would be in the list copied
    // next.
    monitor.reset();
    const std::vector<std::string> events = listener.events();
    // In any order: the threads race.
    for (const std::string &expected : std::vector<std::string> {"audio 1 mic-1", "audio 0 mic-1", "default 2",
                                                                 "camera 1 " + path, "camera 0 " + path})
        EXPECT_EQ(listener.count(expected), 1) << expected;
    EXPECT_EQ(listener.count("default 3"), 2);
    EXPECT_EQ(events.size(), 7u);
    EXPECT_EQ(listener.onRaiser, 0);
    // The newlines at both ends make sure that the code and the path fill a whole line, with
    // nothing before or after them.
    EXPECT_NE(console.str().find("\n0" + path + "\n"), std::string::npos) << console.str();
    EXPECT_NE(console.str().find("\n1" + path + "\n"), std::string::npos);
}

TEST_F(DeviceMonitorFixture, ClearingWaitsForTheListenerAndStopsTheCalls)
{
    // The listener is inside a change when it is cleared.
    struct Slow : HotRecorder
    {
        void updateAudioStatus(bool, const std::string &) override
        {
            std::unique_lock<std::mutex> lock(mutex);
            entered = true;
            changed.notify_all();
            // Waiting releases the mutex, so the test can set released while the listener stays
            // inside its call.
            changed.wait(lock, [this] { return released; });
            finished = true;
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
        std::atomic<bool> finished {false};
    } slow;
    auto monitor = make();
    monitor->setListener(&slow);
    audio.deviceAdded("mic-1");
    {
        std::unique_lock<std::mutex> lock(slow.mutex);
        // Without this wait the listener could be cleared before the change reached it, and there
        // would be nothing to wait for.
        ASSERT_TRUE(slow.changed.wait_for(lock, std::chrono::seconds(30), [&] { return slow.entered; }));
    }
    std::atomic<bool> finishedWhenCleared {false};
    std::thread clearing([&] {
        monitor->clearListener();
        // Read straight after clearListener() returns: it can be true only if the clearing waited
        // until the listener's call had ended.
        finishedWhenCleared = slow.finished.load();
    });
    // Lets the clearing thread get into its wait while the listener is still held.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard<std::mutex> lock(slow.mutex);
        slow.released = true;
    }
    slow.changed.notify_all();
    clearing.join();
    EXPECT_TRUE(finishedWhenCleared);

    audio.deviceAdded("mic-2");
    usb.plugIn("/dev/video0");
    monitor.reset(); // waits for the changes being handed over
    // The camera method is inherited and would record the plug-in, so an empty list shows that it
    // was not delivered after the clearing.
    EXPECT_TRUE(slow.events().empty());
    EXPECT_FALSE(audio.running());
    EXPECT_FALSE(usb.running());
}

// ---- the network

class NetworkProbe : public testing::TestWithParam<bool>
{
};

TEST_P(NetworkProbe, TheFirstProbeStandsAndChangesReachTheListener)
{
    FakeNetworkMonitor monitor;
    // Must be set before the object below is built, because the connected state is read at that
    // moment.
    monitor.setProbe(GetParam());
    NetworkRecorder listener;
    {
        zorvi::VqNetworkDeviceNotify notify(monitor);
        EXPECT_EQ(notify.isConnected(), GetParam());
        monitor.connect(); // no listener yet
        notify.setListener(&listener);
        monitor.disconnect();
        monitor.connect();
        // Still the first probe's answer: changes go to the listener but do not update this value.
        EXPECT_EQ(notify.isConnected(), GetParam());
        // A null listener ends the reporting, so the disconnect that follows is not recorded. Of
        // the four changes only the middle two are.
        notify.setListener(nullptr);
        monitor.disconnect();
    }
    EXPECT_EQ(listener.events(), (std::vector<std::string> {"disconnect", "connect"}));
    // The notifier stops the monitor when it goes out of scope above.
    EXPECT_FALSE(monitor.running());
}

INSTANTIATE_TEST_SUITE_P(Probes, NetworkProbe, testing::Bool());

// ---- the camera key

struct KeyCase
{
    const char *name;
    std::string text;
    std::string key;
};

void PrintTo(const KeyCase &c, std::ostream *out)
{
    *out << c.name;
}

class DeviceKey : public testing::TestWithParam<KeyCase>
{
};

TEST_P(DeviceKey, LowerCasedAndCutAtWholeCharacters)
{
    EXPECT_EQ(zorvi::deviceKey(GetParam().text), GetParam().key);
}

// The key is cut at 25 bytes, so after these 24 the next character begins on the last byte that
// fits and tests the cut.
const std::string k24(24, 'a');

// A character begun within the 25 bytes is finished: after 24 letters a two-byte one gives 26
// bytes, a three-byte one 27 and a four-byte one 28. Stray continuation bytes begin no character
// and stop at 25, and an incomplete one is kept as far as it goes. Only ASCII letters are
// lower-cased. The literal "bc" stands apart because b and c would otherwise be read as part of
// the hex escape before it.
INSTANTIATE_TEST_SUITE_P(
    Texts, DeviceKey,
    testing::Values(KeyCase {"node", "/dev/video0", "/dev/video0"},
                    KeyCase {"upperCase", "\\\\?\\USB#VID_046D&PID_0825#5&1", "\\\\?\\usb#vid_046d&pid_0825"},
                    KeyCase {"twoByteAtTheCut", k24 + "\xc3\xa9" + "bc", k24 + "\xc3\xa9"},
                    KeyCase {"threeByteAtTheCut", k24 + "\xe6\x91\x84\xe5\x83\x8f", k24 + "\xe6\x91\x84"},
                    KeyCase {"fourByteAtTheCut", k24 + "\xf0\x9f\x93\xb7x", k24 + "\xf0\x9f\x93\xb7"},
                    KeyCase {"nonAsciiKeptAsIs", "K\xc3\x84MERA", "k\xc3\x84mera"},
                    KeyCase {"strayContinuationBytes", std::string(30, '\x80'), std::string(25, '\x80')},
                    KeyCase {"cutLeadByte", k24 + "\xe6\x91", k24 + "\xe6\x91"}, KeyCase {"empty", "", ""}),
    [](const testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

// The engine names a camera by its node; the monitor reports the same node,
// however the system spells its letters.
TEST(DeviceKeyMatch, TheSameCameraFromBothSides)
{
    EXPECT_EQ(zorvi::deviceKey("/dev/video2"), zorvi::deviceKey("/DEV/VIDEO2"));
    // Both texts are shorter than 25 bytes, so the last digit is not cut off and keeps the two
    // nodes apart.
    EXPECT_NE(zorvi::deviceKey("/dev/video2"), zorvi::deviceKey("/dev/video20"));
}

} // namespace
