#include "rtcsignaltestsupport.h"
#include "signal/signalframe.h"
#include "udp/udpkcpsession.h"
#include "udpsignalpeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

using namespace zorvi;

namespace {

class UdpSession : public testing::Test
{
protected:
    void SetUp() override { useShortIntervals(); }
    void TearDown() override { sdkConfig() = SdkConfig(); }

    static std::list<ServerAddress> at(int port) { return {{"127.0.0.1", port}}; }

    bool waitStatus(int status, size_t count = 1)
    {
        return observer.waitUntil([&](RecordingObserver &o) {
            size_t seen = 0;
            for (const auto &s : o.statuses)
                seen += s.status == status;
            return seen >= count;
        });
    }
    // A connection ended: -1, or -2 when its server was the last of the budget.
    bool waitLost()
    {
        return observer.waitUntil([](RecordingObserver &o) {
            for (const auto &s : o.statuses)
                if (s.status < 0)
                    return true;
            return false;
        });
    }
    bool waitFrames(size_t count)
    {
        return observer.waitUntil([&](RecordingObserver &o) { return o.frames.size() >= count; });
    }

    RecordingObserver observer;
};

// The session logs in and carries frames both ways; the connected flag is
// up while the connection is.
TEST_F(UdpSession, CarriesFramesBothWaysAndSaysWhenConnected)
{
    sdktest::UdpSignalPeer peer;
    UdpKcpSession session(&observer, at(peer.port()));
    bool connected = true;
    session.queueState(nullptr, nullptr, &connected);
    EXPECT_FALSE(connected);
    ASSERT_EQ(session.start(), 0);
    ASSERT_TRUE(waitStatus(0));

    const std::string login = SignalFrame::build(MsgLogin, R"({"token":"t"})");
    ASSERT_EQ(session.send(login.data(), int(login.size()), 7, 1), 0);
    ASSERT_TRUE(peer.waitForFrames(MsgLogin, 1));
    ASSERT_TRUE(waitFrames(1));
    EXPECT_EQ(observer.read([](RecordingObserver &o) { return o.frames[0]; }),
              SignalFrame::build(MsgSessionAck, R"({"session_id":"s1","session_token":"t1"})"));
    // A heartbeat due before the login went out is reported first.
    EXPECT_TRUE(observer.waitUntil([](RecordingObserver &o) {
        return std::any_of(o.sends.begin(), o.sends.end(),
                           [](const RecordingObserver::Send &s) { return s.msgId == 7 && s.result == 0; });
    }));
    session.queueState(nullptr, nullptr, &connected);
    EXPECT_TRUE(connected);

    session.stop();
    session.queueState(nullptr, nullptr, &connected);
    EXPECT_FALSE(connected);
}

struct HeaderCase
{
    const char *name;
    int32_t length;
    bool delivered;
};

class UdpSessionHeaders : public UdpSession, public testing::WithParamInterface<HeaderCase>
{
};

// A header announcing a body that fits a frame of 100000 bytes is followed;
// one announcing more, or a negative length, drops the connection.
TEST_P(UdpSessionHeaders, LengthDecidesBetweenFrameAndDrop)
{
    sdktest::UdpSignalPeer peer;
    UdpKcpSession session(&observer, at(peer.port()));
    ASSERT_EQ(session.start(), 0);
    ASSERT_TRUE(waitStatus(0));
    ASSERT_TRUE(peer.waitForConversations(1));

    const int32_t length = GetParam().length;
    std::string message(1, char(MsgChat));
    for (int shift = 0; shift < 32; shift += 8)
        message.push_back(char((uint32_t(length) >> shift) & 0xFF));
    if (GetParam().delivered)
        message.append(size_t(length), 'b');
    else
        message.append("bbbb");
    peer.sendRaw(message);

    if (GetParam().delivered) {
        ASSERT_TRUE(waitFrames(1));
        EXPECT_EQ(observer.read([](RecordingObserver &o) { return o.frames[0]; }), message);
        EXPECT_EQ(observer.read([](RecordingObserver &o) { return o.statuses.size(); }), 1u);
    } else {
        ASSERT_TRUE(waitLost());
        EXPECT_TRUE(peer.waitForConversations(2)); // the next connection
        EXPECT_EQ(observer.read([](RecordingObserver &o) { return o.frames.size(); }), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UdpSessionHeaders,
                         testing::Values(HeaderCase {"empty", 0, true}, HeaderCase {"largest", 99995, true},
                                         HeaderCase {"oneTooMany", 99996, false}, HeaderCase {"negative", -1, false},
                                         HeaderCase {"huge", 2147483647, false}),
                         [](const testing::TestParamInfo<HeaderCase> &info) { return info.param.name; });

// A message larger than any frame cannot be followed: the connection ends.
TEST_F(UdpSession, MessageLargerThanAFrameDropsTheConnection)
{
    sdktest::UdpSignalPeer peer;
    UdpKcpSession session(&observer, at(peer.port()));
    ASSERT_EQ(session.start(), 0);
    ASSERT_TRUE(waitStatus(0));
    ASSERT_TRUE(peer.waitForConversations(1));
    peer.sendRaw(SignalFrame::build(MsgChat, std::string(SignalFrame::maxBodySize, 'c')) + "x");
    ASSERT_TRUE(waitLost());
    EXPECT_TRUE(peer.waitForConversations(2));
}

// The largest frame goes out and comes back whole through a link that
// loses a tenth of the datagrams each way.
TEST_F(UdpSession, LargestFrameCrossesALossyLinkWhole)
{
    sdktest::UdpSignalPeer peer;
    peer.setEcho(true);
    sdktest::UdpRelay relay(peer.port());
    relay.setLoss(10, 7);
    UdpKcpSession session(&observer, at(relay.port()));
    ASSERT_EQ(session.start(), 0);
    ASSERT_TRUE(waitStatus(0));

    std::string body(SignalFrame::maxBodySize, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char(i * 31 + 7);
    const std::string frame = SignalFrame::build(MsgBroadcastPkg, body);
    ASSERT_EQ(frame.size(), size_t(SignalFrame::maxFrameSize));
    ASSERT_EQ(session.send(frame.data(), int(frame.size()), 3, 1), 0);

    ASSERT_TRUE(peer.waitForFrames(MsgBroadcastPkg, 1));
    EXPECT_EQ(peer.framesOf(MsgBroadcastPkg)[0].body, body);
    ASSERT_TRUE(waitFrames(1));
    EXPECT_EQ(observer.read([](RecordingObserver &o) { return o.frames[0]; }), frame);
    EXPECT_GT(relay.dropped(), 0u);
}

TEST_F(UdpSession, SendTakesFramesUpToTheLimit)
{
    UdpKcpSession session(&observer, {});
    const std::string largest(size_t(SignalFrame::maxFrameSize), 'x');
    EXPECT_EQ(session.send(largest.data(), int(largest.size()), 1, 1), 0);
    EXPECT_EQ(session.send(largest.data(), int(largest.size()) + 1, 1, 1), -1);
    EXPECT_EQ(session.send(nullptr, 3, 1, 1), -1);
    int size = 0;
    int delay = -1;
    session.queueState(&size, &delay, nullptr);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(delay, 0);
}

// Servers that cannot be dialled are taken in turn; the status says -2 once
// the budget of one try per server is spent, then -1 again.
TEST_F(UdpSession, FailingServersAlternateUntilTheBudgetIsSpent)
{
    UdpKcpSession session(&observer, {{"not-an-address", 1}, {"300.1.1.1", 2}});
    ASSERT_EQ(session.start(), 0);
    ASSERT_TRUE(observer.waitUntil([](RecordingObserver &o) { return o.statuses.size() >= 4; }));
    session.stop();
    const auto statuses = observer.read([](RecordingObserver &o) { return o.statuses; });
    const std::vector<std::pair<int, int>> expected {{-1, 1}, {-2, 2}, {-1, 1}, {-1, 2}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(statuses[i].status, expected[i].first) << i;
        EXPECT_EQ(statuses[i].port, expected[i].second) << i;
    }
}

TEST_F(UdpSession, NoServersFailsEveryAttempt)
{
    UdpKcpSession session(&observer, {});
    ASSERT_EQ(session.start(), 0);
    ASSERT_TRUE(observer.waitUntil([](RecordingObserver &o) { return o.statuses.size() >= 3; }));
    session.stop();
    for (const auto &status : observer.read([](RecordingObserver &o) { return o.statuses; }))
        EXPECT_EQ(status.status, -1);
}

// Holds the session's thread in its report of one frame written until told
// which frame to hold next, if any.
class HoldingObserver : public RecordingObserver
{
public:
    explicit HoldingObserver(int holdAtMsgId)
        : m_holdAt(holdAtMsgId)
    { }
    void SignalSendCallBack(int msgId, int result, const char *data, int length) override
    {
        RecordingObserver::SignalSendCallBack(msgId, result, data, length);
        std::unique_lock<std::mutex> lock(m_gateLock);
        // Bounded: a failed check must not leave the thread held.
        m_moved.wait_for(lock, std::chrono::seconds(60), [&] { return m_holdAt != msgId; });
    }
    void holdAt(std::optional<int> msgId)
    {
        {
            std::lock_guard<std::mutex> lock(m_gateLock);
            m_holdAt = msgId;
        }
        m_moved.notify_all();
    }
    bool waitUntilHeldAt(int msgId)
    {
        return waitUntil([msgId](RecordingObserver &o) { return !o.sends.empty() && o.sends.back().msgId == msgId; });
    }

private:
    std::mutex m_gateLock;
    std::condition_variable m_moved;
    std::optional<int> m_holdAt; // under m_gateLock
};

// While frames wait no heartbeat is queued; once the queue is idle one goes.
TEST_F(UdpSession, HeartbeatOnlyOnAnIdleQueue)
{
    sdktest::UdpSignalPeer peer;
    HoldingObserver held(1);
    UdpKcpSession session(&held, at(peer.port()));
    const auto heartbeatDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(sdkConfig().heartbeatMs + 1);
    // Frames queued before start() are there before the pump's first step.
    const std::string frame = SignalFrame::build(MsgChat, "busy");
    constexpr int kQueued = 10;
    for (int i = 0; i < kQueued; ++i)
        ASSERT_EQ(session.send(frame.data(), int(frame.size()), i, 1), 0);
    ASSERT_EQ(session.start(), 0);
    // The pump is held with frames waiting until a heartbeat is due, steps
    // once past that, and is held again; a frame queued then comes after
    // any heartbeat that step queued.
    ASSERT_TRUE(held.waitUntilHeldAt(1));
    std::this_thread::sleep_until(heartbeatDue);
    held.holdAt(2);
    ASSERT_TRUE(held.waitUntilHeldAt(2));
    ASSERT_EQ(session.send(frame.data(), int(frame.size()), kQueued, 1), 0);
    held.holdAt(std::nullopt);

    ASSERT_TRUE(peer.waitForFrames(MsgChat, kQueued + 1));
    ASSERT_TRUE(peer.waitForFrames(MsgHeartbeat, 1));
    const auto received = peer.frames();
    size_t lastChat = 0;
    size_t firstBeat = received.size();
    for (size_t i = 0; i < received.size(); ++i) {
        if (received[i].type == MsgChat)
            lastChat = i;
        else if (received[i].type == MsgHeartbeat && firstBeat == received.size())
            firstBeat = i;
    }
    ASSERT_LT(firstBeat, received.size());
    EXPECT_GT(firstBeat, lastChat);
    // The body is the calendar time in nanoseconds, in steps of 100.
    const std::string beat = received[firstBeat].body;
    ASSERT_FALSE(beat.empty());
    EXPECT_EQ(beat.find_first_not_of("0123456789"), std::string::npos) << beat;
    EXPECT_EQ(beat.substr(beat.size() - 2), "00");
}

TEST_F(UdpSession, NoDialWhileTheNetworkIsDown)
{
    sdktest::UdpSignalPeer peer;
    UdpKcpSession session(&observer, at(peer.port()));
    session.setNetworkConnected(false);
    ASSERT_EQ(session.start(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(observer.read([](RecordingObserver &o) { return o.statuses.size(); }), 0u);
    session.setNetworkConnected(true);
    EXPECT_TRUE(waitStatus(0));
}

// A reconnect ends the connection without a status and dials the next server.
TEST_F(UdpSession, ReconnectMovesToTheNextServerQuietly)
{
    sdktest::UdpSignalPeer first;
    sdktest::UdpSignalPeer second;
    UdpKcpSession session(&observer, {{"127.0.0.1", first.port()}, {"127.0.0.1", second.port()}});
    ASSERT_EQ(session.start(), 0);
    ASSERT_TRUE(waitStatus(0));
    session.reconnect();
    ASSERT_TRUE(waitStatus(0, 2));
    const auto statuses = observer.read([](RecordingObserver &o) { return o.statuses; });
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].port, first.port());
    EXPECT_EQ(statuses[1].port, second.port());
    const std::string frame = SignalFrame::build(MsgChat, "after");
    session.send(frame.data(), int(frame.size()), 1, 1);
    EXPECT_TRUE(second.waitForFrames(MsgChat, 1));
}

} // namespace
