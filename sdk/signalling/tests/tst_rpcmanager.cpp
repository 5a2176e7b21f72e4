/*
 * Tests how RpcManager runs a task once it is committed, below the public sends. Hand-built tasks
 * go to commit(), are posted to a local fake backend, and end in a receipt event, a diagnostics
 * entry, a host rotation, a call to the resend double, or several of these. The double stands
 * where the public sends would be, so a test can either just see a retry or let it run on. Since
 * tasks run in the background, tests wait for an event, settle() or finish() before they read
 * results.
 */
#include "eventrecorder.h"
#include "fakebackend.h"
#include "recordinglisteners.h"
#include "registrydoubles.h"
#include "sdkdoubles.h"

#include "sdkconfig.h"
#include "sdkruntime.h"
#include "util/sdkjson.h"
#include "v3/manager/rpcmanager.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace zorvi;
using sdktest::FakeBackend;
using sdktest::FakeDiagnosticsLog;
using sdktest::FakeServerState;
using sdktest::LogCapture;
using sdktest::RecordingReceipt;
using sdktest::RegistryDoubles;

namespace {

const char *const token = "token-secret-1";
// The status is 200, yet the client gets no reply body; tests use this route wherever a call has
// to go unanswered.
const FakeBackend::Route dropped {200, "", 0, FakeBackend::Mode::DropConnection};

const char *pathOf(RpcTaskKind kind)
{
    // There is no default label, so a compiler can warn when a new kind is not handled;
    // SessionUnicast leaves the switch for the final return.
    switch (kind) {
    case RpcTaskKind::Broadcast:
        return "/room/rpc/broadcast.do";
    case RpcTaskKind::Unicast:
        return "/room/rpc/unicast.do";
    case RpcTaskKind::SnapshotRemoval:
        return "/room/snapshot/delete.do";
    case RpcTaskKind::SessionUnicast:
        break;
    }
    return "/session/rpc/unicast.do";
}

// A task as the public sends build it.
RpcTask taskOf(RpcTaskKind kind, const RpcCall &call)
{
    Json::Value body(Json::objectValue);
    if (kind == RpcTaskKind::SnapshotRemoval) {
        body["snapshot"] = call.key;
    } else {
        body["message"] = call.message;
        body["type"] = Json::Int64(call.type);
        body["delay"] = call.delay;
        // An empty key means a plain broadcast: the member is left out, not sent as an empty
        // string.
        if (kind == RpcTaskKind::Broadcast && !call.key.empty())
            body["snapshot"] = call.key;
        if (kind != RpcTaskKind::Broadcast)
            body["to_session_id"] = call.receiver;
    }
    body["session_token"] = token;
    // The last value is true only for a broadcast with a key. A removal has a key as well but
    // passes false.
    return {kind, call, jsonToText(body), token, kind == RpcTaskKind::Broadcast && !call.key.empty()};
}

// Plays the public sends the tasks call again: records each call and, when
// asked to, sends it once more as the public send would in the room.
class RecordingResend : public RpcResend, public sdktest::EventRecorder
{
public:
    // Set after construction, because the manager takes this object's address in its constructor
    // and neither can be complete first.
    RpcManager *manager = nullptr;
    // Atomic because the test thread sets it while the manager's work may read it. When false, a
    // retry is recorded and goes no further, which keeps the count of tries still for tests that
    // look at it midway.
    std::atomic<bool> sendAgain {false};

    void sendPrivateBroadcastRpc(const std::string &message, const std::string &key, int64_t type, int delay,
                                 ReceiptListener *receipt, bool retry) override
    {
        again(RpcTaskKind::Broadcast, "broadcast", {message, key, type, delay, "", receipt, retry});
    }
    void sendPrivateUnicastRpc(const std::string &message, int64_t type, int delay, const std::string &receiver,
                               ReceiptListener *receipt, bool retry) override
    {
        again(RpcTaskKind::Unicast, "unicast", {message, "", type, delay, receiver, receipt, retry});
    }
    void removePrivateSnapshot(const std::string &key, ReceiptListener *receipt, bool retry) override
    {
        again(RpcTaskKind::SnapshotRemoval, "remove", {"", key, 0, 0, "", receipt, retry});
    }

private:
    void again(RpcTaskKind kind, const char *name, const RpcCall &call)
    {
        // Recorded before the commit, so the event for a retry is there before the new task can
        // have any effect.
        record(std::string(name) + (call.retry ? " retry" : " first"));
        if (sendAgain)
            manager->commit(taskOf(kind, call));
    }
};

class RpcManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        sdkConfig().httpScheme = "http://";
        sdkConfig().rpcRetryDelayMs = 20;
        doubles.fill(registry);
        doubles.setSession("self", token);
        servers.setHttpHost("127.0.0.1");
        servers.setPorts(backend.port(), 0, 0);
        for (RpcTaskKind kind :
             {RpcTaskKind::Broadcast, RpcTaskKind::Unicast, RpcTaskKind::SnapshotRemoval, RpcTaskKind::SessionUnicast})
            backend.setRoute(pathOf(kind), {});
        manager = std::make_unique<RpcManager>(registry, servers, diagnostics, &resend);
        resend.manager = manager.get();
    }
    void TearDown() override
    {
        // The manager ends before the settings change under it. The config is shared by the whole
        // process, so without the restore the short retry delay would carry over into later tests.
        manager.reset();
        sdkConfig() = SdkConfig();
    }

    void commit(RpcTaskKind kind, const std::string &key = "", bool retry = false)
    {
        // Passes a value for each field whatever the kind; taskOf picks those the kind uses, so a
        // removal ignores the message and a broadcast the receiver.
        manager->commit(taskOf(kind, {"m", key, 3, 0, "u2", &receipt, retry}));
    }
    // The tasks run one at a time: once this one is through, so are those
    // committed before it.
    void settle()
    {
        // The marker has its own receipt, so it adds no event to the one under test. A session
        // unicast fits because it reports even when it fails and is never tried again. The receipt
        // is local, and the wait keeps it alive until the task has used it.
        RecordingReceipt marker;
        manager->commit(taskOf(RpcTaskKind::SessionUnicast, {"marker", "", 0, 0, "u2", &marker, false}));
        ASSERT_TRUE(marker.waitForEvents(1));
    }
    // Every task, retry and hand-back has run.
    void finish() { manager->stopWork(); }
    std::string failureText(RpcTaskKind kind) const
    {
        // A dropped connection has sent its status line.
        return "code:200url:http://127.0.0.1:" + std::to_string(backend.port()) + pathOf(kind);
    }

    ManagerRegistry registry;
    RegistryDoubles doubles;
    FakeServerState servers;
    FakeDiagnosticsLog diagnostics;
    FakeBackend backend;
    LogCapture logs {"rpcmanager"};
    RecordingReceipt receipt;
    RecordingResend resend;
    std::unique_ptr<RpcManager> manager;
};

// A confirmed request takes its key off the list that waits for the server.
TEST_F(RpcManagerTest, ConfirmedKeysLeaveTheirLists)
{
    manager->addStoredSnapshotKey("k1");
    manager->addStoredSnapshotKey("k1");
    manager->addStoredSnapshotKey("k2");
    manager->addRemovedSnapshotKey("k3");
    // Adding k1 twice leaves one entry, and the keys keep the order in which they were added.
    EXPECT_EQ(manager->getStoredSnapshotKeys(), (std::list<std::string> {"k1", "k2"}));
    commit(RpcTaskKind::Broadcast, "k1");
    commit(RpcTaskKind::SnapshotRemoval, "k3");
    ASSERT_TRUE(receipt.waitForEvents(2));
    EXPECT_EQ(receipt.events(), (std::vector<std::string> {"success", "success"}));
    // Read right after the receipts, without finish(): a key has to leave its list, and the log
    // line be written, before success is reported. k2 stays because no request confirmed it.
    EXPECT_EQ(manager->getStoredSnapshotKeys(), std::list<std::string> {"k2"});
    EXPECT_TRUE(manager->getRemovedSnapshotKeys().empty());
    EXPECT_EQ(logs.events(),
              (std::vector<std::string> {"RpcManager:The broadcast RPC was successful",
                                         "RpcManager:removeSnapshot was successful"}));
    EXPECT_EQ(backend.requestsTo(pathOf(RpcTaskKind::Broadcast)).front().body,
              R"({"delay":0,"message":"m","session_token":"token-secret-1","snapshot":"k1","type":3})");
}

TEST_F(RpcManagerTest, RefusedSnapshotRemovalKeepsItsKeyAndAsksAboutTheSession)
{
    manager->addRemovedSnapshotKey("k3");
    backend.setRoute(pathOf(RpcTaskKind::SnapshotRemoval), {200, R"({"errorcode":5})"});
    commit(RpcTaskKind::SnapshotRemoval, "k3");
    finish();
    // A refusal is still a reply: it is passed on for the session check and reported, but causes
    // neither a retry nor a change of host, and its trace has no http_error.
    EXPECT_EQ(doubles.startingWith("check http"),
              std::vector<std::string> {std::string("check http ") + R"({"errorcode":5})" + " " + token});
    EXPECT_EQ(receipt.events(), std::vector<std::string> {R"(error {"errorcode":5})"});
    EXPECT_EQ(manager->getRemovedSnapshotKeys(), std::list<std::string> {"k3"});
    EXPECT_EQ(logs.events(), std::vector<std::string> {R"(RpcManager:removeSnapshot failed{"errorcode":5})"});
    const auto entries = diagnostics.entriesOf(1010);
    ASSERT_EQ(entries.size(), 1u);
    Json::Value trace;
    ASSERT_TRUE(parseJson(entries.front().text, trace));
    EXPECT_FALSE(trace.isMember("http_error"));
    EXPECT_EQ(trace["request_args"].asString(), R"({"session_token":"***","snapshot":"k3"})");
    EXPECT_TRUE(resend.events().empty());
    EXPECT_EQ(servers.rotations(), 0);
}

// Without a reply the call goes on to the next host after a pause; the
// attempt that uses the kind's last try reports, and the count starts again.
struct RetryCase
{
    const char *name;
    RpcTaskKind kind;
    bool retry;
    unsigned entryType;
    const char *failedLine; // what each failed attempt logs
    int failedLines;
};

void PrintTo(const RetryCase &c, std::ostream *os)
{
    *os << c.name;
}

class RpcRetries : public RpcManagerTest, public testing::WithParamInterface<RetryCase>
{
};

TEST_P(RpcRetries, FourthAttemptReports)
{
    const RetryCase &c = GetParam();
    backend.setRoute(pathOf(c.kind), dropped);
    // Must be set before the commit; otherwise the first retry would only be recorded and the
    // receipt would never hear the fourth attempt.
    resend.sendAgain = true;
    commit(c.kind, "k", c.retry);
    ASSERT_TRUE(receipt.waitForEvents(1));
    finish();
    EXPECT_EQ(receipt.events(), std::vector<std::string> {"error " + failureText(c.kind)});
    // Traced from four tries: the first three attempts leave 3, 2 and 1, and each asks for a
    // resend. The fourth uses the last try, reports instead, and puts the count back to 4. Every
    // attempt changes the host, hence four requests and four rotations but three resends.
    EXPECT_EQ(backend.requestsTo(pathOf(c.kind)).size(), 4u);
    EXPECT_EQ(resend.events().size(), 3u);
    EXPECT_EQ(resend.count(std::string(c.kind == RpcTaskKind::Broadcast ? "broadcast" : "remove")
                           + (c.retry ? " retry" : " first")),
              3);
    EXPECT_EQ(servers.rotations(), 4);
    EXPECT_EQ(int(logs.startingWith(c.failedLine).size()), c.failedLines);
    EXPECT_EQ(manager->triesLeft(c.kind), 4);
    const auto entries = diagnostics.entriesOf(c.entryType);
    ASSERT_EQ(entries.size(), 4u);
    for (const auto &entry : entries) {
        EXPECT_NE(entry.text.find("http_error"), std::string::npos);
        EXPECT_EQ(entry.text.find(token), std::string::npos);
    }
}

// The retry flag changes only the logging of broadcasts: flagged, four failed attempts leave three
// lines instead of four. Removals log all four either way, and the diagnostics entries stay at
// four in each row.
INSTANTIATE_TEST_SUITE_P(Table, RpcRetries,
                         testing::Values(RetryCase {"Broadcast", RpcTaskKind::Broadcast, false, 1009,
                                                    "RpcManager:The broadcast RPC failed", 4},
                                         RetryCase {"BroadcastRetryFlagged", RpcTaskKind::Broadcast, true, 1009,
                                                    "RpcManager:The broadcast RPC failed", 3},
                                         RetryCase {"SnapshotRemoval", RpcTaskKind::SnapshotRemoval, false, 1010,
                                                    "RpcManager:removeSnapshot failed", 4},
                                         RetryCase {"SnapshotRemovalRetryFlagged", RpcTaskKind::SnapshotRemoval, true,
                                                    1010, "RpcManager:removeSnapshot failed", 4}),
                         [](const testing::TestParamInfo<RetryCase> &info) { return info.param.name; });

TEST_F(RpcManagerTest, AReplyResetsOnlyItsKindsTries)
{
    backend.setRoute(pathOf(RpcTaskKind::Broadcast), dropped);
    backend.setRoute(pathOf(RpcTaskKind::Unicast), dropped);
    commit(RpcTaskKind::Broadcast);
    commit(RpcTaskKind::Unicast);
    settle();
    EXPECT_EQ(manager->triesLeft(RpcTaskKind::Broadcast), 3);
    EXPECT_EQ(manager->triesLeft(RpcTaskKind::Unicast), 3);
    // An answer with an error code is enough to restore the broadcast count from 3 to 4; it need
    // not be a success. The unicast count stays at 3 because each kind keeps its own.
    backend.setRoute(pathOf(RpcTaskKind::Broadcast), {200, R"({"errorcode":2})"});
    commit(RpcTaskKind::Broadcast);
    settle();
    EXPECT_EQ(manager->triesLeft(RpcTaskKind::Broadcast), 4);
    EXPECT_EQ(manager->triesLeft(RpcTaskKind::Unicast), 3);
}

TEST_F(RpcManagerTest, EmptyReplyIsNoReply)
{
    backend.setRoute(pathOf(RpcTaskKind::Unicast), {200, ""});
    commit(RpcTaskKind::Unicast);
    settle();
    EXPECT_EQ(manager->triesLeft(RpcTaskKind::Unicast), 3);
    EXPECT_EQ(servers.rotations(), 1);
    EXPECT_EQ(logs.startingWith("RpcManager:sendUnicastRpc failed url:").size(), 1u);
    // The resend comes after the retry delay, so it is waited for. With tries left, the receipt
    // hears nothing yet.
    ASSERT_TRUE(resend.waitForEvent("unicast first"));
    EXPECT_TRUE(receipt.events().empty());
}

TEST_F(RpcManagerTest, SessionUnicastReportsAtOnceAndIsNeverTriedAgain)
{
    doubles.joined = false;
    backend.setRoute(pathOf(RpcTaskKind::SessionUnicast), dropped);
    commit(RpcTaskKind::SessionUnicast);
    ASSERT_TRUE(receipt.waitForEvents(1));
    // Changed only after the first report, or the first task could meet this answer instead of the
    // dropped connection.
    backend.setRoute(pathOf(RpcTaskKind::SessionUnicast), {200, R"({"errorcode":4})"});
    commit(RpcTaskKind::SessionUnicast);
    finish();
    EXPECT_EQ(receipt.events(), (std::vector<std::string> {"error", "error"}));
    // Only the dropped attempt changes the host, and only the answered one leads to a session
    // check; both are traced and reported.
    EXPECT_EQ(servers.rotations(), 1);
    EXPECT_EQ(diagnostics.entriesOf(1008).size(), 2u);
    EXPECT_EQ(doubles.startingWith("check http").size(), 1u);
    EXPECT_EQ(logs.count("RpcManager:The sendUnicastRpc message failed"), 2);
    EXPECT_TRUE(resend.events().empty());
}

// A first attempt that finds the user out of the room goes back to wait for
// the room; a call that already waited is tried again as in the room.
struct HandBackCase
{
    const char *name;
    FakeBackend::Route route;
    bool retry;
    std::vector<std::string> receipt;
    std::vector<std::string> resent;
    int traces;
    int rotations;
};

void PrintTo(const HandBackCase &c, std::ostream *os)
{
    *os << c.name;
}

class RpcHandBack : public RpcManagerTest, public testing::WithParamInterface<HandBackCase>
{
};

TEST_P(RpcHandBack, AfterLeavingTheRoom)
{
    const HandBackCase &c = GetParam();
    doubles.joined = false;
    backend.setRoute(pathOf(RpcTaskKind::Unicast), c.route);
    commit(RpcTaskKind::Unicast, "", c.retry);
    // A try after a pause is only seen once it happened.
    ASSERT_TRUE(resend.waitForEvents(c.resent.size()));
    // Waiting for zero events proves nothing in the row without a resend; there the comparison
    // after finish() shows that none came.
    finish();
    EXPECT_EQ(receipt.events(), c.receipt);
    EXPECT_EQ(resend.events(), c.resent);
    EXPECT_EQ(int(diagnostics.entriesOf(1007).size()), c.traces);
    EXPECT_EQ(servers.rotations(), c.rotations);
}

// Unflagged rows are handed back with the retry flag now set and without a rotation; an error
// reply is reported and traced first, while a missing reply leaves no trace. Flagged rows act as
// in the room: a missing reply is traced, changes the host and is tried again, whereas an error
// reply is final.
INSTANTIATE_TEST_SUITE_P(
    Table, RpcHandBack,
    testing::Values(HandBackCase {"NoReply", dropped, false, {}, {"unicast retry"}, 0, 0},
                    HandBackCase {"ErrorReply", {200, R"({"errorcode":3})"}, false, {"error"}, {"unicast retry"}, 1, 0},
                    HandBackCase {"NoReplyAfterWaiting", dropped, true, {}, {"unicast retry"}, 1, 1},
                    HandBackCase {"ErrorReplyAfterWaiting", {200, R"({"errorcode":3})"}, true, {"error"}, {}, 1, 0}),
    [](const testing::TestParamInfo<HandBackCase> &info) { return info.param.name; });

} // namespace
