/*
 * Drives RpcManager through its public sends and its incoming callbacks, with doubles around it
 * that record what happens. An outgoing call ends as a request at the fake backend or as a
 * signalling frame, and its outcome comes back through the shared receipt; an incoming call or
 * snapshot becomes a line of text in the listener. The doubles' joined flag decides whether a room
 * call goes out or waits. Whole event lists are compared, so order and repeats count as well.
 */
#include "eventrecorder.h"
#include "managerfixture.h"
#include "recordinglisteners.h"
#include "registrydoubles.h"
#include "sdkdoubles.h"

#include "log/machineinfo.h"
#include "sdkconfig.h"
#include "sdkruntime.h"
#include "signal/signalframe.h"
#include "signal/signalmanager.h"
#include "v3/manager/rpcmanager.h"

#include "vqmediasdk/rpclistener.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace zorvi;
using sdktest::FakeBackend;
using sdktest::FakeDiagnosticsLog;
using sdktest::FakeServerState;
using sdktest::FakeTransportFactory;
using sdktest::LogCapture;
using sdktest::RecordingReceipt;
using sdktest::RegistryDoubles;

namespace {

class RecordingRpcs : public RpcListener, public sdktest::EventRecorder
{
public:
    void onRpcReceive(const Rpc &rpc) override
    {
        // Both separating blanks stay when a call names no sender: "anonymous" with an empty
        // session id and nickname gives "anonymous from" and two blanks, which the expected
        // strings repeat.
        record(rpc.getMessage() + " from " + rpc.getSession_id() + " " + rpc.userNickName());
    }
    void onSnapshotReceive(const std::map<std::string, Rpc> &snapshots) override
    {
        for (const auto &[key, rpc] : snapshots)
            record("snapshot " + key + " " + rpc.getMessage());
    }
};

User member(const std::string &sessionId, const std::string &nickname)
{
    User user;
    user.setSession_id(sessionId);
    user.setUserNickName(nickname);
    return user;
}

RpcPrivate rpcFrom(const std::string &sender, const std::string &message)
{
    RpcPrivate rpc;
    rpc.send_session_id = sender;
    rpc.message = message;
    return rpc;
}

class RpcCalls : public ManagerFixture
{
protected:
    void SetUp() override
    {
        setUpNeighbours(
            {"/room/rpc/broadcast.do", "/room/rpc/unicast.do", "/session/rpc/unicast.do", "/room/snapshot/delete.do"});
        manager = std::make_unique<RpcManager>(registry, servers, diagnostics, *signals);
        manager->addListener(&rpcs);
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the manager was built on the neighbours and has to end while
        // they are still up.
        manager.reset();
        tearDownNeighbours();
    }

    LogCapture logs {"rpcmanager"};
    RecordingRpcs rpcs;
    RecordingReceipt receipt;
    std::unique_ptr<RpcManager> manager;
};

TEST_F(RpcCalls, RegistersForFetchedMembers)
{
    // Held calls are released through onGetUser, so the manager must be registered, and once only:
    // a double entry fails the comparison too.
    EXPECT_EQ(doubles.getUserListeners(), std::vector<GetUserListener *> {manager.get()});
}

struct BodyCase
{
    // Selects the branch in call() and names the generated test, so it must be unique and a valid
    // GoogleTest name.
    const char *name;
    const char *path;
    const char *body;
};

void PrintTo(const BodyCase &c, std::ostream *os)
{
    *os << c.name;
}

class RpcRequests : public RpcCalls, public testing::WithParamInterface<BodyCase>
{
protected:
    // The arguments are fixed because the expected bodies spell them out. A name without its own
    // branch ends in removeSnapshot, so a new case needs a branch here as well as a row in the
    // table.
    void call(const std::string &name)
    {
        if (name == "broadcastWithKey")
            manager->sendBroadcastRpc("m", "k1", 5, 2, &receipt);
        else if (name == "broadcast")
            manager->sendBroadcastRpc("m", 5, 2, &receipt);
        else if (name == "unicast")
            manager->sendUnicastRpc("m", 5, 2, "u2", &receipt);
        else if (name == "sessionUnicast")
            manager->sendUnicastSessionRpc("m", 5, 2, "u2", &receipt);
        else
            manager->removeSnapshot("k1", &receipt);
    }
};

// Each call posts its body to its path and hears the server's answer; a
// snapshot key waits in its list until the server confirmed it.
TEST_P(RpcRequests, PostTheirBody)
{
    call(GetParam().name);
    ASSERT_TRUE(receipt.waitForEvents(1));
    // Stopped before the reads, so that no work still running can change the requests, key lists
    // or log lines being compared.
    manager->stopWork();
    const auto requests = backend.requestsTo(GetParam().path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, GetParam().body);
    EXPECT_EQ(receipt.events(), std::vector<std::string> {"success"});
    EXPECT_TRUE(manager->getStoredSnapshotKeys().empty());
    EXPECT_TRUE(manager->getRemovedSnapshotKeys().empty());
    // The unicast bodies are logged with the token masked.
    for (const std::string &line : logs.events())
        EXPECT_EQ(line.find(token), std::string::npos) << line;
}

// Bodies are compared as text, with members in the sorted order jsoncpp gives an object:
// session_token, then snapshot or to_session_id, then type. Key "k1" adds the snapshot member to
// the first body; the overload without a key leaves it out altogether. The two unicasts share one
// body and differ only in path.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RpcRequests,
    testing::Values(
        BodyCase {"broadcastWithKey", "/room/rpc/broadcast.do",
                  R"({"delay":2,"message":"m","session_token":"token-secret-1","snapshot":"k1","type":5})"},
        BodyCase {"broadcast", "/room/rpc/broadcast.do",
                  R"({"delay":2,"message":"m","session_token":"token-secret-1","type":5})"},
        BodyCase {"unicast", "/room/rpc/unicast.do",
                  R"({"delay":2,"message":"m","session_token":"token-secret-1","to_session_id":"u2","type":5})"},
        BodyCase {"sessionUnicast", "/session/rpc/unicast.do",
                  R"({"delay":2,"message":"m","session_token":"token-secret-1","to_session_id":"u2","type":5})"},
        BodyCase {"snapshotDelete", "/room/snapshot/delete.do",
                  R"({"session_token":"token-secret-1","snapshot":"k1"})"}),
    [](const testing::TestParamInfo<BodyCase> &info) { return info.param.name; });

TEST_F(RpcCalls, SocketCallsQueueFramesAndReportAtOnce)
{
    manager->sendTcpBroadcastRpc("b", 1, 0, &receipt);
    manager->sendTcpUnicastRpc("u", 2, 3, "u2", &receipt);
    // The message alone is already maxFrameSize characters long, so with JSON around it no frame
    // can hold it: it must report an error and add no third frame.
    manager->sendTcpUnicastRpc(std::string(SignalFrame::maxFrameSize, 'x'), 2, 3, "u2", &receipt);
    EXPECT_EQ(framesSent(),
              (std::vector<std::string> {
                  SignalFrame::build(MsgBroadcastRpc,
                                     R"({"delay":0,"message":"b","session_token":"token-secret-1","type":1})"),
                  SignalFrame::build(MsgUnicastRpc,
                                     R"({"delay":3,"message":"u","session_token":"token-secret-1",)"
                                     R"("to_session_id":"u2","type":2})")}));
    // Read without waiting, since the socket calls report before they return.
    EXPECT_EQ(receipt.events(), (std::vector<std::string> {"success", "success", "error"}));
}

// A call made outside the room waits for the room, then goes with the
// token of that moment; the session call only logs.
TEST_F(RpcCalls, CallsBeforeJoiningWaitForTheRoom)
{
    doubles.joined = false;
    manager->sendBroadcastRpc("early", 1, 0, &receipt);
    manager->sendUnicastSessionRpc("never", 1, 0, "u2", &receipt);
    EXPECT_EQ(logs.count("RpcManager:Please login to the room first"), 2);
    // The broadcast waits for the room, and nothing went out.
    ASSERT_TRUE(logs.waitForEvent("RpcManager:failed waite connect"));
    EXPECT_TRUE(backend.requests().empty());
    // The new token has to be in place before joined turns true; otherwise the waiting call could
    // wake in between and go out with the old one.
    doubles.setSession("self", "token-secret-2");
    doubles.joined = true;
    ASSERT_TRUE(receipt.waitForEvents(1));
    manager->stopWork();
    EXPECT_EQ(logs.count("RpcManager:failed waite connect"), 1);
    EXPECT_EQ(logs.count("RpcManager:failed retry"), 1);
    const auto requests = backend.requestsTo("/room/rpc/broadcast.do");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find("token-secret-2"), std::string::npos);
    EXPECT_TRUE(backend.requestsTo("/session/rpc/unicast.do").empty());
    EXPECT_EQ(receipt.events(), std::vector<std::string> {"success"});
}

// A call still waiting for the room ends when the manager stops.
TEST_F(RpcCalls, WaitingCallEndsAtShutdown)
{
    doubles.joined = false;
    manager->sendBroadcastRpc("early", "k9", 1, 0, &receipt);
    manager->sendTcpBroadcastRpc("early", 1, 0, &receipt);
    // Stopping only after this line proves that a call was really waiting and not just about to
    // start.
    ASSERT_TRUE(logs.waitForEvent("RpcManager:failed waite connect"));
    manager->stopWork();
    EXPECT_TRUE(backend.requests().empty());
    EXPECT_TRUE(framesSent().empty());
    EXPECT_TRUE(receipt.events().empty());
    // The key stays: the server never confirmed it.
    EXPECT_EQ(manager->getStoredSnapshotKeys(), std::list<std::string> {"k9"});
}

// Calls from members not yet known wait for their record, asked for once;
// a sender known or absent goes at once.
TEST_F(RpcCalls, ReceivedCallsCarryTheirSender)
{
    // Three kinds of sender: s1 is known, the empty one has no record to wait for, and s2 is
    // unknown for both of its calls, which are therefore held in order.
    doubles.addMember(member("s1", "Ann"));
    manager->onRpcMessage(rpcFrom("s1", "hello"));
    manager->onRpcMessage(rpcFrom("", "anonymous"));
    manager->onRpcMessage(rpcFrom("s2", "first"));
    manager->onRpcMessage(rpcFrom("s2", "second"));
    EXPECT_EQ(rpcs.events(), (std::vector<std::string> {"hello from s1 Ann", "anonymous from  "}));
    EXPECT_EQ(doubles.count("get user s2"), 1);

    manager->onGetUser(member("s2", "Bob"));
    EXPECT_EQ(rpcs.events(),
              (std::vector<std::string> {"hello from s1 Ann", "anonymous from  ", "first from s2 Bob",
                                         "second from s2 Bob"}));
    // The first arrival emptied what was held for s2, so a repeated record must deliver nothing
    // again.
    manager->onGetUser(member("s2", "Bob"));
    EXPECT_EQ(rpcs.events().size(), 4u);
}

// A sender that arrives while its call is being looked at still gets it.
TEST_F(RpcCalls, ASenderArrivingDuringTheCheckGetsItsCall)
{
    // Bob's record comes in while the manager is checking whether s2 is known. If the call were
    // put on hold after that arrival had already looked for held calls, nothing would release it
    // any more.
    doubles.arriveDuringNextCheck(member("s2", "Bob"));
    manager->onRpcMessage(rpcFrom("s2", "first"));
    ASSERT_TRUE(rpcs.waitForEvents(1));
    doubles.finishArrivals();
    EXPECT_EQ(rpcs.events(), std::vector<std::string> {"first from s2 Bob"});
}

// A room reset drops what waits for members that never arrived.
TEST_F(RpcCalls, RoomResetDropsHeldCalls)
{
    manager->onRpcMessage(rpcFrom("s3", "lost"));
    // Cleared before the sender's record comes in, so that the arrival finds nothing left to
    // release.
    manager->clearHeldRpcs();
    manager->onGetUser(member("s3", "Cid"));
    EXPECT_TRUE(rpcs.events().empty());
}

TEST_F(RpcCalls, SnapshotsReachTheListeners)
{
    Rpc stored;
    stored.setMessage("board");
    manager->onSnapshots({{"k1", stored}});
    EXPECT_EQ(rpcs.events(), std::vector<std::string> {"snapshot k1 board"});
}

} // namespace
