#include "fakesocketowners.h"
#include "kcpframeserver.h"
#include "kcpframesession.h"
#include "ownusergate.h"
#include "peergate.h"
#include "rawkcpclient.h"
#include "rawudpclient.h"
#include "recordingsink.h"
#include "sdkudpclient.h"
#include "signal/signalframe.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace sdkservertest;
using sdkserver::FrameSession;
using sdkserver::KcpFrameServer;

namespace {

constexpr int maxBody = zorvi::SignalFrame::maxBodySize;
constexpr uint8_t heartbeat = 0xFC;

struct Sent
{
    uint8_t type;
    std::string body;
};

const std::vector<Sent> &someFrames()
{
    static const std::vector<Sent> frames = {
        {'Q', R"({"uid":"7","rid":"3"})"},
        {'f', std::string(2000, 'c')},
        {'h', std::string(size_t(maxBody), 'r')},
        {'S', ""},
        {'T', "x"},
    };
    return frames;
}

// What the sink got from `session`, heartbeats left out.
std::vector<RecordingSink::Frame> framesFrom(const RecordingSink &sink, const std::shared_ptr<FrameSession> &session)
{
    std::vector<RecordingSink::Frame> found;
    for (const auto &frame : sink.frames()) {
        if (frame.type != heartbeat && (!session || frame.session == session))
            found.push_back(frame);
    }
    return found;
}

class KcpFrameServerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_server.start()); }

    bool waitForFrames(size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (framesFrom(m_sink, nullptr).size() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            m_sink.waitForFrames(m_sink.frames().size() + 1, 50);
        }
        return true;
    }

    RecordingSink m_sink;
    KcpFrameServer m_server {m_sink, ownUserGate()};
};

// The SDK's own client and the server carry frames of every size both ways,
// in order, on a clean link and through loss both ways.
class KcpBothWays : public KcpFrameServerTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(KcpBothWays, carriesTheSdksFramesInOrder)
{
    m_server.setLoss(GetParam(), 5);
    SdkUdpClient client(m_server.port());
    for (const Sent &frame : someFrames())
        ASSERT_TRUE(client.sendFrame(frame.type, frame.body));
    ASSERT_TRUE(waitForFrames(someFrames().size()));
    const auto got = framesFrom(m_sink, nullptr);
    ASSERT_EQ(got.size(), someFrames().size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].type, someFrames()[i].type) << i;
        EXPECT_EQ(got[i].body, someFrames()[i].body) << i;
        EXPECT_EQ(got[i].session, got[0].session);
    }

    for (const Sent &frame : someFrames())
        got[0].session->send(frame.type, frame.body);
    ASSERT_TRUE(client.waitForFrames(someFrames().size()));
    const auto back = client.frames();
    for (size_t i = 0; i < someFrames().size(); ++i) {
        EXPECT_EQ(back[i].type, someFrames()[i].type) << i;
        EXPECT_EQ(back[i].body, someFrames()[i].body) << i;
    }
    EXPECT_EQ(m_sink.closedTotal(), 0);
}

INSTANTIATE_TEST_SUITE_P(LossPercent, KcpBothWays, ::testing::Values(0, 10));

TEST_F(KcpFrameServerTest, keepsEachClientsConversationApart)
{
    std::vector<std::unique_ptr<SdkUdpClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<SdkUdpClient>(m_server.port()));
        ASSERT_TRUE(clients.back()->sendFrame('Q', std::to_string(i)));
    }
    ASSERT_TRUE(waitForFrames(3));
    const auto logins = framesFrom(m_sink, nullptr);
    for (const auto &login : logins)
        login.session->send('R', "for " + login.body);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(clients[size_t(i)]->waitForFrames(1));
        EXPECT_EQ(clients[size_t(i)]->frames()[0].body, "for " + std::to_string(i));
    }
    EXPECT_EQ(m_sink.sessions().size(), 3u);
}

// Frames the sink sends in one turn share KCP segments, whole frames to a
// segment, so a burst of small frames costs a segment (and an
// acknowledgement) per few frames; a frame larger than a segment still goes
// as a message of its own. The client reads them all, in order.
TEST_F(KcpFrameServerTest, packsABurstOfFramesIntoFewSegments)
{
    std::vector<Sent> burst(20, Sent {'R', std::string(200, 'b')});
    burst.push_back({'L', std::string(2000, 'L')});
    burst.insert(burst.end(), 3, Sent {'T', "tail"});
    m_sink.setHook([&burst](const RecordingSink::Frame &frame) {
        if (frame.body == "burst")
            for (const Sent &sent : burst)
                frame.session->send(sent.type, sent.body);
    });
    RawKcpClient client(m_server.port());
    ASSERT_TRUE(client.sendFrame('Q', "burst"));
    ASSERT_TRUE(client.pumpUntil([&] { return client.frames().size() >= burst.size(); }));
    ASSERT_EQ(client.frames().size(), burst.size());
    for (size_t i = 0; i < burst.size(); ++i) {
        EXPECT_EQ(client.frames()[i].type, burst[i].type) << i;
        EXPECT_EQ(client.frames()[i].body, burst[i].body) << i;
    }
    // Five 205-byte frames fill a 1176-byte segment: 4 segments, 2 for the
    // large frame, 1 for the tail, rather than one per frame (25).
    EXPECT_EQ(client.segmentsReceived(), 7u);
}

// A message or frame the SDK would never send ends that session alone.
class KcpBadStream : public KcpFrameServerTest, public ::testing::WithParamInterface<std::string>
{
};

std::string headerWithLength(uint32_t length)
{
    std::string bytes(1, 'f');
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(char((length >> shift) & 0xFF));
    return bytes;
}

TEST_P(KcpBadStream, endsOnlyThatSession)
{
    SdkUdpClient good(m_server.port());
    RawKcpClient bad(m_server.port());
    ASSERT_TRUE(good.sendFrame('Q', "good"));
    ASSERT_TRUE(bad.sendFrame('Q', "bad"));
    ASSERT_TRUE(bad.pumpUntil([&] { return framesFrom(m_sink, nullptr).size() == 2; }));

    ASSERT_TRUE(bad.writeMessage(GetParam()));
    ASSERT_TRUE(bad.pumpUntil([&] { return m_sink.closedTotal() == 1; }));
    std::shared_ptr<FrameSession> goodSession;
    for (const auto &frame : framesFrom(m_sink, nullptr))
        if (frame.body == "good")
            goodSession = frame.session;
    ASSERT_TRUE(goodSession);
    EXPECT_EQ(m_sink.closedCount(goodSession), 0);

    ASSERT_TRUE(good.sendFrame('f', "still here"));
    ASSERT_TRUE(waitForFrames(3));
    EXPECT_EQ(framesFrom(m_sink, nullptr).back().session, goodSession);
    EXPECT_FALSE(m_sink.frameAfterClose());
}

INSTANTIATE_TEST_SUITE_P(Messages, KcpBadStream,
                         ::testing::Values(headerWithLength(uint32_t(maxBody) + 1), headerWithLength(0xFFFFFFFFu),
                                           headerWithLength(0x80000000u), std::string(100001, 'm')));

TEST_F(KcpFrameServerTest, closeSendsWhatWasQueuedThenIgnoresTheConversation)
{
    RawKcpClient client(m_server.port());
    ASSERT_TRUE(client.sendFrame('Q', "{}"));
    ASSERT_TRUE(client.pumpUntil([&] { return !framesFrom(m_sink, nullptr).empty(); }));
    const auto session = m_sink.frames()[0].session;
    session->send('b', "bye");
    session->close();
    session->close();
    session->send('f', "dropped");
    ASSERT_TRUE(client.pumpUntil([&] { return !client.frames().empty(); }));
    EXPECT_EQ(client.frames()[0].type, 'b');
    EXPECT_EQ(client.frames()[0].body, "bye");
    ASSERT_TRUE(client.sendFrame('f', "after close"));
    client.pumpFor(300);
    EXPECT_EQ(client.frames().size(), 1u);
    EXPECT_EQ(framesFrom(m_sink, nullptr).size(), 1u);
    m_server.stop();
    EXPECT_EQ(m_sink.closedCount(session), 1);
}

TEST_F(KcpFrameServerTest, handsOnNoFrameAfterTheSinkClosedTheSession)
{
    m_sink.setHook([](const RecordingSink::Frame &frame) {
        if (frame.body == "last")
            frame.session->close();
    });
    RawKcpClient client(m_server.port());
    for (const char *body : {"first", "last", "too late"})
        ASSERT_TRUE(client.sendFrame('f', body));
    ASSERT_TRUE(client.pumpUntil([&] { return m_sink.closedTotal() == 1; }));
    client.pumpFor(100);
    const auto frames = m_sink.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames.back().body, "last");
}

TEST(KcpFrameServerIdle, endsASilentSessionAndKeepsItsConversationEnded)
{
    RecordingSink sink;
    KcpFrameServer server(sink, ownUserGate());
    server.setIdleTimeoutMs(300);
    ASSERT_TRUE(server.start());
    RawKcpClient client(server.port());
    ASSERT_TRUE(client.sendFrame('Q', "{}"));
    ASSERT_TRUE(client.pumpUntil([&] { return sink.frames().size() == 1; }));
    // Silence: the client is not pumped.
    ASSERT_TRUE(sink.waitForClosed(1, 20000));

    ASSERT_TRUE(client.sendFrame('f', "late"));
    client.pumpFor(200);
    EXPECT_EQ(sink.frames().size(), 1u) << "an ended conversation begins no new session";

    RawKcpClient next(server.port());
    ASSERT_TRUE(next.sendFrame('Q', "again"));
    ASSERT_TRUE(next.pumpUntil([&] { return sink.frames().size() == 2; }));
    EXPECT_NE(sink.frames()[1].session, sink.frames()[0].session);
    server.stop();
    EXPECT_EQ(sink.closedTotal(), 2) << "the silent one and the next, no third";
}

// A client whose socket is another user's, or nobody's, opens no session:
// its login never reaches the sink.
// A server whose gate serves the test's user, the owners of its peers set by
// the test (`everyoneElse` for the peers it does not set).
struct GatedServer
{
    explicit GatedServer(std::optional<uid_t> everyoneElse)
        : owners(everyoneElse)
    { }

    FakeSocketOwners owners;
    sdkserver::PeerGate gate {owners, geteuid(), false};
    RecordingSink sink;
    KcpFrameServer server {sink, gate};
};

class KcpRefusedPeer : public ::testing::TestWithParam<std::optional<uid_t>>
{
};

TEST_P(KcpRefusedPeer, opensNoSession)
{
    GatedServer gated(GetParam());
    auto &[owners, gate, sink, server] = gated;
    ASSERT_TRUE(server.start());
    RawKcpClient client(server.port());
    ASSERT_TRUE(client.sendFrame('Q', "{}"));
    ASSERT_TRUE(client.pumpUntil([&] { return owners.asked() > 0; }));
    // A session let in would have had its login handed on in the same turn.
    server.stop();
    EXPECT_TRUE(sink.frames().empty());
    EXPECT_EQ(sink.closedTotal(), 0);
}

INSTANTIATE_TEST_SUITE_P(Owners, KcpRefusedPeer, ::testing::Values(std::optional<uid_t>(geteuid() + 1), std::nullopt),
                         [](const auto &info) { return info.param ? "anotherUser" : "nobody"; });

// What a frame sets off goes to the other sessions of its room in the same
// turn: with few sessions open, the turn asks the gate about them together,
// in one question, rather than one question for each address.
TEST(KcpFrameServerGate, asksAboutAFewSessionsTogether)
{
    GatedServer gated(geteuid());
    auto &[owners, gate, sink, server] = gated;
    ASSERT_TRUE(server.start());
    RawKcpClient a(server.port());
    RawKcpClient b(server.port());
    ASSERT_TRUE(a.sendFrame('Q', "a"));
    ASSERT_TRUE(a.pumpUntil([&] { return sink.sessions().size() == 1; }));
    ASSERT_TRUE(b.sendFrame('Q', "b"));
    ASSERT_TRUE(b.pumpUntil([&] { return sink.sessions().size() == 2; }));
    const std::shared_ptr<FrameSession> toB = sink.sessions()[1];
    sink.setHook([toB](const RecordingSink::Frame &frame) {
        if (frame.type == 'C')
            toB->send('C', frame.body);
    });

    constexpr int kRelayed = 20;
    const int roundsBefore = owners.rounds();
    for (int i = 0; i < kRelayed; ++i) {
        ASSERT_TRUE(a.sendFrame('C', std::to_string(i)));
        ASSERT_TRUE(b.pumpUntil([&] {
            a.pump();
            return b.frames().size() == size_t(i + 1);
        }));
    }
    // Asked apart, each frame would cost two questions: its sender's and its
    // receiver's. The check of every session once a second adds one.
    const int rounds = owners.rounds() - roundsBefore;
    EXPECT_LT(rounds, kRelayed * 3 / 2) << rounds << " questions for " << kRelayed << " frames relayed";
    server.stop();
}

// A client's socket closes without a goodbye and another user's program, or
// none, holds its port. Whatever comes next (nothing, a frame from the sink,
// a frame from the address), the session ends and nothing of it reaches the
// address, nor anything from the address the sink.
enum class AfterLoss {
    Quiet,
    SinkSends,
    AddressSends,
};

struct LostAddressCase
{
    const char *name;
    std::optional<uid_t> newOwner;
    AfterLoss next;
};

void PrintTo(const LostAddressCase &c, std::ostream *out)
{
    *out << c.name;
}

class KcpLostAddress : public ::testing::TestWithParam<LostAddressCase>
{
};

TEST_P(KcpLostAddress, endsTheSessionAndSendsItNothing)
{
    const LostAddressCase &c = GetParam();
    GatedServer gated(geteuid());
    auto &[owners, gate, sink, server] = gated;
    // Only the lost address may end the session within the test.
    server.setIdleTimeoutMs(120000);
    server.setLoginTimeoutMs(120000);
    ASSERT_TRUE(server.start());
    RawKcpClient client(server.port());
    ASSERT_TRUE(client.sendFrame('Q', "{}"));
    ASSERT_TRUE(client.pumpUntil([&] { return sink.frames().size() == 1; }));
    const std::shared_ptr<FrameSession> session = sink.frames()[0].session;
    session->send('R', "greeting");
    ASSERT_TRUE(client.pumpUntil([&] { return client.frames().size() == 1; }));
    // The greeting's acknowledgement lands, so a quiet session owes nothing.
    client.pumpFor(200);

    owners.setOwner(uint16_t(client.localPort()), c.newOwner);
    switch (c.next) {
    case AfterLoss::Quiet:
        ASSERT_TRUE(sink.waitForClosed(1, 60000));
        break;
    case AfterLoss::SinkSends:
        session->send('R', "token");
        ASSERT_TRUE(sink.waitForClosed(1, 60000));
        break;
    case AfterLoss::AddressSends:
        ASSERT_TRUE(client.sendFrame('S', "call"));
        ASSERT_TRUE(client.pumpUntil([&] { return sink.closedTotal() == 1; }, 60000));
        break;
    }
    // What was sent before the close has arrived: the client reads it.
    client.pumpFor(100);
    server.stop();
    EXPECT_EQ(sink.closedCount(session), 1);
    EXPECT_EQ(client.frames().size(), 1u) << "the session sent to a lost address";
    EXPECT_EQ(framesFrom(sink, nullptr).size(), 1u) << "a frame from a lost address reached the sink";
}

INSTANTIATE_TEST_SUITE_P(
    Losses, KcpLostAddress,
    ::testing::Values(LostAddressCase {"quietToAnotherUser", geteuid() + 1, AfterLoss::Quiet},
                      LostAddressCase {"sinkSendsToAnotherUser", geteuid() + 1, AfterLoss::SinkSends},
                      LostAddressCase {"sinkSendsToNobody", std::nullopt, AfterLoss::SinkSends},
                      LostAddressCase {"anotherUserSends", geteuid() + 1, AfterLoss::AddressSends}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(KcpFrameServerTest, closesASessionWhoseClientAcknowledgesNothing)
{
    RawKcpClient client(m_server.port());
    ASSERT_TRUE(client.sendFrame('Q', "{}"));
    ASSERT_TRUE(client.pumpUntil([&] { return !m_sink.frames().empty(); }));
    const auto session = m_sink.frames()[0].session;
    const std::string body(size_t(maxBody), 'v');
    for (size_t sent = 0; sent < 2 * sdkserver::KcpFrameSession::maxQueuedBytes && m_sink.closedTotal() == 0;
         sent += body.size()) {
        session->send('r', body);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(m_sink.waitForClosed(1));
    EXPECT_EQ(m_sink.closedCount(session), 1);
}

class KcpStrayDatagram : public KcpFrameServerTest, public ::testing::WithParamInterface<std::string>
{
};

TEST_P(KcpStrayDatagram, beginsNoSession)
{
    RawUdpClient client(m_server.port());
    ASSERT_TRUE(client.send(GetParam()));
    EXPECT_FALSE(client.receive(200));
    // Every session the server had would be closed now.
    m_server.stop();
    EXPECT_EQ(m_sink.closedTotal(), 0);
}

std::string segmentWithCommand(uint8_t command)
{
    std::string segment(24, '\0');
    segment[0] = 7;
    segment[4] = char(command);
    return segment;
}

INSTANTIATE_TEST_SUITE_P(Datagrams, KcpStrayDatagram,
                         ::testing::Values(std::string(), std::string("short"), std::string(23, '\1'),
                                           segmentWithCommand(99),
                                           segmentWithCommand(81) + "payload past the announced length",
                                           std::string(3000, 'x')));

} // namespace
