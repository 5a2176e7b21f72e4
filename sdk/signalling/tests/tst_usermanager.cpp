#include "fakebackend.h"
#include "recordinglisteners.h"
#include "registrydoubles.h"
#include "sdkdoubles.h"

#include "sdkconfig.h"
#include "sdkruntime.h"
#include "util/sdkjson.h"
#include "v3/entity/signalbodies.h"
#include "v3/manager/usermanager.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace zorvi;
using sdktest::FakeBackend;
using sdktest::FakeDiagnosticsLog;
using sdktest::FakeServerState;
using sdktest::LogCapture;
using sdktest::RecordingReceipt;
using sdktest::RecordingUserListener;
using sdktest::RegistryDoubles;

namespace {

const char *const addPath = sdktest::paths::userAdd;
const char *const deletePath = sdktest::paths::userDelete;
const char *const updatePath = sdktest::paths::userUpdate;
const char *const selectPath = sdktest::paths::userSelect;
const char *const token = "token-secret-7";
const FakeBackend::Route dropped {200, "", 0, FakeBackend::Mode::DropConnection};

// A member object as frames and replies carry it.
std::string memberJson(const std::string &sessionId, const std::string &userId, int role = 1)
{
    Json::Value extend(Json::objectValue);
    extend["user_id"] = userId;
    extend["user_nickname"] = "nick-" + userId;
    extend["role"] = role;
    Json::Value member(Json::objectValue);
    member["room_sdk_id"] = "room-1";
    member["session_id"] = sessionId;
    member["session_extend"] = "";
    member["user_extend"] = jsonToText(extend);
    return jsonToText(member);
}

UserRecord memberRecord(const std::string &sessionId, const std::string &userId, int role = 1)
{
    return readUserRecord(memberJson(sessionId, userId, role));
}

class UserManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SdkConfig &config = sdkConfig();
        config.httpScheme = "http://";
        config.joinRetryMs = 20;
        config.streamHandOverMs = 5;
        config.rejoinReportMs = 100;
        doubles.fill(registry);
        doubles.loggedIn = true;
        doubles.setSession("me", token);
        servers.setHttpHost("127.0.0.1");
        servers.setPorts(backend.port(), 0, 0);
        servers.setServerList({"127.0.0.1", "127.0.0.9"});
        backend.setRoute(addPath, {});
        backend.setRoute(deletePath, {});
        backend.setRoute(updatePath, {});
        backend.setRoute(selectPath, {});
        manager = std::make_unique<UserManager>(registry, servers, diagnostics);
        registry.userCalls = manager.get();
        registry.userEvents = manager.get();
        manager->addListener(&users);
    }
    void TearDown() override
    {
        manager->stopWork();
        manager.reset();
        sdkConfig() = SdkConfig();
    }

    // Joins with an accepted reply; every notice of the join has arrived.
    void join(const std::string &reply = R"({"errorcode":0})")
    {
        backend.setRoute(addPath, {200, reply});
        manager->login("room-1", R"({"user_id":"u-me"})", &receipt);
        ASSERT_TRUE(users.waitForEvent("login end"));
    }
    // The requests and notices so far have ended; the manager starts no more.
    void settle() { manager->stopWork(); }

    ManagerRegistry registry;
    RegistryDoubles doubles;
    FakeServerState servers;
    FakeDiagnosticsLog diagnostics;
    FakeBackend backend;
    LogCapture logs {"usermanager"};
    RecordingUserListener users;
    RecordingReceipt receipt;
    std::unique_ptr<UserManager> manager;
};

TEST_F(UserManagerTest, JoinPostsTheRoomAndExtendWithTheToken)
{
    join();
    const auto requests = backend.requestsTo(addPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body,
              R"({"room_sdk_id":"room-1","session_token":"token-secret-7","user_extend":"{\"user_id\":\"u-me\"}"})");
    EXPECT_EQ(users.events(), (std::vector<std::string> {"login", "login result 1 ", "login end"}));
    EXPECT_EQ(receipt.events(), std::vector<std::string> {"success"});
    EXPECT_TRUE(manager->isJoined());
    EXPECT_TRUE(manager->isRejoinWanted());
    for (const std::string &line : logs.events())
        EXPECT_EQ(line.find(token), std::string::npos) << line;
}

// A second join while one is under way, or once joined, sends nothing.
TEST_F(UserManagerTest, OneJoinAtATime)
{
    backend.setRoute(addPath, {200, R"({"errorcode":0})", 300});
    manager->login("room-1", "{}", &receipt);
    manager->login("room-1", "{}", &receipt);
    EXPECT_EQ(logs.count("UserManager: is logining"), 1);
    ASSERT_TRUE(users.waitForEvent("login end"));
    manager->login("room-1", "{}", &receipt);
    EXPECT_EQ(logs.count("UserManager: isLoined"), 1);
    settle();
    EXPECT_EQ(backend.requestsTo(addPath).size(), 1u);
    EXPECT_EQ(receipt.events(), std::vector<std::string> {"success"});
}

// Without a session a join waits only while a connect is under way.
TEST_F(UserManagerTest, AJoinWaitsForTheSessionBeingSetUp)
{
    doubles.loggedIn = false;
    manager->login("room-1", "{}", &receipt);
    EXPECT_EQ(logs.count("UserManager: please first connect"), 1);
    doubles.connecting = true;
    manager->login("room-1", "{}", &receipt);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_TRUE(backend.requestsTo(addPath).empty());
    doubles.loggedIn = true;
    ASSERT_TRUE(users.waitForEvent("login end"));
    EXPECT_EQ(logs.count("UserManager: please first connect re"), 1);
    EXPECT_EQ(backend.requestsTo(addPath).size(), 1u);
    EXPECT_TRUE(receipt.waitForEvent("success"));
}

TEST_F(UserManagerTest, WithoutNetworkTheJoinWaitsForARejoin)
{
    doubles.network = false;
    manager->login("room-1", "{}", &receipt);
    settle();
    EXPECT_TRUE(backend.requestsTo(addPath).empty());
    EXPECT_TRUE(manager->isRejoinWanted());
    EXPECT_EQ(logs.count("UserManager: network is disconnect"), 1);
    EXPECT_TRUE(receipt.events().empty());
}

// Four failed transfers are tried again on the next host; the fifth ends the
// join and is reported once.
TEST_F(UserManagerTest, FiveFailedTransfersEndTheJoin)
{
    backend.setRoute(addPath, dropped);
    manager->login("room-1", "{}", &receipt);
    ASSERT_TRUE(receipt.waitForEvents(1));
    settle();
    EXPECT_EQ(backend.requestsTo(addPath).size(), 5u);
    EXPECT_EQ(servers.rotations(), 4);
    EXPECT_EQ(receipt.startingWith("error ").size(), 1u);
    EXPECT_EQ(users.startingWith("login result 0").size(), 1u);
    EXPECT_EQ(diagnostics.entriesOf(1001).size(), 5u);
    EXPECT_EQ(receipt.events().front().find(token), std::string::npos);
    EXPECT_FALSE(manager->isJoined());
}

struct RefusalCase
{
    const char *name;
    const char *reply;
    // What follows: the listener's outcome, the connection manager's call.
    bool reported;
    const char *connection;
    bool rejoinWanted;
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class UserManagerRefusal : public UserManagerTest, public testing::WithParamInterface<RefusalCase>
{
};

// Every refusal writes one 1001 entry; -50 and 5 lead to a re-join instead
// of an outcome, any other one (a reply that is no JSON included) is reported.
TEST_P(UserManagerRefusal, EndsTheJoinOrLeadsToARejoin)
{
    const RefusalCase &c = GetParam();
    backend.setRoute(addPath, {200, c.reply});
    manager->login("room-1", "{}", &receipt);
    ASSERT_TRUE(diagnostics.waitFor(1001, 1));
    settle();
    EXPECT_EQ(receipt.startingWith("error ").size(), c.reported ? 1u : 0u);
    EXPECT_EQ(users.startingWith("login result 0 UserManager:join room failed").size(), c.reported ? 1u : 0u);
    EXPECT_TRUE(users.startingWith("login result 1").empty());
    const std::vector<std::string> calls = doubles.startingWith(c.connection);
    EXPECT_EQ(calls.size(), *c.connection ? 1u : 0u) << testing::PrintToString(doubles.events());
    EXPECT_EQ(manager->isRejoinWanted(), c.rejoinWanted);
    EXPECT_FALSE(manager->isJoined());
    EXPECT_EQ(diagnostics.entriesOf(1001).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UserManagerRefusal,
    testing::Values(RefusalCase {"OtherCode", R"({"errorcode":3})", true, "", false},
                    RefusalCase {"NotJson", "<html>busy</html>", true, "", false},
                    RefusalCase {"CodeNotANumber", R"({"errorcode":"x"})", true, "", false},
                    RefusalCase {"StaleSession", R"({"errorcode":5})", false, "check http", true},
                    RefusalCase {"OtherServersWithoutList", R"({"errorcode":-50})", false, "reget server", false},
                    RefusalCase {"OtherServersListed", R"({"errorcode":-50,"errordata":["10.0.0.5"]})", false,
                                 "reconnect tcp", true}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return info.param.name; });

// The addresses a -50 refusal lists join the end of the server list, each
// once; one that could change a request URL is no address.
TEST_F(UserManagerTest, AddressesOfARefusalJoinTheServerList)
{
    backend.setRoute(addPath, {200, R"({"errorcode":-50,"errordata":["10.0.0.5","127.0.0.9","h/x?",{"a":1}]})"});
    manager->login("room-1", "{}", &receipt);
    ASSERT_TRUE(doubles.waitForEvent("reconnect tcp"));
    EXPECT_EQ(servers.getServerList(), (std::list<std::string> {"127.0.0.1", "127.0.0.9", "10.0.0.5"}));
    EXPECT_EQ(logs.startingWith("login failed change server ip:").size(), 1u);

    // The new session brings the room back with the listener of the join.
    backend.setRoute(addPath, {});
    manager->rejoin();
    ASSERT_TRUE(receipt.waitForEvent("success"));
    EXPECT_EQ(backend.requestsTo(addPath).size(), 2u);
}

// The join reply's members are listed and announced (hidden ones only
// listed), its streams cleared, listed and created one by one, its status
// entries handed on, and only then does the join end.
TEST_F(UserManagerTest, TheJoinReplyIsHandedOn)
{
    const std::string stream = R"({"tag":"stream","session_id":"s2","status_id":"st1",)"
                               R"("status_extend":"{\"stream_info\":\"{\\\"aid\\\":1,\\\"vid\\\":2}\"}"})";
    join(R"({"errorcode":0,"user_list":[)" + memberJson("s2", "u2") + "," + memberJson("s3", "u3", 4)
         + R"(],"status_map":{"stream":[)" + stream + R"(],"board":[{"tag":"board","status_id":"b1"}]}})");
    settle();
    EXPECT_EQ(manager->getUserList().size(), 2u);
    // Member notices run on the manager's worker, the rest on the join's.
    std::vector<std::string> joinEvents;
    for (const std::string &event : users.events()) {
        if (event.rfind("in ", 0) != 0)
            joinEvents.push_back(event);
    }
    EXPECT_EQ(joinEvents, (std::vector<std::string> {"login", "login result 1 ", "num 0", "login end"}));
    EXPECT_EQ(users.startingWith("in "), std::vector<std::string> {"in s2"});
    const auto handed = doubles.events();
    const std::vector<std::string> expected {"status add b1", "status add st1", "stream clear", "stream list",
                                             "stream add st1"};
    EXPECT_TRUE(std::search(handed.begin(), handed.end(), expected.begin(), expected.end()) != handed.end())
        << testing::PrintToString(handed);
}

// Member frames that come while the join is under way: here as the join
// starts, before its reply.
struct FramesDuringTheJoin : UserListener
{
    void onLogin() override { frames(); }
    std::function<void()> frames;
};

// A member whose frame came before the join's reply stays listed beside the
// reply's members, without a fetch; one that arrived and left meanwhile is
// not listed again by the reply, which may be older than its departure.
TEST_F(UserManagerTest, MembersWhoseFramesComeDuringTheJoinAreKept)
{
    FramesDuringTheJoin during;
    during.frames = [this] {
        manager->onSecretUserIn(memberRecord("s4", "u4"));
        manager->onSecretUserIn(memberRecord("s5", "u5"));
        manager->onSecretUserOut("s5");
    };
    manager->addListener(&during);
    join(R"({"errorcode":0,"user_list":[)" + memberJson("s2", "u2") + "," + memberJson("s5", "u5") + "]}");
    settle();
    std::vector<std::string> listed;
    for (const User &member : manager->getUserList())
        listed.push_back(member.getSession_id());
    EXPECT_EQ(listed, (std::vector<std::string> {"s4", "s2"}));
    std::vector<std::string> notices;
    for (const std::string &event : users.events()) {
        if (event.rfind("in ", 0) == 0 || event.rfind("out ", 0) == 0)
            notices.push_back(event);
    }
    EXPECT_EQ(notices, (std::vector<std::string> {"in s4", "in s5", "out s5", "in s2"}));
    EXPECT_EQ(users.events().back(), "login end");
    EXPECT_TRUE(backend.requestsTo(selectPath).empty());
    manager->removeListener(&during);
}

struct CountCase
{
    const char *name;
    int hidden;
    int value;
    long shown;
};

void PrintTo(const CountCase &c, std::ostream *os)
{
    *os << c.name;
}

class UserManagerCount : public UserManagerTest, public testing::WithParamInterface<CountCase>
{
};

// Hidden members are not counted, unless that would leave nobody.
TEST_P(UserManagerCount, LeavesOutHiddenMembers)
{
    const CountCase &c = GetParam();
    for (int i = 0; i < c.hidden; ++i)
        manager->onSecretUserIn(memberRecord("h" + std::to_string(i), "hu" + std::to_string(i), 4));
    manager->onSecretUserNum(c.value);
    EXPECT_EQ(users.events().back(), "num " + std::to_string(c.shown));
}

INSTANTIATE_TEST_SUITE_P(Table, UserManagerCount,
                         testing::Values(CountCase {"NoneHidden", 0, 7, 7}, CountCase {"TwoHidden", 2, 7, 5},
                                         CountCase {"AllHidden", 2, 2, 2}, CountCase {"Zero", 0, 0, 0}),
                         [](const testing::TestParamInfo<CountCase> &info) { return info.param.name; });

TEST_F(UserManagerTest, AHiddenMemberIsListedButNeverAnnounced)
{
    manager->onSecretUserNum(5);
    manager->onSecretUserIn(memberRecord("h1", "hu", 4));
    manager->onSecretUserIn(memberRecord("h1", "hu", 4));
    manager->onSecretUserChanged({"h1", R"({"user_id":"hu","role":4})"});
    manager->onSecretUserOut("h1");
    settle();
    EXPECT_EQ(users.events(), (std::vector<std::string> {"num 5", "num 4", "num 4", "num 5"}));
    manager->onSecretUserIn(memberRecord("h1", "hu", 4));
    EXPECT_EQ(manager->getUser("h1").getSession_id(), "");
    EXPECT_TRUE(manager->hasUser("h1"));
    EXPECT_EQ(manager->getUserList().size(), 1u);
}

TEST_F(UserManagerTest, MemberFramesKeepTheListAndReachTheListenersInOrder)
{
    manager->onSecretUserIn(memberRecord("s2", "u2"));
    manager->onSecretUserIn(memberRecord("s2", "u2")); // listed already
    manager->onSecretUserChanged({"s2", R"({"user_id":"u2","user_nickname":"new"})"});
    manager->onSecretUserDisconnect("s2");
    manager->onSecretUserOut("s2"); // no longer listed
    manager->onSecretUserOut("nobody");
    settle();
    EXPECT_EQ(users.events(), (std::vector<std::string> {"in s2", "changed s2 nick-u2 -> new", "gone s2"}));
    EXPECT_TRUE(manager->getUserList().empty());
}

// A listener may ask the manager from inside a notice.
TEST_F(UserManagerTest, ListenersMayCallTheManagerBack)
{
    users.onNotice = [this] {
        manager->getUserList();
        manager->isJoined();
    };
    manager->onSecretUserIn(memberRecord("s2", "u2"));
    manager->onSecretUserNum(3);
    settle();
    EXPECT_EQ(users.count("num 3"), 1);
    EXPECT_EQ(users.count("in s2"), 1);
}

// The own record follows the member frames that carry the own session, and
// a change of it is what the next re-join sends.
TEST_F(UserManagerTest, AChangeOfTheOwnRecordIsSentByTheNextRejoin)
{
    User self;
    self.setUserId("u-me");
    manager->setSelfUser(self);
    EXPECT_EQ(manager->getSelfUser().getSession_id(), "me");
    join();
    manager->onSecretUserChanged({"me", R"({"user_id":"u-me","user_nickname":"renamed"})"});
    EXPECT_EQ(manager->getSelfUser().userNickName(), "renamed");
    manager->onSecretSelfDisconnect();
    manager->rejoin();
    ASSERT_TRUE(users.waitForEvent("login end", 2));
    const auto requests = backend.requestsTo(addPath);
    ASSERT_EQ(requests.size(), 2u);
    Json::Value body;
    ASSERT_TRUE(parseJson(requests[1].body, body));
    Json::Value extend;
    ASSERT_TRUE(parseJson(body["user_extend"].asString(), extend));
    EXPECT_EQ(extend["user_nickname"].asString(), "renamed");
}

// The join's listener serves re-joins until the room is reset, and no longer.
TEST_F(UserManagerTest, TheJoinListenerIsDroppedWithTheRoom)
{
    join();
    manager->resetRoom();
    manager->login("room-1", "{}", nullptr);
    ASSERT_TRUE(users.waitForEvent("login end", 2));
    manager->onSecretSelfDisconnect();
    manager->rejoin();
    ASSERT_TRUE(users.waitForEvent("login end", 3));
    EXPECT_EQ(receipt.events(), std::vector<std::string> {"success"});
}

// A lost session is reported when no re-join brought the room back in time.
TEST_F(UserManagerTest, ALostRoomNotJoinedAgainInTimeIsReported)
{
    join();
    manager->onSecretSelfDisconnect();
    EXPECT_FALSE(manager->isJoined());
    EXPECT_TRUE(manager->isRejoinWanted());
    ASSERT_TRUE(diagnostics.waitFor(1021, 1));
    EXPECT_EQ(diagnostics.entriesOf(1021).front().text, "");

    sdkConfig().rejoinReportMs = 2000;
    manager->onSecretSelfDisconnect();
    manager->rejoin();
    ASSERT_TRUE(users.waitForEvent("login end", 2));
    settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(diagnostics.entriesOf(1021).size(), 1u);
    EXPECT_EQ(users.count("self disconnect"), 2);
}

TEST_F(UserManagerTest, LeavingResetsTheRoomOnceTheServerAgrees)
{
    join(R"({"errorcode":0,"user_list":[)" + memberJson("s2", "u2") + "]}");
    RecordingReceipt left;
    manager->logout(&left);
    ASSERT_TRUE(left.waitForEvent("success"));
    EXPECT_EQ(backend.requestsTo(deletePath).front().body, R"({"session_token":"token-secret-7"})");
    EXPECT_TRUE(manager->getUserList().empty());
    EXPECT_FALSE(manager->isRejoinWanted());
    EXPECT_EQ(users.count("logout"), 1);
    EXPECT_EQ(doubles.count("clear rpcs"), 1);
    EXPECT_EQ(doubles.count("streams cleared"), 1);
    // Not in a room: nothing is sent and nobody hears.
    manager->logout(&left);
    settle();
    EXPECT_EQ(logs.count("UserManager: please login room"), 1);
    EXPECT_EQ(backend.requestsTo(deletePath).size(), 1u);
}

struct FailureCase
{
    const char *name;
    const char *path;
    FakeBackend::Route route;
    unsigned entry;
    bool rotated;
    const char *outcome;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class UserManagerFailure : public UserManagerTest, public testing::WithParamInterface<FailureCase>
{
};

// A failed transfer moves to the next host, a refusal goes to the connection
// manager; both write the request's entry with the token masked.
TEST_P(UserManagerFailure, IsLoggedAndReported)
{
    const FailureCase &c = GetParam();
    join();
    manager->onSecretUserNum(5);
    backend.setRoute(c.path, c.route);
    RecordingReceipt outcome;
    const std::string path = c.path;
    if (path == deletePath)
        manager->logout(&outcome);
    else if (path == updatePath)
        manager->update("{}", "me", &outcome);
    else
        manager->getUsers(&outcome);
    ASSERT_TRUE(outcome.waitForEvents(1));
    EXPECT_EQ(outcome.events(), std::vector<std::string> {c.outcome});
    ASSERT_EQ(diagnostics.entriesOf(c.entry).size(), 1u);
    const std::string trace = diagnostics.entriesOf(c.entry).front().text;
    EXPECT_EQ(trace.find(token), std::string::npos) << trace;
    EXPECT_EQ(servers.rotations(), c.rotated ? 1 : 0);
    EXPECT_EQ(doubles.startingWith("check http").size(), c.rotated ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UserManagerFailure,
    testing::Values(
        FailureCase {"LeaveDropped", deletePath, dropped, 1004, true, "error"},
        FailureCase {"LeaveRefused", deletePath, {200, R"({"errorcode":5})"}, 1004, false, "error"},
        FailureCase {"UpdateDropped", updatePath, dropped, 1003, true, "error"},
        FailureCase {"UpdateRefused", updatePath, {200, R"({"errorcode":2})"}, 1003, false, "error"},
        FailureCase {"QueryDropped", selectPath, dropped, 1002, true, "error"},
        FailureCase {"QueryRefused", selectPath, {200, R"({"errorcode":2})"}, 1002, false, R"(error {"errorcode":2})"}),
    [](const testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

// A query goes out only when the server counts more members than are listed.
TEST_F(UserManagerTest, MembersAreQueriedOnlyWhenSomeAreMissing)
{
    join();
    RecordingReceipt queried;
    manager->getUsers(&queried);
    EXPECT_TRUE(backend.requestsTo(selectPath).empty());
    EXPECT_TRUE(queried.events().empty());
    EXPECT_EQ(logs.count("UserManager: getUsers is large"), 1);

    manager->onSecretUserNum(2);
    backend.setRoute(selectPath, {200, R"({"user_list":[)" + memberJson("s2", "u2") + "]}"});
    manager->getUsers(&queried);
    ASSERT_TRUE(queried.waitForEvent("success"));
    EXPECT_EQ(backend.requestsTo(selectPath).front().body, R"({"session_id":"","session_token":"token-secret-7"})");
    // Known to the other managers once its arrival is told.
    settle();
    EXPECT_EQ(users.count("in s2"), 1);
    EXPECT_TRUE(manager->hasUser("s2"));
}

// A manager holding calls or streams of a sender not yet known.
struct WaitingManager : GetUserListener, sdktest::EventRecorder
{
    void onGetUser(const User &user) override { record("got " + user.getSession_id()); }
};

// A member listed by the join's reply or announced by its own frame reaches
// whoever waits for it, once, as a fetched one does: a call that came before
// the join's reply is held until then. A hidden member goes nowhere.
TEST_F(UserManagerTest, AListedOrAnnouncedMemberReachesTheWaitingManagers)
{
    WaitingManager waiting;
    manager->addGetUserListener(&waiting);
    join(R"({"errorcode":0,"user_list":[)" + memberJson("s2", "u2") + "," + memberJson("s3", "u3", 4) + "]}");
    manager->onSecretUserIn(memberRecord("s4", "u4"));
    manager->onSecretUserIn(memberRecord("s4", "u4"));
    settle();
    EXPECT_EQ(waiting.events(), (std::vector<std::string> {"got s2", "got s4"}));
    EXPECT_TRUE(backend.requestsTo(selectPath).empty());
}

// A fetched member is listed, announced and handed to whoever waits for it;
// a hidden one goes nowhere.
TEST_F(UserManagerTest, AFetchedMemberReachesTheWaitingManagers)
{
    WaitingManager waiting;
    manager->addGetUserListener(&waiting);
    join();
    backend.setRoute(selectPath, {200, memberJson("s2", "u2")});
    manager->getNetUser("s2");
    ASSERT_TRUE(waiting.waitForEvent("got s2"));
    backend.setRoute(selectPath, {200, memberJson("s3", "u3", 4)});
    manager->getNetUser("s3");
    manager->getNetUser("");
    settle();
    EXPECT_EQ(backend.requestsTo(selectPath).size(), 2u);
    EXPECT_EQ(backend.requestsTo(selectPath).front().body, R"({"session_id":"s2","session_token":"token-secret-7"})");
    EXPECT_EQ(waiting.events(), std::vector<std::string> {"got s2"});
    EXPECT_EQ(users.count("in s2"), 1);
    EXPECT_FALSE(manager->hasUser("s3"));
}

// A member's arrival is told before anything it sent itself: the managers
// holding its chats, calls and streams know it only once its arrival went
// out, however slow the listener that hears it.
struct ArrivalOrder : UserListener, GetUserListener, sdktest::EventRecorder
{
    void onUserIn(const User &user) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        record("in " + user.getSession_id());
    }
    void onGetUser(const User &user) override { record("got " + user.getSession_id()); }
};

TEST_F(UserManagerTest, AMembersOwnEventsWaitForItsArrival)
{
    ArrivalOrder order;
    manager->addListener(&order);
    manager->addGetUserListener(&order);
    manager->onSecretUserIn(memberRecord("s2", "u2"));
    EXPECT_FALSE(manager->hasUser("s2")) << "a chat from it now would be told before its arrival";
    EXPECT_EQ(manager->getUserList().size(), 1u) << "listed at once all the same";
    settle();
    EXPECT_TRUE(manager->hasUser("s2"));
    EXPECT_EQ(order.events(), (std::vector<std::string> {"in s2", "got s2"}));
    manager->removeListener(&order);
}

} // namespace
