/*
 * Drives SignalManager from both sides: tests play the transport by calling its observer, and
 * doubles standing in for the other managers record what reaches them. Frames are handled on a
 * worker thread, so tests wait for recorded events and often send a marker frame whose arrival
 * proves the earlier ones were dealt with. Reports go to a fake diagnostics log, looked up by
 * code. Timed checks run on shortened intervals held in the process-wide configuration, which has
 * to be restored afterwards. The last test swaps the fake transport for the real one and a local
 * server.
 */
#include "frameserver.h"
#include "registrydoubles.h"
#include "rtcsignaltestsupport.h"
#include "sdkdoubles.h"

#include "log/machineinfo.h"
#include "signal/signalframe.h"
#include "signal/signalmanager.h"
#include "signal/transportfactory.h"

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

using namespace zorvi;
using sdktest::FakeDiagnosticsLog;
using sdktest::FakeTransportFactory;
using sdktest::RegistryDoubles;

namespace {

// The clock the keep checks count silence with, in whole milliseconds.
int64_t steadyMs()
{
    // The steady clock does not jump when the system time is set, so differences between two
    // readings are true elapsed time.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class SignalManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before the manager is built, so its timed checks find the short intervals from the
        // start.
        useShortIntervals();
        doubles.fill(registry);
        manager = std::make_unique<SignalManager>(registry, diagnostics, machine, transports);
    }
    void TearDown() override
    {
        // The manager goes first, so none of its work is still running when the shared
        // configuration is replaced. Without the restore, later tests in this process would
        // inherit the short intervals.
        manager.reset();
        sdkConfig() = SdkConfig();
    }

    // Plays the transport: a frame arrives.
    void receive(uint8_t type, const std::string &body)
    {
        // Built by the library's own frame builder, so the header matches the body. Call it after
        // a server list is set, as the tests here do, since it goes through the observer the
        // transport factory holds.
        const std::string frame = SignalFrame::build(type, body);
        transports.observer()->SignalMsgCallBack(frame.data(), int(frame.size()), 0);
    }
    // Nothing has to listen at this address, because the fake factory supplies the transport.
    void tcpList() { manager->SetServerList({{"127.0.0.1", 1}}); }

    ManagerRegistry registry;
    RegistryDoubles doubles;
    FakeDiagnosticsLog diagnostics;
    MachineInfo &machine = MachineInfo::getInstance();
    FakeTransportFactory transports;
    // Declared last and so destroyed first: it is built on references to the members above, which
    // must outlive it.
    std::unique_ptr<SignalManager> manager;
};

struct DispatchCase
{
    const char *name;
    uint8_t type;
    std::string body;
    // Expected calls in order; an empty list means the frame must reach nobody.
    std::vector<std::string> events;
};

void PrintTo(const DispatchCase &c, std::ostream *os)
{
    *os << c.name;
}

class SignalDispatch : public SignalManagerTest, public testing::WithParamInterface<DispatchCase>
{
};

// Each frame reaches the inbound interface of the manager it concerns; a
// marker frame after it shows that nothing else was called.
TEST_P(SignalDispatch, ReachesTheRightManager)
{
    tcpList();
    const DispatchCase &c = GetParam();
    receive(c.type, c.body);
    // Sent second and handled in arrival order, so its event closes the list.
    receive('e', R"({"session_id":"end"})");
    std::vector<std::string> expected = c.events;
    expected.push_back("user out end");
    ASSERT_TRUE(doubles.waitForEvents(expected.size()));
    // The wait ends as soon as enough events are there; the pause gives a surplus one time to show
    // up and fail the comparison.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(doubles.events(), expected);
}

// Beyond the plain routes, the rows fix some edge rules. 4294967303 is 2^32 + 7, and its low 32
// bits give 7. A count sent as a string is ignored, while a body that isn't JSON still calls the
// manager, with an empty session id. A stream's add or delete goes to the status manager first and
// then to the stream manager, but an update stops at the status manager.
INSTANTIATE_TEST_SUITE_P(
    Table, SignalDispatch,
    testing::Values(
        DispatchCase {"Ack", 'R', R"({"session_id":"s1"})", {"session s1"}},
        DispatchCase {"UserIn", 'a', R"({"session_id":"u1"})", {"user in u1"}},
        DispatchCase {"SessionOff", 'b', "{}", {"session off"}},
        DispatchCase {"Count", 'c', R"({"value":3})", {"user num 3"}},
        DispatchCase {"CountLow32Bits", 'c', R"({"value":4294967303})", {"user num 7"}},
        DispatchCase {"CountWithoutValueIgnored", 'c', R"({"value":"3"})", {}},
        DispatchCase {"UserLeft", 'd', R"({"session_id":"u2"})", {"user left u2"}},
        DispatchCase {"UserGone", 'g', R"({"session_id":"u3"})", {"user gone u3"}},
        DispatchCase {"Chat", 'f', R"({"message":"hi"})", {"chat hi"}},
        DispatchCase {"Rpc", 'h', R"({"message":"call"})", {"rpc call"}},
        DispatchCase {"StatusOnly", 'i', R"({"tag":"board","status_id":"b1"})", {"status add b1"}},
        DispatchCase {"StreamAdded",
                      'i',
                      R"({"tag":"stream","status_id":"s1","status_extend":"{}"})",
                      {"status add s1", "stream add s1"}},
        DispatchCase {
            "StreamDeleted", 'p', R"({"tag":"stream","status_id":"s2"})", {"status delete s2", "stream delete s2"}},
        DispatchCase {"UpdateOnlyToStatus", 'q', R"({"tag":"stream","status_id":"s3"})", {"status update s3"}},
        DispatchCase {"Package", 'r', R"({"body":"x"})", {R"(pkg {"body":"x"})"}},
        DispatchCase {"BadBodyGivesDefaults", 'a', "not json", {"user in "}},
        DispatchCase {"TypeZeroDropped", 0, "{}", {}}, DispatchCase {"UnknownTypeIgnored", 'z', "{}", {}},
        DispatchCase {"KeepAckCallsNobody", 0xFD, "", {}}),
    [](const testing::TestParamInfo<DispatchCase> &info) { return info.param.name; });

TEST_F(SignalManagerTest, ShortFramesAreDropped)
{
    tcpList();
    // Four bytes are one short of the five-byte header, so there is no complete length to read.
    transports.observer()->SignalMsgCallBack("a\0\0\0", 4, 0);
    receive('e', R"({"session_id":"end"})");
    ASSERT_TRUE(doubles.waitForEvents(1));
    EXPECT_EQ(doubles.events(), std::vector<std::string> {"user out end"});
}

TEST_F(SignalManagerTest, PackageIndexChain)
{
    tcpList();
    // Makes a count frame that names its own index and the one before it; the chain holds when
    // last_index equals the previous frame's current_index.
    auto indexed = [](const char *last, const char *current) {
        return std::string(R"({"value":1,"last_index":")") + last + R"(","current_index":")" + current + R"("})";
    };
    receive('c', indexed("0", "1"));
    receive('c', indexed("1", "2"));
    receive('c', indexed("5", "6")); // a gap: one loss
    receive('c', indexed("6", "7")); // the chain goes on from 6
    // With an empty last_index the 9 is not taken over. If it were, the next frame's 7 would not
    // match and a second loss would be counted.
    receive('c', R"({"value":1,"last_index":"","current_index":"9"})"); // changes nothing
    receive('c', indexed("7", "8"));
    // Six count frames give six events and the gap adds one, so seven are awaited before the
    // losses are counted.
    ASSERT_TRUE(doubles.waitForEvents(7));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(doubles.count("package lost"), 1);
}

TEST_F(SignalManagerTest, SendFramePrefersTcpAndStopServiceDeletesOnlyTcp)
{
    // UDP is set up first, so it is made[0] below and TCP is made[1]. isUdp() turns false as soon
    // as a TCP transport exists beside it.
    manager->setUdpServerList({{"127.0.0.1", 2}});
    EXPECT_TRUE(manager->isUdp());
    tcpList();
    EXPECT_FALSE(manager->isUdp());
    const auto made = transports.made();
    ASSERT_EQ(made.size(), 2u);
    const auto udp = made[0];
    const auto tcp = made[1];
    const std::string frame = SignalFrame::build('S', "{}");
    EXPECT_EQ(manager->sendFrame(frame.data(), int(frame.size()), 1, manager->nextMsgId()), 0);
    EXPECT_EQ(tcp->sent.size(), 1u);
    EXPECT_TRUE(udp->sent.empty());

    manager->StopService();
    EXPECT_TRUE(tcp->destroyed);
    EXPECT_FALSE(udp->destroyed);
    // With TCP gone the same call falls back to UDP, which until now had sent nothing.
    manager->sendFrame(frame.data(), int(frame.size()), 1, manager->nextMsgId());
    EXPECT_EQ(udp->sent.size(), 1u);
    manager->StopService();
    EXPECT_TRUE(udp->destroyed);
    // Returns 0 though no transport is left, so the result does not tell a caller that the frame
    // went out.
    EXPECT_EQ(manager->sendFrame(frame.data(), int(frame.size()), 1, 9), 0); // dropped
}

TEST_F(SignalManagerTest, QueueOfSixIsReportedAndFiveOnlyLogged)
{
    tcpList();
    const auto tcp = transports.made().front();
    tcp->queued = 5;
    // Three monitor periods let the check run with 5 frames queued, so the empty log means that 5
    // is still accepted and not that nobody looked.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * sdkConfig().packetMonitorMs));
    EXPECT_TRUE(diagnostics.entriesOf(1016).empty());
    tcp->queued = 6;
    ASSERT_TRUE(diagnostics.waitFor(1016, 1));
    EXPECT_EQ(diagnostics.entriesOf(1016).front().text, R"({"delay":3,"size":6})");
    EXPECT_TRUE(diagnostics.entriesOf(1016).front().error);
}

TEST_F(SignalManagerTest, LostConnectionIsReportedWithItsAddress)
{
    tcpList();
    // One lost link has two effects, checked below: a diagnostics entry with the address, not
    // marked as an error, and a status event passed on to a manager.
    transports.observer()->SignalStatusCallBack(-1, "10.0.0.1", 9000);
    ASSERT_TRUE(diagnostics.waitFor(1017, 1));
    EXPECT_EQ(diagnostics.entriesOf(1017).front().text, R"({"ip":"10.0.0.1","port":9000})");
    EXPECT_FALSE(diagnostics.entriesOf(1017).front().error);
    EXPECT_TRUE(doubles.waitForEvents(1));
    EXPECT_EQ(doubles.events().front(), "status -1");
}

// A written heartbeat arms the watchdog only while the link is up: after the
// server's session off it stays unarmed until the next connect or keep ack.
TEST_F(SignalManagerTest, SessionOffDisarmsTheWatchdogUntilTheNextStatus)
{
    tcpList();
    RtcSignalObserve *observer = transports.observer();
    observer->SignalStatusCallBack(0, "127.0.0.1", 1);
    receive('b', "{}");
    // The status and the session off give one event each. Waiting for both makes sure the link
    // counts as down before the heartbeat is reported as written.
    ASSERT_TRUE(doubles.waitForEvents(2));
    observer->SignalSendCallBack(-1, 0, "", 5);
    // 200 ms beyond the watchdog's span, so an armed watchdog would have had time to fire.
    std::this_thread::sleep_for(std::chrono::milliseconds(sdkConfig().keepWatchdogMs + 200));
    EXPECT_TRUE(diagnostics.entriesOf(1018).empty());
    EXPECT_EQ(doubles.reconnects, 0);

    observer->SignalStatusCallBack(0, "127.0.0.1", 1);
    // The worker keeps arrival order: once the marker is through, the status
    // has armed the watchdog.
    receive('e', R"({"session_id":"marker"})");
    ASSERT_TRUE(doubles.waitForEvent("user out marker"));
    std::this_thread::sleep_for(std::chrono::milliseconds(sdkConfig().keepQuietMs));
    observer->SignalSendCallBack(-1, 0, "", 5);
    // The lost-link notice is the check's last step.
    ASSERT_TRUE(doubles.waitForEvent("self disconnect"));
    const auto reports = diagnostics.entriesOf(1018);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.front().text, R"({"isUdp":false,"waitSize":0})");
    // A lower bound, because further attempts may follow; the report above, in contrast, must have
    // come exactly once.
    EXPECT_GE(doubles.reconnects, 1);
}

TEST_F(SignalManagerTest, SilentServerWithASessionIsReportedOnceAPeriod)
{
    tcpList();
    // The silence check reports only while there is a session; the second half of the test clears
    // this to show it.
    doubles.loggedIn = true;
    const int silenceMs = sdkConfig().keepSilenceMs;
    // Read before the timer starts, and again after it stops, so the measured time can only be
    // longer than the reports needed. A slow machine cannot make the bound below fail.
    const int64_t startedMs = steadyMs();
    manager->startKeepTimer();
    ASSERT_TRUE(diagnostics.waitFor(1018, 2));
    manager->stopKeepTimer();
    const int64_t elapsedMs = steadyMs() - startedMs;
    // Each report opens a new silence span, so n reports take at least n - 1
    // whole spans however late the checks run; a report on every tick of the
    // keep timer would come far sooner.
    const auto reports = diagnostics.entriesOf(1018);
    // With a span of 100 ms, for example, 3 reports need at least 200 ms, since the first may come
    // at any point.
    EXPECT_LE(int64_t(reports.size() - 1) * silenceMs, elapsedMs) << reports.size() << " reports";
    // This report shares its code with the watchdog's but carries no text, which tells the two
    // apart.
    EXPECT_EQ(reports.front().text, "");
    EXPECT_GE(doubles.reconnects, 2);

    // Without a session nothing is reported.
    doubles.loggedIn = false;
    // Counted afresh, as more than the two awaited reports may have come before the timer stopped.
    const size_t reported = diagnostics.entriesOf(1018).size();
    manager->startKeepTimer();
    // Two whole spans of silence, enough for a report if a session existed.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * silenceMs));
    manager->stopKeepTimer();
    EXPECT_EQ(diagnostics.entriesOf(1018).size(), reported);
}

// The real transport against the frame server: frames of every kind reach
// their managers in the order the server sent them.
TEST(SignalManagerEndToEnd, FramesArriveInOrderAndAQueuedFrameGoesOutAfterConnecting)
{
    useShortIntervals();
    // The server's frames come when this test sends them, which a loaded
    // machine may make later than the short quiet span the keep watchdog
    // allows: it would give up the link in the middle. The keep checks have
    // tests of their own above.
    sdkConfig().keepWatchdogMs = 10 * 60 * 1000;
    ManagerRegistry registry;
    RegistryDoubles doubles;
    doubles.fill(registry);
    FakeDiagnosticsLog diagnostics;
    MachineInfo &machine = MachineInfo::getInstance();
    DefaultTransportFactory transports;
    sdktest::FrameServer server;
    {
        // The inner scope ends the manager before the configuration is restored and the events are
        // compared, so it can no longer add to them.
        SignalManager manager(registry, diagnostics, machine, transports);
        manager.SetServerList({{"127.0.0.1", server.port()}});
        const std::string login = SignalFrame::build(MsgLogin, R"({"use_id":"u"})");
        // Sent before the service starts, so there is no connection yet: the frame has to wait in
        // the queue, and the server seeing it proves it went out after connecting.
        manager.sendFrame(login.data(), int(login.size()), 1, manager.nextMsgId());
        EXPECT_EQ(manager.startService(), 0);
        ASSERT_TRUE(server.waitForFrames(MsgLogin, 1));
        EXPECT_EQ(server.framesOf(MsgLogin).front().body, R"({"use_id":"u"})");

        server.sendFrame('R', R"({"session_id":"s1"})");
        server.sendFrame('a', R"({"session_id":"u1"})");
        server.sendFrame('f', R"({"message":"hello"})");
        server.sendFrame('i', R"({"tag":"stream","status_id":"st","status_extend":"{}"})");
        server.sendFrame('q', R"({"status_id":"st"})");
        server.sendFrame('h', R"({"message":"rpc1"})");
        // Six frames make seven events, since the stream entry counts twice, and the connection's
        // own "status 0" is the eighth.
        ASSERT_TRUE(doubles.waitForEvents(8));
        manager.StopService();
    }
    sdkConfig() = SdkConfig();
    const std::vector<std::string> expected {"status 0",      "session s1",    "user in u1",       "chat hello",
                                             "status add st", "stream add st", "status update st", "rpc rpc1"};
    // Compares the whole list, so a missing, extra or reordered event fails.
    EXPECT_EQ(doubles.events(), expected);
}

} // namespace
