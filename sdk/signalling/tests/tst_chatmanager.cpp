#include "fakebackend.h"
#include "frameserver.h"
#include "recordinglisteners.h"
#include "registrydoubles.h"
#include "rtcsignaltestsupport.h"
#include "sdkdoubles.h"

#include "log/machineinfo.h"
#include "sdkruntime.h"
#include "signal/signalmanager.h"
#include "signal/transportfactory.h"
#include "util/sdkjson.h"
#include "v3/entity/signalbodies.h"
#include "v3/manager/chatmanager.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace zorvi;
using sdktest::FakeBackend;
using sdktest::FakeDiagnosticsLog;
using sdktest::FakeServerState;
using sdktest::LogCapture;
using sdktest::RecordingChatListener;
using sdktest::RecordingReceipt;
using sdktest::RegistryDoubles;

namespace {

const char *const broadcastPath = "/room/chat/broadcast.do";
const char *const unicastPath = "/room/chat/unicast.do";
const char *const token = "token-secret-1";

User member(const std::string &sessionId, const std::string &nickname)
{
    User user;
    user.setSession_id(sessionId);
    user.setUserNickName(nickname);
    return user;
}

ChatPrivate chatFrom(const std::string &sender, const std::string &message)
{
    return {sender, "self", message, 7};
}

class ChatManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        sdkConfig().httpScheme = "http://";
        doubles.fill(registry);
        doubles.setSession("self", token);
        servers.setHttpHost("127.0.0.1");
        servers.setPorts(backend.port(), 0, 0);
        backend.setRoute(broadcastPath, {});
        backend.setRoute(unicastPath, {});
        manager = std::make_unique<ChatManager>(registry, servers, diagnostics);
        manager->addListener(&chats);
    }
    void TearDown() override
    {
        manager.reset();
        sdkConfig() = SdkConfig();
    }

    // Every request sent has been answered and reported.
    void finish() { manager->stopWork(); }

    ManagerRegistry registry;
    RegistryDoubles doubles;
    FakeServerState servers;
    FakeDiagnosticsLog diagnostics;
    FakeBackend backend;
    LogCapture logs {"chatmanager"};
    RecordingChatListener chats;
    RecordingReceipt receipt;
    std::unique_ptr<ChatManager> manager;
};

TEST_F(ChatManagerTest, RegistersForFetchedMembers)
{
    EXPECT_EQ(doubles.getUserListeners(), std::vector<GetUserListener *> {manager.get()});
}

TEST_F(ChatManagerTest, OutsideARoomNothingIsSent)
{
    doubles.joined = false;
    manager->sendBroadcastChat("hi", &receipt);
    manager->sendUnicastChat("hi", "u2", &receipt);
    finish();
    EXPECT_EQ(logs.count("ChatManager:Please login to the room first"), 2);
    EXPECT_TRUE(backend.requests().empty());
    EXPECT_TRUE(receipt.events().empty());
}

struct SendCase
{
    const char *name;
    bool unicast;
    const char *path;
    const char *body;
    const char *successLine;
};

void PrintTo(const SendCase &c, std::ostream *os)
{
    *os << c.name;
}

class ChatSends : public ChatManagerTest, public testing::WithParamInterface<SendCase>
{
};

TEST_P(ChatSends, PostTheBodyToTheCurrentHost)
{
    const SendCase &c = GetParam();
    if (c.unicast)
        manager->sendUnicastChat("hi", "u2", &receipt);
    else
        manager->sendBroadcastChat("hi", &receipt);
    ASSERT_TRUE(receipt.waitForEvent("success"));
    finish();
    const auto requests = backend.requestsTo(c.path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().body, c.body);
    EXPECT_EQ(receipt.events(), std::vector<std::string> {"success"});
    EXPECT_EQ(logs.events(), std::vector<std::string> {c.successLine});
    EXPECT_TRUE(diagnostics.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChatSends,
    testing::Values(SendCase {"Broadcast", false, broadcastPath, R"({"message":"hi","session_token":"token-secret-1"})",
                              "ChatManager:The broadcast message was successful"},
                    SendCase {"Unicast", true, unicastPath,
                              R"({"message":"hi","session_token":"token-secret-1","to_session_id":"u2"})",
                              "ChatManager:Sends a message success to the specified user"}),
    [](const testing::TestParamInfo<SendCase> &info) { return info.param.name; });

// A chat counts as sent only when the transfer completed and the server
// accepted it.
struct FailureCase
{
    const char *name;
    bool unicast;
    FakeBackend::Route route;
    unsigned entryType;
    bool transferFailed; // else the server refused
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class ChatFailures : public ChatManagerTest, public testing::WithParamInterface<FailureCase>
{
};

TEST_P(ChatFailures, ReportOnceAndLeaveATrace)
{
    const FailureCase &c = GetParam();
    backend.setRoute(c.unicast ? unicastPath : broadcastPath, c.route);
    if (c.unicast)
        manager->sendUnicastChat("hi", "u2", &receipt);
    else
        manager->sendBroadcastChat("hi", &receipt);
    finish();
    EXPECT_EQ(receipt.events(), std::vector<std::string> {"error"});
    EXPECT_EQ(logs.count(c.unicast ? "ChatManager:Sends a message failure to the specified user"
                                   : "ChatManager:The broadcast message failed"),
              1);
    EXPECT_EQ(servers.rotations(), c.transferFailed ? 1 : 0);
    EXPECT_EQ(doubles.startingWith("check http").size(), c.transferFailed ? 0u : 1u);
    if (!c.transferFailed) {
        EXPECT_EQ(doubles.startingWith("check http").front(), "check http " + c.route.body + " " + token);
    }
    const auto entries = diagnostics.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries.front().error);
    EXPECT_EQ(entries.front().type, c.entryType);
    Json::Value trace;
    ASSERT_TRUE(parseJson(entries.front().text, trace));
    EXPECT_EQ(trace.isMember("http_error"), c.transferFailed);
    EXPECT_EQ(entries.front().text.find(token), std::string::npos);
    EXPECT_NE(trace["request_args"].asString().find(R"("session_token":"***")"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChatFailures,
    testing::Values(FailureCase {"HtmlWithStatus500", false, {500, "<html>busy</html>"}, 1006, false},
                    FailureCase {"ErrorReply", false, {200, R"({"errorcode":5})"}, 1006, false},
                    FailureCase {
                        "DroppedConnection", false, {200, "", 0, FakeBackend::Mode::DropConnection}, 1006, true},
                    FailureCase {"UnicastErrorReply", true, {200, R"({"errorcode":3})"}, 1005, false},
                    FailureCase {"UnicastDropped", true, {200, "", 0, FakeBackend::Mode::DropConnection}, 1005, true}),
    [](const testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

TEST_F(ChatManagerTest, WithoutAListenerOnlyTheRequestAndTheEntry)
{
    backend.setRoute(broadcastPath, {200, R"({"errorcode":1})"});
    manager->sendBroadcastChat("hi");
    manager->sendUnicastChat("hi", "u2");
    finish();
    EXPECT_EQ(backend.requests().size(), 2u);
    EXPECT_EQ(diagnostics.entries().size(), 1u);
    EXPECT_TRUE(logs.events().empty());
}

TEST_F(ChatManagerTest, KnownMembersChatArrivesAtOnceAndIsNotKept)
{
    doubles.addMember(member("u2", "Ann"));
    manager->onChatMessage(chatFrom("u2", "hello"));
    EXPECT_EQ(chats.events(), std::vector<std::string> {"hello from u2 Ann"});
    EXPECT_TRUE(manager->getChatList().empty());
    EXPECT_EQ(doubles.startingWith("get user").size(), 0u);
}

// A sender that arrives while its chat is being looked at still gets it.
TEST_F(ChatManagerTest, ASenderArrivingDuringTheCheckGetsItsChat)
{
    doubles.arriveDuringNextCheck(member("u3", "Bob"));
    manager->onChatMessage(chatFrom("u3", "one"));
    ASSERT_TRUE(chats.waitForEvents(1));
    doubles.finishArrivals();
    EXPECT_EQ(chats.events(), std::vector<std::string> {"one from u3 Bob"});
}

TEST_F(ChatManagerTest, UnknownSendersChatsWaitForOneLookupAndArriveInOrder)
{
    for (const char *message : {"one", "two", "three"})
        manager->onChatMessage(chatFrom("u3", message));
    EXPECT_EQ(doubles.startingWith("get user"), std::vector<std::string> {"get user u3"});
    EXPECT_TRUE(chats.events().empty());

    manager->onGetUser(member("u9", "Other")); // nobody waits for this one
    manager->onGetUser(member("u3", "Bob"));
    const std::vector<std::string> delivered {"one from u3 Bob", "two from u3 Bob", "three from u3 Bob"};
    EXPECT_EQ(chats.events(), delivered);
    const auto kept = manager->getChatList();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.back().getMessage(), "three");
    EXPECT_EQ(kept.back().getSend_session_id(), "u3");
    EXPECT_EQ(kept.back().getAdd_time(), 7);

    manager->onGetUser(member("u3", "Bob")); // answered already
    EXPECT_EQ(chats.events().size(), 3u);
    manager->clearChatList();
    EXPECT_TRUE(manager->getChatList().empty());
}

TEST_F(ChatManagerTest, SenderNeverAnsweredIsAskedForAgainAfterTheInterval)
{
    sdkConfig().chatSenderRetryMs = 60000;
    manager->onChatMessage(chatFrom("u3", "one"));
    manager->onChatMessage(chatFrom("u3", "two"));
    EXPECT_EQ(doubles.count("get user u3"), 1);
    sdkConfig().chatSenderRetryMs = 0;
    manager->onChatMessage(chatFrom("u3", "three"));
    EXPECT_EQ(doubles.count("get user u3"), 2);
}

TEST_F(ChatManagerTest, WaitingChatsAreBoundedOldestFirst)
{
    sdkConfig().chatPendingLimit = 2;
    for (const char *message : {"one", "two", "three"})
        manager->onChatMessage(chatFrom("u3", message));
    EXPECT_EQ(logs.count("ChatManager:too many chats wait for their sender, the oldest is dropped:u3"), 1);
    manager->onGetUser(member("u3", "Bob"));
    EXPECT_EQ(chats.events(), (std::vector<std::string> {"two from u3 Bob", "three from u3 Bob"}));
}

// A chat frame from the server passes the real signal manager and TCP client
// and reaches the host with its sender; one whose body is not JSON waits for
// a sender that has no id.
TEST_F(ChatManagerTest, ChatFrameReachesTheListenerWithItsSender)
{
    useShortIntervals();
    registry.chatEvents = manager.get();
    doubles.addMember(member("u2", "Ann"));
    sdktest::FrameServer frames;
    MachineInfo &machine = MachineInfo::getInstance();
    DefaultTransportFactory transports;
    SignalManager signals(registry, diagnostics, machine, transports);
    signals.SetServerList({{"127.0.0.1", frames.port()}});
    ASSERT_EQ(signals.startService(), 0);
    ASSERT_TRUE(frames.waitForConnections(1));
    frames.sendFrame('f', "not json");
    frames.sendFrame('f', R"({"send_session_id":"u2","receive_session_id":"self","message":"hello"})");
    ASSERT_TRUE(chats.waitForEvents(1));
    signals.StopService();
    EXPECT_EQ(chats.events(), std::vector<std::string> {"hello from u2 Ann"});
    EXPECT_EQ(doubles.count("get user "), 1);
}

} // namespace
