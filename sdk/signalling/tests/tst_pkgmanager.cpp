#include "frameserver.h"
#include "managerfixture.h"
#include "recordinglisteners.h"
#include "registrydoubles.h"
#include "sdkdoubles.h"

#include "log/machineinfo.h"
#include "sdkconfig.h"
#include "sdkruntime.h"
#include "signal/signalframe.h"
#include "signal/signalmanager.h"
#include "v3/entity/signalbodies.h"
#include "v3/manager/pkgmanager.h"

#include "vqmediasdk/pkg.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace zorvi;
using sdktest::EventRecorder;
using sdktest::FakeBackend;
using sdktest::FakeDiagnosticsLog;
using sdktest::FakeServerState;
using sdktest::FakeTransportFactory;
using sdktest::LogCapture;
using sdktest::RecordingReceipt;
using sdktest::RegistryDoubles;

namespace {

const char *const broadcastPath = "/room/pkg/broadcast.do";
const char *const unicastPath = "/room/pkg/unicast.do";

class RecordingPkgListener : public PkgListener, public EventRecorder
{
public:
    void onPkgReceive(const Pkg &pkg) override { record(pkg.getMessage() + "/" + std::to_string(pkg.getType())); }
};

class PkgManagerTest : public ManagerFixture
{
protected:
    void SetUp() override
    {
        setUpNeighbours({broadcastPath, unicastPath});
        manager = std::make_unique<PkgManager>(registry, servers, diagnostics, *signals);
        manager->addListener(&packages);
    }
    void TearDown() override
    {
        manager.reset();
        tearDownNeighbours();
    }

    void finish() { manager->stopWork(); }

    LogCapture logs {"pkgmanager"};
    RecordingPkgListener packages;
    RecordingReceipt receipt;
    std::unique_ptr<PkgManager> manager;
};

TEST_F(PkgManagerTest, OutsideARoomNothingIsSentAndNobodyHears)
{
    doubles.joined = false;
    manager->sendBroadcastPkg("m", 1, &receipt);
    manager->sendUnicastPkg("m", 1, "u2", &receipt);
    manager->sendTcpBroadcastPkg("m", 1, &receipt);
    manager->sendTcpUnicastPkg("m", 1, "u2", &receipt);
    finish();
    EXPECT_EQ(logs.count("RpcManager:Please login to the room first"), 4);
    EXPECT_TRUE(backend.requests().empty());
    EXPECT_TRUE(framesSent().empty());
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

class PkgHttpSend : public PkgManagerTest, public testing::WithParamInterface<SendCase>
{
};

// The package is the text of its JSON object; a broadcast always names the
// sender's own session, once, as the one to leave out.
TEST_P(PkgHttpSend, PostsTheBodyAndReportsTheReply)
{
    const SendCase &c = GetParam();
    if (c.unicast)
        manager->sendUnicastPkg("hello \"room\"", 5, "u2", &receipt);
    else
        manager->sendBroadcastPkg("hello \"room\"", 5, &receipt);
    ASSERT_TRUE(receipt.waitForEvents(1));
    finish();
    const auto requests = backend.requestsTo(c.path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, c.body);
    EXPECT_EQ(receipt.events(), std::vector<std::string> {"success"});
    EXPECT_EQ(logs.count(c.successLine), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PkgHttpSend,
    testing::Values(
        SendCase {
            "broadcast", false, broadcastPath,
            R"({"body":"{\"message\":\"hello \\\"room\\\"\",\"type\":5}","other_than_session_ids":["token-secret-1"],)"
            R"("session_token":"token-secret-1"})",
            "PkgManager:The broadcast RPC was successful"},
        SendCase {"unicast", true, unicastPath,
                  R"({"body":"{\"message\":\"hello \\\"room\\\"\",\"type\":5}","session_token":"token-secret-1",)"
                  R"("to_session_id":"u2"})",
                  "PkgManager:The sendUnicastPkg RPC was successful"}),
    [](const testing::TestParamInfo<SendCase> &info) { return info.param.name; });

// A refused reply and a failed transfer reach the caller once; nothing is
// tried again.
TEST_F(PkgManagerTest, FailuresAreReportedOnceWithoutRetry)
{
    backend.setRoute(broadcastPath, {200, R"({"errorcode":3})"});
    manager->sendBroadcastPkg("m", 1, &receipt);
    ASSERT_TRUE(receipt.waitForEvents(1));
    EXPECT_EQ(receipt.events()[0], R"(error {"errorcode":3})");

    servers.setPorts(sdktest::closedLoopbackPort(), 0, 0);
    manager->sendUnicastPkg("m", 1, "u2", &receipt);
    ASSERT_TRUE(receipt.waitForEvents(2));
    finish();
    // The failure line may be written just after the caller hears of it.
    EXPECT_EQ(logs.count(R"(PkgManager:The broadcast RPC failed{"errorcode":3})"), 1);
    EXPECT_EQ(receipt.events()[1].rfind("error code:0url:http://127.0.0.1:", 0), 0u) << receipt.events()[1];
    EXPECT_EQ(backend.requestsTo(broadcastPath).size(), 1u);
    EXPECT_TRUE(backend.requestsTo(unicastPath).empty());
}

// The first socket broadcast of a session names the own session as excluded;
// later ones leave it out, until the room state is reset or the session changes.
TEST_F(PkgManagerTest, SocketBroadcastNamesTheExcludedSessionOncePerSession)
{
    manager->sendTcpBroadcastPkg("a", 1, &receipt);
    manager->sendTcpBroadcastPkg("b", 2, &receipt);
    manager->resetExcludedSession();
    manager->sendTcpBroadcastPkg("c", 3, &receipt);
    doubles.setSession("self", "token-secret-2");
    manager->sendTcpBroadcastPkg("d", 4, &receipt);
    manager->sendTcpUnicastPkg("e", 5, "u2", &receipt);

    const std::vector<std::string> expected {
        SignalFrame::build(MsgBroadcastPkg,
                           R"({"body":"{\"message\":\"a\",\"type\":1}",)"
                           R"("other_than_session_ids":["token-secret-1"]})"),
        SignalFrame::build(MsgBroadcastPkg, R"({"body":"{\"message\":\"b\",\"type\":2}"})"),
        SignalFrame::build(MsgBroadcastPkg,
                           R"({"body":"{\"message\":\"c\",\"type\":3}",)"
                           R"("other_than_session_ids":["token-secret-1"]})"),
        SignalFrame::build(MsgBroadcastPkg,
                           R"({"body":"{\"message\":\"d\",\"type\":4}",)"
                           R"("other_than_session_ids":["token-secret-2"]})"),
        SignalFrame::build(MsgUnicastPkg, R"({"body":"{\"message\":\"e\",\"type\":5}","to_session_id":"u2"})"),
    };
    EXPECT_EQ(framesSent(), expected);
    EXPECT_EQ(receipt.events(), std::vector<std::string>(5, "success"));
}

TEST_F(PkgManagerTest, SocketFrameOverTheLimitIsAnError)
{
    manager->sendTcpUnicastPkg(std::string(SignalFrame::maxFrameSize, 'x'), 1, "u2", &receipt);
    EXPECT_EQ(receipt.events(), std::vector<std::string> {"error"});
    EXPECT_TRUE(framesSent().empty());
}

struct FrameCase
{
    const char *name;
    const char *body;
    const char *heard;
};

class PkgFrames : public PkgManagerTest, public testing::WithParamInterface<FrameCase>
{
};

// Whatever the frame holds, every listener hears a package.
TEST_P(PkgFrames, ReachListenersAsReadable)
{
    RecordingPkgListener second;
    manager->addListener(&second);
    manager->addListener(&packages);
    manager->onPkgMessage(GetParam().body);
    EXPECT_EQ(packages.events(), std::vector<std::string> {GetParam().heard});
    EXPECT_EQ(second.events(), std::vector<std::string> {GetParam().heard});
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, PkgFrames,
    testing::Values(FrameCase {"whole", R"({"body":"{\"message\":\"m\",\"type\":9007199254740993}"})",
                               "m/9007199254740993"},
                    FrameCase {"typeAsText", R"({"body":"{\"message\":\"m\",\"type\":\"7\"}"})", "m/0"},
                    FrameCase {"messageNotText", R"({"body":"{\"message\":5,\"type\":2}"})", "/2"},
                    FrameCase {"innerNotJson", R"({"body":"not json"})", "/0"},
                    FrameCase {"bodyAnObject", R"({"body":{"message":"m","type":1}})", "/0"},
                    FrameCase {"notJson", "{\"body\":", "/0"}, FrameCase {"empty", "", "/0"}),
    [](const testing::TestParamInfo<FrameCase> &info) { return info.param.name; });

TEST(PkgRecord, CopiesAndMovesKeepTheValues)
{
    Pkg pkg;
    EXPECT_EQ(pkg.getMessage(), "");
    EXPECT_EQ(pkg.getType(), 0);
    pkg.setMessage("m");
    pkg.setType(-3);
    Pkg copy(pkg);
    Pkg moved(std::move(pkg));
    EXPECT_EQ(copy.getMessage(), "m");
    EXPECT_EQ(moved.getType(), -3);
    pkg = copy; // a moved-from record takes values again
    EXPECT_EQ(pkg.getMessage(), "m");
    copy.setMessage("n");
    EXPECT_EQ(pkg.getMessage(), "m");
}

} // namespace
