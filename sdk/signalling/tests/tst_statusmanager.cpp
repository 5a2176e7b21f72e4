/*
 * Drives the status manager against a local HTTP backend, checking the requests it sends, what
 * listeners hear and which entries it keeps. The fixture wires a fresh manager into a registry of
 * doubles, so a test sets a route or session state, makes a call and reads recorded events,
 * requests, logs and diagnostics. Calls finish on worker threads, so tests wait for a receipt or
 * stop the manager before they count anything. The entry tests instead feed server announcements
 * straight into the manager. One test hammers the shared failure counter without a manager.
 */
#include "fakebackend.h"
#include "recordinglisteners.h"
#include "registrydoubles.h"
#include "sdkdoubles.h"
#include "streamentries.h"

#include "sdkconfig.h"
#include "sdkruntime.h"
#include "util/attemptcounter.h"
#include "util/sdkjson.h"
#include "v3/manager/statusmanager.h"
#include "v3/manager/streammanager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>

using namespace zorvi;
using sdktest::FakeBackend;
using sdktest::FakeDiagnosticsLog;
using sdktest::FakeServerState;
using sdktest::LogCapture;
using sdktest::RecordingReceipt;
using sdktest::RecordingStatusListener;
using sdktest::RecordingStreamListener;
using sdktest::RegistryDoubles;
namespace paths = sdktest::paths;

namespace {

const char *const token = "token-secret-3";
// Counts as a failed transfer although its status is 200, which is why expected error texts
// contain "code:200".
const FakeBackend::Route dropped {200, "", 0, FakeBackend::Mode::DropConnection};

// The order matters: callName uses the numeric value as an index into its name table.
enum class Call { Push, Delete, Update };

// Update leaves the switch and is served by the final return, so that every path through the
// function returns a value.
const char *pathOf(Call call)
{
    switch (call) {
    case Call::Push:
        return paths::statusAdd;
    case Call::Delete:
        return paths::statusDelete;
    case Call::Update:
        break;
    }
    return paths::statusUpdate;
}

class StatusManagerTest : public testing::Test
{
protected:
    // The configuration is global and is set before the manager exists. The 20 ms retry delay
    // keeps a run of five transfers, with four pauses between them, at roughly 80 ms of waiting.
    void SetUp() override
    {
        sdkConfig().httpScheme = "http://";
        sdkConfig().statusRetryDelayMs = 20;
        doubles.fill(registry);
        doubles.setSession("self", token);
        servers.setHttpHost("127.0.0.1");
        servers.setPorts(backend.port(), 0, 0);
        // An empty route is an accepting reply: the DeleteAccepted and UpdateAccepted cases use it
        // and hear "success". Tests then override just the path they care about.
        for (Call call : {Call::Push, Call::Delete, Call::Update})
            backend.setRoute(pathOf(call), {});
        manager = std::make_unique<StatusManager>(registry, servers, diagnostics);
        // Assigned after doubles.fill, so the manager under test holds these two slots whatever
        // fill put there. The registry gets plain pointers; the fixture keeps ownership.
        registry.statusCalls = manager.get();
        registry.statusEvents = manager.get();
        manager->addListener(&statuses);
    }
    // Work is stopped while the listeners and doubles still exist, and the global configuration is
    // restored last, so no worker runs on changed settings and the next test starts from the
    // defaults.
    void TearDown() override
    {
        manager->stopWork();
        manager.reset();
        sdkConfig() = SdkConfig();
    }

    // The ids and texts here reappear in the request bodies that ConfirmTest expects, so change
    // both together.
    void call(Call kind, ReceiptListener *listener)
    {
        switch (kind) {
        case Call::Push:
            manager->pushStatus("board", R"({"page":1})", listener);
            break;
        case Call::Delete:
            manager->deleteStatus("st1", listener);
            break;
        case Call::Update:
            manager->updateStatus("st1", R"({"page":2})", listener);
            break;
        }
    }
    // Every request, retry and notice has ended; the manager starts no more.
    void settle() { manager->stopWork(); }
    std::string failureText(const char *path) const
    {
        // A dropped connection has sent its status line.
        return "code:200url:http://127.0.0.1:" + std::to_string(backend.port()) + path;
    }
    // Joins each entry as id:extend in list order, for example "b1:x", so one comparison covers
    // content, order and duplicates.
    std::vector<std::string> storedIds(const std::string &tag)
    {
        std::vector<std::string> ids;
        for (const Status &status : manager->getStatusList(tag))
            ids.push_back(status.getStatus_id() + ":" + status.getStatus_extend());
        return ids;
    }
    // Goes through the bean's JSON reader, as the tests' deletes and updates do, rather than
    // filling in a Status by hand.
    void add(const std::string &tag, const std::string &statusId, const std::string &extend)
    {
        manager->onSecretStatusAdd(StatusAddBean::read(sdktest::statusEntry(tag, statusId, "s2", extend)));
    }

    ManagerRegistry registry;
    RegistryDoubles doubles;
    FakeServerState servers;
    FakeDiagnosticsLog diagnostics;
    FakeBackend backend;
    LogCapture logs {"statusmanager"};
    RecordingReceipt receipt;
    RecordingStatusListener statuses;
    // Declared last and so destroyed first, before the registry, doubles and listeners it was
    // given.
    std::unique_ptr<StatusManager> manager;
};

class StatusCallTest : public StatusManagerTest, public testing::WithParamInterface<Call>
{
};

// A delete is not tried again.
class RetriedCallTest : public StatusCallTest
{
};

TEST_P(StatusCallTest, OutsideTheRoomNothingIsSentAndTheListenerHearsAnError)
{
    doubles.joined = false;
    call(GetParam(), &receipt);
    // Settling first gives the empty request list its meaning: a request still under way would
    // otherwise be missed.
    settle();
    EXPECT_EQ(receipt.events(), std::vector<std::string> {"error"});
    EXPECT_EQ(logs.events(), std::vector<std::string> {"StatusManager:Please login to the room first"});
    EXPECT_TRUE(backend.requests().empty());
}

// A failed transfer goes to the next host and is tried again after a pause;
// the fifth failure in a row reports, and the count starts again.
TEST_P(RetriedCallTest, FiveFailedTransfersReportOnce)
{
    backend.setRoute(pathOf(GetParam()), dropped);
    call(GetParam(), &receipt);
    ASSERT_TRUE(receipt.waitForEvents(1));
    settle();
    EXPECT_EQ(backend.requestsTo(pathOf(GetParam())).size(), 5u);
    // Each failure moves to another host, including the fifth, which is not followed by a retry.
    EXPECT_EQ(servers.rotations(), 5);
    // A push reports the failure with code and URL, an update reports a bare error, and their
    // diagnostics are filed under different types. Both file one entry per failed transfer, not
    // one per report.
    if (GetParam() == Call::Push) {
        EXPECT_EQ(receipt.events(), std::vector<std::string> {"error " + failureText(paths::statusAdd)});
        EXPECT_EQ(diagnostics.entriesOf(1011).size(), 5u);
        EXPECT_EQ(manager->pushTriesLeft(), 5);
    } else {
        EXPECT_EQ(receipt.events(), std::vector<std::string> {"error"});
        EXPECT_EQ(diagnostics.entriesOf(1014).size(), 5u);
        EXPECT_EQ(manager->updateTriesLeft(), 5);
    }
    // The session token must not reach the log, not even on the failure path.
    for (const std::string &line : logs.events())
        EXPECT_EQ(line.find(token), std::string::npos) << line;
}

// Call::Update has the value 2 and so yields "Update". The array must keep the order of the enum.
std::string callName(const testing::TestParamInfo<Call> &info)
{
    const char *names[] = {"Push", "Delete", "Update"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Calls, StatusCallTest, testing::Values(Call::Push, Call::Delete, Call::Update), callName);
INSTANTIATE_TEST_SUITE_P(Calls, RetriedCallTest, testing::Values(Call::Push, Call::Update), callName);

struct PushCase
{
    const char *name;
    std::string reply;
    std::vector<std::string> heard;
    // Serves two checks: the number of session checks and the number of diagnostics entries, since
    // a refusal causes one of each.
    int sessionChecks;
};

// googletest finds this overload by argument-dependent lookup and prints the case name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const PushCase &c, std::ostream *os)
{
    *os << c.name;
}

class PushReplyTest : public StatusManagerTest, public testing::WithParamInterface<PushCase>
{
};

// Only an accepted push is heard of; a refusal asks about the session and is
// logged with the request's trace.
TEST_P(PushReplyTest, OnlyAnAcceptedPushIsHeardOf)
{
    const PushCase &c = GetParam();
    backend.setRoute(paths::statusAdd, {200, c.reply});
    manager->pushStatus("board", R"({"page":1})", &receipt);
    // A refused push calls no listener, so there is no event to wait for; stopping the manager is
    // what marks the end.
    settle();
    EXPECT_EQ(receipt.events(), c.heard);
    // The status text travels as a JSON string inside the JSON body, hence the escaped quotes, and
    // the keys are in alphabetical order.
    EXPECT_EQ(backend.requestsTo(paths::statusAdd).front().body,
              R"({"session_token":"token-secret-3","status_extend":"{\"page\":1}","tag":"board"})");
    EXPECT_EQ(doubles.startingWith("check http").size(), size_t(c.sessionChecks));
    const auto entries = diagnostics.entriesOf(1011);
    ASSERT_EQ(entries.size(), size_t(c.sessionChecks));
    if (!entries.empty()) {
        Json::Value trace;
        ASSERT_TRUE(parseJson(entries.front().text, trace));
        // The transfer itself completed, so the trace has no transfer error, and its copy of the
        // request must not show the token.
        EXPECT_FALSE(trace.isMember("http_error"));
        EXPECT_EQ(trace["request_args"].asString().find(token), std::string::npos);
    }
    EXPECT_EQ(logs.count(R"(StreamManager:public stream{"session_token":"***","status_extend":"{\"page\":1}",)"
                         R"("tag":"board"})"),
              1);
    // A refusal is still an answer from the host, so the manager stays with that host.
    EXPECT_EQ(servers.rotations(), 0);
}

// A status id that is missing or is a number still counts as accepted, but is heard as an empty
// id, hence "success " with a trailing space. In Refused the error code decides, although the
// reply carries a usable id.
INSTANTIATE_TEST_SUITE_P(
    Table, PushReplyTest,
    testing::Values(PushCase {"Accepted", R"({"errorcode":0,"status_id":"s9"})", {"success s9"}, 0},
                    PushCase {"WithoutId", R"({"errorcode":0})", {"success "}, 0},
                    PushCase {"NumericId", R"({"errorcode":0,"status_id":9})", {"success "}, 0},
                    PushCase {"SessionGone", R"({"errorcode":5})", {}, 1},
                    PushCase {"Refused", R"({"errorcode":7,"status_id":"s9"})", {}, 1}),
    [](const testing::TestParamInfo<PushCase> &info) { return info.param.name; });

struct ConfirmCase
{
    const char *name;
    Call call;
    FakeBackend::Route route;
    std::string heard;
    int sessionChecks;
    int rotations;
};

void PrintTo(const ConfirmCase &c, std::ostream *os)
{
    *os << c.name;
}

class ConfirmTest : public StatusManagerTest, public testing::WithParamInterface<ConfirmCase>
{
};

// A delete or an update succeeds only when the server accepted it.
TEST_P(ConfirmTest, SuccessOnlyWhenAccepted)
{
    const ConfirmCase &c = GetParam();
    backend.setRoute(pathOf(c.call), c.route);
    call(c.call, &receipt);
    // Both outcomes reach the listener here, so the test can wait for one. The counters are read
    // only after settle, because the receipt alone does not show that the session check and
    // diagnostics are done.
    ASSERT_TRUE(receipt.waitForEvents(1));
    EXPECT_EQ(receipt.events(), std::vector<std::string> {c.heard});
    EXPECT_EQ(backend.requestsTo(pathOf(c.call)).front().body,
              c.call == Call::Delete ? R"({"session_token":"token-secret-3","status_id":"st1"})"
                                     : R"({"session_token":"token-secret-3","status_extend":"{\"page\":2}",)"
                                       R"("status_id":"st1"})");
    settle();
    EXPECT_EQ(doubles.startingWith("check http").size(), size_t(c.sessionChecks));
    EXPECT_EQ(servers.rotations(), c.rotations);
    const unsigned type = c.call == Call::Delete ? 1012 : 1014;
    // Every outcome but success files exactly one entry, whether the server refused or the
    // connection dropped.
    EXPECT_EQ(diagnostics.entriesOf(type).size(), size_t(c.heard == "success" ? 0 : 1));
}

// Refusals and unreadable replies pass the reply text to the listener and ask about the session
// without changing host. A dropped delete is the reverse: a bare error, no session check, one
// rotation. Dropped updates are retried, so RetriedCallTest covers them.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfirmTest,
    testing::Values(
        ConfirmCase {"DeleteAccepted", Call::Delete, {}, "success", 0, 0},
        ConfirmCase {"DeleteRefused", Call::Delete, {200, R"({"errorcode":7})"}, R"(error {"errorcode":7})", 1, 0},
        ConfirmCase {"DeleteSessionGone", Call::Delete, {200, R"({"errorcode":5})"}, R"(error {"errorcode":5})", 1, 0},
        ConfirmCase {"DeleteNotJson", Call::Delete, {500, "oops"}, "error oops", 1, 0},
        ConfirmCase {"DeleteDropped", Call::Delete, dropped, "error", 0, 1},
        ConfirmCase {"UpdateAccepted", Call::Update, {}, "success", 0, 0},
        ConfirmCase {"UpdateRefused", Call::Update, {200, R"({"errorcode":7})"}, R"(error {"errorcode":7})", 1, 0}),
    [](const testing::TestParamInfo<ConfirmCase> &info) { return info.param.name; });

// Unlike a call outside the room, an empty id is ignored silently: the listener does not even hear
// an error.
TEST_F(StatusManagerTest, AnEmptyIdSendsNothing)
{
    manager->deleteStatus("", &receipt);
    manager->updateStatus("", "{}", &receipt);
    settle();
    EXPECT_TRUE(receipt.events().empty());
    EXPECT_TRUE(backend.requests().empty());
}

// The updates' tries count failures across updates: a completed transfer
// leaves them as they are.
TEST_F(StatusManagerTest, UpdateTriesCountAcrossUpdates)
{
    // The long pause leaves time to switch the route between the third failure and the fourth
    // transfer.
    sdkConfig().statusRetryDelayMs = 400;
    backend.setRoute(paths::statusUpdate, dropped);
    manager->updateStatus("st1", "a", &receipt);
    ASSERT_TRUE(backend.waitForRequests(paths::statusUpdate, 3));
    backend.setRoute(paths::statusUpdate, {});
    ASSERT_TRUE(receipt.waitForEvent("success"));
    // Three of the five tries were used, and the successful fourth transfer gives none back.
    EXPECT_EQ(manager->updateTriesLeft(), 2);

    sdkConfig().statusRetryDelayMs = 20;
    backend.setRoute(paths::statusUpdate, dropped);
    RecordingReceipt second;
    manager->updateStatus("st2", "b", &second);
    ASSERT_TRUE(second.waitForEvents(1));
    EXPECT_EQ(second.events(), std::vector<std::string> {"error"});
    // The first update made three failed transfers and one good one. The second finds two tries
    // left, so its second failure is the fifth in the count and reports: 4 + 2 = 6 requests, after
    // which the count is back at 5.
    EXPECT_EQ(backend.requestsTo(paths::statusUpdate).size(), 6u);
    EXPECT_EQ(manager->updateTriesLeft(), 5);
}

// Pushes that fail at the same time on the shared workers take the shared
// tries one at a time: each push's chain ends on exactly one report, after
// five transfers per push in all.
TEST_F(StatusManagerTest, ConcurrentFailuresShareTheTriesExactly)
{
    // A pause of 1 ms makes the retries of the different pushes overlap.
    sdkConfig().statusRetryDelayMs = 1;
    backend.setRoute(paths::statusAdd, dropped);
    constexpr int pushes = 8;
    RecordingReceipt receipts[pushes];
    for (RecordingReceipt &one : receipts)
        manager->pushStatus("board", "{}", &one);
    for (RecordingReceipt &one : receipts)
        ASSERT_TRUE(one.waitForEvents(1));
    settle();
    for (RecordingReceipt &one : receipts)
        EXPECT_EQ(one.events().size(), 1u);
    // A single push may end after fewer or more than five transfers, since whichever takes the
    // fifth try reports. Eight chains need eight reports, and each report takes five failures, so
    // the total is 40.
    EXPECT_EQ(backend.requestsTo(paths::statusAdd).size(), size_t(5 * pushes));
    EXPECT_EQ(manager->pushTriesLeft(), 5);
}

// Under contention every failure takes exactly one try and every fifth one
// reports: no failure is lost and none is counted twice.
TEST(AttemptCounterTest, FailuresFromManyThreadsAreCountedExactly)
{
    AttemptCounter counter(5);
    constexpr int threads = 8;
    constexpr int failures = 20000;
    std::atomic<int> reports {0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The lambda captures the counter and the total by reference; both outlive the threads
        // because all are joined below.
        workers.emplace_back([&] {
            for (int i = 0; i < failures; ++i) {
                if (counter.fail())
                    ++reports;
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    // 8 threads with 20000 failures each make 160000, so 32000 reports. The total divides evenly
    // by 5, which is why the counter must end full.
    EXPECT_EQ(reports, threads * failures / 5);
    EXPECT_EQ(counter.left(), 5);
}

// Entries are kept per tag in arrival order, the same entry twice is kept
// twice, one without a tag is told of but not kept, and a tag goes with its
// last entry.
TEST_F(StatusManagerTest, EntriesAreKeptPerTag)
{
    add("board", "b1", "x");
    add("board", "b1", "x");
    add("", "e1", "y");
    add("board", "b2", "z");
    ASSERT_TRUE(statuses.waitForEvents(4));
    // The extra parentheses keep the preprocessor from splitting the macro arguments at the commas
    // inside the braces.
    EXPECT_EQ(storedIds("board"), (std::vector<std::string> {"b1:x", "b1:x", "b2:z"}));
    EXPECT_TRUE(storedIds("").empty());

    // A delete removes one matching entry, so the second b1 stays. The next two calls match
    // nothing, one for its id and one for its tag, and leave the list alone.
    manager->onSecretStatusDelete(StatusDeleteBean::read(R"({"tag":"board","status_id":"b1"})"));
    manager->onSecretStatusDelete(StatusDeleteBean::read(R"({"tag":"board","status_id":"nope"})"));
    manager->onSecretStatusDelete(StatusDeleteBean::read(R"({"tag":"other","status_id":"b2"})"));
    EXPECT_EQ(storedIds("board"), (std::vector<std::string> {"b1:x", "b2:z"}));
    manager->onSecretStatusDelete(StatusDeleteBean::read(R"({"tag":"board","status_id":"b1"})"));
    manager->onSecretStatusDelete(StatusDeleteBean::read(R"({"tag":"board","status_id":"b2"})"));
    settle();
    EXPECT_TRUE(storedIds("board").empty());
    // Five deletes were fed in but three are heard: those without a match are silent. The double
    // space in "add e1  y" is the empty tag.
    EXPECT_EQ(statuses.events(),
              (std::vector<std::string> {"add b1 board x", "add b1 board x", "add e1  y", "add b2 board z",
                                         "delete b1 board", "delete b1 board", "delete b2 board"}));
}

// An update moves the entry to the end of its tag's list; one of a "stream"
// entry reaches the stream manager as the stream the new text describes.
TEST_F(StatusManagerTest, AnUpdatedStreamEntryReachesTheStreamManager)
{
    StreamManager streams(registry, servers, diagnostics);
    // Must be set before the change arrives, since the status manager reaches the stream manager
    // through the registry.
    registry.streamEvents = &streams;
    RecordingStreamListener streamEvents;
    streams.addListener(&streamEvents);
    add("stream", "st1", sdktest::streamJson(1, 2, 2, 320));
    add("stream", "st2", sdktest::streamJson(3, 4));
    const std::string changed = sdktest::streamJson(1, 2, 2, 640);
    // The update carries no tag. The entry is found by its id, and the "stream" tag heard below
    // comes from the stored entry.
    manager->onSecretStatusChanged(StatusUpdateBean::read(sdktest::statusEntry("", "st1", "", changed)));

    EXPECT_EQ(
        statuses.startingWith("update"),
        std::vector<std::string> {"update st1/" + sdktest::streamJson(1, 2, 2, 320) + " -> st1 stream " + changed});
    EXPECT_EQ(storedIds("stream"), (std::vector<std::string> {"st2:" + sdktest::streamJson(3, 4), "st1:" + changed}));
    EXPECT_EQ(logs.count("update status:" + changed), 1);
    EXPECT_EQ(streamEvents.events(), std::vector<std::string> {"changed 1_2 st1 640"});
    // Only the changed stream is listed: the two adds went to the status manager alone and were
    // not handed on.
    ASSERT_EQ(streams.getStreams().size(), 1u);
    // The session comes from the stream text, as the update names none and the entry was added
    // with s2.
    EXPECT_EQ(streams.getStreams().front().getSession_id(), "s1");
    // The local listener is destroyed before the stream manager, so the manager has to stop its
    // notices while the listener still exists.
    streams.stopWork();
}

// An update of an entry never told of is heard with an empty previous entry
// and is neither kept nor handed on.
TEST_F(StatusManagerTest, AnUpdateOfAnUnknownEntryIsOnlyHeard)
{
    add("board", "b1", "x");
    manager->onSecretStatusChanged(StatusUpdateBean::read(R"({"status_id":"b9","status_extend":"new"})"));
    // The format is old id/old text -> new id, tag, new text. For an unknown entry the id b9 is
    // not passed on either; only "new" is filled in, which leaves three spaces after the arrow.
    EXPECT_EQ(statuses.startingWith("update"), std::vector<std::string> {"update / ->   new"});
    EXPECT_EQ(storedIds("board"), std::vector<std::string> {"b1:x"});
    EXPECT_TRUE(doubles.startingWith("stream changed").empty());
}

} // namespace
