#include "fakebackend.h"
#include "frameserver.h"
#include "recordinglisteners.h"
#include "registrydoubles.h"
#include "rtcsignaltestsupport.h"
#include "sdkdoubles.h"

#include "log/machineinfo.h"
#include "sdkruntime.h"
#include "signal/signalframe.h"
#include "signal/signalmanager.h"
#include "signal/transportfactory.h"
#include "udpsignalpeer.h"
#include "util/sdkjson.h"
#include "v3/manager/connectmanager.h"
#include "v3/manager/pkgmanager.h"
#include "v3/manager/replycheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <thread>

using namespace zorvi;
using sdktest::FakeBackend;
using sdktest::FakeDiagnosticsLog;
using sdktest::FakeServerState;
using sdktest::FakeTransportFactory;
using sdktest::LogCapture;
using sdktest::RecordingConnectListener;
using sdktest::RecordingReceipt;
using sdktest::RegistryDoubles;
using sdktest::TransportRecord;

namespace {

const char *const subscribePath = "/session/subscribe.do";
const char *const appKey = "app-key-secret";
const char *const ack = R"({"session_id":"s1","session_token":"t1"})";

// The real TCP client, with the observer the signal manager hands it kept, so
// a test can put a marker frame behind everything the transport reported.
class ObservedTransportFactory : public DefaultTransportFactory
{
public:
    std::unique_ptr<SignalTransport> createTcp(RtcSignalObserve *observer,
                                               const std::list<ServerAddress> &servers) override
    {
        m_observer = observer;
        return DefaultTransportFactory::createTcp(observer, servers);
    }
    RtcSignalObserve *observer() const { return m_observer; }

private:
    std::atomic<RtcSignalObserve *> m_observer {nullptr};
};

// Answers whether the session was already set when it heard of success.
class SessionCheckingReceipt : public RecordingReceipt
{
public:
    ConnectManager *manager = nullptr;
    void onSuccess() override { record(manager->isLogin() ? "success with a session" : "success without a session"); }
};

std::vector<std::string> sentFramesOf(TransportRecord &record, uint8_t type)
{
    std::vector<std::string> bodies;
    std::lock_guard<std::mutex> guard(record.lock);
    for (const std::string &frame : record.sent) {
        if (!frame.empty() && uint8_t(frame[0]) == type)
            bodies.push_back(frame.substr(SignalFrame::headerSize));
    }
    return bodies;
}

// For what the transports record without telling anyone.
template<typename Predicate> bool eventually(Predicate predicate)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class ConnectManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        useShortIntervals();
        sdkConfig().httpScheme = "http://";
        sdkConfig().reconnectDelayMs = 20;
        sdkConfig().networkPollMs = 20;
        runtime.initManagers(appKey, {7, 1});
        doubles.fill(runtime.registry());
        backend.setRoute(subscribePath, {});
        servers.setPorts(backend.port(), 9000, 0);
        servers.setServerList({"127.0.0.1"});
    }

    void TearDown() override
    {
        finish();
        sdkConfig() = SdkConfig();
    }

    // The signal manager and the connection manager, wired through the registry.
    void build(TransportFactory &transports)
    {
        signals = std::make_unique<SignalManager>(runtime.registry(), diagnostics, machine, transports);
        manager = std::make_unique<ConnectManager>(runtime, *signals, servers, diagnostics);
        runtime.registry().connectCalls = manager.get();
        runtime.registry().connectEvents = manager.get();
        manager->addListener(&listener);
        receipt.manager = manager.get();
    }
    void build() { build(transports); }

    RtcSignalObserve *observer() { return real.observer() ? real.observer() : transports.observer(); }

    // Plays the transport's part.
    void play(uint8_t type, const std::string &body)
    {
        const std::string frame = SignalFrame::build(type, body);
        observer()->SignalMsgCallBack(frame.data(), int(frame.size()), 0);
    }
    void report(int status, const std::string &ip = "127.0.0.1") { observer()->SignalStatusCallBack(status, ip, 9000); }

    // The signal manager keeps arrival order: once a marker frame is through,
    // everything reported before it has been handled.
    void settle()
    {
        const std::string marker = "marker" + std::to_string(++m_markers);
        play('e', R"({"session_id":")" + marker + R"("})");
        ASSERT_TRUE(doubles.waitForEvent("user out " + marker));
    }

    // Everything the managers started has finished: the transports are
    // stopped, the signal manager has handled what they reported and the
    // connection manager's threads and requests are done.
    void finish()
    {
        if (!manager)
            return;
        signals->StopService();
        signals->stopUdpService();
        if (observer())
            settle();
        // The signal manager's keep-alive timers may still call the manager.
        manager->stopWork();
        signals.reset();
        manager.reset();
    }

    // Over TCP up to the subscribed session.
    void establishTcp()
    {
        manager->connect("u1", "", &receipt);
        report(0);
        play('R', ack);
        ASSERT_TRUE(listener.waitForEvent("connected"));
    }

    // Over UDP: the acknowledgement without a client id is the session.
    void establishUdp()
    {
        servers.setPorts(backend.port(), 9000, 9001);
        manager->connect("u1", "", &receipt);
        report(0);
        play('R', ack);
        ASSERT_TRUE(listener.waitForEvent("connected"));
    }

    std::shared_ptr<TransportRecord> lastTransport() { return transports.made().back(); }
    int errorEntries(unsigned type)
    {
        int count = 0;
        for (const auto &entry : diagnostics.entriesOf(type))
            count += entry.error ? 1 : 0;
        return count;
    }

    SdkRuntime runtime;
    RegistryDoubles doubles;
    FakeDiagnosticsLog diagnostics;
    MachineInfo &machine = MachineInfo::getInstance();
    FakeServerState servers;
    FakeBackend backend;
    FakeTransportFactory transports;
    ObservedTransportFactory real;
    LogCapture logs {"connectmanager"};
    RecordingConnectListener listener;
    SessionCheckingReceipt receipt;
    std::unique_ptr<SignalManager> signals;
    std::unique_ptr<ConnectManager> manager;

private:
    int m_markers = 0;
};

// What one transport report does, by the state of the connection.
struct StatusCase
{
    const char *name;
    enum Stage { FirstTcp, FirstUdp, TcpSession, UdpSession } stage;
    bool network;
    std::list<std::string> servers; // the server list when the report comes
    int status;
    std::vector<std::string> reports; // to the connection listeners
    bool fallsBackToTcp;
    std::list<std::string> serversAfter;
    bool lostLinkNotice;
    bool fetchesServers;
};

void PrintTo(const StatusCase &c, std::ostream *os)
{
    *os << c.name;
}

class ConnectStatus : public ConnectManagerTest, public testing::WithParamInterface<StatusCase>
{
};

TEST_P(ConnectStatus, ReportGivesItsOutcome)
{
    const StatusCase &c = GetParam();
    build();
    switch (c.stage) {
    case StatusCase::FirstTcp:
        manager->connect("u1", "", &receipt);
        break;
    case StatusCase::FirstUdp:
        servers.setPorts(backend.port(), 9000, 9001);
        manager->connect("u1", "", &receipt);
        break;
    case StatusCase::TcpSession:
        establishTcp();
        break;
    case StatusCase::UdpSession:
        establishUdp();
        break;
    }
    if (!c.network)
        manager->setNetworkIsConnect(false);
    servers.setServerList(c.servers);
    const size_t reportsBefore = listener.events().size();
    const size_t transportsBefore = transports.made().size();
    const int fallbacksBefore = errorEntries(1022);

    report(c.status);
    finish(); // the notices and the fetch run on threads of their own

    const auto reports = listener.events();
    EXPECT_EQ(std::vector<std::string>(reports.begin() + long(reportsBefore), reports.end()), c.reports);
    EXPECT_EQ(errorEntries(1022) - fallbacksBefore, c.fallsBackToTcp ? 1 : 0);
    const auto made = transports.made();
    if (c.fallsBackToTcp) {
        ASSERT_EQ(made.size(), transportsBefore + 1);
        EXPECT_FALSE(made.back()->udp);
        EXPECT_EQ(made.back()->starts, 1);
        EXPECT_TRUE(made[transportsBefore - 1]->destroyed);
        EXPECT_EQ(diagnostics.entriesOf(1022).back().text, R"({"result":0})");
    } else {
        EXPECT_EQ(made.size(), transportsBefore);
    }
    EXPECT_EQ(servers.getServerList(), c.serversAfter);
    EXPECT_EQ(doubles.count("self disconnect"), c.lostLinkNotice ? 1 : 0);
    EXPECT_EQ(logs.count("regetserver"), c.fetchesServers ? 1 : 0);
    EXPECT_EQ(servers.loads(), c.fetchesServers ? std::vector<bool> {true} : std::vector<bool> {});
    if (c.fetchesServers) {
        EXPECT_EQ(servers.getHttpHost(), "");
    }
}

const std::list<std::string> one {"127.0.0.1"};
const std::list<std::string> two {"127.0.0.1", "10.0.0.2"};
const std::list<std::string> rest {"10.0.0.2"};
const std::vector<std::string> lost {"disconnected"};

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectStatus,
    testing::Values(
        StatusCase {"FirstTcpLost", StatusCase::FirstTcp, true, one, -1, {"failed"}, false, one, false, false},
        StatusCase {"FirstTcpFailed", StatusCase::FirstTcp, true, one, -2, {"failed"}, false, one, false, false},
        StatusCase {"FirstUdpLost", StatusCase::FirstUdp, true, one, -1, {}, true, one, false, false},
        StatusCase {"FirstUdpFailed", StatusCase::FirstUdp, true, one, -2, {}, true, one, false, false},
        StatusCase {"LostOneOfTwo", StatusCase::TcpSession, true, two, -1, lost, false, rest, true, false},
        StatusCase {"LostTheOnlyOne", StatusCase::TcpSession, true, one, -1, lost, false, {}, true, true},
        StatusCase {"FailedTheOnlyOne", StatusCase::TcpSession, true, one, -2, lost, false, {}, false, true},
        StatusCase {"LostWithNoList", StatusCase::TcpSession, true, {}, -1, lost, false, {}, false, false},
        StatusCase {"LostWithTheNetworkDown", StatusCase::TcpSession, false, two, -1, lost, false, two, true, false},
        StatusCase {"FailedAfterASession", StatusCase::TcpSession, true, two, -2, lost, false, rest, false, false},
        StatusCase {"LostAfterAUdpSession", StatusCase::UdpSession, true, two, -1, lost, false, rest, true, false}),
    [](const testing::TestParamInfo<StatusCase> &info) { return info.param.name; });

// Through the real signal manager, TCP client and HTTP client: the server's
// acknowledgement is subscribed, and only then does the caller hear of it.
TEST_F(ConnectManagerTest, TcpLoginSubscribesTheSessionBeforeAnsweringTheCaller)
{
    sdktest::FrameServer frames;
    servers.setPorts(backend.port(), frames.port(), 0);
    backend.setRoute(subscribePath, {200, R"({"errorcode":0})", 300});
    // The keep-alive of the product: a frame server that never answers a
    // heartbeat must not look dead while the subscription takes its time.
    const SdkConfig defaults;
    sdkConfig().keepSilenceMs = defaults.keepSilenceMs;
    sdkConfig().keepQuietMs = defaults.keepQuietMs;
    build(real);
    manager->connect("u1", "ext", &receipt);
    EXPECT_EQ(doubles.count("login connect"), 1);
    ASSERT_TRUE(frames.waitForConnections(1));
    frames.sendFrame('R', R"({"session_id":"s1","session_token":"t1","client_id":"c"})");

    ASSERT_TRUE(backend.waitForRequests(subscribePath, 1));
    EXPECT_EQ(backend.requestsTo(subscribePath).front().body,
              R"({"device":"win","organization_cipher":"app-key-secret","os":"win7","sdk":2,)"
              R"("session_extend":"ext","session_id":"s1","use_id":"u1","version_code":7})");
    ASSERT_TRUE(receipt.waitForEvents(1));
    EXPECT_EQ(receipt.events(), std::vector<std::string> {"success with a session"});
    ASSERT_TRUE(listener.waitForEvent("connected"));
    EXPECT_TRUE(manager->isLogin());
    EXPECT_FALSE(manager->isConnecting());
    EXPECT_EQ(manager->getSession().session_token, "t1");
    EXPECT_EQ(servers.getServerIp(), "127.0.0.1");
}

// A refused or failed subscription during the first connection ends the
// attempt: the listeners hear onSessionFailed, the caller nothing, and the
// trace and the log line show the request without the application key.
struct SubscribeFailure
{
    const char *name;
    FakeBackend::Route route;
    const char *logPrefix;
    bool traceHasError;
};

void PrintTo(const SubscribeFailure &c, std::ostream *os)
{
    *os << c.name;
}

class SubscribeFails : public ConnectManagerTest, public testing::WithParamInterface<SubscribeFailure>
{
};

TEST_P(SubscribeFails, EndsTheFirstConnection)
{
    const SubscribeFailure &c = GetParam();
    backend.setRoute(subscribePath, c.route);
    build();
    manager->connect("u1", "", &receipt);
    report(0);
    play('R', ack);
    ASSERT_TRUE(listener.waitForEvent("failed"));
    finish();
    EXPECT_TRUE(receipt.events().empty());
    EXPECT_EQ(listener.count("connected"), 0);
    EXPECT_TRUE(transports.made().front()->destroyed);
    EXPECT_EQ(doubles.count("reset room"), 1);

    const auto traces = diagnostics.entriesOf(1013);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_TRUE(traces.front().error);
    Json::Value trace;
    ASSERT_TRUE(parseJson(traces.front().text, trace));
    EXPECT_EQ(trace.isMember("http_error"), c.traceHasError);
    EXPECT_EQ(trace["request_url"].asString(), backend.baseUrl() + subscribePath);
    EXPECT_NE(trace["request_args"].asString().find(R"("organization_cipher":"***")"), std::string::npos);
    EXPECT_EQ(traces.front().text.find(appKey), std::string::npos);

    const auto lines = logs.startingWith(c.logPrefix);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines.front().find(R"("organization_cipher":"***")"), std::string::npos);
    EXPECT_EQ(lines.front().find(appKey), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SubscribeFails,
    testing::Values(
        SubscribeFailure {"ErrorReply", {200, R"({"errorcode":3})"}, "ConnectManager: return error", false},
        SubscribeFailure {"HtmlError", {500, "<html>busy</html>"}, "ConnectManager: return error", false},
        SubscribeFailure {
            "DroppedConnection", {200, "", 0, FakeBackend::Mode::DropConnection}, "ConnectManager: http error:", true}),
    [](const testing::TestParamInfo<SubscribeFailure> &info) { return info.param.name; });

// Over UDP the manager sends the login frame itself; the acknowledgement must
// name the client id it sent, or none.
enum class AckClientId { Sent, Other, Empty };

class UdpLogin : public ConnectManagerTest, public testing::WithParamInterface<AckClientId>
{
};

TEST_P(UdpLogin, AcknowledgementMustNameTheLoginFrame)
{
    servers.setPorts(backend.port(), 9000, 9001);
    build();
    const auto before = std::chrono::system_clock::now().time_since_epoch();
    manager->connect("u1", "ext", &receipt);
    const auto udp = lastTransport();
    EXPECT_TRUE(udp->udp);
    EXPECT_EQ(udp->starts, 1);
    report(0);
    ASSERT_TRUE(eventually([&] { return !sentFramesOf(*udp, MsgLogin).empty(); }));
    const auto sent = sentFramesOf(*udp, MsgLogin);
    ASSERT_EQ(sent.size(), 1u);
    Json::Value login;
    ASSERT_TRUE(parseJson(sent.front(), login));
    const std::string clientId = login["client_id"].asString();
    const int64_t nanoseconds = std::stoll(clientId);
    // Counted in 100-nanosecond ticks: the text ends in "00".
    EXPECT_EQ(clientId.substr(clientId.size() - 2), "00");
    EXPECT_GE(nanoseconds, std::chrono::duration_cast<std::chrono::nanoseconds>(before).count() / 100 * 100);
    login.removeMember("client_id");
    EXPECT_EQ(jsonToText(login),
              R"({"device":"win","organization_cipher":"app-key-secret","os":"win7","sdk":2,)"
              R"("session_extend":"ext","use_id":"u1","version_code":7})");
    const auto linkUp = diagnostics.entriesOf(1022);
    ASSERT_EQ(linkUp.size(), 1u);
    EXPECT_FALSE(linkUp.front().error);
    EXPECT_EQ(linkUp.front().text, R"({"result":1})");

    const AckClientId answer = GetParam();
    const std::string named = answer == AckClientId::Sent ? clientId : answer == AckClientId::Other ? "other" : "";
    play('R', R"({"session_id":"s1","session_token":"t1","client_id":")" + named + R"("})");
    settle();
    if (answer == AckClientId::Other) {
        EXPECT_FALSE(manager->isLogin());
        EXPECT_EQ(logs.count("udp session is not equal:" + clientId + " serverId:other"), 1);
        finish();
        EXPECT_TRUE(receipt.events().empty());
        EXPECT_TRUE(listener.events().empty());
        return;
    }
    EXPECT_TRUE(manager->isLogin());
    EXPECT_EQ(receipt.events(), std::vector<std::string> {"success with a session"});
    EXPECT_EQ(listener.events(), std::vector<std::string> {"connected"});
    EXPECT_TRUE(backend.requestsTo(subscribePath).empty());
}

const char *ackName(AckClientId id)
{
    switch (id) {
    case AckClientId::Sent:
        return "SentOne";
    case AckClientId::Other:
        return "AnotherOne";
    case AckClientId::Empty:
        break;
    }
    return "NoneAtAll";
}

void PrintTo(AckClientId id, std::ostream *os)
{
    *os << ackName(id);
}

INSTANTIATE_TEST_SUITE_P(Table, UdpLogin, testing::Values(AckClientId::Sent, AckClientId::Other, AckClientId::Empty),
                         [](const testing::TestParamInfo<AckClientId> &info) { return ackName(info.param); });

struct ReplyCase
{
    const char *name;
    std::string reply;
    int expected;
};

void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReplyChecks : public testing::TestWithParam<ReplyCase>
{
};

TEST_P(ReplyChecks, GiveTheErrorCode)
{
    EXPECT_EQ(ReplyCheck(GetParam().reply), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyChecks,
    testing::Values(
        ReplyCase {"NotJson", "<html>", -100}, ReplyCase {"Empty", "", -100}, ReplyCase {"EmptyObject", "{}", 0},
        ReplyCase {"NullCode", R"({"errorcode":null})", 0}, ReplyCase {"Zero", R"({"errorcode":0,"data":[1]})", 0},
        ReplyCase {"Three", R"({"errorcode":3})", 3}, ReplyCase {"Negative", R"({"errorcode":-7})", -7},
        ReplyCase {"IntegralReal", R"({"errorcode":5.0})", 5}, ReplyCase {"True", R"({"errorcode":true})", 1},
        ReplyCase {"False", R"({"errorcode":false})", 0}, ReplyCase {"TextCode", R"({"errorcode":"0"})", -100},
        ReplyCase {"ArrayCode", R"({"errorcode":[0]})", -100}, ReplyCase {"TooBig", R"({"errorcode":1e20})", -100},
        ReplyCase {"Null", "null", -100}, ReplyCase {"Number", "3", -100},
        ReplyCase {"Array", R"([{"errorcode":0}])", -100}, ReplyCase {"Text", R"("ok")", -100}),
    [](const testing::TestParamInfo<ReplyCase> &info) { return info.param.name; });

// checkHttp: only errorcode 5 concerns the session, and only the current one
// (or a request without a token) restarts the link.
struct CheckCase
{
    const char *name;
    bool session;
    std::string reply;
    std::string token;
    bool expected;
    std::vector<std::string> lines;
    bool reconnects;
};

void PrintTo(const CheckCase &c, std::ostream *os)
{
    *os << c.name;
}

class CheckHttp : public ConnectManagerTest, public testing::WithParamInterface<CheckCase>
{
};

TEST_P(CheckHttp, JudgesTheReply)
{
    const CheckCase &c = GetParam();
    build();
    if (c.session)
        establishTcp();
    const auto before = logs.events().size();
    EXPECT_EQ(manager->checkHttp(c.reply, c.token), c.expected);
    if (c.reconnects) {
        ASSERT_TRUE(eventually([this] { return lastTransport()->reconnects == 1; }));
    } else {
        // Longer than the reconnect's pause: a wrong reconnect would show.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * sdkConfig().reconnectDelayMs));
        if (!transports.made().empty()) {
            EXPECT_EQ(lastTransport()->reconnects, 0);
        }
    }
    const auto all = logs.events();
    std::vector<std::string> lines(all.begin() + long(before), all.end());
    lines.erase(std::remove(lines.begin(), lines.end(), "reconnect reconnectSignalTcp"), lines.end());
    EXPECT_EQ(lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckHttp,
    testing::Values(
        CheckCase {"CurrentSession", true, R"({"errorcode":5})", "t1", true, {"reconnect http signal"}, true},
        CheckCase {"NoToken", true, R"({"errorcode":5})", "", true, {"reconnect http signal"}, true},
        CheckCase {"OlderSession", true, R"({"errorcode":5})", "t0", true, {"session_token is not equel"}, false},
        CheckCase {"NoSession",
                   false,
                   R"({"errorcode":5})",
                   "t0",
                   true,
                   {"ConnectManager:Please establish the connection first", "session_token is not equel"},
                   false},
        CheckCase {"OtherError", true, R"({"errorcode":3})", "t1", false, {}, false},
        CheckCase {"NotJson", true, "<html>5</html>", "t1", false, {}, false}),
    [](const testing::TestParamInfo<CheckCase> &info) { return info.param.name; });

TEST_F(ConnectManagerTest, SecondConnectIsRefusedWhileOneRunsOrASessionExists)
{
    build();
    manager->connect("u1", "", &receipt);
    RecordingReceipt second;
    manager->connect("u2", "", &second);
    EXPECT_EQ(second.events(), std::vector<std::string> {"error"});
    EXPECT_EQ(transports.made().size(), 1u);

    report(0);
    play('R', ack);
    ASSERT_TRUE(listener.waitForEvent("connected"));
    RecordingReceipt third;
    manager->connect("u3", "", &third);
    EXPECT_EQ(third.events(), std::vector<std::string> {"error"});
    EXPECT_EQ(transports.made().size(), 1u);
    EXPECT_EQ(logs.count("ConnectManager: Unrepeatable connection"), 2);
    EXPECT_EQ(receipt.events(), std::vector<std::string> {"success with a session"});
}

TEST_F(ConnectManagerTest, WithoutKnownServersConnectWaitsForTheLoad)
{
    servers.setServerList({});
    build();
    manager->connect("u1", "", &receipt);
    EXPECT_EQ(servers.loads(), std::vector<bool> {false});
    EXPECT_TRUE(transports.made().empty());
    servers.setServerList({"127.0.0.1", "10.0.0.2"});
    servers.answerLoads();
    ASSERT_EQ(transports.made().size(), 1u);
    EXPECT_EQ(lastTransport()->starts, 1);
    EXPECT_EQ(logs.count("ConnectManager:connect tcp ip:"), 1);
}

// After the server's session off the link stays down: no lost-link notice,
// and reconnectTcp does nothing until the next connect or disconnect.
TEST_F(ConnectManagerTest, SessionOffKeepsTheLinkDown)
{
    build();
    establishTcp();
    play('b', "{}");
    ASSERT_TRUE(listener.waitForEvent("off"));
    EXPECT_FALSE(manager->isLogin());
    EXPECT_TRUE(lastTransport()->destroyed);
    EXPECT_EQ(doubles.count("reset room"), 1);

    manager->reconnectTcp();
    report(-1);
    finish();
    EXPECT_EQ(transports.made().size(), 1u);
    EXPECT_EQ(logs.count("reconnectTcp end"), 0);
    EXPECT_EQ(doubles.count("self disconnect"), 0);
    EXPECT_EQ(listener.count("disconnected"), 0);
}

TEST_F(ConnectManagerTest, ReconnectTcpRebuildsTheLinkWithoutALostLinkNotice)
{
    build();
    manager->reconnectTcp();
    EXPECT_EQ(logs.events(), (std::vector<std::string> {"reconnectTcp", "not get server"}));

    establishTcp();
    const auto first = lastTransport();
    manager->reconnectTcp();
    EXPECT_TRUE(first->destroyed);
    ASSERT_EQ(transports.made().size(), 2u);
    EXPECT_EQ(lastTransport()->starts, 1);
    EXPECT_FALSE(manager->isLogin());
    EXPECT_TRUE(manager->isConnecting());
    EXPECT_EQ(doubles.count("clear users"), 1);
    EXPECT_EQ(doubles.count("stream reconnect"), 1);
    EXPECT_EQ(doubles.count("clear rpcs"), 1);
    EXPECT_EQ(logs.count("reconnectTcp end"), 1);

    // A loss while the link is rebuilt is the manager's own doing.
    report(-1, "10.0.0.9");
    finish();
    EXPECT_EQ(doubles.count("self disconnect"), 0);
    EXPECT_EQ(listener.count("disconnected"), 1);
}

// However a loss shows, and in whatever order, the host hears of it once, and
// of the session's return: a silent link found by the keep-alive, then the
// transport's own report of it.
TEST_F(ConnectManagerTest, ALostLinkIsToldOnceAndItsReturnAsAConnect)
{
    build();
    establishUdp();
    servers.setServerList(two);
    manager->reconnectSignalTcp();
    report(-1);
    ASSERT_TRUE(eventually([this] { return lastTransport()->reconnects == 1; }));
    report(0);
    play('R', R"({"session_id":"s2","session_token":"t2"})");
    ASSERT_TRUE(listener.waitForEvent("connected", 2));
    settle();
    EXPECT_EQ(listener.events(), (std::vector<std::string> {"connected", "disconnected", "connected"}));
    EXPECT_EQ(manager->getSession().session_id, "s2");

    // Ended on purpose, a session is no loss.
    manager->disconnect();
    report(-1);
    settle();
    EXPECT_EQ(listener.count("disconnected"), 1);
}

TEST_F(ConnectManagerTest, ReconnectWaitsForTheNetwork)
{
    build();
    establishTcp();
    manager->setNetworkIsConnect(false);
    EXPECT_EQ(logs.count("stopKeepTimer"), 1);
    manager->reconnectSignalTcp();
    ASSERT_TRUE(logs.waitForEvent("network not connect"));
    EXPECT_EQ(lastTransport()->reconnects, 0);

    // With the network back the link restarts.
    manager->setNetworkIsConnect(true);
    manager->reconnectSignalTcp();
    ASSERT_TRUE(eventually([this] { return lastTransport()->reconnects == 1; }));
    EXPECT_TRUE(manager->isConnecting());
    EXPECT_EQ(logs.count("reconnect reconnectSignalTcp"), 1);
}

TEST_F(ConnectManagerTest, ReconnectOverUdpWithoutASessionFallsBackToTcpAtOnce)
{
    servers.setPorts(backend.port(), 9000, 9001);
    build();
    manager->connect("u1", "", &receipt);
    manager->setNetworkIsConnect(false);
    EXPECT_EQ(logs.count("stopKeepTimer"), 0);
    manager->setNetworkIsConnect(true);
    manager->reconnectSignalTcp();
    EXPECT_EQ(errorEntries(1022), 1);
    ASSERT_EQ(transports.made().size(), 2u);
    EXPECT_FALSE(lastTransport()->udp);
    EXPECT_FALSE(signals->isUdp());
}

TEST_F(ConnectManagerTest, AcknowledgementDuringAReconnectIsIgnored)
{
    build();
    establishTcp();
    manager->checkHttp(R"({"errorcode":5})", "t1");
    play('R', R"({"session_id":"s2","session_token":"t2"})");
    settle();
    EXPECT_EQ(logs.count("reconnecting"), 1);
    EXPECT_EQ(manager->getSession().session_id, "s1");
    EXPECT_EQ(backend.requestsTo(subscribePath).size(), 1u);
}

TEST_F(ConnectManagerTest, SessionRejoinsTheRoomWhenTheUserWasInOne)
{
    doubles.rejoinWanted = true;
    build();
    establishTcp();
    ASSERT_TRUE(doubles.waitForEvent("rejoin"));
    EXPECT_EQ(logs.count("ConnectManager: reLogin"), 1);
    EXPECT_EQ(doubles.count("self connect"), 1);
}

// A host that joins its room as soon as its login is answered, and is in it
// before the connection manager is done with the new session.
class JoiningReceipt : public RecordingReceipt
{
public:
    RegistryDoubles *users = nullptr;
    void onSuccess() override { users->rejoinWanted = true; }
};

// Only a room the user was in before this session is joined again, not the
// one the host joined on hearing of the session. Over UDP the session is
// made on the signal manager's thread, so once a later frame is through, the
// whole of it, a rejoin's start included, is done before the work stops.
TEST_F(ConnectManagerTest, AFirstSessionDoesNotRejoinTheRoomTheHostJustJoined)
{
    servers.setPorts(backend.port(), 9000, 9001);
    build();
    JoiningReceipt joining;
    joining.users = &doubles;
    manager->connect("u1", "", &joining);
    report(0);
    play('R', ack);
    ASSERT_TRUE(listener.waitForEvent("connected"));
    settle();
    finish();
    EXPECT_EQ(doubles.count("rejoin"), 0);
    EXPECT_EQ(logs.count("ConnectManager: reLogin"), 0);
}

TEST_F(ConnectManagerTest, SwitchingServerRestartsAnEstablishedSession)
{
    build();
    establishTcp();
    servers.setServerList({"127.0.0.1", "10.0.0.2"});
    manager->switchServer("");
    EXPECT_TRUE(manager->isLogin());
    manager->switchServer("10.0.0.2");
    EXPECT_EQ(servers.getServerIp(), "10.0.0.2");
    EXPECT_FALSE(manager->isLogin());
    EXPECT_TRUE(manager->isConnecting());
    ASSERT_EQ(transports.made().size(), 2u);
    EXPECT_TRUE(transports.made().front()->destroyed);
    EXPECT_EQ(lastTransport()->starts, 1);
}

// With a UDP port in the server reply the login goes over the UDP session:
// the login frame reaches the peer, its acknowledgement makes the session,
// a member frame the peer sends reaches the user manager's inbound side, and
// a socket broadcast package reaches the peer.
TEST_F(ConnectManagerTest, UdpLoginGoesOverTheSessionToTheUdpPeer)
{
    sdktest::UdpSignalPeer peer;
    servers.setPorts(backend.port(), 9000, peer.port());
    build(real);
    manager->connect("u1", "", &receipt);

    ASSERT_TRUE(peer.waitForFrames(MsgLogin, 1));
    ASSERT_TRUE(listener.waitForEvent("connected"));
    ASSERT_TRUE(receipt.waitForEvents(1));
    EXPECT_EQ(receipt.events(), std::vector<std::string> {"success with a session"});
    EXPECT_TRUE(signals->isUdp());
    EXPECT_EQ(manager->getSession().session_token, "t1");
    EXPECT_TRUE(backend.requestsTo(subscribePath).empty());

    peer.sendFrame(MsgUserIn, R"({"room_sdk_id":"r1","session_id":"s2","session_extend":"","user_extend":"{}"})");
    EXPECT_TRUE(doubles.waitForEvent("user in s2"));
    PkgManager packages(runtime.registry(), servers, diagnostics, *signals);
    RecordingReceipt sent;
    packages.sendTcpBroadcastPkg("m", 3, &sent);
    EXPECT_EQ(sent.events(), std::vector<std::string> {"success"});
    ASSERT_TRUE(peer.waitForFrames(MsgBroadcastPkg, 1));
    EXPECT_EQ(peer.framesOf(MsgBroadcastPkg)[0].body,
              R"({"body":"{\"message\":\"m\",\"type\":3}","other_than_session_ids":["t1"]})");
}

} // namespace
