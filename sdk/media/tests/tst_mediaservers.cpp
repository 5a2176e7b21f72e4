/*
 * Exercises the code that chooses media servers: reading the server lists out of a backend reply,
 * fetching them again, ordering them by measured loss and round trip, and handing out local media
 * ids. Plain parsing tests call free functions with JSON built on the spot. The others drive a
 * VqMediaServers object against a fake backend and learn of its progress through recorded events
 * or through requests that the backend has seen. Because fetches and speed tests run in the
 * background, a test waits for such a sign, or stops the work, before it reads the lists. The last
 * two tests go through VqMediaHelper to see pooled ids reach a play profile.
 */
#include "eventrecorder.h"
#include "fakeaudioendpoints.h"
#include "fakeaveengine.h"
#include "fakebackend.h"
#include "mediaserverfake.h"
#include "pollwait.h"
#include "sdkdoubles.h"

#include "sdkconfig.h"
#include "servergroups.h"
#include "util/sdkjson.h"
#include "vqmediabridge.h"
#include "vqmediahelper.h"
#include "vqmediaservers.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace zorvi;
using sdktest::FakeBackend;
using sdktest::FakeDiagnosticsLog;
namespace paths = sdktest::paths;

namespace {

// The arguments are spliced in as raw JSON, so a caller can pass malformed members as easily as
// good ones. The closing braces end server_map, Data and the root object, in that order.
std::string groupsReply(const std::string &publish, const std::string &play, const std::string &live = "{}")
{
    return R"({"Code":0,"Data":{"server_map":{"rtppub":)" + publish + R"(,"rtpsub":)" + play + R"(,"rtppub_live":)"
        + live + "}}}";
}

// Flattens a list to "ip:port" texts, so that one comparison checks the members, their ports and
// their order.
std::vector<std::string> named(const std::list<MediaServer> &servers)
{
    std::vector<std::string> names;
    for (const MediaServer &server : servers)
        names.push_back(server.ip + ":" + std::to_string(server.port));
    return names;
}

TEST(ServerGroupsTest, MembersInNameOrderWithTheirPorts)
{
    // Five of the eight publish members have to vanish: a slash in the host, port 0, port 65536
    // (one above the largest), trailing text in "80x", and an array as port. A plain number such
    // as 8003 is as good as a string.
    const ServerGroups groups = readServerGroups(
        groupsReply(R"({"10.0.0.9":"8000","10.0.0.10":"8001","bad/host":"8002","10.0.0.11":"0","10.0.0.12":"65536",)"
                    R"("10.0.0.13":"80x","10.0.0.14":8003,"10.0.0.15":["8004"]})",
                    R"({"10.0.1.1":"9000"})", R"({"1.2.3.4":"1935"})"));
    ASSERT_EQ(groups.outcome, ServerGroups::Accepted);
    EXPECT_EQ(named(groups.publish), (std::vector<std::string> {"10.0.0.10:8001", "10.0.0.14:8003", "10.0.0.9:8000"}));
    EXPECT_EQ(named(groups.play), std::vector<std::string> {"10.0.1.1:9000"});
    EXPECT_EQ(groups.live, std::list<std::string> {"rtmp://1.2.3.4:1935/live"});
}

// One reply body with the outcome it must give; the name also becomes the last part of the test's
// name.
struct RefusalCase
{
    const char *name;
    std::string reply;
    ServerGroups::Outcome outcome;
};

// GoogleTest finds this by argument lookup and prints the case by name; without it a failure would
// show the struct as raw bytes.
void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class ServerGroupsRefusal : public testing::TestWithParam<RefusalCase>
{
};

TEST_P(ServerGroupsRefusal, WrongShapesAreRefused)
{
    const ServerGroups groups = readServerGroups(GetParam().reply);
    EXPECT_EQ(groups.outcome, GetParam().outcome);
    // No outcome in the table may leave servers behind, so a caller never finds half a result.
    EXPECT_TRUE(groups.publish.empty());
}

// Two kinds of failure are kept apart. Without a numeric Code of 0 the reply is Refused, and the
// text "0" does not count as one. With Code 0 but a group that is absent or null, it is
// MissingGroups.
INSTANTIATE_TEST_SUITE_P(
    Table, ServerGroupsRefusal,
    testing::Values(RefusalCase {"NotJson", "{", ServerGroups::Refused},
                    RefusalCase {"NoCode", R"({"Data":{}})", ServerGroups::Refused},
                    RefusalCase {"CodeOne", R"({"Code":1})", ServerGroups::Refused},
                    RefusalCase {"CodeText", R"({"Code":"0"})", ServerGroups::Refused},
                    RefusalCase {"NoPlayGroup", R"({"Code":0,"Data":{"server_map":{"rtppub":{}}}})",
                                 ServerGroups::MissingGroups},
                    RefusalCase {"NullPublishGroup", R"({"Code":0,"Data":{"server_map":{"rtppub":null,"rtpsub":{}}}})",
                                 ServerGroups::MissingGroups},
                    RefusalCase {"NoData", R"({"Code":0})", ServerGroups::MissingGroups}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return info.param.name; });

// The host comes back without its port, and an address that is not rtmp gives an empty string. Ids
// are paired in sequence and an odd one at the end is dropped, here the 5.
TEST(ServerGroupsTest, HostsAndIdPairs)
{
    EXPECT_EQ(rtmpHost("rtmp://10.0.0.12:1935/live"), "10.0.0.12");
    EXPECT_EQ(rtmpHost("rtmp://host/live"), "host");
    EXPECT_EQ(rtmpHost("http://10.0.0.1:80/"), "");
    EXPECT_EQ(mediaIdPairs({1, 2, 3, 4, 5}), (std::list<std::pair<uint32_t, uint32_t>> {{1, 2}, {3, 4}}));
}

// Records "speed <loss> <rtt>" and "refreshed".
class SpeedEvents : public MediaServersEvents, public sdktest::EventRecorder
{
public:
    void mediaSpeedFinished(int loss, int rtt) override
    {
        record("speed " + std::to_string(loss) + " " + std::to_string(rtt));
    }
    void serversRefreshed() override { record("refreshed"); }
};

// Gives each test a VqMediaServers that talks to the fake backend, with its events recorded and
// its requests for ids counted.
class MediaServersTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A refused fetch is repeated after this pause, kept short so that tests of the repeat
        // stay quick.
        sdkConfig().mediaServerRetryMs = 20;
        // A speed test sleeps this long for the echo's replies, after its
        // probes and after its burst: long enough for an echo on a loaded
        // machine to answer in time.
        sdkConfig().speedReplyWaitMs = 3000;
        servers = std::make_unique<VqMediaServers>(diagnostics, [this] { ++idRequests; });
        servers->setEvents(&events);
        servers->setServerAddr(backend.baseUrl());
    }
    void TearDown() override
    {
        // The work is stopped and the object destroyed while the log, the events and the counter
        // it was given still exist. The configuration is shared by the whole process, so it is put
        // back last; otherwise these timings would reach the next test.
        servers->stopWork();
        servers.reset();
        sdkConfig() = SdkConfig();
    }

    FakeDiagnosticsLog diagnostics;
    FakeBackend backend;
    SpeedEvents events;
    // Atomic, so that the callback may count on one thread while the test reads on another.
    std::atomic<int> idRequests {0};
    // Declared last and so destroyed first, should TearDown not have done it already.
    std::unique_ptr<VqMediaServers> servers;
};

// A fetch repeats until a reply holds both groups; the lists then go to a
// speed test against the echo, whose end reports zeros (no host asked).
TEST_F(MediaServersTest, AFetchedListIsTestedAndReported)
{
    sdktest::MediaServerFake echo;
    // The quotes belong to the value, since it is spliced into the JSON as a string.
    const std::string port = '"' + std::to_string(echo.port()) + '"';
    backend.setRoute(paths::serverGroup, {200, R"({"Code":3})"});
    servers->getServers();
    // A second request proves the repeat: the first answer, with Code 3, was refused. Only then is
    // the good reply put in place.
    ASSERT_TRUE(backend.waitForRequests(paths::serverGroup, 2));
    backend.setRoute(paths::serverGroup,
                     {200, groupsReply(R"({"127.0.0.1":)" + port + "}", R"({"127.0.0.1":)" + port + "}")});
    ASSERT_TRUE(events.waitForEvent("speed 0 0"));
    EXPECT_EQ(named(servers->publishServers()), std::vector<std::string> {"127.0.0.1:" + std::to_string(echo.port())});
    const auto entries = diagnostics.entriesOf(622);
    // This must stop the test on a mismatch, because front() on an empty list is undefined.
    ASSERT_EQ(entries.size(), 1u);
    Json::Value tested;
    ASSERT_TRUE(parseJson(entries.front().text, tested));
    // Both groups name the same host and port, yet the entry lists that server once.
    ASSERT_EQ(tested.size(), 1u);
    EXPECT_EQ(tested[0]["ip"].asString(), "127.0.0.1");
    EXPECT_EQ(tested[0]["loss"].asInt(), 0);
    EXPECT_TRUE(diagnostics.entriesOf(637).empty());
    EXPECT_EQ(backend.requestsTo(paths::serverGroup).front().body, R"({"namespace":""})");
}

// A failing API host gives way to the configured fallback, each keeping its
// scheme.
TEST_F(MediaServersTest, AFailingHostGivesWayToTheFallback)
{
    sdkConfig().apiHost = "127.0.0.1:1";
    sdkConfig().fallbackApiBase = backend.baseUrl();
    // Replaces the fixture's object, which was pointed straight at the backend. This one gets no
    // such address and has to start from the configured host. It has no listener either, so the
    // test follows it through the backend alone.
    servers = std::make_unique<VqMediaServers>(diagnostics, [] {});
    backend.setRoute(paths::serverGroup, {200, groupsReply(R"({"10.0.0.1":"8000"})", "{}")});
    servers->getServers();
    ASSERT_TRUE(backend.waitForRequests(paths::serverGroup, 1));
    // The backend has seen the request at this point, but the reply may still be on its way into
    // the lists. The test counts on stopWork() to return with it stored.
    servers->stopWork();
    EXPECT_EQ(named(servers->publishServers()), std::vector<std::string> {"10.0.0.1:8000"});
}

// A fetch that starts no test ends the re-get; so does a test that cannot
// start its socket, once it has ended.
TEST_F(MediaServersTest, AReGetEndsWithoutATest)
{
    // Held, so that the second call surely comes while the first runs.
    backend.setRoute(paths::serverGroup,
                     {200, groupsReply(R"({"10.0.0.1":"8000"})", "{}"), 0, FakeBackend::Mode::Held});
    servers->reGetServers(1, 3);
    ASSERT_TRUE(backend.waitForRequests(paths::serverGroup, 1));
    EXPECT_TRUE(servers->isReGetting());
    // Comes while the first re-get is held and must be dropped, which is why the backend counts a
    // single request below.
    servers->reGetServers(0, 9);
    backend.releaseHeld();
    // Nothing announces this end.
    EXPECT_TRUE(sdktest::waitFor([this] { return !servers->isReGetting(); }));
    EXPECT_EQ(backend.requestsTo(paths::serverGroup).size(), 1u);

    // Stands for a socket that cannot be opened: the test starts, gets no results and still has to
    // end.
    servers->setSpeedSocketOpener([] { return -1; });
    servers->setPlayServers({{"10.0.0.2", 9000}});
    // The reply is set before the fetch starts: it may be answered at once.
    backend.setRoute(paths::serverGroup, {200, groupsReply(R"({"10.0.0.1":"8000"})", R"({"10.0.0.2":"9000"})")});
    servers->reGetServers(1, 3);
    ASSERT_TRUE(events.waitForEvent("refreshed"));
    // The speed report comes before the refresh, and by the time the refresh is heard the re-get
    // no longer counts as running.
    EXPECT_EQ(events.events(), (std::vector<std::string> {"speed 0 0", "refreshed"}));
    EXPECT_FALSE(servers->isReGetting());
}

// A test started by the host itself reports 100 percent loss when nothing was measured, unlike one
// that follows a fetch, which reports zeros.
TEST_F(MediaServersTest, AHostsTestWithoutResultsReportsFullLoss)
{
    servers->setSpeedSocketOpener([] { return -1; });
    servers->setPublishServers({{"10.0.0.1", 8000}});
    servers->startSpead();
    ASSERT_TRUE(events.waitForEvent("speed 100 0"));
    // The ended test no longer counts as running: another one starts.
    servers->startSpead();
    ASSERT_TRUE(events.waitForEvent("speed 100 0", 2));
}

// The port is fixed at 8000 even where the lists use 9000 or 1, because a result is matched to its
// servers by ip alone.
SpeedTestServerResult resultOf(const std::string &ip, int loss, int rtt)
{
    SpeedTestServerResult result;
    result.ip = ip;
    result.port = 8000;
    result.loss = loss;
    result.rtt = rtt;
    return result;
}

// A server that lost nothing goes to the front, any other to the end; a live
// address moves only with its own host.
TEST_F(MediaServersTest, OneResultMovesItsServers)
{
    servers->setPublishServers({{"a", 8000}, {"b", 8000}, {"10.0.0.1", 8000}});
    servers->setPlayServers({{"a", 9000}, {"10.0.0.1", 9000}});
    servers->oneServerFinished(resultOf("10.0.0.1", 0, 5));
    EXPECT_EQ(named(servers->publishServers()), (std::vector<std::string> {"10.0.0.1:8000", "a:8000", "b:8000"}));
    EXPECT_EQ(named(servers->playServers()), (std::vector<std::string> {"10.0.0.1:9000", "a:9000"}));
    servers->oneServerFinished(resultOf("a", 7, 5));
    servers->oneServerFinished(resultOf("10.0.0.1", -3, 5));
    EXPECT_EQ(named(servers->publishServers()), (std::vector<std::string> {"b:8000", "a:8000", "10.0.0.1:8000"}));
}

TEST_F(MediaServersTest, ALiveAddressMovesOnlyWithItsOwnHost)
{
    backend.setRoute(paths::serverGroup,
                     {200, groupsReply(R"({"10.0.0.1":"8000"})", "{}", R"({"10.0.0.1":"1935","10.0.0.12":"1935"})")});
    servers->getServers();
    ASSERT_TRUE(backend.waitForRequests(paths::serverGroup, 1));
    servers->stopWork();
    ASSERT_EQ(servers->liveServers(),
              (std::list<std::string> {"rtmp://10.0.0.1:1935/live", "rtmp://10.0.0.12:1935/live"}));
    servers->oneServerFinished(resultOf("10.0.0.1", 7, 5));
    EXPECT_EQ(servers->liveServers(),
              (std::list<std::string> {"rtmp://10.0.0.12:1935/live", "rtmp://10.0.0.1:1935/live"}));
}

// Tested servers by loss, then round trip; the untested keep their order
// behind them.
TEST_F(MediaServersTest, TheEndOfATestOrdersByLossThenRoundTrip)
{
    // The single results alone leave c, b, x, y, a, as a went to the end for its loss. The final
    // ordering has to bring a back in front of the untested x and y, and puts c before b for its
    // round trip of 20 against 40.
    servers->setPublishServers({{"x", 1}, {"a", 1}, {"b", 1}, {"c", 1}, {"y", 1}});
    for (const SpeedTestServerResult &result : {resultOf("a", 5, 10), resultOf("b", 0, 40), resultOf("c", 0, 20)})
        servers->oneServerFinished(result);
    servers->allServersFinished();
    EXPECT_EQ(named(servers->publishServers()), (std::vector<std::string> {"c:1", "b:1", "a:1", "x:1", "y:1"}));
    ASSERT_TRUE(events.waitForEvent("speed 0 0"));
}

TEST_F(MediaServersTest, AnEmptyPlayListTakesThePublishHosts)
{
    servers->setPublishServers({{"a", 8000}, {"b", 8000}});
    servers->setPlayServers({});
    // Each publish host is taken over with port 14006, and the order comes out reversed.
    EXPECT_EQ(named(servers->playServers()), (std::vector<std::string> {"b:14006", "a:14006"}));
    servers->setMediaAddrList({"pub.example"}, {"play.example"});
    servers->setPlayServers({{"c", 9000}});
    // The second list given to setMediaAddrList() holds the play addresses; its host goes ahead of
    // the listed server, with the same port 9000.
    EXPECT_EQ(named(servers->playServers()), (std::vector<std::string> {"play.example:9000", "c:9000"}));
}

// Gives the numbers from 1 to twice the pair count, so ids(4) is 1 to 8 and the first pair taken
// is 1 and 2.
std::list<unsigned> ids(int pairs)
{
    std::list<unsigned> list;
    for (int i = 1; i <= 2 * pairs; ++i)
        list.push_back(unsigned(i));
    return list;
}

// More ids are asked for when six or fewer pairs are left after a take, or
// fewer than five are counted.
TEST_F(MediaServersTest, TheIdPoolAsksForMoreWhenLow)
{
    // An empty pool answers with a pair of zeros at once and does not ask for ids by itself.
    EXPECT_EQ(servers->getId(), (std::pair<uint32_t, uint32_t> {0, 0}));
    EXPECT_EQ(idRequests, 0);
    servers->onMediaIds(ids(8));
    EXPECT_EQ(servers->getId(), (std::pair<uint32_t, uint32_t> {1, 2}));
    // Eight pairs less one leaves seven, still enough; the next take leaves six and causes the
    // first request.
    EXPECT_EQ(idRequests, 0);
    EXPECT_EQ(servers->getId(), (std::pair<uint32_t, uint32_t> {3, 4}));
    EXPECT_EQ(idRequests, 1);
    servers->onLogout();
    servers->onMediaIds(ids(5));
    // Six pairs were left before the logout, yet five are counted now and not eleven: ids from
    // before a logout are not handed out after it.
    EXPECT_EQ(servers->idSize(), 5);
    EXPECT_EQ(idRequests, 1);
    servers->onLogin();
    EXPECT_EQ(idRequests, 2);
    servers->onMediaIds(ids(4));
    // Four is below the limit, so one more request follows, whereas the five counted before caused
    // none.
    EXPECT_EQ(servers->idSize(), 4);
    EXPECT_EQ(idRequests, 3);
}

// A stream to play takes the stream's values and local ids from the pool:
// a video-only stream gets a local vid and no local aid.
TEST(MediaHelperPlayProfile, TheStreamsValuesAndLocalIds)
{
    FakeAveEngine engine;
    VqMediaBridge bridge;
    FakeAudioEndpoints audio;
    VqMediaHelper helper(engine, bridge, audio);
    // These make two pairs, 7 with 8 and 9 with 10. The play takes the first pair and uses its
    // second number as local vid, which leaves one pair in the pool.
    helper.onMediaIds({7, 8, 9, 10});
    Stream stream;
    stream.setStreamInfo(R"({"aid":5,"vid":6,"width":640,"height":360,"max_framerate":20,"video_type":2,)"
                         R"("audio_codec_code":3,"start_bitrate":700})");
    VqMediaProfile tmpl;
    tmpl.setLocaleAid(99);
    VqMediaProfile play;
    ASSERT_TRUE(helper.makePlayProfile(stream, tmpl, 1000, play));
    EXPECT_EQ(play.aid(), 5u);
    EXPECT_EQ(play.vid(), 6u);
    EXPECT_EQ(play.videoWidth(), 640);
    EXPECT_EQ(play.videoHeight(), 360);
    EXPECT_EQ(play.fps(), 20);
    EXPECT_EQ(play.startBitrate(), 700);
    EXPECT_EQ(play.mediaType(), MEDIA_VIDEO);
    EXPECT_EQ(play.audioCodec(), AUDIO_CODEC_3);
    // The template's value survives, as the stream brings no sound that would need the 7.
    EXPECT_EQ(play.localeAid(), 99u);
    EXPECT_EQ(play.localeVid(), 8u);
    EXPECT_EQ(helper.servers().idSize(), 1);
}

// The wait for local ids ends: an empty pool gives no profile.
TEST(MediaHelperPlayProfile, AnEmptyPoolEndsAfterTheWait)
{
    FakeAveEngine engine;
    VqMediaBridge bridge;
    FakeAudioEndpoints audio;
    VqMediaHelper helper(engine, bridge, audio);
    VqMediaProfile play;
    // The third argument limits the wait for ids, so with nobody to fill the pool the call returns
    // false instead of blocking.
    EXPECT_FALSE(helper.makePlayProfile(Stream(), VqMediaProfile(), 50, play));
}

} // namespace
