/*
 * Runs the Linux engine end to end against a media server fake on the loopback address and checks
 * what reaches the host. The fixture starts the engine with a recorder attached; tests open
 * streams through publish() and play(), which return the handles used in later calls. A picture
 * goes from capture through the publication to the server, back to the player and into the
 * recorder. The recorder and the server fill up while the test runs, so a test waits for a
 * condition first and then examines a copy of what was seen. To show that something does not
 * happen, it sleeps and compares counts.
 */
#include "enginerecorder.h"
#include "i420buffer.h"
#include "linuxaveengine.h"
#include "mediaserverfake.h"
#include "testpattern.h"
#include "testpatterncamera.h"
#include "v4l2camera.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

namespace {

// A folder of no video devices stands in for a machine without a camera.
class LocalMediaEngine : public testing::Test
{
protected:
    void SetUp() override
    {
        // A writable array is needed because mkdtemp replaces the X characters in place. The new
        // folder is empty, so the V4L2 provider finds no device in it and index 0 falls to the
        // test pattern.
        char folder[] = "/tmp/mediaengine-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        LinuxAveEngineOptions options;
        options.cameras = std::make_shared<std::vector<std::shared_ptr<capture::CameraProvider>>>(
            std::vector<std::shared_ptr<capture::CameraProvider>> {
                std::make_shared<capture::V4l2CameraProvider>(m_folder),
                std::make_shared<capture::TestPatternCameraProvider>()});
        options.audio = std::make_shared<std::vector<std::shared_ptr<capture::AudioProvider>>>();
        // The times are kept short so that loss shows up quickly: with a keep-alive every 100 ms,
        // 800 ms of silence spans eight beats. The pauses in the tests below are chosen against
        // these values, so change them together.
        options.timings.joinTimeoutMs = 3000;
        options.timings.keepAliveMs = 100;
        options.timings.silenceMs = 800;
        options.timings.statusMs = 200;
        options.timings.audioMs = 50;
        engine = startRecordedEngine(options, recorder);
        ASSERT_TRUE(engine);
        ASSERT_GT(server.port(), 0);
    }
    void TearDown() override
    {
        // The engine goes first, while the folder its camera provider was given, the recorder and
        // the server still exist.
        engine.reset();
        std::filesystem::remove_all(m_folder);
    }

    int publish(unsigned vid, unsigned aid, int width = 320, int height = 240, int mediaType = 3)
    {
        int handle = 0;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns int. After a refused start the caller gets 0 if the engine left
        // the handle alone, so tests that depend on the handle check it or the next call.
        EXPECT_EQ(engine->AveStartPublishStream(&handle, mediaType, vid, aid, 0, 0, 13, 800, width, height, 0,
                                                "{\"user\":\"u1\"}", "127.0.0.1", server.port()),
                  0);
        return handle;
    }
    // The locale ids are the player's own; vid and aid name the publication to fetch, so they must
    // match an earlier publish(). For example, play(20, 21, 10, 11) plays what publish(10, 11)
    // sent.
    int play(unsigned localeVid, unsigned localeAid, unsigned vid, unsigned aid, int mediaType = 3)
    {
        int handle = 0;
        EXPECT_EQ(engine->AveStartPlayStream(&handle, mediaType, localeVid, localeAid, vid, aid, 0, 0, 800, 320, 240,
                                             13, "{}", "127.0.0.1", server.port()),
                  0);
        return handle;
    }

    // The server and recorder are declared before the engine, so they are destroyed after it even
    // if it was not reset earlier.
    sdktest::MediaServerFake server;
    Recorder recorder;
    std::unique_ptr<AveEngine> engine;

private:
    std::string m_folder;
};

// The number of the test-pattern picture equal to frame, or -1.
int patternNumber(const std::vector<uint8_t> &frame, int width, int height)
{
    // Draws pictures 0 to 1999 in turn and compares the packed bytes, so a single differing byte
    // is no match. A frame of another size, or a picture numbered 2000 or later, gives -1 after
    // the whole search.
    capture::I420Buffer buffer(width, height);
    for (int number = 0; number < 2000; ++number) {
        capture::drawTestPattern(buffer, uint64_t(number));
        if (buffer.packed() == frame)
            return number;
    }
    return -1;
}

// Without a camera the test pattern is the one camera; a publication of it
// sent to the media server and played back from it delivers pattern
// pictures of the profile's size, with sizes and figures.
TEST_F(LocalMediaEngine, PublishedPatternPlaysBackAtTheProfileSize)
{
    ASSERT_EQ(engine->AveNumberOfCaptureDevices(), 1);
    char name[64];
    char id[64];
    ASSERT_EQ(engine->AveGetCaptureDevice(0, name, sizeof name, id, sizeof id), 0);
    EXPECT_STREQ(id, capture::TestPatternCameraProvider::kId);

    const int publication = publish(10, 11);
    ASSERT_GT(publication, 0);
    EXPECT_EQ(engine->AveSetVideoSendCodec(publication, 0, 320, 240, 300, 800, 100, 500, 15, "H264", 0, 0, 0, 1), 0);
    EXPECT_EQ(engine->AveSetAudioSendCodec(publication, 13), 0);
    EXPECT_EQ(engine->AveStartAudioSend(publication), 0);
    EXPECT_EQ(engine->AveStartVideoCapture(publication, 0, nullptr), 0);
    EXPECT_TRUE(recorder.waitTrace("camera 0 is the test pattern"));

    const int played = play(20, 21, 10, 11);
    ASSERT_GT(played, 0);
    ASSERT_NE(played, publication);
    EXPECT_EQ(engine->AveStartRendererVideo(played, nullptr), 0);
    EXPECT_TRUE(server.waitForClients(1, 1));

    // Must be an ASSERT: the at() lookups below throw if no picture has arrived for the handle.
    ASSERT_TRUE(recorder.seen.waitUntil([&](const Seen &s) {
        auto found = s.remoteFrames.find(played);
        return found != s.remoteFrames.end() && found->second >= 3;
    }));
    const Seen seen = recorder.seen.value();
    EXPECT_EQ(seen.remoteSize.at(played), std::make_pair(320, 240));
    EXPECT_GE(patternNumber(seen.lastRemoteFrame.at(played), 320, 240), 0);
    EXPECT_GT(seen.localFrames.at(publication), 0);
    // The 10 is the vid given to publish() and asked for by play(), not the player's own 20.
    EXPECT_TRUE(recorder.waitEvent("size 10 320x240"));
    EXPECT_TRUE(recorder.waitEvent("status 10 1"));
    EXPECT_TRUE(recorder.waitEvent("bandwidth"));
}

// Pictures the host hands in travel as they are.
TEST_F(LocalMediaEngine, OutsidePicturesReachThePlayer)
{
    const int publication = publish(30, 31, 64, 48, 2);
    ASSERT_EQ(engine->AveStartVideoFakeCapture(publication, 0, nullptr), 0);
    const int played = play(40, 41, 30, 31, 2);
    ASSERT_EQ(engine->AveStartRendererVideo(played, nullptr), 0);
    ASSERT_TRUE(recorder.seen.waitUntil([&](const Seen &s) { return s.remoteFrames.count(played) > 0; }));
    // Byte-for-byte equality with the picture the recorder supplied; the next check shows that
    // such pictures are not echoed as local ones.
    EXPECT_EQ(recorder.seen.value().lastRemoteFrame.at(played), recorder.outsidePicture);
    EXPECT_EQ(recorder.seen.value().localFrames.count(publication), 0u);
}

// A server that falls silent is reported lost for each stream, with the
// ids the stream was started with.
TEST_F(LocalMediaEngine, SilentServerIsReportedLost)
{
    publish(50, 51);
    play(60, 61, 50, 51);
    // Only after both starts, since a start against a server that does not answer fails with
    // AveErrConnectFailed.
    server.setAnswering(false);
    EXPECT_TRUE(recorder.waitEvent("publish lost 1 50/51"));
    // The player is reported under its own ids, 60/61, although it was fetching 50/51.
    EXPECT_TRUE(recorder.waitEvent("play lost 1 60/61"));
}

// A server that restarted on its port answers the pings but no longer holds
// the publication: its bye is reported once as a loss, though the pings go
// on coming back, and a join again makes the stream whole.
TEST_F(LocalMediaEngine, ServerThatForgotAPublicationIsReportedOnceUntilItJoinsAgain)
{
    const int publication = publish(52, 53, 64, 48, 2);
    ASSERT_EQ(engine->AveStartVideoCapture(publication, 0, nullptr), 0);
    // The server must hold the publication before it can forget it.
    ASSERT_TRUE(server.waitForClients(1, 0));
    server.forgetStreams();
    EXPECT_TRUE(recorder.waitEvent("publish lost 2 52/53"));
    const auto losses = [this] {
        // Both ends of the counted range come from this one copy, so events arriving meanwhile do
        // not disturb it.
        const std::vector<std::string> events = recorder.seen.value().events;
        return std::count(events.begin(), events.end(), "publish lost 2 52/53");
    };
    // Several keep-alive beats, each with its ping answered.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The wait above returns at the first report, so a repeat only shows in a count taken later.
    // At 100 ms a beat the pause covers about five, and a report on each would push the count well
    // past 1.
    EXPECT_EQ(losses(), 1);

    // The join names the stream by its ids, not its handle. Capture is not started again, so the
    // pictures played below come from the capture already running.
    ASSERT_EQ(engine->AveRePublish(2, 52, 53, "{}", "127.0.0.1", server.port()), 0);
    EXPECT_TRUE(server.waitForClients(1, 0));
    const int played = play(54, 55, 52, 53, 2);
    ASSERT_EQ(engine->AveStartRendererVideo(played, nullptr), 0);
    EXPECT_TRUE(recorder.seen.waitUntil([&](const Seen &s) { return s.remoteFrames.count(played) > 0; }));
    EXPECT_EQ(losses(), 1);
}

// Datagrams that are no media packet are dropped and counted in the trace;
// the stream goes on.
TEST_F(LocalMediaEngine, GarbageFromTheServerIsDroppedAndCounted)
{
    const int publication = publish(70, 71, 64, 48, 2);
    ASSERT_EQ(engine->AveStartVideoCapture(publication, 0, nullptr), 0);
    const int played = play(80, 81, 70, 71, 2);
    ASSERT_EQ(engine->AveStartRendererVideo(played, nullptr), 0);
    ASSERT_TRUE(server.waitForClients(1, 1));
    server.sendToClients({1, 2, 3});
    server.sendToClients(std::vector<uint8_t>(kMaxMediaPacketBytes + 40, 'Z'));
    EXPECT_TRUE(recorder.waitTrace("short (1 so far)"));
    EXPECT_TRUE(recorder.waitTrace("oversized (1 so far)"));
    // Read after both drops were traced, so the pictures counted from here arrived after the
    // garbage. A handle with no picture yet reads as 0. With 4 pictures before, the wait ends at
    // 7.
    const int before = recorder.seen.value().remoteFrames[played];
    EXPECT_TRUE(recorder.seen.waitUntil([&](const Seen &s) {
        auto found = s.remoteFrames.find(played);
        return found != s.remoteFrames.end() && found->second > before + 2;
    }));
}

// Once a stop call returns, nothing more comes for that stream, and the
// server has heard it leave.
TEST_F(LocalMediaEngine, StoppedStreamsRaiseNothingMore)
{
    const int publication = publish(90, 91, 64, 48, 2);
    ASSERT_EQ(engine->AveStartVideoCapture(publication, 0, nullptr), 0);
    const int played = play(92, 93, 90, 91, 2);
    ASSERT_EQ(engine->AveStartRendererVideo(played, nullptr), 0);
    ASSERT_TRUE(recorder.seen.waitUntil([&](const Seen &s) { return s.remoteFrames.count(played) > 0; }));

    ASSERT_EQ(engine->AveStopPlayStream(played, 2, 92, 93), 0);
    ASSERT_EQ(engine->AveStopPublishStream(publication, 2, 90, 91), 0);
    // Copied before waiting for the server, so a picture delivered at any time after the stop
    // calls returned would make the later copy differ.
    const Seen stopped = recorder.seen.value();
    EXPECT_TRUE(server.waitForClients(0, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Seen later = recorder.seen.value();
    EXPECT_EQ(later.remoteFrames, stopped.remoteFrames);
    EXPECT_EQ(later.localFrames, stopped.localFrames);
    // The first stop used up the handle, so a second one is refused.
    EXPECT_EQ(engine->AveStopPlayStream(played, 2, 92, 93), AveErrUnknownHandle);
}

// Binds to port 0 so that the system picks a free port, reads the number back with getsockname,
// then closes the socket so that nothing listens there. The result is in host byte order.
int closedUdpPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

TEST_F(LocalMediaEngine, StartsThatCannotWorkAreRefused)
{
    int handle = 0;
    auto start = [&](int mediaType, int width, int height, const char *ip, int port) {
        // Cleared on each call, so the handle checks below show whether a refused start wrote to
        // it.
        handle = 0;
        return engine->AveStartPublishStream(&handle, mediaType, 1, 2, 0, 0, 13, 800, width, height, 0, "{}", ip, port);
    };
    EXPECT_EQ(start(3, 320, 240, "127.0.0.1", closedUdpPort()), AveErrConnectFailed);
    EXPECT_EQ(start(3, 320, 240, "no address", server.port()), AveErrInvalidArgument);
    EXPECT_EQ(start(3, 320, 240, nullptr, server.port()), AveErrInvalidArgument);
    EXPECT_EQ(start(3, 320, 240, "127.0.0.1", 0), AveErrInvalidArgument);
    // Each case changes one argument of a set that otherwise works. Here 321 is odd, and I420
    // stores colour at half the width and height; 3840x2160 below is even, so it is refused for
    // its size.
    EXPECT_EQ(start(3, 321, 240, "127.0.0.1", server.port()), AveErrInvalidArgument);
    EXPECT_EQ(start(3, 3840, 2160, "127.0.0.1", server.port()), AveErrInvalidArgument);
    EXPECT_EQ(start(0, 320, 240, "127.0.0.1", server.port()), AveErrInvalidArgument);
    EXPECT_EQ(
        engine->AveStartPublishStream(nullptr, 3, 1, 2, 0, 0, 13, 800, 320, 240, 0, "{}", "127.0.0.1", server.port()),
        AveErrInvalidArgument);
    // One byte over the user data limit.
    EXPECT_EQ(engine->AveStartPublishStream(&handle, 3, 1, 2, 0, 0, 13, 800, 320, 240, 0,
                                            std::string(kMaxMediaUserDataBytes + 1, 'u').c_str(), "127.0.0.1",
                                            server.port()),
              AveErrInvalidArgument);
    EXPECT_EQ(handle, 0);
    // Last among the publish cases, because no start can succeed from here on.
    server.setAnswering(false);
    // A size of 0x0 gets as far as the connection for media type 1, so it is not an invalid
    // argument there.
    EXPECT_EQ(start(1, 0, 0, "127.0.0.1", server.port()), AveErrConnectFailed);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(engine->AveStartVideoCapture(12345, 0, nullptr), AveErrUnknownHandle);
    // The pattern at index 0 is the only camera, so index 7 does not exist.
    EXPECT_EQ(engine->AveOpenVideoDevice(&handle, 7, 15, 320, 240, 0, nullptr), AveErrNoDevice);
}

// Uses no fixture, since the fixture hands over an engine that is already started. Device calls
// are refused in this state, while the version can still be read.
TEST(LocalMediaEngineLifetime, CallsBeforeCreateAreRefused)
{
    LinuxAveEngineOptions options;
    options.audio = std::make_shared<std::vector<std::shared_ptr<capture::AudioProvider>>>();
    std::unique_ptr<AveEngine> engine = createLinuxAveEngine(options);
    int handle = 0;
    EXPECT_EQ(engine->AveNumberOfCaptureDevices(), AveErrNotCreated);
    EXPECT_EQ(engine->AveOpenVideoDevice(&handle, 0, 15, 320, 240, 0, nullptr), AveErrNotCreated);
    // The call takes no length, so the buffer must have kAveVersionBytes.
    char version[kAveVersionBytes];
    EXPECT_EQ(engine->AveGetSDKVersion(version), 0);
    EXPECT_GT(std::strlen(version), 0u);
}

// A camera preview shows the pattern as local pictures of its handle until
// it is closed.
TEST_F(LocalMediaEngine, PreviewShowsLocalPictures)
{
    int preview = 0;
    ASSERT_EQ(engine->AveOpenVideoDevice(&preview, 0, 30, 160, 120, 0, nullptr), 0);
    ASSERT_TRUE(recorder.seen.waitUntil([&](const Seen &s) {
        auto found = s.localFrames.find(preview);
        return found != s.localFrames.end() && found->second >= 2;
    }));
    ASSERT_EQ(engine->AveCloseVideoDevice(preview, 0), 0);
    // Taken once the close has returned; the count must stand still through the pause that
    // follows.
    const int shown = recorder.seen.value().localFrames[preview];
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(recorder.seen.value().localFrames[preview], shown);
    EXPECT_EQ(engine->AveCloseVideoDevice(preview, 0), AveErrUnknownHandle);
}

} // namespace
