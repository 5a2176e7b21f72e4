// The whole server in process, driven as two hosts would drive it over TCP
// and HTTP: logged in, subscribed, in one room, chatting both
// ways, hearing a stream entry and a departure.
#include "rawhost.h"
#include "sdkserver.h"

#include "signal/signalframe.h"
#include "util/sdkjson.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace sdkserver;

namespace {

class SdkServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start());
        for (RawHost *host : {&m_a, &m_b}) {
            ASSERT_TRUE(host->connect(m_server.ports().http, m_server.ports().tcp));
            ASSERT_EQ(host->enter("lesson", host == &m_a ? "alice" : "bob"), 0);
        }
    }

    SdkServer m_server;
    RawHost m_a;
    RawHost m_b;
};

TEST_F(SdkServerTest, TwoHostsMeetChatSeeAStreamAndPart)
{
    httplib::Client http("127.0.0.1", m_server.ports().http);
    const auto select = http.Get("/zorvi/signaling/server/select.do");
    ASSERT_TRUE(select);
    EXPECT_EQ(zorvi::readServerListReply(select->body).socket_port, m_server.ports().tcp);

    const zorvi::UserRecord joined = zorvi::readUserRecord(m_a.frames().waitFor(zorvi::MsgUserIn));
    EXPECT_EQ(joined.session_id, m_b.session().session_id);
    EXPECT_EQ(joined.session_extend, "bob");

    Json::Value hello;
    hello["message"] = "hello bob";
    ASSERT_EQ(m_a.post("/room/chat/broadcast.do", hello)["errorcode"], 0);
    EXPECT_EQ(zorvi::readChat(m_b.frames().waitFor(zorvi::MsgChat)).message, "hello bob");
    Json::Value answer;
    answer["message"] = "hi alice";
    answer["to_session_id"] = m_a.session().session_id;
    ASSERT_EQ(m_b.post("/room/chat/unicast.do", answer)["errorcode"], 0);
    EXPECT_EQ(zorvi::readChat(m_a.frames().waitFor(zorvi::MsgChat)).message, "hi alice");

    Json::Value stream;
    stream["tag"] = "stream";
    stream["status_extend"] = R"({"vid":1001,"aid":1000})";
    const std::string statusId = m_a.post("/room/status/add.do", stream)["status_id"].asString();
    ASSERT_FALSE(statusId.empty());
    Json::Value entry;
    ASSERT_TRUE(zorvi::parseJson(m_b.frames().waitFor(zorvi::MsgStatusAdd), entry));
    EXPECT_EQ(entry["status_id"].asString(), statusId);
    EXPECT_EQ(entry["status_extend"].asString(), R"({"vid":1001,"aid":1000})");

    // A call sent as a frame travels as well.
    ASSERT_TRUE(m_b.frames().send(zorvi::MsgBroadcastRpc, R"({"delay":0,"message":"turn page","type":5})"));
    EXPECT_EQ(zorvi::readRpc(m_a.frames().waitFor(zorvi::MsgRpc)).message, "turn page");

    ASSERT_EQ(m_a.post("/room/user/delete.do", Json::Value(Json::objectValue))["errorcode"], 0);
    EXPECT_EQ(zorvi::readSessionId(m_b.frames().waitFor(zorvi::MsgUserEvent)), m_a.session().session_id);
    Json::Value gone;
    ASSERT_TRUE(zorvi::parseJson(m_b.frames().waitFor(zorvi::MsgStatusDelete), gone));
    EXPECT_EQ(gone["status_id"].asString(), statusId);
}

TEST_F(SdkServerTest, ABadFrameEndsOnlyItsOwnConnection)
{
    ASSERT_TRUE(m_a.frames().send('Z', "{}"));
    EXPECT_TRUE(m_a.frames().waitForClose());
    EXPECT_EQ(zorvi::readSessionId(m_b.frames().waitFor(zorvi::MsgUserEventG)), m_a.session().session_id);
    ASSERT_TRUE(m_b.frames().send(zorvi::MsgHeartbeat, ""));
    bool answered = false;
    m_b.frames().waitFor(zorvi::MsgKeepAck, 0, 20000, &answered);
    EXPECT_TRUE(answered);
    EXPECT_EQ(m_b.postText("/room/user/add.do", "{")["errorcode"], -1);
    EXPECT_EQ(m_b.postText("/room/chat/broadcast.do", std::string(200 * 1024, ' '))["errorcode"], -1);
}

// A probe sent to the media server the group names comes back, as the SDK's
// speed test expects.
TEST_F(SdkServerTest, TheServerGroupNamesAMediaServerThatAnswers)
{
    const Json::Value group = m_a.postText("/v1/server/group", R"({"namespace":""})");
    const int port = group["Data"]["server_map"]["rtpsub"]["127.0.0.1"].asInt();
    ASSERT_EQ(port, m_server.ports().media);
    EXPECT_EQ(group["Data"]["server_map"]["rtppub"]["127.0.0.1"].asInt(), port);

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    timeval wait {20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string probe = "speed probe 1";
    ASSERT_EQ(::sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to),
              ssize_t(probe.size()));
    char echo[64] = {};
    const ssize_t got = ::recv(fd, echo, sizeof echo, 0);
    ::close(fd);
    EXPECT_EQ(std::string(echo, size_t(std::max<ssize_t>(got, 0))), probe);
}

} // namespace
