/*
 * Checks the speed test from its arithmetic up to whole runs over the loopback address. Pacing,
 * burst evaluation and reply bookkeeping are fed plain numbers and made-up times, so they need
 * neither socket nor clock. The run tests then start a real CFullSpeed, which reports to a
 * recording callback; setup has to accept the values before start can succeed, and a run is judged
 * by the order of the recorded events.
 */
#include "eventrecorder.h"
#include "mediaserverfake.h"

#include "cfullspeed.h"
#include "speedreplies.h"
#include "speedtestmath.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace zorvi;
using sdktest::MediaServerFake;

namespace {

struct PacingCase
{
    int rate;
    int duration;
    int packetSize;
    SpeedPacing expected;
};

void PrintTo(const PacingCase &c, std::ostream *os)
{
    *os << c.rate << " x " << c.duration << " s / " << c.packetSize;
}

class Pacing : public testing::TestWithParam<PacingCase>
{
};

// Slots of 20 ms; more than five packets to a slot halve both, down to 2 ms.
TEST_P(Pacing, SpreadsTheBurstOverSlots)
{
    const PacingCase &c = GetParam();
    const SpeedPacing pacing = speedPacing(c.rate, c.duration, c.packetSize);
    EXPECT_EQ(pacing.slotMs, c.expected.slotMs);
    EXPECT_EQ(pacing.totalPackets, c.expected.totalPackets);
    EXPECT_EQ(pacing.packetsPerSlot, c.expected.packetsPerSlot);
}

// 1000 for 1 s at 1200 bytes is 1000 * 1000 / 1200 = 833 packets. Fifty slots of 20 ms would need
// 17 each; halving gives 8 in 10 ms, then 4 in 5 ms. The 10000 row goes from 167 over 83 and 41 to
// 20 and stops, its slot being down to 2 ms. The row with 5000 bytes makes less than one packet,
// which counts as no burst, like a zero rate or a negative size.
INSTANTIATE_TEST_SUITE_P(Table, Pacing,
                         testing::Values(PacingCase {100, 5, 1200, {20, 416, 2}}, PacingCase {10, 2, 1200, {20, 16, 1}},
                                         PacingCase {1000, 1, 1200, {5, 833, 4}},
                                         PacingCase {10000, 1, 1200, {2, 8333, 20}}, PacingCase {1, 1, 5000, {0, 0, 0}},
                                         PacingCase {0, 5, 1200, {0, 0, 0}}, PacingCase {100, 5, -1, {0, 0, 0}}));

// A received time of 0 stands for a lost packet: the slot is marked unanswered and its copies
// become 0, whatever the caller passed.
SpeedTestPacketSlot slot(int64_t sent, int64_t received, int copies)
{
    return {true, received > 0, sent, received, received > 0 ? copies : 0};
}

struct EvaluationCase
{
    const char *name;
    std::vector<SpeedTestPacketSlot> slots;
    SpeedTestServerResult expected;
};

void PrintTo(const EvaluationCase &c, std::ostream *os)
{
    *os << c.name;
}

class Evaluation : public testing::TestWithParam<EvaluationCase>
{
};

// Packets of 1200 bytes over a burst of 2 s.
TEST_P(Evaluation, LossRoundTripJitterAndRates)
{
    SpeedTestServerResult result;
    ASSERT_TRUE(evaluateBurst(GetParam().slots, 1, 1200, 2, result));
    const SpeedTestServerResult &e = GetParam().expected;
    EXPECT_EQ(result.loss, e.loss);
    EXPECT_EQ(result.rtt, e.rtt);
    EXPECT_EQ(result.jitter, e.jitter);
    EXPECT_EQ(result.up, e.up);
    EXPECT_EQ(result.down, e.down);
}

// AllOnce has round trips of 10, 20, 30 and 10 ms: the mean 17.5 is cut to 17, and jitter is the
// largest less the smallest, 20. Rates divide bytes by the 70 ms from first send to last reply,
// 4800 / 70 = 68. HalfLost counts four packets up, 4800 / 90 = 53, but two down, 26. Duplicated
// gets four packets back for two sent, so loss is -100 and down is twice up.
INSTANTIATE_TEST_SUITE_P(
    Table, Evaluation,
    testing::Values(
        EvaluationCase {"AllOnce",
                        {slot(1000, 1010, 1), slot(1020, 1040, 1), slot(1040, 1070, 1), slot(1060, 1070, 1)},
                        {"", 0, 17, 0, 20, 68, 68}},
        EvaluationCase {"HalfLost",
                        {slot(1000, 1010, 1), slot(1020, 0, 0), slot(1040, 1090, 1), slot(1060, 0, 0)},
                        {"", 0, 30, 50, 40, 53, 26}},
        EvaluationCase {"Duplicated", {slot(1000, 1010, 2), slot(1020, 1030, 2)}, {"", 0, 10, -100, 0, 80, 160}},
        // Rates over the configured duration: 1200 * 2 / 2 / 1000.
        EvaluationCase {"NoneAnswered", {slot(1000, 0, 0), slot(1020, 0, 0)}, {"", 0, -1, 100, 0, 1, 0}},
        // A reply stamped before its packet (the clock stepped) is no round
        // trip, though it ends the elapsed time.
        EvaluationCase {"ClockStepped", {slot(1000, 1030, 1), slot(1020, 1010, 1)}, {"", 0, 30, 50, 0, 240, 120}}),
    [](const testing::TestParamInfo<EvaluationCase> &info) { return info.param.name; });

TEST(Evaluation, NothingSentReportsNothing)
{
    SpeedTestServerResult result;
    EXPECT_FALSE(evaluateBurst({}, 1, 1200, 2, result));
    EXPECT_FALSE(evaluateBurst({SpeedTestPacketSlot()}, 1, 1200, 2, result));
}

TEST(SpeedPackets, IndexesAreReadWithinTheReply)
{
    const std::vector<uint8_t> probe = speedProbe(7);
    ASSERT_EQ(probe.size(), 20u);
    // The checked bytes sit at the same distance from the end in both kinds: 20 - 6 = 14 and 1200
    // - 6 = 1194, then the last byte.
    EXPECT_EQ(probe[14], 0x01);
    EXPECT_EQ(probe[19], 0xFF);
    const std::vector<uint8_t> packet = speedPacket(-2, 1, 1200);
    ASSERT_EQ(packet.size(), 1200u);
    EXPECT_EQ(packet[1194], 1);
    EXPECT_EQ(packet[1199], 0xFF);
    int32_t index = 0;
    // The 20-byte probe is accepted although packets are 1200 bytes long; the packet is accepted
    // because its length equals that size, so the calls below with 4 and with 1199 fail. The index
    // is signed.
    ASSERT_TRUE(readSpeedIndex(probe.data(), probe.size(), 1200, index));
    EXPECT_EQ(index, 7);
    ASSERT_TRUE(readSpeedIndex(packet.data(), packet.size(), 1200, index));
    EXPECT_EQ(index, -2);
    EXPECT_FALSE(readSpeedIndex(packet.data(), 4, 1200, index));
    EXPECT_FALSE(readSpeedIndex(packet.data(), packet.size(), 1199, index));
}

const SpeedEndpoint serverA {0x7F000001, 4000};
const SpeedEndpoint serverB {0x7F000001, 4001};

// Replies count only from where their probe or packet went, only for indexes
// of the candidates or the burst, and only while probing or measuring.
TEST(SpeedRepliesTest, RepliesCountOnlyFromTheirTarget)
{
    SpeedReplies replies;
    replies.reset({serverA, serverB}, 4);
    replies.setPhase(SpeedReplies::Probing);
    replies.probeSent(0, 100);
    replies.probeSent(1, 100);
    // Probe 0 went to serverA, so an answer from serverB does not count. Probe 1 is answered twice
    // and the first time stands, 110 - 100 = 10. Indexes 2 and -1 are outside the two candidates.
    replies.onDatagram(speedProbe(0).data(), 20, 1200, serverB, 105);
    replies.onDatagram(speedProbe(1).data(), 20, 1200, serverB, 110);
    replies.onDatagram(speedProbe(1).data(), 20, 1200, serverB, 150);
    replies.onDatagram(speedProbe(2).data(), 20, 1200, serverA, 110);
    replies.onDatagram(speedProbe(-1).data(), 20, 1200, serverA, 110);
    int64_t sent = 0;
    int64_t replied = 0;
    EXPECT_FALSE(replies.probeReply(0, sent, replied));
    ASSERT_TRUE(replies.probeReply(1, sent, replied));
    EXPECT_EQ(replied - sent, 10);

    replies.setPhase(SpeedReplies::Ranking);
    // This send is remembered although no burst is being measured yet, while the echo at 201 is
    // not: slot 0 later shows one copy, received at 220.
    replies.packetSent(0, 200);
    replies.onDatagram(speedPacket(0, 1, 1200).data(), 1200, 1200, serverA, 201);
    replies.setPhase(SpeedReplies::Bursts);
    replies.setBurstTarget(serverA);
    replies.packetSent(1, 200);
    // Index 1 comes twice and counts two copies, 2 was not sent, and 4 is one past the last of the
    // four slots.
    for (int32_t index : {0, 1, 1, 2, 4})
        replies.onDatagram(speedPacket(index, 1, 1200).data(), 1200, 1200, serverA, 220);
    replies.onDatagram(speedPacket(0, 1, 1200).data(), 1200, 1200, serverB, 230);
    const std::vector<SpeedTestPacketSlot> slots = replies.takeSlots();
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_TRUE(slots[0].received);
    EXPECT_EQ(slots[0].copies, 1);
    EXPECT_EQ(slots[0].receiveTime, 220);
    EXPECT_EQ(slots[1].copies, 2);
    EXPECT_FALSE(slots[2].received); // not sent
    EXPECT_FALSE(replies.takeSlots()[0].sent);
}

// Records "first <ip:port rtt>...", "server <port> loss <n> rtt>=<ms>" and "all".
class SpeedResults : public CFullSpeedCallBack, public sdktest::EventRecorder
{
public:
    void OnOneServerFinished(SpeedTestServerResult result) override
    {
        record("server " + std::to_string(result.port) + " loss " + std::to_string(result.loss));
        rtt = result.rtt;
    }
    void OnAllServerFinished() override { record("all"); }
    void OnFirstTest(std::list<MediaServer> servers) override
    {
        std::string text = "first";
        for (const MediaServer &server : servers)
            text += " " + std::to_string(server.port);
        record(text);
    }
    // Atomic, as the callback writes it and the test body reads it. It is set after the server
    // event is recorded, so wait for "all" before reading.
    std::atomic<int> rtt {0};
};

struct RunCase
{
    const char *name;
    // As the rows below use it: drop every nth echo (0 drops none), copies of an echo, delay in
    // ms, and whether the echo leaves from another port.
    MediaServerFake::EchoRules rules;
    bool ranked;
    int loss;
    int minimumRtt;
};

void PrintTo(const RunCase &c, std::ostream *os)
{
    *os << c.name;
}

class SpeedRun : public testing::TestWithParam<RunCase>
{
};

// Against the echo on 127.0.0.1, with a second candidate that never answers:
// 8 packets a test (probes are the first two echoes, so dropping every
// fourth echo loses packets 1 and 5).
TEST_P(SpeedRun, MeasuresTheServersThatAnswer)
{
    const RunCase &c = GetParam();
    MediaServerFake server;
    ASSERT_GT(server.port(), 0);
    server.setEchoRules(c.rules);
    // Declared before the speed test and so destroyed after it, which keeps the callback pointer
    // valid throughout.
    SpeedResults results;
    CFullSpeed test;
    test.setReplyWaitMs(300);
    std::list<MediaServer> candidates {{"127.0.0.1", server.port()}, {"not an address", 4000}};
    // 10 * 1000 / 1200 gives the 8 packets, so two lost ones are a loss of 25. The candidate that
    // is no address does not make setup fail; it is merely absent from the ranking.
    ASSERT_EQ(test.setup(candidates, 10, 1, 1200, &results, 1), 0);
    ASSERT_EQ(test.start(), 0);
    ASSERT_TRUE(results.waitForEvent("all"));
    test.stop();
    const std::string port = std::to_string(server.port());
    // An echo from another port does not come from where the probe went, so nothing is ranked and
    // no burst follows.
    if (!c.ranked) {
        EXPECT_EQ(results.events(), (std::vector<std::string> {"first", "all"}));
        return;
    }
    EXPECT_EQ(
        results.events(),
        (std::vector<std::string> {"first " + port, "server " + port + " loss " + std::to_string(c.loss), "all"}));
    // A lower bound alone: a busy machine can lengthen a round trip but not shorten the echo's
    // delay.
    EXPECT_GE(results.rtt, c.minimumRtt);
}

INSTANTIATE_TEST_SUITE_P(Table, SpeedRun,
                         testing::Values(RunCase {"Clean", {}, true, 0, 0},
                                         RunCase {"Lossy", {4, 1, 0, false}, true, 25, 0},
                                         RunCase {"Duplicated", {0, 2, 0, false}, true, -100, 0},
                                         RunCase {"Delayed", {0, 1, 40, false}, true, 0, 40},
                                         RunCase {"FromAnotherPort", {0, 1, 0, true}, false, 0, 0}),
                         [](const testing::TestParamInfo<RunCase> &info) { return info.param.name; });

// A socket that cannot be set up ends the test as one no server answered.
TEST(SpeedRunTest, ATestWithoutSocketEndsAtOnce)
{
    SpeedResults results;
    CFullSpeed test;
    test.setSocketOpener([] { return -1; });
    // Neither setup nor start reports the missing socket; it shows in the events, as an empty
    // ranking.
    ASSERT_EQ(test.setup({{"127.0.0.1", 4000}}, 10, 1, 1200, &results, 1), 0);
    ASSERT_EQ(test.start(), 0);
    ASSERT_TRUE(results.waitForEvent("all"));
    EXPECT_EQ(results.events(), (std::vector<std::string> {"first", "all"}));
    EXPECT_EQ(test.stop(), 0);
}

TEST(SpeedRunTest, InvalidValuesStartNothing)
{
    SpeedResults results;
    CFullSpeed test;
    EXPECT_EQ(test.setup({{"127.0.0.1", 4000}}, 0, 1, 1200, &results, 1), -1);
    EXPECT_EQ(test.start(), -1);
    // Setup accepts these values, yet 1000 / 5000 makes no whole packet, so it is start that
    // refuses.
    EXPECT_EQ(test.setup({{"127.0.0.1", 4000}}, 1, 1, 5000, &results, 1), 0);
    EXPECT_EQ(test.start(), -1);
    EXPECT_EQ(test.stop(), 0);
    EXPECT_TRUE(results.events().empty());
}

// A stop while the burst is under way ends the test; the threads are joined.
TEST(SpeedRunTest, AStopEndsATestUnderWay)
{
    MediaServerFake server;
    SpeedResults results;
    CFullSpeed test;
    test.setReplyWaitMs(50);
    ASSERT_EQ(test.setup({{"127.0.0.1", server.port()}}, 100, 5, 1200, &results, 1), 0);
    ASSERT_EQ(test.start(), 0);
    ASSERT_TRUE(results.waitForEvents(1));
    EXPECT_EQ(test.start(), -1);
    EXPECT_EQ(test.stop(), 0);
    // The end has been reported, once, by the time stop returns, and the cut burst yields no
    // server result.
    EXPECT_EQ(results.count("all"), 1);
    EXPECT_TRUE(results.startingWith("server").empty());
}

} // namespace
