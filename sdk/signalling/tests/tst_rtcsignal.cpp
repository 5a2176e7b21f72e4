#include "frameserver.h"
#include "rtcsignaltestsupport.h"
#include "trylockpause.h"

#include "signal/signalframe.h"
#include "signal/tcp/rtcsignal.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <thread>

using namespace zorvi;
using sdktest::FrameServer;
using Clock = std::chrono::steady_clock;

namespace {

class RtcSignalTest : public testing::Test
{
protected:
    void SetUp() override { useShortIntervals(); }
    void TearDown() override { sdkConfig() = SdkConfig(); }

    std::unique_ptr<RtcSignal> connectTo(const FrameServer &server)
    {
        auto client = std::make_unique<RtcSignal>(&observer, std::list<ServerAddress> {{"127.0.0.1", server.port()}});
        EXPECT_EQ(client->StartRtcSingnal(), 0);
        EXPECT_TRUE(observer.waitUntil([](RecordingObserver &o) { return !o.statuses.empty(); }));
        EXPECT_EQ(observer.read([](RecordingObserver &o) { return o.statuses.front().status; }), 0);
        return client;
    }

    bool waitForFrames(size_t count)
    {
        return observer.waitUntil([count](RecordingObserver &o) { return o.frames.size() >= count; });
    }

    bool waitForStatus(int status, size_t occurrences = 1)
    {
        return observer.waitUntil([&](RecordingObserver &o) {
            size_t seen = 0;
            for (const auto &s : o.statuses)
                seen += s.status == status ? 1 : 0;
            return seen >= occurrences;
        });
    }

    RecordingObserver observer;
};

// This process's socket connected to the server's port; -1 when none.
int clientSocketTo(int port)
{
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_in peer {};
        socklen_t length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0 && peer.sin_family == AF_INET
            && ntohs(peer.sin_port) == port)
            return fd;
    }
    return -1;
}

void sendFrame(RtcSignal &client, uint8_t type, const std::string &body, int msgId)
{
    const std::string frame = SignalFrame::build(type, body);
    ASSERT_EQ(client.sendMsg(frame.data(), int(frame.size()), msgId), 0);
}

bool reportedWritten(RecordingObserver &observer, int msgId)
{
    return std::any_of(observer.sends.begin(), observer.sends.end(),
                       [msgId](const auto &send) { return send.msgId == msgId && send.result == 0; });
}

TEST_F(RtcSignalTest, LongestFrameGoesBothWays)
{
    FrameServer server;
    auto client = connectTo(server);
    const std::string body(SignalFrame::maxBodySize, 'x');
    const std::string frame = SignalFrame::build('U', body);
    EXPECT_EQ(client->sendMsg(frame.data(), int(frame.size()), 1), 0);
    ASSERT_TRUE(server.waitForFrames('U', 1));
    EXPECT_EQ(server.framesOf('U').front().body, body);

    server.sendFrame('r', body);
    ASSERT_TRUE(waitForFrames(1));
    EXPECT_EQ(observer.read([](RecordingObserver &o) { return o.frames.front(); }), SignalFrame::build('r', body));

    const std::string tooLong = SignalFrame::build('U', body + "y");
    EXPECT_EQ(client->sendMsg(tooLong.data(), int(tooLong.size()), 2), -1);
}

// Signalling frames are small and answered: none may wait for an
// acknowledgement to fill a segment.
TEST_F(RtcSignalTest, NagleIsOffOnTheConnection)
{
    FrameServer server;
    auto client = connectTo(server);
    const int fd = clientSocketTo(server.port());
    ASSERT_GE(fd, 0);
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_NE(noDelay, 0);
}

// With a poll wait far longer than the test may take, every frame must leave
// because it was sent, not because the wait ended: the first on the idle
// link, one sent right behind it, and one after an answer. Each is reported
// written once the thread has its turn (here the server's answer).
TEST_F(RtcSignalTest, FramesOnAnIdleLinkLeaveWithoutWaitingForThePoll)
{
    sdkConfig().pollWaitMs = 600000;
    sdkConfig().heartbeatMs = 600000;
    FrameServer server;
    auto client = connectTo(server);
    constexpr int waitMs = 20000;
    sendFrame(*client, 'U', "first", 1);
    sendFrame(*client, 'U', "right behind", 2);
    ASSERT_TRUE(server.waitForFrames('U', 2, waitMs));
    server.sendFrame('c', "{}");
    ASSERT_TRUE(observer.waitUntil(
        [](RecordingObserver &o) { return o.frames.size() == 1 && reportedWritten(o, 1) && reportedWritten(o, 2); },
        waitMs));
    sendFrame(*client, 'U', "after the answer", 3);
    ASSERT_TRUE(server.waitForFrames('U', 3, waitMs));
    const auto frames = server.framesOf('U');
    EXPECT_EQ(frames[0].body, "first");
    EXPECT_EQ(frames[1].body, "right behind");
    EXPECT_EQ(frames[2].body, "after the answer");
}

// Callers on several threads, some finding the link idle and writing
// themselves, most queueing behind a write under way: every frame arrives
// once, each caller's in its order, and each is reported written once.
TEST_F(RtcSignalTest, FramesFromSeveralCallersArriveOnceInTheirOrder)
{
    FrameServer server;
    auto client = connectTo(server);
    constexpr int callers = 4;
    constexpr int framesEach = 500;
    std::vector<std::thread> threads;
    for (int caller = 0; caller < callers; ++caller) {
        threads.emplace_back([&client, caller] {
            for (int i = 0; i < framesEach; ++i) {
                sendFrame(*client, 'U', std::to_string(caller) + ":" + std::to_string(i), caller * framesEach + i);
                if (i % 50 == 0)
                    std::this_thread::yield(); // now and then the link goes idle
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    ASSERT_TRUE(server.waitForFrames('U', callers * framesEach));
    std::map<int, int> next;
    for (const auto &frame : server.framesOf('U')) {
        const size_t colon = frame.body.find(':');
        const int caller = std::stoi(frame.body.substr(0, colon));
        EXPECT_EQ(std::stoi(frame.body.substr(colon + 1)), next[caller]++) << frame.body;
    }
    EXPECT_EQ(server.framesOf('U').size(), size_t(callers * framesEach));
    server.sendFrame('c', "{}"); // a turn for the thread, to report the last
    ASSERT_TRUE(observer.waitUntil([](RecordingObserver &o) {
        return std::count_if(o.sends.begin(), o.sends.end(), [](const auto &s) { return s.msgId >= 0; })
            >= callers * framesEach;
    }));
    std::map<int, int> written;
    for (const auto &send : observer.read([](RecordingObserver &o) { return o.sends; })) {
        if (send.msgId >= 0)
            written[send.msgId] += send.result == 0 ? 1 : 0;
    }
    EXPECT_EQ(written.size(), size_t(callers * framesEach));
    for (const auto &[msgId, times] : written)
        EXPECT_EQ(times, 1) << msgId;
}

// Two callers on an idle link: the second found it idle, and before it tried
// the write lock the first wrote its frame itself. That frame is reported on
// the thread's next turn; the second must not write over it unreported, but
// queue behind it.
TEST_F(RtcSignalTest, CallerMeetingAFrameNotYetReportedQueuesBehindIt)
{
    sdkConfig().pollWaitMs = 600000;
    sdkConfig().heartbeatMs = 600000;
    FrameServer server;
    auto client = connectTo(server);
    bool met = false;
    // The link is idle once the thread waits in its poll; a caller that came
    // before queued its frame, and the meeting is tried again.
    for (int attempt = 0; attempt < 5 && !met; ++attempt) {
        const int second = 2 * attempt;
        const int first = second + 1;
        std::thread secondCaller([&] {
            sdktest::pauseNextTryLockOfThisThread();
            sendFrame(*client, 'U', std::to_string(second), second);
        });
        met = sdktest::waitUntilTryLockPaused(2000);
        if (met)
            sendFrame(*client, 'U', std::to_string(first), first);
        sdktest::releaseTryLock();
        secondCaller.join();
        server.sendFrame('c', "{}"); // a turn for the thread, to report what callers wrote
        ASSERT_TRUE(observer.waitUntil([&](RecordingObserver &o) {
            return reportedWritten(o, second) && (!met || reportedWritten(o, first));
        })) << "attempt "
            << attempt;
    }
    ASSERT_TRUE(met) << "the link was never idle";
    std::map<int, int> written;
    for (const auto &send : observer.read([](RecordingObserver &o) { return o.sends; }))
        written[send.msgId] += send.result == 0 ? 1 : 0;
    for (const auto &[msgId, times] : written)
        EXPECT_EQ(times, 1) << msgId;
}

TEST_F(RtcSignalTest, EmptyBodyAndSplitFramesArriveWhole)
{
    FrameServer server;
    auto client = connectTo(server);
    server.sendFrame('c', "");
    const std::string frame = SignalFrame::build('f', R"({"message":"split"})");
    server.sendRaw(frame.substr(0, 2), 20);
    server.sendRaw(frame.substr(2, 2), 20);
    server.sendRaw(frame.substr(4, 5), 20);
    server.sendRaw(frame.substr(9), 20);
    ASSERT_TRUE(waitForFrames(2));
    const auto frames = observer.read([](RecordingObserver &o) { return o.frames; });
    EXPECT_EQ(frames[0], std::string("c\0\0\0\0", 5));
    EXPECT_EQ(frames[1], frame);
}

struct AnnouncedLength
{
    const char *name;
    uint32_t length;
};

class RtcSignalAnnounced : public RtcSignalTest, public testing::WithParamInterface<AnnouncedLength>
{
};

// A length the frame limit refuses ends the connection; the client connects
// again and goes on.
TEST_P(RtcSignalAnnounced, OutOfRangeLengthEndsTheConnection)
{
    FrameServer server;
    auto client = connectTo(server);
    std::string header(1, 'f');
    for (int shift = 0; shift < 32; shift += 8)
        header.push_back(char((GetParam().length >> shift) & 0xFF));
    server.sendRaw(header + "payload");
    ASSERT_TRUE(waitForStatus(-1));
    ASSERT_TRUE(waitForStatus(0, 2));
    server.sendFrame('c', R"({"value":1})");
    ASSERT_TRUE(waitForFrames(1));
    EXPECT_EQ(observer.read([](RecordingObserver &o) { return o.frames.front().substr(5); }), R"({"value":1})");
}

INSTANTIATE_TEST_SUITE_P(Table, RtcSignalAnnounced,
                         testing::Values(AnnouncedLength {"OneOverTheLimit", 99996},
                                         AnnouncedLength {"NearTwoToThe31", 0x7FFFFFFF},
                                         AnnouncedLength {"Negative", 0xFFFFFFFF}),
                         [](const testing::TestParamInfo<AnnouncedLength> &info) { return info.param.name; });

TEST_F(RtcSignalTest, ServersAreTriedInTurn)
{
    const std::list<ServerAddress> servers {{"127.0.0.1", sdktest::closedLoopbackPort()},
                                            {"127.0.0.1", sdktest::closedLoopbackPort()},
                                            {"127.0.0.1", sdktest::closedLoopbackPort()}};
    RtcSignal client(&observer, servers);
    client.StartRtcSingnal();
    ASSERT_TRUE(waitForStatus(-2, 4));
    client.stop();
    const auto statuses = observer.read([](RecordingObserver &o) { return o.statuses; });
    auto expected = servers.begin();
    for (size_t i = 0; i < 4; ++i, ++expected) {
        if (expected == servers.end())
            expected = servers.begin();
        EXPECT_EQ(statuses[i].status, -2);
        EXPECT_EQ(statuses[i].port, expected->port) << i;
    }
}

TEST_F(RtcSignalTest, HostThatIsNotDottedIpv4FailsTheAttempt)
{
    RtcSignal client(&observer, {{"localhost", 80}});
    client.StartRtcSingnal();
    ASSERT_TRUE(waitForStatus(-2));
    EXPECT_EQ(observer.read([](RecordingObserver &o) { return o.statuses.front().host; }), "localhost");
}

// A listener that never accepts, with its backlog full: further connects stay
// open until the client gives up.
TEST_F(RtcSignalTest, ConnectThatNeverCompletesIsGivenUpAtTheLimit)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
        fillers.push_back(filler);
    }
    const Clock::time_point started = Clock::now();
    RtcSignal client(&observer, {{"127.0.0.1", ntohs(address.sin_port)}});
    client.StartRtcSingnal();
    ASSERT_TRUE(waitForStatus(-2));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    client.stop();
    EXPECT_GE(waited, sdkConfig().connectTimeoutMs - 50);
    for (int fd : fillers)
        close(fd);
    close(listener);
}

TEST_F(RtcSignalTest, HeartbeatsOnlyOnAnIdleLink)
{
    sdkConfig().sendBufferBytes = 16384; // what the busy client's socket takes, so its queue stays
    FrameServer server;
    auto client = connectTo(server);
    ASSERT_TRUE(server.waitForFrames(MsgHeartbeat, 2));
    EXPECT_EQ(server.framesOf(MsgHeartbeat).front().body, "");

    // A queue that never empties: the server stops reading. The frames are
    // queued before the client starts: one connected with nothing queued
    // yet rightly sends a heartbeat once the interval has passed.
    FrameServer busy(4096);
    busy.setReading(false);
    RecordingObserver busyObserver;
    RtcSignal busyClient(&busyObserver, {{"127.0.0.1", busy.port()}});
    const std::string frame = SignalFrame::build('U', std::string(SignalFrame::maxBodySize, 'q'));
    for (int i = 0; i < 40; ++i)
        busyClient.sendMsg(frame.data(), int(frame.size()), i);
    busyClient.StartRtcSingnal();
    ASSERT_TRUE(busyObserver.waitUntil([](RecordingObserver &o) { return !o.statuses.empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * sdkConfig().heartbeatMs));
    int queued = 0;
    busyClient.getSendState(&queued, nullptr, nullptr);
    EXPECT_GT(queued, 0);
    busyClient.stop();
    EXPECT_EQ(busyObserver.read([](RecordingObserver &o) {
        return std::count_if(o.sends.begin(), o.sends.end(), [](const auto &s) { return s.msgId == -1; });
    }),
              0);
}

TEST_F(RtcSignalTest, PartlyWrittenFrameReportsEachPart)
{
    sdkConfig().sendBufferBytes = 16384; // a frame never fits at once
    FrameServer server(4096);
    server.setReading(false);
    auto client = connectTo(server);
    const std::string frame = SignalFrame::build('U', std::string(SignalFrame::maxBodySize, 'p'));
    constexpr int frames = 3;
    for (int id = 0; id < frames; ++id)
        client->sendMsg(frame.data(), int(frame.size()), 100 + id);
    ASSERT_TRUE(observer.waitUntil([](RecordingObserver &o) {
        return std::any_of(o.sends.begin(), o.sends.end(), [](const auto &s) { return s.result == -1; });
    }));
    server.setReading(true);
    ASSERT_TRUE(server.waitForFrames('U', frames));
    ASSERT_TRUE(observer.waitUntil([](RecordingObserver &o) {
        return std::count_if(o.sends.begin(), o.sends.end(), [](const auto &s) { return s.result == 0; }) >= frames;
    }));
    const auto sends = observer.read([](RecordingObserver &o) { return o.sends; });
    size_t longest = 0;
    for (int id = 100; id < 100 + frames; ++id) {
        std::vector<int> results;
        for (const auto &send : sends) {
            if (send.msgId == id)
                results.push_back(send.result);
        }
        ASSERT_FALSE(results.empty()) << id;
        EXPECT_EQ(results.back(), 0) << id;
        EXPECT_EQ(std::count(results.begin(), results.end(), 0), 1) << id;
        longest = std::max(longest, results.size());
    }
    EXPECT_GE(longest, 2u);
}

TEST_F(RtcSignalTest, ReconnectGivesNoLostReport)
{
    FrameServer server;
    auto client = connectTo(server);
    client->reconnect();
    ASSERT_TRUE(waitForStatus(0, 2));
    EXPECT_TRUE(server.waitForConnections(2));
    const auto statuses = observer.read([](RecordingObserver &o) { return o.statuses; });
    EXPECT_EQ(statuses[1].status, 0);
}

TEST_F(RtcSignalTest, FrameQueuedBeforeTheConnectionGoesOutAfterIt)
{
    FrameServer server;
    RtcSignal client(&observer, {{"127.0.0.1", server.port()}});
    const std::string frame = SignalFrame::build('Q', R"({"use_id":"u"})");
    client.sendMsg(frame.data(), int(frame.size()), 0);
    client.StartRtcSingnal();
    ASSERT_TRUE(server.waitForFrames('Q', 1));
    EXPECT_EQ(server.framesOf('Q').front().body, R"({"use_id":"u"})");
}

// Frames go out several to a write; those not begun when the connection is
// lost are neither dropped nor reported, but go out on the next connection.
TEST_F(RtcSignalTest, FramesNotBegunWhenTheConnectionIsLostGoOutOnTheNext)
{
    sdkConfig().sendBufferBytes = 16384;
    FrameServer server(4096);
    server.setReading(false);
    auto client = connectTo(server);
    constexpr int frames = 300;
    for (int id = 0; id < frames; ++id) {
        const std::string frame = SignalFrame::build('U', std::to_string(id) + std::string(1000, 'n'));
        client->sendMsg(frame.data(), int(frame.size()), id);
    }
    ASSERT_TRUE(observer.waitUntil([](RecordingObserver &o) { return !o.sends.empty(); }));
    server.closeConnection();
    ASSERT_TRUE(waitForStatus(-1));
    server.setReading(true);
    ASSERT_TRUE(observer.waitUntil([](RecordingObserver &o) {
        return std::any_of(o.sends.begin(), o.sends.end(),
                           [](const auto &s) { return s.msgId == frames - 1 && s.result == 0; });
    }));
    // Only the frame cut by the loss may go unsent; it was reported in part.
    const auto sends = observer.read([](RecordingObserver &o) { return o.sends; });
    std::vector<bool> reported(frames, false);
    for (const auto &send : sends) {
        if (send.msgId >= 0 && send.msgId < frames)
            reported[size_t(send.msgId)] = true;
    }
    EXPECT_EQ(std::count(reported.begin(), reported.end(), false), 0);
}

// Writing to a peer that has gone must end the connection, not the process.
TEST_F(RtcSignalTest, PeerClosingDuringAWriteEndsOnlyTheConnection)
{
    FrameServer server(4096);
    server.setReading(false);
    auto client = connectTo(server);
    const std::string frame = SignalFrame::build('U', std::string(SignalFrame::maxBodySize, 'z'));
    for (int i = 0; i < 5; ++i)
        client->sendMsg(frame.data(), int(frame.size()), i);
    ASSERT_TRUE(observer.waitUntil([](RecordingObserver &o) { return !o.sends.empty(); }));
    server.closeConnection();
    ASSERT_TRUE(waitForStatus(-1));
    ASSERT_TRUE(waitForStatus(0, 2));
}

} // namespace
