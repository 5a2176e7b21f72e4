// The whole server in process, driven as two hosts would drive it over TCP
// and HTTP: greeted with a session, subscribed, in one room, chatting both
// ways, hearing a stream entry and a departure.
#include "frameclient.h"
#include "sdkserver.h"

#include "signal/signalframe.h"
#include "util/sdkjson.h"
#include "v3/entity/signalbodies.h"

#include <httplib.h>

#include <gtest/gtest.h>

using namespace sdkserver;

namespace {

struct Host
{
    FrameClient frames;
    zorvi::SignalSession session;
};

class SdkServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start());
        m_http = std::make_unique<httplib::Client>("127.0.0.1", m_server.ports().http);
        m_http->set_read_timeout(20, 0);
        for (Host *host : {&m_a, &m_b}) {
            ASSERT_TRUE(host->frames.connect(m_server.ports().tcp));
            bool greeted = false;
            host->session = zorvi::readSignalSession(host->frames.waitFor(zorvi::MsgSessionAck, 0, 20000, &greeted));
            ASSERT_TRUE(greeted);
        }
    }

    // The reply's JSON, or null when the request failed.
    Json::Value post(const std::string &path, const Host &as, Json::Value members)
    {
        members["session_token"] = as.session.session_token;
        return post(path, zorvi::jsonToText(members));
    }
    Json::Value post(const std::string &path, const std::string &body)
    {
        Json::Value reply;
        const auto result = m_http->Post(path.c_str(), body, "application/json");
        if (result)
            zorvi::parseJson(result->body, reply);
        return reply;
    }
    void enter(const Host &host, const std::string &name)
    {
        Json::Value subscribe;
        subscribe["session_id"] = host.session.session_id;
        subscribe["session_extend"] = name;
        ASSERT_EQ(post("/session/subscribe.do", zorvi::jsonToText(subscribe))["errorcode"], 0);
        Json::Value join;
        join["room_sdk_id"] = "lesson";
        join["user_extend"] = name;
        ASSERT_EQ(post("/room/user/add.do", host, join)["errorcode"], 0);
    }

    SdkServer m_server;
    std::unique_ptr<httplib::Client> m_http;
    Host m_a;
    Host m_b;
};

TEST_F(SdkServerTest, TwoHostsMeetChatSeeAStreamAndPart)
{
    const auto select = m_http->Get("/zorvi/signaling/server/select.do");
    ASSERT_TRUE(select);
    EXPECT_EQ(zorvi::readServerListReply(select->body).socket_port, m_server.ports().tcp);

    enter(m_a, "alice");
    enter(m_b, "bob");
    const zorvi::UserRecord joined = zorvi::readUserRecord(m_a.frames.waitFor(zorvi::MsgUserIn));
    EXPECT_EQ(joined.session_id, m_b.session.session_id);
    EXPECT_EQ(joined.session_extend, "bob");

    Json::Value hello;
    hello["message"] = "hello bob";
    ASSERT_EQ(post("/room/chat/broadcast.do", m_a, hello)["errorcode"], 0);
    EXPECT_EQ(zorvi::readChat(m_b.frames.waitFor(zorvi::MsgChat)).message, "hello bob");
    Json::Value answer;
    answer["message"] = "hi alice";
    answer["to_session_id"] = m_a.session.session_id;
    ASSERT_EQ(post("/room/chat/unicast.do", m_b, answer)["errorcode"], 0);
    EXPECT_EQ(zorvi::readChat(m_a.frames.waitFor(zorvi::MsgChat)).message, "hi alice");

    Json::Value stream;
    stream["tag"] = "stream";
    stream["status_extend"] = R"({"vid":1001,"aid":1000})";
    const std::string statusId = post("/room/status/add.do", m_a, stream)["status_id"].asString();
    ASSERT_FALSE(statusId.empty());
    Json::Value entry;
    ASSERT_TRUE(zorvi::parseJson(m_b.frames.waitFor(zorvi::MsgStatusAdd), entry));
    EXPECT_EQ(entry["status_id"].asString(), statusId);
    EXPECT_EQ(entry["status_extend"].asString(), R"({"vid":1001,"aid":1000})");

    // A call sent as a frame travels as well.
    ASSERT_TRUE(m_b.frames.send(zorvi::MsgBroadcastRpc, R"({"delay":0,"message":"turn page","type":5})"));
    EXPECT_EQ(zorvi::readRpc(m_a.frames.waitFor(zorvi::MsgRpc)).message, "turn page");

    ASSERT_EQ(post("/room/user/delete.do", m_a, Json::Value(Json::objectValue))["errorcode"], 0);
    EXPECT_EQ(zorvi::readSessionId(m_b.frames.waitFor(zorvi::MsgUserEvent)), m_a.session.session_id);
    Json::Value gone;
    ASSERT_TRUE(zorvi::parseJson(m_b.frames.waitFor(zorvi::MsgStatusDelete), gone));
    EXPECT_EQ(gone["status_id"].asString(), statusId);
}

TEST_F(SdkServerTest, ABadFrameEndsOnlyItsOwnConnection)
{
    enter(m_a, "alice");
    enter(m_b, "bob");
    ASSERT_TRUE(m_a.frames.send('Z', "{}"));
    EXPECT_TRUE(m_a.frames.waitForClose());
    EXPECT_EQ(zorvi::readSessionId(m_b.frames.waitFor(zorvi::MsgUserEventG)), m_a.session.session_id);
    ASSERT_TRUE(m_b.frames.send(zorvi::MsgHeartbeat, ""));
    bool answered = false;
    m_b.frames.waitFor(zorvi::MsgKeepAck, 0, 20000, &answered);
    EXPECT_TRUE(answered);
    EXPECT_EQ(post("/room/user/add.do", "{")["errorcode"], -1);
}

} // namespace
