/*
 * Drives VqSignalSdkPrivate through the calls a host makes and checks what arrives at the doubles
 * behind it. A call passes from the facade to a manager double, which records it as a line of
 * text, and the tests compare those lines, the captured log and the events of the host's receipt.
 * Most of the managers come into being in init(), so a test calls it before it expects a call to
 * be forwarded. Republishing after a login result happens later and away from the calling code, so
 * those tests first wait for an expected call and then sleep to show that no further one follows.
 */
#include "recordinglisteners.h"
#include "registrydoubles.h"
#include "sdkdoubles.h"

#include "sdkconfig.h"
#include "sdkruntime.h"
#include "util/sdkjson.h"
#include "v3/listener/pkgmanagerlistener.h"
#include "v3/listener/rpcmanagerlistener.h"

#include "vqmediasdk/pkglistener.h"
#include "vqsignalsdkprivate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <thread>

using namespace zorvi;
using sdktest::FakeDiagnosticsLog;
using sdktest::FakeServerState;
using sdktest::LogCapture;
using sdktest::RecordingReceipt;
using sdktest::RegistryDoubles;

namespace {

// Builds the stream from JSON text, the form setStreamInfo takes: streamOf(1, 2) passes
// {"aid":1,"vid":2}. Equal numbers give equal text, which the test for listing a stream once
// relies on.
Stream streamOf(int aid, int vid)
{
    Stream stream;
    stream.setStreamInfo(R"({"aid":)" + std::to_string(aid) + R"(,"vid":)" + std::to_string(vid) + "}");
    return stream;
}

// Gives each test a facade that has been constructed but not initialised, with a session already
// open. The objects handed to the facade are members declared ahead of it, so they are destroyed
// after it.
class SignalSdkTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the facade is built. The value must stay well below the 150 ms that
        // republishTime() sleeps, or the tests that expect no further call would pass before a
        // pass had its chance to run.
        sdkConfig().republishDelayMs = 20;
        doubles.loggedIn = true;
        doubles.setSession("me", "token-1");
        // The last argument is what initSdk runs to create the managers. It sets up the runtime
        // first and fills the registry with the doubles second, so it is the doubles that later
        // calls find there.
        sdk = std::make_unique<VqSignalSdkPrivate>(runtime, servers, diagnostics, nullptr,
                                                   [this](const std::string &key, const InitOptions &options) {
                                                       runtime.initManagers(key, {options.versionCode, 0});
                                                       doubles.fill(runtime.registry());
                                                   });
    }
    void TearDown() override
    {
        // Work is stopped while the facade is still whole, then the facade goes, and the
        // configuration shared by the whole process is put back last, so that no later test sees
        // the short republish delay.
        sdk->stopWork();
        sdk.reset();
        sdkConfig() = SdkConfig();
    }
    // Kept out of SetUp because one test needs the facade as it is before initSdk.
    void init() { sdk->initSdk("app-key", 7, "group-a"); }
    // What the stream manager was asked, in order.
    std::vector<std::string> streamCalls() const
    {
        std::vector<std::string> calls;
        for (const std::string &event : doubles.events()) {
            for (const char *prefix : {"send stream ", "stop stream ", "send rtmp ", "stop rtmp ", "update rtmp ",
                                       "get users", "media ids "}) {
                // Searching backwards from position 0 can match at the very start alone, which
                // makes this a starts-with test.
                if (event.rfind(prefix, 0) == 0)
                    calls.push_back(event);
            }
        }
        return calls;
    }
    // A republish pass would have run by now.
    static void republishTime() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }
    // Counts from the start of the test, not from the moment of the call. After one startRtmp,
    // waiting for a republished relay therefore means asking for 2.
    bool waitForCalls(const std::string &prefix, size_t count)
    {
        return doubles.waitUntil([&](const std::vector<std::string> &events) {
            return size_t(std::count_if(events.begin(), events.end(),
                                        [&](const std::string &e) { return e.rfind(prefix, 0) == 0; }))
                >= count;
        });
    }

    SdkRuntime runtime;
    RegistryDoubles doubles;
    FakeServerState servers;
    FakeDiagnosticsLog diagnostics;
    LogCapture logs {"vqsignalsdk"};
    RecordingReceipt receipt;
    std::unique_ptr<VqSignalSdkPrivate> sdk;
};

// The second call differs in all its arguments, so a key or group that slipped through would show
// in the runtime or in the server state. The number of server loads staying at 1 shows that the
// search is not repeated either.
TEST_F(SignalSdkTest, InitSdkCreatesTheManagersOnceAndLooksForServers)
{
    init();
    EXPECT_EQ(servers.serverGroup(), "group-a");
    EXPECT_EQ(servers.loads(), std::vector<bool> {false});
    EXPECT_EQ(doubles.userListeners(), std::vector<UserListener *> {sdk.get()});
    EXPECT_EQ(runtime.appKey(), "app-key");
    sdk->initSdk("other", 1, "group-b");
    EXPECT_EQ(logs.count("VqSignalSdk:initSdk was called before, this call is ignored"), 1);
    EXPECT_EQ(servers.serverGroup(), "group-a");
    EXPECT_EQ(servers.loads().size(), 1u);
    EXPECT_EQ(runtime.appKey(), "app-key");
}

// Before initSdk there are no managers; packages have no service at all.
TEST_F(SignalSdkTest, CallsWithoutTheirServiceAreRefused)
{
    sdk->login("u1", &receipt);
    sdk->joinRoom(User(), "room-1", "Maths", &receipt);
    sdk->sendBroadcastChat("hi", &receipt);
    sdk->startPublishStream(streamOf(1, 2), &receipt);
    sdk->startRtmp("1_2", "", &receipt);
    sdk->sendStatus("board", "{}", &receipt);
    sdk->getMediaIds();
    sdktest::RecordingUserListener users;
    sdk->addUserListener(&users, true);
    // All eight calls above log the message. getMediaIds and addUserListener take no receipt,
    // which leaves six to report an error through one.
    EXPECT_EQ(logs.count("VqSignalSdk:please call initSdk first"), 8);
    EXPECT_EQ(receipt.count("error"), 6);
    EXPECT_TRUE(doubles.events().empty());
    EXPECT_FALSE(sdk->isLogin());
    EXPECT_FALSE(sdk->isJoinedRoom());

    init();
    // A second receipt keeps these two errors apart from the six counted above. The registry is
    // filled by now, but without a package or remote-call manager, so the refusal carries a
    // different message.
    RecordingReceipt later;
    sdk->sendPkg(VqSignalSdkPrivate::PkgSend::Broadcast, "m", 1, "", &later);
    sdk->sendUnicastRpc(VqSignalSdkPrivate::UnicastRpc::Http, "m", 1, "s2", 0, &later);
    EXPECT_EQ(logs.count("VqSignalSdk:this service is not available"), 2);
    EXPECT_EQ(later.count("error"), 2);
}

// The package and remote-call managers' calls as lines of text: the call, its
// arguments in the manager's order, and whether the receipt came along.
class ForwardedCalls : public PkgManagerListener, public RpcManagerListener, public sdktest::EventRecorder
{
public:
    // Tells a receipt from a null pointer, nothing more; it does not show whose receipt it is.
    static std::string receipt(ReceiptListener *listener) { return listener ? " +receipt" : ""; }
    void sendBroadcastPkg(const std::string &message, int64_t type, ReceiptListener *listener) override
    {
        record("pkg broadcast " + message + " " + std::to_string(type) + receipt(listener));
    }
    void sendTcpBroadcastPkg(const std::string &message, int64_t type, ReceiptListener *listener) override
    {
        record("pkg tcp broadcast " + message + " " + std::to_string(type) + receipt(listener));
    }
    void sendUnicastPkg(const std::string &message, int64_t type, const std::string &receiver,
                        ReceiptListener *listener) override
    {
        record("pkg unicast " + message + " " + std::to_string(type) + " " + receiver + receipt(listener));
    }
    void sendTcpUnicastPkg(const std::string &, int64_t, const std::string &, ReceiptListener *) override
    {
        record("pkg tcp unicast");
    }
    void addListener(PkgListener *) override { record("pkg listener added"); }
    void removeListener(PkgListener *) override { record("pkg listener removed"); }
    void clearListeners() override { }
    void resetExcludedSession() override { }

    std::list<Rpc> getHeldRpcs() override { return {}; }
    void clearHeldRpcs() override { }
    // The overload with a snapshot key. The key stands between message and type, as in "rpc
    // broadcast r1 k1 8 3", so its line has one word more than that of the overload without a key.
    void sendBroadcastRpc(const std::string &message, const std::string &key, int64_t type, int delay,
                          ReceiptListener *listener) override
    {
        record("rpc broadcast " + message + " " + key + " " + std::to_string(type) + " " + std::to_string(delay)
               + receipt(listener));
    }
    void sendBroadcastRpc(const std::string &message, int64_t type, int delay, ReceiptListener *listener) override
    {
        record("rpc broadcast " + message + " " + std::to_string(type) + " " + std::to_string(delay)
               + receipt(listener));
    }
    // Has the same leading arguments as the overload above and would drop the host's receipt
    // silently, hence the separate text.
    void sendBroadcastRpc(const std::string &, int64_t, int) override { record("rpc broadcast without receipt"); }
    void sendTcpBroadcastRpc(const std::string &message, int64_t type, int delay, ReceiptListener *listener) override
    {
        record("rpc tcp broadcast " + message + " " + std::to_string(type) + " " + std::to_string(delay)
               + receipt(listener));
    }
    void sendTcpBroadcastRpc(const std::string &, int64_t, int) override
    {
        record("rpc tcp broadcast without receipt");
    }
    void removeSnapshot(const std::string &key, ReceiptListener *listener) override
    {
        record("rpc remove snapshot " + key + receipt(listener));
    }
    void sendUnicastRpc(const std::string &message, int64_t type, int delay, const std::string &receiver,
                        ReceiptListener *listener) override
    {
        record(unicast("rpc unicast ", message, type, delay, receiver) + receipt(listener));
    }
    void sendUnicastRpc(const std::string &, int64_t, int, const std::string &) override
    {
        record("rpc unicast without receipt");
    }
    void sendTcpUnicastRpc(const std::string &message, int64_t type, int delay, const std::string &receiver,
                           ReceiptListener *listener) override
    {
        record(unicast("rpc tcp unicast ", message, type, delay, receiver) + receipt(listener));
    }
    void sendTcpUnicastRpc(const std::string &, int64_t, int, const std::string &) override
    {
        record("rpc tcp unicast without receipt");
    }
    void sendUnicastSessionRpc(const std::string &message, int64_t type, int delay, const std::string &receiver,
                               ReceiptListener *listener) override
    {
        record(unicast("rpc session unicast ", message, type, delay, receiver) + receipt(listener));
    }
    void addListener(RpcListener *) override { record("rpc listener added"); }
    void removeListener(RpcListener *) override { record("rpc listener removed"); }

private:
    // Shared by the three unicast calls that carry a receipt. The words "delay" and "to" label the
    // last two values, since the manager takes them in the opposite order from the facade: type
    // 11, receiver s2 and delay 6 read "11 delay 6 to s2". The call text brings its own trailing
    // space.
    static std::string unicast(const char *call, const std::string &message, int64_t type, int delay,
                               const std::string &receiver)
    {
        return call + message + " " + std::to_string(type) + " delay " + std::to_string(delay) + " to " + receiver;
    }
};

// One row of the forwarding table: a call on the facade and the single line it must leave in
// ForwardedCalls. The name becomes part of the test's name, so it must be unique in the table and
// hold nothing but letters, digits and underscores.
struct ForwardCase
{
    const char *name;
    std::function<void(VqSignalSdkPrivate &, ReceiptListener *)> call;
    const char *forwarded;
};

// GoogleTest finds this overload through the parameter's type. Without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const ForwardCase &c, std::ostream *os)
{
    *os << c.name;
}

class SignalSdkForwarding : public SignalSdkTest, public testing::WithParamInterface<ForwardCase>
{
};

// Once the managers exist, each package and remote call reaches its manager
// with every argument (the unicast calls' receiver and delay swapped) and the
// host's receipt, which hears nothing from the facade itself.
TEST_P(SignalSdkForwarding, ReachesItsManager)
{
    ForwardedCalls managers;
    init();
    // Put in after init(), which is the step that fills the registry.
    runtime.registry().pkgCalls = &managers;
    runtime.registry().rpcCalls = &managers;
    GetParam().call(*sdk, &receipt);
    // The managers object is a local and dies at the end of this test, while the facade lives on
    // until TearDown. Clearing the pointers keeps the registry from pointing at it in between.
    runtime.registry().pkgCalls = nullptr;
    runtime.registry().rpcCalls = nullptr;
    EXPECT_EQ(managers.events(), std::vector<std::string> {GetParam().forwarded});
    // ForwardedCalls never answers the receipt it is given, so an event here could come from the
    // facade alone.
    EXPECT_TRUE(receipt.events().empty());
    EXPECT_EQ(logs.count("VqSignalSdk:this service is not available"), 0);
}

using Pkg = VqSignalSdkPrivate::PkgSend;
using Unicast = VqSignalSdkPrivate::UnicastRpc;
// Each sending case has its own message and type number, so a line can't match the wrong case by
// chance. Broadcast packages pass an empty receiver, which does not appear in the manager's call.
INSTANTIATE_TEST_SUITE_P(
    Table, SignalSdkForwarding,
    testing::Values(
        ForwardCase {"BroadcastPkg", [](auto &sdk, auto *r) { sdk.sendPkg(Pkg::Broadcast, "p1", 5, "", r); },
                     "pkg broadcast p1 5 +receipt"},
        ForwardCase {"TcpBroadcastPkg", [](auto &sdk, auto *r) { sdk.sendPkg(Pkg::TcpBroadcast, "p2", 6, "", r); },
                     "pkg tcp broadcast p2 6 +receipt"},
        ForwardCase {"UnicastPkg", [](auto &sdk, auto *r) { sdk.sendPkg(Pkg::Unicast, "p3", 7, "s9", r); },
                     "pkg unicast p3 7 s9 +receipt"},
        ForwardCase {"AddPkgListener",
                     [](auto &sdk, auto *) {
                         // Static, so the pointer handed to the facade stays valid after the
                         // lambda returns.
                         static PkgListener host;
                         sdk.addPkgListener(&host, true);
                     },
                     "pkg listener added"},
        ForwardCase {"RemovePkgListener",
                     [](auto &sdk, auto *) {
                         static PkgListener host;
                         sdk.addPkgListener(&host, false);
                     },
                     "pkg listener removed"},
        ForwardCase {"BroadcastRpcWithSnapshot",
                     [](auto &sdk, auto *r) {
                         // The key is passed by pointer, and a null one picks the overload without
                         // a snapshot, as in the next case.
                         const std::string key = "k1";
                         sdk.sendBroadcastRpc("r1", &key, 8, 3, r);
                     },
                     "rpc broadcast r1 k1 8 3 +receipt"},
        ForwardCase {"BroadcastRpc", [](auto &sdk, auto *r) { sdk.sendBroadcastRpc("r2", nullptr, 9, 4, r); },
                     "rpc broadcast r2 9 4 +receipt"},
        ForwardCase {"TcpBroadcastRpc", [](auto &sdk, auto *r) { sdk.sendTcpBroadcastRpc("r3", 10, 5, r); },
                     "rpc tcp broadcast r3 10 5 +receipt"},
        ForwardCase {"UnicastRpc", [](auto &sdk, auto *r) { sdk.sendUnicastRpc(Unicast::Http, "r4", 11, "s2", 6, r); },
                     "rpc unicast r4 11 delay 6 to s2 +receipt"},
        ForwardCase {"TcpUnicastRpc",
                     [](auto &sdk, auto *r) { sdk.sendUnicastRpc(Unicast::Tcp, "r5", 12, "s3", 7, r); },
                     "rpc tcp unicast r5 12 delay 7 to s3 +receipt"},
        ForwardCase {"SessionUnicastRpc",
                     [](auto &sdk, auto *r) { sdk.sendUnicastRpc(Unicast::Session, "r6", 13, "s4", 8, r); },
                     "rpc session unicast r6 13 delay 8 to s4 +receipt"},
        ForwardCase {"RemoveSnapshot", [](auto &sdk, auto *r) { sdk.removeSnapshot("k2", r); },
                     "rpc remove snapshot k2 +receipt"}),
    [](const testing::TestParamInfo<ForwardCase> &info) { return info.param.name; });

// With neither login nor join behind it, the request still carries both ids, as empty strings, and
// the role as 2. The keys stand in alphabetical order, as the JSON writer puts them out, which is
// what lets the whole text be compared.
TEST_F(SignalSdkTest, MediaIdsAreAskedForTheRoomAndUser)
{
    init();
    sdk->getMediaIds();
    EXPECT_EQ(streamCalls(),
              std::vector<std::string> {R"(media ids {"app_key":"app-key","role":2,"room_id":"",)"
                                        R"("user_id":""} 20)"});
}

// The join goes out with the login's user id, whatever the record says.
TEST_F(SignalSdkTest, JoinRoomSendsTheOwnRecordUnderTheLoginId)
{
    init();
    sdk->login("u-host", &receipt);
    EXPECT_EQ(doubles.count("connect u-host"), 1);
    User user;
    // Different from the login id on purpose: if the facade took the id from the record, the
    // checks on user_id and login_id below would see it.
    user.setUserId("ignored");
    user.setUserNickName("Ann");
    user.setRole(1);
    sdk->joinRoom(user, "room-1", "Maths", &receipt);
    EXPECT_EQ(sdk->getSelfRole(), 1);
    EXPECT_EQ(sdk->getCurrentRoomId(), "room-1");
    EXPECT_EQ(sdk->getCurrentRoomName(), "Maths");
    const std::vector<std::string> joins = doubles.startingWith("join room-1 ");
    ASSERT_EQ(joins.size(), 1u);
    Json::Value extend;
    // What follows the room id in the recorded line is the JSON sent along with the join. It is
    // parsed so that the checks don't depend on the fields they leave alone.
    ASSERT_TRUE(parseJson(joins[0].substr(std::string("join room-1 ").size()), extend));
    EXPECT_EQ(extend["user_id"].asString(), "u-host");
    EXPECT_EQ(extend["login_id"].asString(), "u-host");
    EXPECT_EQ(extend["sdk"].asString(), "2");
    EXPECT_EQ(doubles.selfUser().getSession_id(), "me");
    std::vector<std::string> info;
    for (const auto &entry : diagnostics.entriesOf(0))
        info.push_back(entry.text);
    // The login reports its id with no nickname yet, hence the trailing space. The join then
    // reports the record's own id, "ignored", so the login id replaces it in the join request but
    // not in the diagnostics.
    EXPECT_EQ(info, (std::vector<std::string> {"user u-host ", "user ignored Ann", "room room-1 Maths 1"}));
}

// The connection manager keeps the login's receipt; the host hears through it.
TEST_F(SignalSdkTest, TheLoginReceiptPassesTheOutcomeOn)
{
    init();
    // Without an open session the first login has nothing to end, which the disconnect count of 0
    // confirms further down.
    doubles.loggedIn = false;
    sdk->login("u1", &receipt);
    ReceiptListener *kept = doubles.connectReceipt();
    ASSERT_NE(kept, nullptr);
    // The overload with a text is not passed on: three calls on the kept receipt give the host two
    // events.
    kept->onSuccess("ignored");
    kept->onSuccess();
    kept->onError("refused");
    EXPECT_EQ(receipt.events(), (std::vector<std::string> {"success", "error refused"}));
    // A login while a session exists ends it first.
    EXPECT_EQ(doubles.count("disconnect"), 0);
    doubles.loggedIn = true;
    sdk->login("u1", nullptr);
    EXPECT_EQ(doubles.count("disconnect"), 1);
    // This login came with a null receipt. The connection manager still holds one and may report
    // through it, so the outcome must be accepted with no host to tell.
    doubles.connectReceipt()->onSuccess();
}

// Listing and sending are separate matters: a repeated start is sent again without a second
// listing, and a stop is sent for a stream that was never started.
TEST_F(SignalSdkTest, AStreamIsListedOnceAndStoppedEvenWhenUnlisted)
{
    init();
    sdk->startPublishStream(streamOf(1, 2), &receipt);
    sdk->startPublishStream(streamOf(1, 2), &receipt);
    sdk->stopPublishStream(streamOf(5, 6), &receipt);
    const auto calls = streamCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], calls[1]);
    Json::Value sent;
    ASSERT_TRUE(parseJson(calls[0].substr(std::string("send stream ").size()), sent));
    EXPECT_EQ(sent["session_id"].asString(), "me");
    EXPECT_EQ(calls[2].rfind("stop stream ", 0), 0u);
    // One listed stream: a join publishes it once again.
    sdk->onLoginResult(true, "");
    // The member query follows a resent stream, so its arrival shows that the pass has begun. The
    // sleep after it leaves time for a second copy to turn up.
    ASSERT_TRUE(waitForCalls("get users", 1));
    republishTime();
    // Two starts and one republish make 3. Had the stream been listed twice, there would be 4.
    EXPECT_EQ(doubles.startingWith("send stream ").size(), 3u);
}

// The media facade's own publish may wait for the room, a host's may not:
// each reaches the stream manager by its own road.
TEST_F(SignalSdkTest, TheSdksOwnPublishIsToldApartFromTheHosts)
{
    init();
    sdk->startPublishStream(streamOf(1, 2), &receipt);
    sdk->publishOwnStream(streamOf(3, 4), &receipt);
    EXPECT_EQ(doubles.startingWith("send stream ").size(), 1u);
    EXPECT_EQ(doubles.startingWith("send own stream ").size(), 1u);
}

// One stream id with its extra JSON, and the text that must reach the stream manager for it.
struct RtmpCase
{
    const char *name;
    const char *streamId;
    const char *extra;
    const char *sent; // empty: nothing sent or stored
};

void PrintTo(const RtmpCase &c, std::ostream *os)
{
    *os << c.name;
}

class SignalSdkRtmp : public SignalSdkTest, public testing::WithParamInterface<RtmpCase>
{
};

// A relay's request is the extra JSON with the stream id's two numbers; it is
// what a stop sends later, once.
TEST_P(SignalSdkRtmp, IsSentAndStoppedWithTheSameText)
{
    const RtmpCase &c = GetParam();
    init();
    sdk->startRtmp(c.streamId, c.extra, &receipt);
    sdk->updateRtmp(c.streamId, R"({"url":"rtmp://b"})", &receipt);
    sdk->stopRtmp(c.streamId, &receipt);
    // The first stop removes the stored relay, so this one finds nothing and sends nothing.
    sdk->stopRtmp(c.streamId, &receipt);
    if (*c.sent) {
        EXPECT_EQ(streamCalls(),
                  (std::vector<std::string> {std::string("send rtmp ") + c.sent,
                                             std::string("update rtmp ") + R"({"aid":12,"url":"rtmp://b","vid":34})",
                                             std::string("stop rtmp ") + c.sent}));
    } else {
        EXPECT_TRUE(streamCalls().empty());
        // Four calls use the bad id, yet the message appears once, and the receipt hears nothing
        // about the refusal.
        EXPECT_EQ(logs.count(std::string("VqSignalSdk:not a stream id:") + c.streamId), 1);
    }
    EXPECT_TRUE(receipt.events().empty());
}

// A stream id is exactly two pieces of digits joined by an underscore, each within the range of
// int; 99999999999 is above 2147483647 and refuses the whole id. The extra is treated more gently:
// [1,2] is valid JSON but not an object, so it is dropped and the relay goes out with the two
// numbers alone.
INSTANTIATE_TEST_SUITE_P(
    Table, SignalSdkRtmp,
    testing::Values(RtmpCase {"WithExtra", "12_34", R"({"url":"rtmp://a"})", R"({"aid":12,"url":"rtmp://a","vid":34})"},
                    RtmpCase {"WithoutExtra", "12_34", "", R"({"aid":12,"vid":34})"},
                    RtmpCase {"ExtraNotAnObject", "12_34", "[1,2]", R"({"aid":12,"vid":34})"},
                    RtmpCase {"OnePiece", "12", "", ""}, RtmpCase {"ThreePieces", "1_2_3", "", ""},
                    RtmpCase {"Letters", "a_b", "", ""}, RtmpCase {"EmptySecond", "12_", "", ""},
                    RtmpCase {"EmptyFirst", "_3", "", ""}, RtmpCase {"BeyondInt", "99999999999_1", "", ""},
                    RtmpCase {"Signed", "-1_2", "", ""}),
    [](const testing::TestParamInfo<RtmpCase> &info) { return info.param.name; });

// After a join the own streams go out again, each followed by a member query,
// then the relays; without own streams nothing does, relays or not.
TEST_F(SignalSdkTest, AJoinPublishesTheOwnStreamsAgain)
{
    init();
    sdk->startRtmp("12_34", "", nullptr);
    sdk->onLoginResult(true, "");
    republishTime();
    // The one call is startRtmp's own. The pass had time to run and sent no relay, as there was no
    // own stream yet.
    EXPECT_EQ(doubles.startingWith("send rtmp ").size(), 1u);

    sdk->startPublishStream(streamOf(1, 2), nullptr);
    sdk->startPublishStream(streamOf(3, 4), nullptr);
    // Marks where the record stands before the join, so that the start calls can be cut off and
    // the pass checked from its first call.
    const auto before = streamCalls().size();
    // A refused login must not set off a pass. If it did, more than the five calls counted below
    // could appear.
    sdk->onLoginResult(false, "refused");
    sdk->onLoginResult(true, "");
    ASSERT_TRUE(waitForCalls("send rtmp ", 2));
    republishTime();
    auto calls = streamCalls();
    calls.erase(calls.begin(), calls.begin() + long(before));
    // Two streams, each with its member query, make four calls, and the one relay makes the fifth.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].rfind("send stream ", 0), 0u);
    EXPECT_EQ(calls[1], "get users");
    EXPECT_EQ(calls[2].rfind("send stream ", 0), 0u);
    EXPECT_EQ(calls[3], "get users");
    EXPECT_EQ(calls[4], R"(send rtmp {"aid":12,"vid":34})");
}

// Leaving the room forgets the own streams and relays; a logout keeps them.
TEST_F(SignalSdkTest, LeavingTheRoomEndsTheRepublishing)
{
    init();
    sdk->startPublishStream(streamOf(1, 2), nullptr);
    sdk->disconnect();
    sdk->onLoginResult(true, "");
    ASSERT_TRUE(waitForCalls("get users", 1));
    // One send from the start and one from the republish: the list outlived the disconnect.
    EXPECT_EQ(doubles.startingWith("send stream ").size(), 2u);
    sdk->leaveRoom();
    EXPECT_EQ(doubles.count("leave"), 1);
    sdk->onLoginResult(true, "");
    // There is no call to wait for when none is expected, so the test lets the whole time pass and
    // then checks that the count is still 2.
    republishTime();
    EXPECT_EQ(doubles.startingWith("send stream ").size(), 2u);
}

} // namespace
