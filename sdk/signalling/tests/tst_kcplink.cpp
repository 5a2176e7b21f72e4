/*
 * Runs two KCP endpoints against each other over a simulated link that delays and loses datagrams,
 * and checks that messages arrive whole and in order. Each turn of a test's loop steps the link,
 * queues new messages, delivers what is due and then reads the receivers dry. Time is the link's
 * own clock, so minutes of traffic need no real waiting. A message's text follows from its sender
 * and index, which lets the receiving side rebuild what it expects.
 */
#include "kcplinksim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zorvi;

namespace {

struct LinkCase
{
    double lossRate;
    bool sessionConfig; // the UDP session's fast settings, else KCP's defaults
};

// The longest is 3500 bytes, which takes three fragments both at the default mss of 1376 and at
// the session's 1176, as 3 * 1176 is 3528.
std::string messageText(int side, int index)
{
    // Sizes from one byte to three fragments.
    const size_t size = 1 + size_t(index * 397 % 3500);
    std::string text = std::to_string(side) + ":" + std::to_string(index) + ":";
    // The numbers in front are kept whole: index 0 asks for 1 byte but stays at the 4 of "0:0:".
    text.resize(std::max(size, text.size()), char('a' + index % 26));
    return text;
}

} // namespace

class LossyLink : public ::testing::TestWithParam<LinkCase>
{
};

// Both ends send at once; each must get every message of the other, whole and in order.
TEST_P(LossyLink, deliversEveryMessageInOrder)
{
    const LinkCase param = GetParam();
    LinkProfile profile;
    profile.lossRate = param.lossRate;
    profile.delayMinMs = 20;
    profile.delayMaxMs = 60;
    // Fixed for each loss rate, so a failure can be repeated; the 1 keeps the seed off zero when
    // nothing is lost.
    profile.seed = uint32_t(param.lossRate * 100) + 1;
    KcpLinkSim link(0x11223344, profile);
    for (int side = 0; side < 2; ++side) {
        KcpControl &kcp = link.endpoint(side);
        if (param.sessionConfig) {
            kcpNoDelay(kcp, 1, 10, 2, 1);
            kcpWndSize(kcp, 1000, 1000);
            kcpSetMtu(kcp, 1200);
        }
    }

    const int messages = 200;
    int sent[2] = {0, 0};
    int received[2] = {0, 0};
    std::vector<char> buffer(8192);
    // The limit of ten simulated minutes turns a stalled transfer into a failed count instead of
    // an endless loop.
    while ((received[0] < messages || received[1] < messages) && link.nowMs() < 600000) {
        link.step();
        for (int side = 0; side < 2; ++side) {
            if (sent[side] < messages && link.nowMs() % 5 == 0) {
                const std::string text = messageText(side, sent[side]++);
                ASSERT_EQ(kcpSend(link.endpoint(side), text.data(), int(text.size())), 0);
            }
        }
        link.deliver();
        for (int side = 0; side < 2; ++side) {
            int size;
            // One delivery can fill a gap and complete several messages at once, so reading goes
            // on until a negative result.
            while ((size = kcpRecv(link.endpoint(side), buffer.data(), int(buffer.size()))) >= 0) {
                // The expected text names the other side and the next index, so a lost, repeated
                // or reordered message fails right here.
                ASSERT_EQ(std::string(buffer.data(), size_t(size)), messageText(1 - side, received[side]))
                    << "side " << side << " message " << received[side];
                ++received[side];
            }
        }
    }
    EXPECT_EQ(received[0], messages);
    EXPECT_EQ(received[1], messages);
    // The link never reached the transmission limit that declares it dead.
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(link.endpoint(side).state, 0);
    }
    // Without a real loss the case would prove nothing about recovery.
    if (param.lossRate > 0) {
        EXPECT_GT(link.datagramsLost(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(LossRates, LossyLink,
                         ::testing::Values(LinkCase {0.0, false}, LinkCase {0.1, false}, LinkCase {0.3, false},
                                           LinkCase {0.0, true}, LinkCase {0.1, true}, LinkCase {0.2, true},
                                           LinkCase {0.3, true}),
                         [](const auto &info) {
                             return std::string(info.param.sessionConfig ? "session" : "defaults") + "_loss"
                                 + std::to_string(int(info.param.lossRate * 100));
                         });

// Messages go one way only, from side 0 to side 1; the other direction carries the
// acknowledgements.
TEST(LossyLink, burstLossIsRecoveredToo)
{
    LinkProfile profile;
    profile.delayMinMs = 30;
    profile.delayMaxMs = 40;
    profile.burstStart = 0.03;
    profile.burstEnd = 0.25;
    KcpLinkSim link(7, profile);
    for (int side = 0; side < 2; ++side)
        kcpNoDelay(link.endpoint(side), 1, 10, 2, 1);
    const int messages = 300;
    int sent = 0;
    int received = 0;
    // Holds the longest message, 3500 bytes; a smaller buffer would make reads fail and leave the
    // message queued.
    char buffer[4096];
    while (received < messages && link.nowMs() < 600000) {
        link.step();
        if (sent < messages && link.nowMs() % 10 == 0) {
            const std::string text = messageText(0, sent++);
            kcpSend(link.endpoint(0), text.data(), int(text.size()));
        }
        link.deliver();
        int size;
        while ((size = kcpRecv(link.endpoint(1), buffer, sizeof buffer)) >= 0) {
            ASSERT_EQ(std::string(buffer, size_t(size)), messageText(0, received++));
        }
    }
    EXPECT_EQ(received, messages);
}
