// The whole server in process, driven as two hosts would drive it over TCP
// and HTTP: logged in, subscribed, in one room, chatting both
// ways, hearing a stream entry and a departure.
#include "rawhost.h"
#include "rawudpclient.h"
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

#include <chrono>
#include <thread>

using namespace sdkserver;
using sdkservertest::RawUdpClient;

namespace {

// Each test gets a fresh server and two connected hosts, entered in turn: alice first, then bob.
// The order matters to the tests, since alice is already in the room when bob comes in and so gets
// a frame about his arrival.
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

    // Caused by bob's entry in SetUp, so it may have arrived before this line runs; it names him
    // by session id and by the name he entered with.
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
    // The id comes back in the reply; the add and delete frames bob gets are both matched against
    // it below.
    const std::string statusId = m_a.post("/room/status/add.do", stream)["status_id"].asString();
    ASSERT_FALSE(statusId.empty());
    Json::Value entry;
    ASSERT_TRUE(zorvi::parseJson(m_b.frames().waitFor(zorvi::MsgStatusAdd), entry));
    EXPECT_EQ(entry["status_id"].asString(), statusId);
    EXPECT_EQ(entry["status_extend"].asString(), R"({"vid":1001,"aid":1000})");

    // A call sent as a frame travels as well.
    ASSERT_TRUE(m_b.frames().send(zorvi::MsgBroadcastRpc, R"({"delay":0,"message":"turn page","type":5})"));
    EXPECT_EQ(zorvi::readRpc(m_a.frames().waitFor(zorvi::MsgRpc)).message, "turn page");

    // Alice does not delete her stream entry herself: her leaving takes it along, so bob hears of
    // two things, the departure and the deletion of the entry added above.
    ASSERT_EQ(m_a.post("/room/user/delete.do", Json::Value(Json::objectValue))["errorcode"], 0);
    EXPECT_EQ(zorvi::readSessionId(m_b.frames().waitFor(zorvi::MsgUserEvent)), m_a.session().session_id);
    Json::Value gone;
    ASSERT_TRUE(zorvi::parseJson(m_b.frames().waitFor(zorvi::MsgStatusDelete), gone));
    EXPECT_EQ(gone["status_id"].asString(), statusId);
}

TEST_F(SdkServerTest, ABadFrameEndsOnlyItsOwnConnection)
{
    // An unknown kind costs alice her connection. Bob is then told with MsgUserEventG, the frame
    // for a dropped connection, where a requested leave in the test above gave MsgUserEvent.
    ASSERT_TRUE(m_a.frames().send('Z', "{}"));
    EXPECT_TRUE(m_a.frames().waitForClose());
    EXPECT_EQ(zorvi::readSessionId(m_b.frames().waitFor(zorvi::MsgUserEventG)), m_a.session().session_id);
    ASSERT_TRUE(m_b.frames().send(zorvi::MsgHeartbeat, ""));
    bool answered = false;
    // Index 0 asks for the first ack. The flag tells an answer from a wait that ran out, which the
    // returned body alone need not.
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
    // Without a limit a lost echo would block recv() for good; after 20 seconds it returns -1 and
    // the comparison below fails.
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
    // recv() returns -1 on failure, which as a size_t would be a huge length; raised to 0 it gives
    // an empty string, unequal to the 13-byte probe.
    EXPECT_EQ(std::string(echo, size_t(std::max<ssize_t>(got, 0))), probe);
}

enum class LogsInBy {
    SubscribingOverHttp, // as the SDK's TCP client does once greeted
    LoginFrame,
};

class SdkServerLoginLimit : public ::testing::TestWithParam<LogsInBy>
{
};

// A TCP client that is greeted but never logs in is closed once the login
// limit passes, though it keeps sending heartbeats; one that logged in
// before it connected stays.
TEST_P(SdkServerLoginLimit, ClosesOnlyTheClientThatNeverLoggedIn)
{
    ServerOptions options;
    options.loginTimeoutMs = 2000;
    SdkServer server(options);
    ASSERT_TRUE(server.start());
    FrameClient member;
    ASSERT_TRUE(member.connect(server.ports().tcp));
    bool greeted = false;
    const zorvi::SignalSession session
        = zorvi::readSignalSession(member.waitFor(zorvi::MsgSessionAck, 0, 20000, &greeted));
    ASSERT_TRUE(greeted);
    // Either way must count as a login. Over HTTP the session is named by the id from the
    // greeting, while the frame goes over the connection itself.
    if (GetParam() == LogsInBy::SubscribingOverHttp) {
        Json::Value subscribe;
        subscribe["session_id"] = session.session_id;
        httplib::Client http("127.0.0.1", server.ports().http);
        const auto reply = http.Post("/session/subscribe.do", zorvi::jsonToText(subscribe), "application/json");
        Json::Value answer;
        ASSERT_TRUE(reply && zorvi::parseJson(reply->body, answer) && answer["errorcode"] == 0);
    } else {
        ASSERT_TRUE(member.send(zorvi::MsgLogin, R"({"client_id":"1700000000000000700"})"));
        // Index 1, as the greeting was ack 0: a login frame is answered with a second ack.
        ASSERT_TRUE(!member.waitFor(zorvi::MsgSessionAck, 1).empty());
    }
    // Connected after the member, so its limit runs out after the member's.
    FrameClient idle;
    ASSERT_TRUE(idle.connect(server.ports().tcp));
    size_t heartbeats = 0;
    const auto start = std::chrono::steady_clock::now();
    // waitForClose(50) also paces the loop, about one heartbeat each per 50 ms, so roughly 40
    // rounds pass before a 2000 ms limit ends it.
    while (!idle.waitForClose(50) && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        ASSERT_TRUE(member.send(zorvi::MsgHeartbeat, ""));
        // Not asserted, unlike the member's: the server may close this connection between the
        // check above and this send.
        idle.send(zorvi::MsgHeartbeat, "");
        ++heartbeats;
    }
    EXPECT_TRUE(idle.waitForClose(0)) << "the client that never logged in stayed";
    ASSERT_TRUE(member.send(zorvi::MsgHeartbeat, ""));
    bool answered = false;
    // Acks count from 0, so after 40 heartbeats in the loop, acks 0 to 39 belong to them and ack
    // 40 answers the one just sent, which proves the member was still served after the idle client
    // was closed.
    member.waitFor(zorvi::MsgKeepAck, heartbeats, 20000, &answered);
    EXPECT_TRUE(answered) << "the client that logged in was closed";
}

INSTANTIATE_TEST_SUITE_P(Logins, SdkServerLoginLimit,
                         ::testing::Values(LogsInBy::SubscribingOverHttp, LogsInBy::LoginFrame), [](const auto &info) {
                             return info.param == LogsInBy::SubscribingOverHttp ? "subscribingOverHttp" : "loginFrame";
                         });

// One audio packet as the bytes a publisher sends: a full load of samples, all 1000, under the
// given ids and sequence number.
std::string soundOf(uint32_t vid, uint32_t aid, uint32_t sequence)
{
    MediaPacket sound;
    sound.kind = MediaPacketKind::Audio;
    sound.vid = vid;
    sound.aid = aid;
    sound.sequence = sequence;
    sound.sampleCount = kMaxMediaAudioSamples;
    sound.samples.fill(1000);
    std::vector<uint8_t> bytes;
    writeMediaPacket(sound, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// A lesson's teacher publishes and its student plays; sessions in another
// room and in none guess the ids below their own, as ids come out in
// sequence: none of their hellos is answered and none of the lesson's sound
// reaches them.
TEST(SdkServerPlayers, HearOnlyTheirOwnRoom)
{
    SdkServer server;
    ASSERT_TRUE(server.start());
    const auto entered = [&](RawHost &host, const std::string &room) {
        return host.connect(server.ports().http, server.ports().tcp)
            && (room.empty() || host.enter(room, room + " member") == 0);
    };
    RawHost teacher;
    RawHost student;
    RawHost elsewhere;
    RawHost nowhere;
    ASSERT_TRUE(entered(teacher, "lesson"));
    ASSERT_TRUE(entered(student, "lesson"));
    ASSERT_TRUE(entered(elsewhere, "other"));
    ASSERT_TRUE(entered(nowhere, ""));
    const std::vector<uint32_t> ids = teacher.mediaIds(2);
    ASSERT_EQ(ids.size(), 2u);
    ASSERT_EQ(teacher.addStreamEntry(ids[0], ids[1]), 0);
    RawUdpClient publisher(server.ports().media);
    ASSERT_TRUE(publisher.send(teacher.mediaHello(MediaRole::Publish, ids[0], ids[1])));
    // Waiting for the answer here makes sure the publisher is known before anyone guesses at its
    // ids, so silence towards the guessers is a refusal and not a stream still missing.
    ASSERT_TRUE(publisher.receive(20000));

    // Kept open until the end, so that sound sent to any of them later would be counted too.
    std::vector<std::unique_ptr<RawUdpClient>> guessers;
    for (RawHost *prowler : {&elsewhere, &nowhere}) {
        const std::vector<uint32_t> own = prowler->mediaIds(2);
        ASSERT_EQ(own.size(), 2u);
        // If the teacher got 1000 and 1001 and elsewhere 1002 and 1003, below = 2 guesses 1000 and
        // 1001, the exact pair. The second hello asks for an aid alone, with vid 0, and hits 1001
        // at below = 1. Two hosts with eight rounds of two make 32 guessers.
        for (uint32_t below = 1; below <= 8; ++below) {
            guessers.push_back(std::make_unique<RawUdpClient>(server.ports().media));
            ASSERT_TRUE(
                guessers.back()->send(prowler->mediaHello(MediaRole::Play, own[0] - below, own[0] - below + 1)));
            guessers.push_back(std::make_unique<RawUdpClient>(server.ports().media));
            ASSERT_TRUE(guessers.back()->send(prowler->mediaHello(MediaRole::Play, 0, own[0] - below, 1)));
        }
    }
    RawUdpClient player(server.ports().media);
    ASSERT_TRUE(player.send(student.mediaHello(MediaRole::Play, ids[0], ids[1])));
    ASSERT_TRUE(player.receive(20000));
    for (uint32_t sequence = 1; sequence <= 5; ++sequence) {
        ASSERT_TRUE(publisher.send(soundOf(ids[0], ids[1], sequence)));
        // Each packet is awaited before the next is sent, so five separate relays happen while the
        // guessers listen.
        ASSERT_TRUE(player.receive(20000)) << "the student heard nothing";
    }
    // What the relay sent for the guesses left before the student's sound.
    size_t answered = 0;
    // receive(0) does not wait, and a guesser counts once however much it got.
    for (const auto &guesser : guessers)
        answered += guesser->receive(0).has_value();
    EXPECT_EQ(answered, 0u) << "of " << guessers.size() << " guesses";
}

} // namespace
