/*
 * Drives the signalling hub without sockets: fake sessions hand it frames, and record what it
 * sends back and whether it closed them. The fixture greets two sessions and joins both to a room,
 * so a test can let one act and read the other's frames. Calls into the hub take effect before
 * they return, so results are checked straight away, with no waiting. The tests cover greeting,
 * login, relaying, disconnects, media keys and frames that cost a session its connection.
 */
#include "fakeframesession.h"
#include "mediaadmission.h"
#include "signallinghub.h"

#include "signal/signalframe.h"
#include "util/mediakey.h"
#include "v3/entity/signalbodies.h"

#include <gtest/gtest.h>

using namespace sdkserver;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

class SignallingHubTest : public ::testing::Test
{
protected:
    // Two sessions greeted as TCP clients are, both in room "r".
    void SetUp() override
    {
        for (const auto &session : {m_a, m_b}) {
            m_hub.onOpened(session);
            const auto acks = session->framesOf(zorvi::MsgSessionAck);
            ASSERT_EQ(acks.size(), 1u);
            const zorvi::SignalSession ack = zorvi::readSignalSession(acks[0].body);
            // State is changed through change(), which passes the room state and a list for the
            // pushes the change causes. The id comes from the greeting, so the greeting must come
            // first.
            ASSERT_TRUE(
                m_hub.change([&](RoomState &state, Pushes &out) { return state.join(ack.session_id, "r", "", out); })
                    .ok());
        }
        m_aId = zorvi::readSignalSession(m_a->frames()[0].body).session_id;
        m_bId = zorvi::readSignalSession(m_b->frames()[0].body).session_id;
    }

    size_t framesAtB(uint8_t type) const { return m_b->framesOf(type).size(); }

    SignallingHub m_hub {1};
    std::shared_ptr<FakeFrameSession> m_a = std::make_shared<FakeFrameSession>("a");
    std::shared_ptr<FakeFrameSession> m_b = std::make_shared<FakeFrameSession>("b");
    std::string m_aId;
    std::string m_bId;
};

// A media hello proves the open session it names by the key made with that
// session's token, and by nothing else.
TEST_F(SignallingHubTest, AMediaHelloProvesItsSessionByItsKey)
{
    const zorvi::SignalSession a = zorvi::readSignalSession(m_a->frames()[0].body);
    const zorvi::SignalSession b = zorvi::readSignalSession(m_b->frames()[0].body);
    const auto userData = [](const std::string &sessionId, const std::string &key) {
        return R"({"media_key":")" + key + R"(","session_id":")" + sessionId + R"(","user_id":"u"})";
    };
    const MediaRelayTable::Admission admit = mediaAdmission(m_hub);
    EXPECT_EQ(admit(userData(a.session_id, zorvi::mediaKey(a.session_id, a.session_token))), a.session_id);
    // Each entry breaks one thing: another session's token, another session's true key under this
    // id, an empty key, an id that is not open, no key at all, text that is not JSON, and nothing.
    const std::vector<std::string> refused {
        userData(a.session_id, zorvi::mediaKey(a.session_id, b.session_token)),
        userData(a.session_id, zorvi::mediaKey(b.session_id, b.session_token)),
        userData(a.session_id, ""),
        userData("gone", zorvi::mediaKey("gone", a.session_token)),
        R"({"session_id":")" + a.session_id + R"("})",
        "not json",
        "",
    };
    for (const std::string &data : refused)
        EXPECT_EQ(admit(data), std::nullopt) << data;
}

TEST_F(SignallingHubTest, GreetsAStreamClientWithItsSession)
{
    const zorvi::SignalSession ack = zorvi::readSignalSession(m_a->frames()[0].body);
    EXPECT_FALSE(ack.session_id.empty());
    EXPECT_EQ(ack.session_token.size(), 32u);
    EXPECT_NE(m_aId, m_bId);
}

// This session skips onOpened(), so its first login frame creates the session. The same frame
// again is acked with the same id and makes no second session.
TEST_F(SignallingHubTest, ALoginFrameMakesOneSessionAndNamesTheClient)
{
    auto kcp = std::make_shared<FakeFrameSession>("kcp");
    const std::string login
        = R"({"client_id":"c7","device":"d","os":"linux","sdk":1,"session_extend":"x","use_id":"u"})";
    m_hub.onFrame(kcp, zorvi::MsgLogin, login);
    m_hub.onFrame(kcp, zorvi::MsgLogin, login);
    const auto acks = kcp->framesOf(zorvi::MsgSessionAck);
    ASSERT_EQ(acks.size(), 2u);
    const zorvi::SignalSession first = zorvi::readSignalSession(acks[0].body);
    EXPECT_EQ(first.client_id, "c7");
    EXPECT_EQ(zorvi::readSignalSession(acks[1].body).session_id, first.session_id);
    // The lambda returns a copy of the record, so nothing points into the room state once change()
    // is over.
    const auto record = m_hub.change([&](RoomState &state, Pushes &) { return *state.session(first.session_id); });
    EXPECT_EQ(record.login.sessionExtend, "x");
    EXPECT_EQ(record.login.useId, "u");
}

// A heartbeat needs no login: this session was never greeted, yet gets an ack and stays open,
// where a call in its place would close it (callBeforeLogin below).
TEST_F(SignallingHubTest, AnswersHeartbeats)
{
    auto fresh = std::make_shared<FakeFrameSession>();
    m_hub.onFrame(fresh, zorvi::MsgHeartbeat, "1700000000000000000");
    ASSERT_EQ(fresh->frames().size(), 1u);
    EXPECT_EQ(fresh->frames()[0].type, zorvi::MsgKeepAck);
    EXPECT_FALSE(fresh->closed());
}

TEST_F(SignallingHubTest, RelaysCallsAndPackagesSentAsFrames)
{
    m_hub.onFrame(m_a, zorvi::MsgBroadcastRpc, R"({"delay":0,"message":"m1","session_token":"t","type":3})");
    m_hub.onFrame(m_a, zorvi::MsgUnicastRpc,
                  R"({"delay":1,"message":"m2","session_token":"t","to_session_id":")" + m_bId + R"(","type":4})");
    const auto calls = m_b->framesOf(zorvi::MsgRpc);
    ASSERT_EQ(calls.size(), 2u);
    const zorvi::RpcPrivate broadcast = zorvi::readRpc(calls[0].body);
    EXPECT_EQ(broadcast.message, "m1");
    EXPECT_EQ(broadcast.type, 3);
    // The body sent names no sender: the hub fills it in from the connection the frame came on.
    EXPECT_EQ(broadcast.send_session_id, m_aId);
    EXPECT_EQ(zorvi::readRpc(calls[1].body).receive_session_id, m_bId);

    // A package's body is itself JSON carried as text, hence the escaped quotes; the reader
    // unwraps both layers to reach the message.
    m_hub.onFrame(m_a, zorvi::MsgBroadcastPkg, R"({"body":"{\"message\":\"p\",\"type\":2}"})");
    m_hub.onFrame(m_a, zorvi::MsgUnicastPkg,
                  R"({"body":"{\"message\":\"q\",\"type\":2}","to_session_id":")" + m_bId + "\"}");
    const auto packages = m_b->framesOf(zorvi::MsgPackage);
    ASSERT_EQ(packages.size(), 2u);
    EXPECT_EQ(zorvi::readPkgFrame(packages[0].body).getMessage(), "p");
    EXPECT_EQ(zorvi::readPkgFrame(packages[1].body).getMessage(), "q");
    // A broadcast goes to the others in the room, not back to its sender.
    EXPECT_TRUE(m_a->framesOf(zorvi::MsgRpc).empty());
    EXPECT_TRUE(m_a->framesOf(zorvi::MsgPackage).empty());
}

TEST_F(SignallingHubTest, AClosedConnectionIsHeardAsADisconnect)
{
    m_hub.onClosed(m_a);
    const auto gone = m_b->framesOf(zorvi::MsgUserEventG);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(zorvi::readSessionId(gone[0].body), m_aId);
    // back() takes the newest count, the one after a left: b alone makes 1.
    EXPECT_EQ(zorvi::readMemberCount(m_b->framesOf(zorvi::MsgMemberCount).back().body), 1);
    m_hub.onClosed(m_a); // a second close changes nothing
    EXPECT_EQ(framesAtB(zorvi::MsgUserEventG), 1u);
}

// The frame is well formed but its target does not exist. That is a refused call and not a broken
// frame, so unlike the cases below it does not cost the sender its connection.
TEST_F(SignallingHubTest, ASoundFrameThatIsRefusedKeepsTheSession)
{
    m_hub.onFrame(m_a, zorvi::MsgUnicastRpc, R"({"message":"m","to_session_id":"nobody"})");
    EXPECT_FALSE(m_a->closed());
}

struct BadFrame
{
    const char *name;
    uint8_t type;
    std::string body;
    bool loggedIn;
};

// The parameter comes through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would bring in a second copy of that base.
class SignallingHubBadFrameTest : public SignallingHubTest, public ::testing::WithParamInterface<BadFrame>
{
};

TEST_P(SignallingHubBadFrameTest, ClosesThatSessionWithALogLine)
{
    // m_a was greeted and is in the room; the other session is unknown to the hub.
    auto session = GetParam().loggedIn ? m_a : std::make_shared<FakeFrameSession>("fresh");
    const size_t before = m_b->frames().size();
    CaptureStderr();
    m_hub.onFrame(session, GetParam().type, GetParam().body);
    const std::string log = GetCapturedStderr();
    EXPECT_TRUE(session->closed());
    EXPECT_NE(log.find("closing " + session->peer()), std::string::npos) << log;
    // Neither the bad call nor a departure reaches b: a departure is told from onClosed(), which
    // is not called here.
    EXPECT_EQ(m_b->frames().size(), before);
    EXPECT_FALSE(m_b->closed());
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SignallingHubBadFrameTest,
    ::testing::Values(
        BadFrame {"unknownKind", 'Z', "{}", true}, BadFrame {"serverOnlyKind", zorvi::MsgUserIn, "{}", true},
        BadFrame {"callBeforeLogin", zorvi::MsgBroadcastRpc, R"({"message":"m"})", false},
        BadFrame {"notJson", zorvi::MsgBroadcastRpc, "{\"message\":", true},
        BadFrame {"notAnObject", zorvi::MsgBroadcastRpc, R"(["message"])", true},
        BadFrame {"callWithoutMessage", zorvi::MsgBroadcastRpc, R"({"type":1})", true},
        BadFrame {"typeNotANumber", zorvi::MsgBroadcastRpc, R"({"message":"m","type":"1"})", true},
        BadFrame {"unicastWithoutTarget", zorvi::MsgUnicastRpc, R"({"message":"m"})", true},
        BadFrame {"packageWithoutBody", zorvi::MsgBroadcastPkg, R"({"message":"m"})", true},
        BadFrame {"excludedNotAList", zorvi::MsgBroadcastPkg, R"({"body":"x","other_than_session_ids":"s1"})", true},
        BadFrame {"messageTooLong", zorvi::MsgBroadcastRpc, R"({"message":")" + std::string(40000, 'm') + "\"}", true},
        BadFrame {"loginClientIdNumber", zorvi::MsgLogin, R"({"client_id":5})", false},
        BadFrame {"loginNotJson", zorvi::MsgLogin, "login", false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
