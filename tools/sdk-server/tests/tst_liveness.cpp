// The sdk-server program with hosts that stop answering: a host frozen or
// killed without a goodbye is dropped after three silent heartbeat periods
// and its room is told, over either transport.
#include "heartbeats.h"
#include "rawhost.h"
#include "sdkudpclient.h"
#include "serverchild.h"

#include "signal/signalframe.h"
#include "util/sdkjson.h"

#include <httplib.h>

#include <gtest/gtest.h>

using namespace sdkserver;
using sdkservertest::SdkUdpClient;

namespace {

// Three heartbeat periods are 12 s; twice that is left for a busy machine.
constexpr int kDroppedWithinMs = 25000;

// A member that falls silent: a TCP host that stops writing with its
// connection open (a frozen process), or the SDK's UDP client stopped
// without a goodbye (a killed one).
struct SilentMember
{
    virtual ~SilentMember() = default;
    virtual std::string sessionId() const = 0;
    virtual void fallSilent() = 0;
};

struct TcpMember : SilentMember
{
    RawHost host;
    bool enter(const ServerChild &server)
    {
        return host.connect(server.ports().http, server.ports().tcp) && host.enter("lesson", "frozen") == 0;
    }
    std::string sessionId() const override { return host.session().session_id; }
    void fallSilent() override { }
};

struct UdpMember : SilentMember
{
    std::unique_ptr<SdkUdpClient> client;
    zorvi::SignalSession session;
    bool enter(const ServerChild &server)
    {
        client = std::make_unique<SdkUdpClient>(server.ports().udp);
        if (!client->sendFrame(zorvi::MsgLogin, R"({"client_id":"1700000000000000000"})") || !client->waitForFrames(1))
            return false;
        session = zorvi::readSignalSession(client->frames()[0].body);
        Json::Value join;
        join["session_token"] = session.session_token;
        join["room_sdk_id"] = "lesson";
        join["user_extend"] = "killed";
        httplib::Client http("127.0.0.1", server.ports().http);
        const auto reply = http.Post("/room/user/add.do", zorvi::jsonToText(join), "application/json");
        Json::Value answer;
        return reply && zorvi::parseJson(reply->body, answer) && answer["errorcode"] == 0;
    }
    std::string sessionId() const override { return session.session_id; }
    void fallSilent() override { client->stop(); }
};

class SilentMemberTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(SilentMemberTest, IsDroppedAndTheRoomTold)
{
    ServerChild server;
    ASSERT_TRUE(server.start());
    RawHost staying;
    ASSERT_TRUE(staying.connect(server.ports().http, server.ports().tcp));
    Heartbeats heartbeats(staying.frames());
    ASSERT_EQ(staying.enter("lesson", "staying"), 0);

    TcpMember tcp;
    UdpMember udp;
    SilentMember *silent = GetParam() ? static_cast<SilentMember *>(&udp) : &tcp;
    ASSERT_TRUE(GetParam() ? udp.enter(server) : tcp.enter(server));
    ASSERT_EQ(zorvi::readUserRecord(staying.frames().waitFor(zorvi::MsgUserIn)).session_id, silent->sessionId());

    silent->fallSilent();
    bool told = false;
    const std::string gone = staying.frames().waitFor(zorvi::MsgUserEventG, 0, kDroppedWithinMs, &told);
    ASSERT_TRUE(told) << "the room never heard the silent member go";
    EXPECT_EQ(zorvi::readSessionId(gone), silent->sessionId());
    EXPECT_TRUE(staying.frames().framesOf(zorvi::MsgUserEventG).size() == 1) << "the staying host stays";
    EXPECT_EQ(server.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, SilentMemberTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Udp" : "Tcp"; });

// A UDP host that leaves closes its socket, as every one does at its end,
// while the server may still owe it datagrams: its session ends and its
// room is told, and a host that left is no refusal.
TEST(LeavingUdpHost, EndsItsSessionAndIsNotRefused)
{
    ServerChild server;
    ASSERT_TRUE(server.start({}, ChildProcess::Errors::Capture));
    RawHost staying;
    ASSERT_TRUE(staying.connect(server.ports().http, server.ports().tcp));
    Heartbeats heartbeats(staying.frames());
    ASSERT_EQ(staying.enter("lesson", "staying"), 0);
    UdpMember leaving;
    ASSERT_TRUE(leaving.enter(server));
    ASSERT_EQ(zorvi::readUserRecord(staying.frames().waitFor(zorvi::MsgUserIn)).session_id, leaving.sessionId());

    leaving.fallSilent();
    bool told = false;
    staying.frames().waitFor(zorvi::MsgUserEventG, 0, kDroppedWithinMs, &told);
    ASSERT_TRUE(told) << "the room never heard the host go";
    EXPECT_TRUE(server.waitForLog(".*kcp .*: its socket closed.*ending the session", kDroppedWithinMs));
    EXPECT_EQ(server.stop(), 0);
    std::string refusal;
    EXPECT_FALSE(server.waitForLog(".*refused.*", 0, &refusal)) << refusal;
}

} // namespace
