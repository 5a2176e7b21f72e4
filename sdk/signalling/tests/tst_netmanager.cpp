/*
 * Drives NetManager against a fake HTTP back end and registry doubles that record what the manager
 * reports. A network test sets the reply of the select route, calls loadServer, waits for a
 * recorded event and then compares the server list, the current server, the listener calls and the
 * number of requests. Other tests hand probe results straight to handleMessage, or call the list
 * operations and static helpers, so no request is needed. The configuration and the custom server
 * are shared by the whole process: the fixture sets them before each test and resets them
 * afterwards, once the manager has stopped.
 */
#include "fakebackend.h"
#include "recordinglisteners.h"
#include "registrydoubles.h"

#include "http/httpclient.h"
#include "sdkconfig.h"
#include "sdkruntime.h"
#include "util/sdkjson.h"
#include "v3/manager/secret/netmanager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>
#include <tuple>
#include <vector>

using namespace zorvi;
using sdktest::FakeBackend;
using sdktest::LogCapture;
using sdktest::RegistryDoubles;
namespace paths = sdktest::paths;

namespace {

using Servers = std::list<std::string>;

// The mode decides here, not the status: the connection is dropped, so the request itself fails
// and there is no reply to judge. Such a failure is retried, unlike a refused reply.
const FakeBackend::Route dropped {200, "", 0, FakeBackend::Mode::DropConnection};
// The HTTP request succeeds, but the non-zero error code in the body refuses it. That ends a
// selection after one request, which makes it the quickest way to a failed load.
const FakeBackend::Route refused {200, R"({"errorcode":1001})"};

// The counter shows that a listener was called exactly as often as expected; the inherited
// recorder lets a test wait until the call has come.
class CountingListener : public LoadServerListener, public sdktest::EventRecorder
{
public:
    void onLoadServerSuccess() override
    {
        // Counted before the event is recorded, so a test woken by "loaded" already sees the
        // raised count.
        ++calls;
        record("loaded");
    }
    // Atomic because the test reads it while a callback may be running on another thread.
    std::atomic<int> calls {0};
};

// "@PORT@" in a reply stands for the fake back end's port, where the probes go.
std::string withPort(std::string text, int port)
{
    // A reply may hold the marker more than once: one table case has it in the port field and
    // again inside a server name.
    return replaceAll(std::move(text), "@PORT@", std::to_string(port));
}

// Gives each test its own registry, back end and manager, so recorded events and request counts
// start from nothing.
class NetManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A reference to the shared configuration, so these writes reach the manager without being
        // passed to it.
        SdkConfig &config = sdkConfig();
        // The fake back end answers plain HTTP, so probes sent over the default HTTPS would fail.
        config.httpScheme = "http://";
        // A short pause between tries keeps the tests that go through four or more of them quick.
        config.selectRetryMs = 20;
        // The manager was built with this registry before it held anything; the doubles must be in
        // place before the first load reports to them.
        doubles.fill(registry);
        // The probe route answers in all fixture tests, so whether a candidate is reachable
        // depends on its address alone.
        backend.setRoute(paths::probe, {200, "ok"});
        // A custom server is used as the whole select URL, so the path has to be part of it.
        ServerConfig::getInstance().setCustomServer(backend.baseUrl() + paths::select);
    }
    void TearDown() override
    {
        // Stopped first, so that no selection still running reads the shared settings while they
        // are being reset.
        manager.stopWork();
        ServerConfig::getInstance().setCustomServer("");
        // Assigning a fresh object undoes whatever a test changed, including the API host and
        // fallback that some tests set themselves.
        sdkConfig() = SdkConfig();
    }

    // Takes the JSON text of the server array and splices it in as it is, so callers write the
    // brackets and quotes: "[]" gives an accepted reply without candidates. The HTTP port is the
    // fake back end's own, which sends the probes there too. Calling it again replaces the reply
    // for later requests, even while a load is retrying.
    void answerSelect(const std::string &servers)
    {
        backend.setRoute(paths::select,
                         {200,
                          withPort(R"({"errorcode":0,"client_ip":"192.0.2.9","http_port":@PORT@,)"
                                   R"("socket_port":9001,"udp_socket_port":0,"server":)"
                                       + servers + "}",
                                   backend.port())});
    }
    // A selection has ended once the connection manager hears how many
    // servers are listed.
    bool waitForFinish(int count = 1)
    {
        // The event text ends in the number of servers, so just the prefix is compared and a
        // finish with 0 servers counts as well. Events add up over a test: after one finished
        // selection, waiting for 1 would return at once, so the second needs a count of 2.
        return doubles.waitUntil([count](const std::vector<std::string> &events) {
            int finished = 0;
            for (const std::string &event : events)
                finished += event.rfind("servers finished", 0) == 0 ? 1 : 0;
            return finished >= count;
        });
    }
    // Stands in for the network by reporting results in the given order on the calling thread. In
    // the tests a result of 1 comes with a reachable private address, 0 with a reachable public
    // one and -1 with an unreachable one; the last number is how many probes of that list are
    // still out.
    void runProbes(const std::vector<std::tuple<std::string, int, int>> &probes)
    {
        for (const auto &[address, result, remaining] : probes)
            manager.handleMessage(address, result, remaining);
    }

    // The order of these members matters: they are destroyed in reverse, so the manager goes
    // first, while the registry, the doubles and the back end it works with still exist.
    ManagerRegistry registry;
    RegistryDoubles doubles;
    FakeBackend backend;
    LogCapture logs {"netmanager"};
    NetManager manager {registry, HttpClient::getInstance()};
};

// One select reply and the state the manager must be in once the selection has ended.
struct ReplyCase
{
    // Becomes the suffix of the test's name, so GoogleTest needs it to be unique within the table
    // and free of spaces and punctuation.
    const char *name;
    // The body may still hold the port marker, because the table is built before the fixture's
    // back end has a port.
    FakeBackend::Route route;
    size_t selects; // requests until the selection ends
    bool fetchFailed;
    Servers servers;
    int httpPort; // -1: the fake back end's
    int socketPort;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

// NetManagerTest already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class NetManagerReply : public NetManagerTest, public testing::WithParamInterface<ReplyCase>
{
};

// A refused reply ends the selection at once; an accepted one sets the ports
// (one that is no integer reads 0) and probes its candidates, and a pass with
// no candidate is tried four times in all.
TEST_P(NetManagerReply, IsAcceptedOrRefused)
{
    const ReplyCase &c = GetParam();
    // A copy, since the parameter is const and the port is filled in for this run alone.
    FakeBackend::Route route = c.route;
    route.body = withPort(route.body, backend.port());
    backend.setRoute(paths::select, route);
    manager.loadServer(nullptr, false);
    ASSERT_TRUE(waitForFinish());
    // Stopped before the counts are compared, so that no further try can add a request or an
    // event.
    manager.stopWork();
    EXPECT_EQ(backend.requestsTo(paths::select).size(), c.selects);
    EXPECT_EQ(doubles.count("servers fetch failed"), c.fetchFailed ? 1 : 0);
    // The number in the event must match the list: a failed selection still reports a finish, with
    // 0 servers.
    EXPECT_EQ(doubles.count("servers finished " + std::to_string(c.servers.size())), 1);
    EXPECT_EQ(manager.getServerList(), c.servers);
    EXPECT_EQ(manager.httpPort(), c.httpPort == -1 ? backend.port() : c.httpPort);
    EXPECT_EQ(manager.socketPort(), c.socketPort);
}

// The three refused replies (error code, no JSON, status 502) end after one request and leave both
// ports at 0. The two cases with four requests are accepted but offer no candidate: one has an
// empty array, the other a bare string where an array is expected. They report a failed fetch too,
// yet the ports they carried are kept, so the empty array still ends with socket port 9001, while
// "80" and 9.5 both read as 0.
INSTANTIATE_TEST_SUITE_P(
    Table, NetManagerReply,
    testing::Values(
        ReplyCase {"ErrorCodeZero",
                   {200, R"({"errorcode":0,"http_port":@PORT@,"socket_port":9001,"server":["127.0.0.1"]})"},
                   1,
                   false,
                   {"127.0.0.1"},
                   -1,
                   9001},
        ReplyCase {"NoErrorCode",
                   {200, R"({"http_port":@PORT@,"socket_port":9,"server":["127.0.0.1"]})"},
                   1,
                   false,
                   {"127.0.0.1"},
                   -1,
                   9},
        ReplyCase {"ErrorCode1001", refused, 1, true, {}, 0, 0},
        ReplyCase {"NotJson", {200, "<html>busy</html>"}, 1, true, {}, 0, 0},
        ReplyCase {"ErrorPage", {502, "Bad Gateway"}, 1, true, {}, 0, 0},
        ReplyCase {"PortsNotIntegers",
                   {200, R"({"http_port":"80","socket_port":9.5,"server":"127.0.0.1"})"},
                   4,
                   true,
                   {},
                   0,
                   0},
        ReplyCase {
            "EmptyServerArray", {200, R"({"http_port":@PORT@,"socket_port":9001,"server":[]})"}, 4, true, {}, -1, 9001},
        // A name that would change the probe's URL is no server address.
        ReplyCase {
            "UnsafeNameSkipped",
            {200, R"({"http_port":@PORT@,"socket_port":1,"server":["127.0.0.1:@PORT@/assist/ok.do?","127.0.0.1"]})"},
            1,
            false,
            {"127.0.0.1"},
            -1,
            1}),
    [](const testing::TestParamInfo<ReplyCase> &info) { return info.param.name; });

// The select URL expected after a given number of failed selections.
struct UrlCase
{
    const char *name;
    const char *custom;
    const char *fallback;
    // With a fallback configured, an even number ends on the API host and an odd one on the
    // fallback.
    int failedSelects;
    const char *url;
};

void PrintTo(const UrlCase &c, std::ostream *os)
{
    *os << c.name;
}

class NetManagerSelectUrl : public NetManagerTest, public testing::WithParamInterface<UrlCase>
{
};

// After every failed selection the next one tries the other host; plain HTTP
// only where the configuration names it.
TEST_P(NetManagerSelectUrl, FollowsTheHostToggle)
{
    const UrlCase &c = GetParam();
    sdkConfig().fallbackApiBase = c.fallback;
    // A refusal ends a load after one request, so each turn of the loop is exactly one failed
    // selection and moves the host once.
    backend.setRoute(paths::select, refused);
    for (int i = 1; i <= c.failedSelects; ++i) {
        manager.loadServer(nullptr, false);
        // Events add up, so turn i waits for the i-th failure. Going on earlier could let the next
        // load join the selection still running instead of starting its own.
        ASSERT_TRUE(doubles.waitForEvent("servers fetch failed", i));
    }
    // Set after the loop because the loads need the fixture's custom URL to reach the fake back
    // end.
    ServerConfig::getInstance().setCustomServer(c.custom);
    EXPECT_EQ(ServerConfig::getInstance().getSelectUrl(manager.getDefaultHost()), c.url);
}

// Traced with a fallback: no failure gives the API host, one gives the fallback, two give the API
// host again. Without a fallback one failure changes nothing. A custom server wins over the toggle
// and keeps its query string.
INSTANTIATE_TEST_SUITE_P(Table, NetManagerSelectUrl,
                         testing::Values(UrlCase {"First", "", "http://192.0.2.10:8080", 0,
                                                  "https://api.zorvi.example/zorvi/signaling/server/select.do"},
                                         UrlCase {"FailedWithoutFallback", "", "", 1,
                                                  "https://api.zorvi.example/zorvi/signaling/server/select.do"},
                                         UrlCase {"FailedWithFallback", "", "http://192.0.2.10:8080", 1,
                                                  "http://192.0.2.10:8080/zorvi/signaling/server/select.do"},
                                         UrlCase {"FailedTwice", "", "http://192.0.2.10:8080", 2,
                                                  "https://api.zorvi.example/zorvi/signaling/server/select.do"},
                                         UrlCase {"CustomUsedWhole", "https://pick.example/sel?g=1",
                                                  "http://192.0.2.10:8080", 1, "https://pick.example/sel?g=1"}),
                         [](const testing::TestParamInfo<UrlCase> &info) { return info.param.name; });

// The API host asked over https where only plain HTTP answers: a TLS failure.
// It never turns the host into a plain-HTTP one; the configured fallback is
// tried next.
TEST_F(NetManagerTest, ATlsFailureMovesToTheFallbackAndDowngradesNothing)
{
    // The fixture's custom URL would bypass the choice between API host and fallback that is
    // tested here.
    ServerConfig::getInstance().setCustomServer("");
    sdkConfig().apiHost = "127.0.0.1:" + std::to_string(backend.port());
    // The fallback carries its own scheme, which is what permits plain HTTP for it.
    sdkConfig().fallbackApiBase = backend.baseUrl();
    answerSelect(R"(["127.0.0.1"])");
    manager.loadServer(nullptr, false);
    ASSERT_TRUE(waitForFinish());
    const auto failures = logs.startingWith("NetManager:get server failed");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("url:https://127.0.0.1:"), std::string::npos) << failures[0];
    // curl code 35 is a failed TLS handshake, which tells this failure from a refused connection
    // or a timeout.
    EXPECT_NE(failures[0].find("curl code:35"), std::string::npos) << failures[0];
    // The handshake never became an HTTP request, so the one request seen is the fallback's.
    EXPECT_EQ(backend.requestsTo(paths::select).size(), 1u);
    EXPECT_EQ(manager.getServerList(), Servers {"127.0.0.1"});
}

TEST_F(NetManagerTest, WithoutAFallbackEveryTryStaysOnHttps)
{
    ServerConfig::getInstance().setCustomServer("");
    sdkConfig().apiHost = "127.0.0.1:" + std::to_string(backend.port());
    // This route would answer a plain HTTP request, so the empty request list at the end shows
    // that none was sent.
    answerSelect(R"(["127.0.0.1"])");
    manager.loadServer(nullptr, false);
    ASSERT_TRUE(doubles.waitForEvent("servers fetch failed"));
    EXPECT_EQ(logs.startingWith("NetManager:get server failed").size(), 5u); // the give-up repeats its line
    for (const std::string &line : logs.startingWith("NetManager:get server failed"))
        EXPECT_NE(line.find("url:https://"), std::string::npos) << line;
    EXPECT_TRUE(backend.requestsTo(paths::select).empty());
}

// A normal load gives up after its fourth failed request in a row; the next
// load starts again.
TEST_F(NetManagerTest, ALoadGivesUpAfterFourFailedRequests)
{
    // A dropped connection is a failed request rather than a refused reply, so the load retries
    // until its limit of four.
    backend.setRoute(paths::select, dropped);
    manager.loadServer(nullptr, false);
    ASSERT_TRUE(doubles.waitForEvent("servers fetch failed"));
    manager.stopWork();
    EXPECT_EQ(backend.requestsTo(paths::select).size(), 4u);
    // Giving up also reports a finish, so whoever waits for the end of a selection hears of it.
    EXPECT_EQ(doubles.count("servers finished 0"), 1);
    EXPECT_FALSE(manager.isLoading());
}

TEST_F(NetManagerTest, AForcedLoadRetriesUntilTheRequestGoesThrough)
{
    backend.setRoute(paths::select, dropped);
    manager.loadServer(nullptr, true);
    // Seven is beyond the four requests at which a normal load gives up, so the forced load has
    // passed that limit.
    ASSERT_TRUE(backend.waitForRequests(paths::select, 7));
    EXPECT_EQ(doubles.count("servers fetch failed"), 0);
    // Swapped while the load is still retrying; the next request gets this reply and ends it.
    answerSelect(R"(["127.0.0.1"])");
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(doubles.count("servers fetch failed"), 0);
    EXPECT_EQ(manager.getServerList(), Servers {"127.0.0.1"});
}

// A pass that reached nobody ends the load: a later one selects again instead
// of waiting for ever.
TEST_F(NetManagerTest, AfterFourEmptyPassesTheNextLoadSelectsAgain)
{
    // Accepted replies without a candidate: the load makes four passes and then reports the
    // failure.
    answerSelect("[]");
    manager.loadServer(nullptr, false);
    ASSERT_TRUE(doubles.waitForEvent("servers fetch failed"));
    EXPECT_FALSE(manager.isLoading());
    answerSelect(R"(["127.0.0.1"])");
    auto listener = std::make_shared<CountingListener>();
    manager.loadServer(listener, false);
    // The failed load has already reported one finish, so the second load's is the second.
    ASSERT_TRUE(waitForFinish(2));
    manager.stopWork();
    EXPECT_EQ(listener->calls, 1);
    // Four requests from the empty passes and one from the load that succeeded.
    EXPECT_EQ(backend.requestsTo(paths::select).size(), 5u);
}

TEST_F(NetManagerTest, AServerGroupIsPostedWithTheSelect)
{
    // Set before the load, because the select request is what carries the group.
    manager.setServerGroup("group-a");
    answerSelect(R"(["127.0.0.1"])");
    manager.loadServer(nullptr, false);
    ASSERT_TRUE(waitForFinish());
    const auto requests = backend.requestsTo(paths::select);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // Compared as exact text: the body has to stay compact and hold nothing besides the group.
    EXPECT_EQ(requests[0].body, R"({"server_group":"group-a"})");
}

// Real probes: 127.0.0.1 answers, nothing listens on 127.0.0.2. The current
// server comes from the unreachable one's removal, and the waiting connect
// still hears of it once; an address listed twice is probed twice, listed once.
TEST_F(NetManagerTest, ProbesKeepTheReachableServers)
{
    answerSelect(R"(["127.0.0.1","127.0.0.2","127.0.0.1"])");
    auto listener = std::make_shared<CountingListener>();
    manager.loadServer(listener, false);
    ASSERT_TRUE(waitForFinish());
    manager.stopWork();
    EXPECT_EQ(listener->calls, 1);
    EXPECT_EQ(manager.waitingListeners(), 0u);
    // Three candidates but two requests: the probe of the address without a listener never arrives
    // at the back end.
    EXPECT_EQ(backend.requestsTo(paths::probe).size(), 2u);
    EXPECT_EQ(manager.getServerList(), Servers {"127.0.0.1"});
    EXPECT_EQ(manager.getServerIp(), "127.0.0.1");
    EXPECT_EQ(manager.getHttpHost(), "127.0.0.1");
    EXPECT_EQ(logs.startingWith("NetManager:get server failed127.0.0.2 error:").size(), 1u);
    // The line is logged for each successful probe, so the address listed twice gives two lines
    // and one list entry.
    EXPECT_EQ(logs.count("add remote:127.0.0.1"), 2);

    // Known now: the next load answers at once, without a request.
    auto later = std::make_shared<CountingListener>();
    manager.loadServer(later, false);
    // Read without waiting: with a known server the callback has come by the time loadServer
    // returns, even though the manager was stopped above.
    EXPECT_EQ(later->calls, 1);
    EXPECT_EQ(backend.requestsTo(paths::select).size(), 1u);
}

// A forced load (the connection manager empties the current servers first)
// forgets the servers it knew and selects again.
TEST_F(NetManagerTest, AForcedLoadForgetsTheServers)
{
    answerSelect(R"(["127.0.0.1"])");
    manager.loadServer(nullptr, false);
    ASSERT_TRUE(waitForFinish());
    backend.setRoute(paths::select, refused);
    manager.loadServer(nullptr, true); // a server is known: nothing to do
    EXPECT_EQ(backend.requestsTo(paths::select).size(), 1u);
    // Host and IP are both emptied, as the connection manager does; with a current server still
    // known, even a forced load asks nothing.
    manager.setHttpHost("");
    manager.setServerIp("");
    manager.loadServer(nullptr, true);
    // The new selection is refused, so what the next lines see is the old list forgotten and
    // nothing put in its place.
    ASSERT_TRUE(doubles.waitForEvent("servers fetch failed"));
    EXPECT_TRUE(manager.getServerList().empty());
    EXPECT_EQ(manager.getServerIp(), "");
}

struct AddressCase
{
    const char *address;
    bool intranet;
};

// isIntranet is static and needs neither manager nor back end, so the plain parameter base is
// enough.
class IntranetAddress : public testing::TestWithParam<AddressCase>
{
};

TEST_P(IntranetAddress, MatchesThePrivateRanges)
{
    EXPECT_EQ(NetManager::isIntranet(GetParam().address), GetParam().intranet) << GetParam().address;
}

// The false cases sit next to the limits. The 172 range covers second octets 16 to 31, so 15 and
// 32 fall just outside. An octet of 256 and an address of three parts are not valid IPv4, 110 must
// not pass for 10, and loopback does not count as private.
INSTANTIATE_TEST_SUITE_P(Table, IntranetAddress,
                         testing::Values(AddressCase {"10.1.2.3", true}, AddressCase {"10.255.255.255", true},
                                         AddressCase {"172.16.0.1", true}, AddressCase {"172.31.255.255", true},
                                         AddressCase {"192.168.0.1", true}, AddressCase {"172.32.0.1", false},
                                         AddressCase {"172.15.0.1", false}, AddressCase {"10.0.0.256", false},
                                         AddressCase {"10.1.2", false}, AddressCase {"110.1.2.3", false},
                                         AddressCase {"192.169.0.1", false}, AddressCase {"127.0.0.1", false}));

TEST(NetManagerLists, CandidatesSplitInReplyOrder)
{
    const Servers candidates {"203.0.113.7", "10.1.2.3", "198.51.100.9", "192.168.1.1"};
    // The parentheses around the expected list keep the preprocessor from splitting it at its
    // comma into two macro arguments.
    EXPECT_EQ(NetManager::getCurrentIntranetIpList(candidates), (Servers {"10.1.2.3", "192.168.1.1"}));
    EXPECT_EQ(NetManager::getCurrentInternetIpList(candidates), (Servers {"203.0.113.7", "198.51.100.9"}));
}

// Probes and select take the signalling API's scheme, HTTPS unless configured.
TEST(NetManagerLists, ProbesUseTheConfiguredScheme)
{
    // Relies on the default configuration, which the fixture tests restore when they end.
    EXPECT_EQ(ServerConfig::getCheckUrl("10.0.0.1", 8080), "https://10.0.0.1:8080/assist/ok.do");
    sdkConfig().httpScheme = "http://";
    EXPECT_EQ(ServerConfig::getCheckUrl("10.0.0.1", 8080), "http://10.0.0.1:8080/assist/ok.do");
    // There is no fixture to reset the shared configuration, so the test does it. The checks are
    // EXPECT, which lets a failing run still get here.
    sdkConfig() = SdkConfig();
}

// A sequence of probe results with the current server expected after each step and the list
// expected at the end.
struct ChoiceCase
{
    const char *name;
    std::vector<std::tuple<std::string, int, int>> probes; // address, result, remaining
    // Holds one entry per probe; an empty one means that no server has been chosen yet.
    std::vector<std::string> currentAfterEach;
    Servers servers;
};

void PrintTo(const ChoiceCase &c, std::ostream *os)
{
    *os << c.name;
}

class NetManagerChoice : public NetManagerTest, public testing::WithParamInterface<ChoiceCase>
{
};

// The current server is the first private one, else the second reachable
// one, else the last reachable one of the pass; private ones go in front.
TEST_P(NetManagerChoice, PicksTheCurrentServer)
{
    const ChoiceCase &c = GetParam();
    std::vector<std::string> current;
    for (const auto &probe : c.probes) {
        // Fed one at a time so that the current server can be read between results.
        runProbes({probe});
        current.push_back(manager.getServerIp());
        EXPECT_EQ(manager.getHttpHost(), manager.getServerIp());
    }
    EXPECT_EQ(current, c.currentAfterEach);
    EXPECT_EQ(manager.getServerList(), c.servers);
    // Each result is reported as a change, including a repeated address and a removal.
    EXPECT_EQ(doubles.count("servers changed"), int(c.probes.size()));
}

// In PublicOnly the first reachable server, with two probes still out, chooses nothing; the second
// becomes current and the third does not replace it. In ListedTwice the second result adds no
// entry, but with 0 remaining it closes the pass and the one listed server is taken. In
// UnreachableCurrentIsReplaced the -1 removes the current private server, and the first one left
// in the list takes over.
INSTANTIATE_TEST_SUITE_P(Table, NetManagerChoice,
                         testing::Values(
                             // Private and public candidates are probed as two lists, each
                             // counting its own remaining probes.
                             ChoiceCase {"PrivateFirst",
                                         {{"10.1.2.3", 1, 0}, {"203.0.113.7", 0, 1}, {"198.51.100.9", 0, 0}},
                                         {"10.1.2.3", "10.1.2.3", "10.1.2.3"},
                                         {"10.1.2.3", "203.0.113.7", "198.51.100.9"}},
                             ChoiceCase {"PublicOnly",
                                         {{"203.0.113.7", 0, 2}, {"198.51.100.9", 0, 1}, {"203.0.113.20", 0, 0}},
                                         {"", "198.51.100.9", "198.51.100.9"},
                                         {"203.0.113.7", "198.51.100.9", "203.0.113.20"}},
                             ChoiceCase {"PrivateAfterPublicGoesInFront",
                                         {{"203.0.113.7", 0, 1}, {"192.168.0.5", 1, 0}},
                                         {"", "192.168.0.5"},
                                         {"192.168.0.5", "203.0.113.7"}},
                             ChoiceCase {"ListedTwice",
                                         {{"203.0.113.7", 0, 1}, {"203.0.113.7", 0, 0}},
                                         {"", "203.0.113.7"},
                                         {"203.0.113.7"}},
                             ChoiceCase {"UnreachableCurrentIsReplaced",
                                         {{"10.1.2.3", 1, 0}, {"203.0.113.7", 0, 1}, {"10.1.2.3", -1, 0}},
                                         {"10.1.2.3", "10.1.2.3", "203.0.113.7"},
                                         {"203.0.113.7"}}),
                         [](const testing::TestParamInfo<ChoiceCase> &info) { return info.param.name; });

TEST_F(NetManagerTest, AChoiceWakesTheWaitingListenersOnce)
{
    auto first = std::make_shared<CountingListener>();
    auto second = std::make_shared<CountingListener>();
    // Listeners wait through a failed selection for the next choice.
    backend.setRoute(paths::select, refused);
    // The refusal leaves this listener queued, so the second load adds to the queue instead of
    // replacing it.
    manager.loadServer(first, false);
    ASSERT_TRUE(doubles.waitForEvent("servers fetch failed"));
    manager.loadServer(second, false);
    ASSERT_TRUE(doubles.waitForEvent("servers fetch failed", 2));
    EXPECT_EQ(manager.waitingListeners(), 2u);
    EXPECT_EQ(first->calls + second->calls, 0);
    runProbes({{"10.1.2.3", 1, 0}});
    // Waits for the calls instead of reading the counters at once, since they may still be on
    // their way when handleMessage returns.
    ASSERT_TRUE(first->waitForEvent("loaded"));
    ASSERT_TRUE(second->waitForEvent("loaded"));
    EXPECT_EQ(manager.waitingListeners(), 0u);
    // The next choice has nobody left to wake.
    manager.setHttpHost("");
    // Without a current server the next private result is a fresh choice, which would wake anyone
    // still queued.
    manager.setServerIp("");
    runProbes({{"10.1.2.4", 1, 0}});
    manager.stopWork();
    EXPECT_EQ(manager.getServerIp(), "10.1.2.4");
    // Still one call each after two choices: a listener leaves the queue when it is called.
    EXPECT_EQ(first->calls + second->calls, 2);
}

struct RotationCase
{
    const char *name;
    Servers servers;
    Servers after;
    const char *httpHost;
};

void PrintTo(const RotationCase &c, std::ostream *os)
{
    *os << c.name;
}

class NetManagerRotation : public NetManagerTest, public testing::WithParamInterface<RotationCase>
{
};

TEST_P(NetManagerRotation, MovesTheFirstServerToTheBack)
{
    const RotationCase &c = GetParam();
    manager.setServerList(c.servers);
    // "H" and "S" appear in none of the lists, so a value that changed must have been written by
    // the rotation.
    manager.setHttpHost("H");
    manager.setServerIp("S");
    manager.rotateHttpServer();
    EXPECT_EQ(manager.getServerList(), c.after);
    EXPECT_EQ(manager.getHttpHost(), c.httpHost);
    // Rotation moves the HTTP host alone; the current server IP stays, even when the list order
    // changes.
    EXPECT_EQ(manager.getServerIp(), "S");
}

// With fewer than two servers there is nothing to move on to, so the list and the host "H" stay as
// they were.
INSTANTIATE_TEST_SUITE_P(Table, NetManagerRotation,
                         testing::Values(RotationCase {"Three", {"A", "B", "C"}, {"B", "C", "A"}, "B"},
                                         RotationCase {"Two", {"A", "B"}, {"B", "A"}, "B"},
                                         RotationCase {"One", {"A"}, {"A"}, "H"}, RotationCase {"None", {}, {}, "H"}),
                         [](const testing::TestParamInfo<RotationCase> &info) { return info.param.name; });

// A join's fallback addresses come appended to the list: an address already
// listed stays listed once, where it was.
TEST_F(NetManagerTest, TheServerListHoldsEachAddressOnce)
{
    // The first occurrence keeps its place: the second "A" and the second "B" are dropped, which
    // leaves A, B, C.
    manager.setServerList({"A", "B", "A", "C", "B"});
    EXPECT_EQ(manager.getServerList(), (Servers {"A", "B", "C"}));
}

TEST_F(NetManagerTest, RemovingTheCurrentServerMakesTheFirstOneCurrent)
{
    manager.setServerList({"A", "B", "C"});
    manager.selectServer("B");
    EXPECT_EQ(manager.getServerIp(), "B");
    manager.selectServer("X"); // not listed: nothing changes
    EXPECT_EQ(manager.getServerIp(), "B");
    // "A" is listed but not current, so it leaves the list without touching the choice.
    manager.removeServer("A");
    EXPECT_EQ(manager.getServerIp(), "B");
    // "A" is already gone, so removing "B" leaves "C" as the first entry, and both IP and host
    // move to it.
    manager.removeServer("B");
    EXPECT_EQ(manager.getServerIp(), "C");
    EXPECT_EQ(manager.getHttpHost(), "C");
    // The list is now empty and offers no replacement, so the last address stays current although
    // it is no longer listed.
    manager.removeServer("C");
    EXPECT_EQ(manager.getServerIp(), "C");
    EXPECT_FALSE(manager.hasServer("C"));
}

// Connects from several threads while a selection ends: each hears once.
TEST_F(NetManagerTest, ConcurrentLoadsHearOnceEach)
{
    answerSelect(R"(["127.0.0.1"])");
    // Eight listeners for four threads with two loads each: thread t uses entries t and t + 4, so
    // no two loads share one.
    std::vector<std::shared_ptr<CountingListener>> listeners;
    for (int i = 0; i < 8; ++i)
        listeners.push_back(std::make_shared<CountingListener>());
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([this, t, &listeners] {
            manager.loadServer(listeners[size_t(t)], false);
            // Pauses of 0, 5, 10 and 15 ms spread the second loads, so they may meet the selection
            // still running or already over.
            std::this_thread::sleep_for(std::chrono::milliseconds(5 * t));
            manager.loadServer(listeners[size_t(t + 4)], false);
        });
    }
    for (std::thread &caller : callers)
        caller.join();
    ASSERT_TRUE(waitForFinish());
    // All calls are awaited before stopWork, so stopping cannot cut off one that is still due.
    for (const auto &listener : listeners)
        ASSERT_TRUE(listener->waitForEvent("loaded"));
    manager.stopWork();
    for (const auto &listener : listeners)
        EXPECT_EQ(listener->calls, 1);
    EXPECT_EQ(manager.waitingListeners(), 0u);
    // Eight loads, one request: a load either joins the running selection or is answered from the
    // server already known.
    EXPECT_EQ(backend.requestsTo(paths::select).size(), 1u);
}

} // namespace
