/*
 * Exercises one KCP endpoint at a time on a simulated clock, with no network and no live peer.
 * Hand-made segments are encoded into datagrams and fed to kcpInput, which updates the endpoint's
 * state at once. Acknowledgements, resends and queued messages go out on a later kcpUpdate,
 * through the output callback, which decodes them into a list the tests count. Some tests also set
 * or read the control block's fields directly, so the order of input, clock change and update is
 * part of what is tested.
 */
#include "udp/kcp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace zorvi;

namespace {

using Bytes = std::vector<char>;

// A segment in plain fields. The defaults form a valid push for an Endpoint built with its own
// default conv, so a test sets just the fields it is about.
struct Segment
{
    uint32_t conv = 0x01020304;
    uint8_t cmd = KcpControl::CmdPush;
    uint8_t frg = 0;
    uint16_t wnd = 32;
    uint32_t ts = 0;
    uint32_t sn = 0;
    uint32_t una = 0;
    Bytes payload;
    // 0xFFFFFFFF therefore can't be encoded as a false length; the huge length case uses
    // 0xFFFFFFF0 instead.
    uint32_t len = 0xFFFFFFFF; // the payload's size unless set
};

void put(Bytes &out, uint32_t value, int width)
{
    // Least significant byte first whatever the host's byte order: 0x01020304 in four bytes
    // becomes 04 03 02 01.
    for (int i = 0; i < width; ++i)
        out.push_back(char(value >> (8 * i)));
}

Bytes encode(const Segment &s)
{
    // Field order and widths are the wire format: 4 + 1 + 1 + 2 + 4 + 4 + 4 + 4 makes the 24-byte
    // header that decode() steps over.
    Bytes out;
    put(out, s.conv, 4);
    put(out, s.cmd, 1);
    put(out, s.frg, 1);
    put(out, s.wnd, 2);
    put(out, s.ts, 4);
    put(out, s.sn, 4);
    put(out, s.una, 4);
    // A length that was set is written even if the payload disagrees, which is how the malformed
    // cases claim more bytes than they carry.
    put(out, s.len == 0xFFFFFFFF ? uint32_t(s.payload.size()) : s.len, 4);
    out.insert(out.end(), s.payload.begin(), s.payload.end());
    return out;
}

uint32_t get(const Bytes &in, size_t at, int width)
{
    uint32_t value = 0;
    // Each byte passes through uint8_t first; where char is signed, a byte such as 0x85 would
    // otherwise be sign-extended and fill the higher bits with ones.
    for (int i = 0; i < width; ++i)
        value |= uint32_t(uint8_t(in[at + size_t(i)])) << (8 * i);
    return value;
}

std::vector<Segment> decode(const Bytes &datagram)
{
    std::vector<Segment> segments;
    // A datagram may hold several segments back to back, so the walk goes on while a whole header
    // is left. It takes len as it stands and is meant for an endpoint's own output, where len
    // matches the bytes that follow.
    for (size_t at = 0; at + 24 <= datagram.size();) {
        Segment s;
        s.conv = get(datagram, at, 4);
        s.cmd = uint8_t(get(datagram, at + 4, 1));
        s.frg = uint8_t(get(datagram, at + 5, 1));
        s.wnd = uint16_t(get(datagram, at + 6, 2));
        s.ts = get(datagram, at + 8, 4);
        s.sn = get(datagram, at + 12, 4);
        s.una = get(datagram, at + 16, 4);
        s.len = get(datagram, at + 20, 4);
        s.payload.assign(datagram.begin() + long(at) + 24, datagram.begin() + long(at + 24 + s.len));
        segments.push_back(s);
        at += 24 + s.len;
    }
    return segments;
}

// One endpoint whose datagrams are collected, decoded, for the test to look at.
struct Endpoint
{
    // The object's address becomes the user pointer that the output callback casts back, so an
    // Endpoint has to stay where it was constructed.
    explicit Endpoint(uint32_t conv = 0x01020304)
        : kcp(kcpCreate(conv, this))
    {
        kcp->output = [](const char *buffer, int length, KcpControl *, void *user) {
            auto *self = static_cast<Endpoint *>(user);
            self->datagrams.emplace_back(buffer, buffer + length);
            for (const Segment &s : decode(self->datagrams.back()))
                self->sent.push_back(s);
            return 0;
        };
    }

    void update(uint32_t nowMs) { kcpUpdate(*kcp, nowMs); }
    // Sends the segment as a datagram of its own and returns kcpInput's result, 0 when it was
    // accepted.
    int input(const Segment &s)
    {
        const Bytes bytes = encode(s);
        return kcpInput(*kcp, bytes.data(), long(bytes.size()));
    }
    // Counts transmissions rather than distinct segments: a push sent once and resent once counts
    // as 2. Leaving sn out counts the command under any number.
    int countSent(uint8_t cmd, uint32_t sn = 0xFFFFFFFF) const
    {
        int count = 0;
        for (const Segment &s : sent)
            count += s.cmd == cmd && (sn == 0xFFFFFFFF || s.sn == sn);
        return count;
    }

    std::unique_ptr<KcpControl> kcp;
    std::vector<Bytes> datagrams;
    std::vector<Segment> sent;
};

// ts repeats the send time of the acknowledged push, from which the endpoint measures the round
// trip. una is the first number still missing, so the default 0 confirms nothing beyond sn itself.
// The window stays at the default 32.
Segment ack(uint32_t sn, uint32_t ts, uint32_t una = 0)
{
    Segment s;
    s.cmd = KcpControl::CmdAck;
    s.sn = sn;
    s.ts = ts;
    s.una = una;
    return s;
}

} // namespace

struct Fragmenting
{
    int length;
    int result;
    std::vector<uint32_t> frg; // the first and last fragment numbers
    // The full number of queued segments, needed because frg is cut down to its two ends.
    int count;
};

class MessageFragments : public ::testing::TestWithParam<Fragmenting>
{
};

// With the default mss of 1376, a message is split when it is sent, before any update. Each piece
// is numbered by how many follow it, so 0 marks the last one.
TEST_P(MessageFragments, countDownToZero)
{
    const Fragmenting expected = GetParam();
    Endpoint a;
    // A negative length converted to size_t would ask for a gigantic vector, so the refused case
    // gets an empty one.
    const std::vector<char> message(size_t(std::max(expected.length, 0)), 'x');
    ASSERT_EQ(kcpSend(*a.kcp, message.data(), expected.length), expected.result);
    std::vector<uint32_t> frg;
    for (KcpSegment *s = a.kcp->sndQueue.first(); s; s = a.kcp->sndQueue.next(s))
        frg.push_back(s->frg);
    if (frg.size() > 2)
        frg.erase(frg.begin() + 1, frg.end() - 1);
    EXPECT_EQ(frg, expected.frg);
    EXPECT_EQ(kcpWaitSnd(*a.kcp), expected.count);
}

// 1376 bytes fill one segment and 1377 need two, numbered 1 and 0. The longest message accepted
// has 255 pieces, 254 down to 0; one byte more gives -2 and queues nothing. An empty message still
// takes up a segment.
INSTANTIATE_TEST_SUITE_P(Lengths, MessageFragments,
                         ::testing::Values(Fragmenting {0, 0, {0}, 1}, Fragmenting {1376, 0, {0}, 1},
                                           Fragmenting {1377, 0, {1, 0}, 2}, Fragmenting {255 * 1376, 0, {254, 0}, 255},
                                           Fragmenting {255 * 1376 + 1, -2, {}, 0}, Fragmenting {-1, -1, {}, 0}));

// In stream mode a send first tops up the last queued segment. Both ten-byte sends fit in its 1376
// bytes, so one segment of 20 remains, and its frg is 0 because message boundaries aren't kept.
TEST(Kcp, streamModeFillsTheLastSegment)
{
    Endpoint a;
    a.kcp->stream = 1;
    ASSERT_EQ(kcpSend(*a.kcp, "0123456789", 10), 0);
    ASSERT_EQ(kcpSend(*a.kcp, "abcdefghij", 10), 0);
    ASSERT_EQ(kcpWaitSnd(*a.kcp), 1);
    KcpSegment *only = a.kcp->sndQueue.first();
    EXPECT_EQ(std::string(reinterpret_cast<char *>(only->data()), only->len), "0123456789abcdefghij");
    EXPECT_EQ(only->frg, 0u);
}

struct Malformed
{
    const char *name;
    Bytes datagram;
    int result;
};

class MalformedDatagram : public ::testing::TestWithParam<Malformed>
{
};

// Looks at the state a partly processed datagram would have touched: buffered segments, pending
// acknowledgements and the remote window.
TEST_P(MalformedDatagram, isRefusedAndChangesNothing)
{
    Endpoint b;
    const Bytes &datagram = GetParam().datagram;
    EXPECT_EQ(kcpInput(*b.kcp, datagram.empty() ? nullptr : datagram.data(), long(datagram.size())), GetParam().result);
    EXPECT_EQ(b.kcp->nrcvBuf + b.kcp->nrcvQue, 0u);
    EXPECT_TRUE(b.kcp->ackList.empty());
    EXPECT_EQ(b.kcp->rmtWnd, 32u);
}

namespace {

Segment push(uint32_t sn, Bytes payload, uint8_t frg = 0)
{
    Segment s;
    s.sn = sn;
    s.frg = frg;
    // Differs from the initial remote window of 32, so a test can tell whether the header was
    // taken in.
    s.wnd = 7;
    s.payload = std::move(payload);
    return s;
}

Bytes truncated(Bytes bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

// The segment comes in by value, so the change falls on a copy. The plain function pointer accepts
// only lambdas without captures.
Segment with(Segment s, void (*change)(Segment &))
{
    change(s);
    return s;
}

} // namespace

// A header one byte short or of another conversation gives -1, a length past the end -2, an
// unknown command -3. The huge length would be -16 as a signed 32-bit number, and adding the
// 24-byte header in 32 bits wraps to 8, so a careless bounds check would let it through.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, MalformedDatagram,
    ::testing::Values(Malformed {"null", {}, -1}, Malformed {"shortHeader", truncated(encode(push(0, {})), 23), -1},
                      Malformed {"otherConv", encode(with(push(0, {'a'}), [](Segment &s) { s.conv = 99; })), -1},
                      Malformed {"lengthPastEnd", encode(with(push(0, {'a', 'b'}), [](Segment &s) { s.len = 3; })), -2},
                      Malformed {"hugeLength", encode(with(push(0, {'a'}), [](Segment &s) { s.len = 0xFFFFFFF0u; })),
                                 -2},
                      Malformed {"unknownCommand", encode(with(push(0, {'a'}), [](Segment &s) { s.cmd = 85; })), -3}),
    [](const auto &info) { return std::string(info.param.name); });

// 23 extra bytes are one short of another header, so parsing ends there with success. The message
// can be read without an update, since input moves segments that are next in order straight to the
// receive queue.
TEST(Kcp, validDatagramIsTakenWithTrailingBytesIgnored)
{
    Endpoint b;
    Bytes datagram = encode(push(0, {'h', 'i'}));
    datagram.resize(datagram.size() + 23, 0);
    EXPECT_EQ(kcpInput(*b.kcp, datagram.data(), long(datagram.size())), 0);
    EXPECT_EQ(b.kcp->rmtWnd, 7u);
    char buffer[8];
    EXPECT_EQ(kcpRecv(*b.kcp, buffer, sizeof buffer), 2);
}

struct FastResend
{
    int fastresend;
    int laterAcks;
    bool resent;
};

class FastRetransmission : public ::testing::TestWithParam<FastResend>
{
};

// Number 0 is left unacknowledged while later ones are confirmed. Each such datagram counts as one
// skip of segment 0, and once the skips reach fastresend the next update sends it again without
// waiting for its timeout.
TEST_P(FastRetransmission, followsLaterAcknowledgements)
{
    const FastResend param = GetParam();
    Endpoint a;
    // The last argument turns the congestion window off; it would otherwise hold back some of the
    // four segments that must all go out at 1000.
    kcpNoDelay(*a.kcp, 1, 10, param.fastresend, 1);
    for (int i = 0; i < 4; ++i)
        kcpSend(*a.kcp, "m", 1);
    a.update(1000);
    ASSERT_EQ(a.countSent(KcpControl::CmdPush), 4);
    // Each later segment acknowledged in a datagram of its own, well before any timeout.
    uint32_t now = 1000;
    for (int i = 1; i <= param.laterAcks; ++i) {
        now += 10;
        // Input reads the time from current, which would still show the previous update, so the
        // clock is moved before the acknowledgement arrives.
        a.kcp->current = now;
        ASSERT_EQ(a.input(ack(uint32_t(i), 1000)), 0);
        a.update(now);
    }
    EXPECT_EQ(a.countSent(KcpControl::CmdPush, 0), param.resent ? 2 : 1);
}

// With fastresend 2 the first later acknowledgement is one short and the second triggers the
// resend. Zero disables the rule, so even three leave segment 0 waiting for its timeout.
INSTANTIATE_TEST_SUITE_P(Counts, FastRetransmission,
                         ::testing::Values(FastResend {2, 1, false}, FastResend {2, 2, true}, FastResend {1, 1, true},
                                           FastResend {0, 3, false}));

struct AckedPushes
{
    std::vector<uint32_t> received; // sn of each push, in arrival order
    std::vector<uint32_t> acked;
    uint32_t receiveWindow = 32;
};

class Acknowledgements : public ::testing::TestWithParam<AckedPushes>
{
};

// What una already covers goes out once, as the newest acknowledgement;
// segments past a gap keep one each, for the sender's early resend. So does
// the one una names: held while the receive queue is full, it has not been
// taken yet.
TEST_P(Acknowledgements, leaveOutWhatUnaCovers)
{
    const AckedPushes param = GetParam();
    Endpoint b;
    kcpWndSize(*b.kcp, 0, int(param.receiveWindow));
    for (uint32_t sn : param.received)
        ASSERT_EQ(b.input(push(sn, {'x'})), 0);
    b.update(0);
    std::vector<uint32_t> acked;
    for (const Segment &s : b.sent) {
        if (s.cmd == KcpControl::CmdAck)
            acked.push_back(s.sn);
    }
    EXPECT_EQ(acked, param.acked);
}

// After 0, 2, 3 una is 1: 2 and 3 lie past the gap and are listed, 0 is not. After 2, 0, 1 una is
// 3 and covers them all, so just the last to arrive, 1, goes out. In the final case a window of 2
// is filled by 0 and 1, una stays at 2, and both 2 and 3 are listed.
INSTANTIATE_TEST_SUITE_P(Pushes, Acknowledgements,
                         ::testing::Values(AckedPushes {{0, 1, 2}, {2}}, AckedPushes {{0, 2, 3}, {2, 3}},
                                           AckedPushes {{2, 0, 1}, {1}}, AckedPushes {{0, 0}, {0}},
                                           AckedPushes {{1, 0, 3}, {3}}, AckedPushes {{0, 1, 2, 3}, {2, 3}, 2}));

// The congestion window's rules, one event at a time: a state is set, one
// event happens on the simulated clock, the window's figures are compared.
enum class WindowEvent { AckFirst, AckLater, FastResend, Timeout };

// cwnd and ssthresh count segments; incr is the window in bytes, so with an mss of 100 a cwnd of 2
// goes with 200.
struct WindowStep
{
    const char *name;
    uint32_t cwnd, incr, ssthresh; // before
    WindowEvent event;
    uint32_t cwndAfter, incrAfter, ssthreshAfter;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// raw bytes.
void PrintTo(const WindowStep &step, std::ostream *os)
{
    *os << step.name;
}

class CongestionWindow : public ::testing::TestWithParam<WindowStep>
{
};

// Puts ten segments in flight, overwrites the window's figures, then lets a single event act on
// them.
TEST_P(CongestionWindow, followsItsRule)
{
    const WindowStep step = GetParam();
    constexpr uint32_t kInFlight = 10;
    Endpoint a;
    ASSERT_EQ(kcpSetMtu(*a.kcp, 124), 0); // segments of 100 bytes keep the figures round
    // The final 0 keeps congestion control on, and the 2 is the fastresend count that the
    // FastResend case reaches.
    kcpNoDelay(*a.kcp, 1, 10, 2, 0);
    for (uint32_t i = 0; i < kInFlight; ++i)
        kcpSend(*a.kcp, "m", 1);
    // Opened by hand so that all ten leave in one update instead of being held back by the small
    // starting window.
    a.kcp->cwnd = kInFlight;
    a.update(1000);
    ASSERT_EQ(a.kcp->sndNxt - a.kcp->sndUna, kInFlight);
    // Set only after the first flush, so the figures compared later come from the event alone.
    a.kcp->cwnd = step.cwnd;
    a.kcp->incr = step.incr;
    a.kcp->ssthresh = step.ssthresh;

    // Makes an acknowledgement with time stamp 1000 a round trip of 10 ms.
    a.kcp->current = 1010;
    switch (step.event) {
    case WindowEvent::AckFirst:
        ASSERT_EQ(a.input(ack(0, 1000, 1)), 0);
        break;
    case WindowEvent::AckLater: // snd_una stays where it is
        ASSERT_EQ(a.input(ack(3, 1000, 0)), 0);
        break;
    case WindowEvent::FastResend: // two later segments acknowledged, each in its own datagram
        ASSERT_EQ(a.input(ack(1, 1000, 0)), 0);
        ASSERT_EQ(a.input(ack(2, 1000, 0)), 0);
        // Input only counts the skipped acknowledgements; the resend and the window cut happen in
        // the update.
        a.update(1010);
        ASSERT_EQ(a.countSent(KcpControl::CmdPush, 0), 2);
        break;
    case WindowEvent::Timeout:
        // Far beyond the timeouts set at 1000, and none of the ten has been acknowledged.
        a.update(5000);
        ASSERT_EQ(a.countSent(KcpControl::CmdPush, 0), 2);
        break;
    }
    // From 4 and 495, 10000 / 495 + 100 / 16 is 20 + 6, so incr is 521, reaches 5 * 100 and cwnd
    // becomes 5. From 400 it is 25 + 6 = 431, not yet enough. An incr of 50 is first raised to one
    // segment: 100 + 100 + 6 = 206. A cwnd of 32 equals the window the acknowledgement announces,
    // so it stays. On a timeout ssthresh is half of cwnd but at least 2: 8 gives 4, and 3 gives 2
    // instead of 1.
    EXPECT_EQ(a.kcp->cwnd, step.cwndAfter);
    EXPECT_EQ(a.kcp->incr, step.incrAfter);
    EXPECT_EQ(a.kcp->ssthresh, step.ssthreshAfter);
}

// mss 100: a congestion-avoidance ack adds 100 * 100 / incr + 100 / 16 to incr,
// and cwnd grows once (cwnd + 1) * 100 <= incr.
INSTANTIATE_TEST_SUITE_P(
    Rules, CongestionWindow,
    ::testing::Values(WindowStep {"slowStartGrowsByOne", 2, 200, 4, WindowEvent::AckFirst, 3, 300, 4},
                      WindowStep {"slowStartEndsAtThreshold", 3, 300, 4, WindowEvent::AckFirst, 4, 400, 4},
                      WindowStep {"avoidanceGathersBelowTheNextStep", 4, 400, 4, WindowEvent::AckFirst, 4, 431, 4},
                      WindowStep {"avoidanceGrowsOnReachingTheNextStep", 4, 495, 4, WindowEvent::AckFirst, 5, 521, 4},
                      WindowStep {"avoidanceGrowsOnlyByOne", 4, 700, 4, WindowEvent::AckFirst, 5, 720, 4},
                      WindowStep {"avoidanceStartsFromOneSegment", 4, 50, 4, WindowEvent::AckFirst, 4, 206, 4},
                      WindowStep {"fullRemoteWindowStopsGrowth", 32, 3200, 40, WindowEvent::AckFirst, 32, 3200, 40},
                      WindowStep {"ackBehindTheFirstChangesNothing", 2, 200, 4, WindowEvent::AckLater, 2, 200, 4},
                      // Ten in flight: ssthresh 10 / 2, cwnd that plus fastresend 2.
                      WindowStep {"fastResendHalvesTheFlight", 8, 800, 4, WindowEvent::FastResend, 7, 700, 5},
                      WindowStep {"timeoutHalvesTheWindow", 8, 800, 16, WindowEvent::Timeout, 1, 100, 4},
                      WindowStep {"timeoutKeepsThresholdAtTwo", 3, 300, 16, WindowEvent::Timeout, 1, 100, 2}),
    [](const auto &info) { return std::string(info.param.name); });

// The first sample sets the smoothed time to itself and the variation to half of it; the timeout
// is 100 + 4 * 50 = 300.
TEST(Kcp, roundTripEstimate)
{
    Endpoint a;
    kcpNoDelay(*a.kcp, 0, 10, 0, 0);
    kcpUpdateAck(*a.kcp, 100);
    EXPECT_EQ(a.kcp->rxSrtt, 100);
    EXPECT_EQ(a.kcp->rxRttval, 50);
    EXPECT_EQ(a.kcp->rxRto, 300);
    // The sample is 40 off: variation (3 * 50 + 40) / 4 = 47, smoothed time (7 * 100 + 60) / 8 =
    // 95, timeout 95 + 4 * 47 = 283.
    kcpUpdateAck(*a.kcp, 60);
    EXPECT_EQ(a.kcp->rxRttval, 47);
    EXPECT_EQ(a.kcp->rxSrtt, 95);
    EXPECT_EQ(a.kcp->rxRto, 283);
    kcpUpdateAck(*a.kcp, 100000);
    EXPECT_EQ(a.kcp->rxRto, 60000);
    // A forged, far-off time stamp neither overflows nor leaves the bounds.
    for (int i = 0; i < 4; ++i)
        kcpUpdateAck(*a.kcp, 0x7FFFFFFF);
    EXPECT_EQ(a.kcp->rxRto, 60000);
    EXPECT_GT(a.kcp->rxSrtt, 0);
    EXPECT_LE(a.kcp->rxSrtt, 60000);
}

class MinimumRto : public ::testing::TestWithParam<std::pair<int, int>>
{
};

// Samples of 0 to 2 ms give an estimate far below either floor, so the timeout has to rest exactly
// on it: 30 ms with nodelay, 100 ms without.
TEST_P(MinimumRto, holdsForFastAcknowledgements)
{
    const auto [nodelay, floorMs] = GetParam();
    Endpoint a;
    kcpNoDelay(*a.kcp, nodelay, 10, 2, 1);
    for (int i = 0; i < 50; ++i) {
        kcpUpdateAck(*a.kcp, i % 3);
        ASSERT_GE(a.kcp->rxRto, floorMs);
    }
    EXPECT_EQ(a.kcp->rxRto, floorMs);
}

INSTANTIATE_TEST_SUITE_P(NoDelay, MinimumRto, ::testing::Values(std::pair {1, 30}, std::pair {0, 100}));

// Reading tells three failures apart: -1 when nothing is queued, -2 when the message is
// incomplete, -3 when the buffer is too small.
TEST(Kcp, receiveResults)
{
    Endpoint a;
    Endpoint b;
    char buffer[3000];
    EXPECT_EQ(kcpRecv(*b.kcp, buffer, sizeof buffer), -1);

    // The first of two fragments alone: incomplete.
    ASSERT_EQ(b.input(push(0, Bytes(1376, 'a'), 1)), 0);
    // frg 1 says one more piece follows, so the message needs two segments and has one. Peeking
    // reports this as -1, while reading gives -2.
    EXPECT_EQ(kcpPeekSize(*b.kcp), -1);
    EXPECT_EQ(kcpRecv(*b.kcp, buffer, sizeof buffer), -2);
    ASSERT_EQ(b.input(push(1, Bytes(4, 'b'), 0)), 0);
    EXPECT_EQ(kcpPeekSize(*b.kcp), 1380);

    // Too small a buffer keeps the message for the next try.
    EXPECT_EQ(kcpRecv(*b.kcp, buffer, 1379), -3);
    EXPECT_EQ(kcpRecv(*b.kcp, buffer, sizeof buffer), 1380);
    // Offsets 1374 and 1375 are the last of the first piece, so this spans the seam and shows the
    // pieces joined in order.
    EXPECT_EQ(std::string(buffer + 1374, 6), "aabbbb");
    EXPECT_EQ(kcpRecv(*b.kcp, buffer, sizeof buffer), -1);
}

// Nothing is ever acknowledged, so the one segment is resent on each timeout. The state has to
// turn to -1 in the same update as the twentieth transmission, not before. The clock limit ends
// the loop if that count is never reached.
TEST(Kcp, deadLinkAfterTwentyTransmissions)
{
    Endpoint a;
    kcpNoDelay(*a.kcp, 1, 10, 0, 1);
    kcpSend(*a.kcp, "x", 1);
    for (uint32_t now = 0; now < 600000 && a.countSent(KcpControl::CmdPush) < 20; now += 10) {
        a.update(now);
        ASSERT_EQ(a.kcp->state, a.countSent(KcpControl::CmdPush) < 20 ? 0 : -1);
    }
    EXPECT_EQ(a.countSent(KcpControl::CmdPush), 20);
    EXPECT_EQ(a.kcp->state, -1);
}

// With the remote window at 0 the sender has to ask whether it has opened, or both sides could
// wait for ever.
TEST(Kcp, shutWindowIsProbedWithGrowingWaits)
{
    Endpoint a;
    kcpNoDelay(*a.kcp, 1, 10, 2, 1);
    Segment tell;
    tell.cmd = KcpControl::CmdWindowTell;
    tell.wnd = 0;
    ASSERT_EQ(a.input(tell), 0);
    kcpSend(*a.kcp, "x", 1);
    std::vector<uint32_t> probes;
    for (uint32_t now = 0; now <= 30000; now += 10) {
        const int before = a.countSent(KcpControl::CmdWindowAsk);
        a.update(now);
        if (a.countSent(KcpControl::CmdWindowAsk) > before)
            probes.push_back(now);
    }
    // The first wait is 7000 ms and each next one half as long again: 7000 + 10500 = 17500. The
    // third probe would fall at 17500 + 15750 = 33250, after the loop ends.
    EXPECT_EQ(probes, (std::vector<uint32_t> {7000, 17500}));
    EXPECT_EQ(a.countSent(KcpControl::CmdPush), 0); // nothing goes into a shut window
}

// A window tell goes out for two reasons: the peer asked, or reading made room in a queue that was
// full. Without the second, a stopped sender would learn of the room only from its own slow
// probing.
TEST(Kcp, probeAndDrainedQueueAreAnsweredWithTheWindow)
{
    Endpoint b;
    kcpWndSize(*b.kcp, 0, 2);
    b.update(0);
    Segment ask;
    ask.cmd = KcpControl::CmdWindowAsk;
    ASSERT_EQ(b.input(ask), 0);
    b.update(100);
    ASSERT_EQ(b.countSent(KcpControl::CmdWindowTell), 1);
    EXPECT_EQ(b.sent.back().wnd, 2);

    ASSERT_EQ(b.input(push(0, {'a'})), 0);
    ASSERT_EQ(b.input(push(1, {'b'})), 0);
    b.update(200);
    EXPECT_EQ(b.sent.back().wnd, 0); // acknowledgements tell the full window
    char buffer[4];
    // The queue was at its limit of 2, so this read schedules the tell; one of two places is now
    // free.
    ASSERT_EQ(kcpRecv(*b.kcp, buffer, sizeof buffer), 1);
    b.update(300);
    ASSERT_EQ(b.countSent(KcpControl::CmdWindowTell), 2);
    EXPECT_EQ(b.sent.back().wnd, 1);
}

// Negative arguments leave a setting as it was, which is why the minimum timeout is still 100. The
// interval is held between 10 and 5000 ms, the mss is the mtu less the 24-byte header, and a
// window of 0 is ignored.
TEST(Kcp, settings)
{
    Endpoint a;
    kcpNoDelay(*a.kcp, -1, 5, -1, -1);
    EXPECT_EQ(a.kcp->interval, 10u);
    kcpNoDelay(*a.kcp, -1, 9000, -1, -1);
    EXPECT_EQ(a.kcp->interval, 5000u);
    EXPECT_EQ(a.kcp->rxMinrto, 100);

    EXPECT_EQ(kcpSetMtu(*a.kcp, 1200), 0);
    EXPECT_EQ(a.kcp->mss, 1176u);

    kcpWndSize(*a.kcp, 1000, 0);
    EXPECT_EQ(a.kcp->sndWnd, 1000u);
    EXPECT_EQ(a.kcp->rcvWnd, 32u);
}

class MtuRange : public ::testing::TestWithParam<std::pair<int, int>>
{
};

// Beyond the largest datagram, the buffer size and the window's byte counts would overflow.
TEST_P(MtuRange, outsideIsRefusedAndChangesNothing)
{
    // 50 and 65535 are the outermost values accepted. A refused one leaves the default mtu of
    // 1400, seen as an mss of 1376 and a buffer of 1424 * 3. The sum mtu + 24 is worked out only
    // for accepted values, so the largest int doesn't overflow it here.
    const auto [mtu, result] = GetParam();
    Endpoint a;
    ASSERT_EQ(kcpSetMtu(*a.kcp, mtu), result);
    EXPECT_EQ(a.kcp->mss, result == 0 ? uint32_t(mtu) - 24 : 1376u);
    EXPECT_EQ(a.kcp->buffer.size(), result == 0 ? size_t(mtu + 24) * 3 : size_t(1424 * 3));
}

INSTANTIATE_TEST_SUITE_P(Bounds, MtuRange,
                         ::testing::Values(std::pair {49, -1}, std::pair {50, 0}, std::pair {65535, 0},
                                           std::pair {65536, -1}, std::pair {65560, -1},
                                           std::pair {std::numeric_limits<int>::max(), -1}));

// Splitting happens at send time, so the queued segment keeps its 1376 bytes although the new mss
// is 26. It must go out whole even though the buffer has shrunk to 74 * 3 = 222 bytes.
TEST(Kcp, segmentsQueuedBeforeAnMtuCutStillGoOut)
{
    Endpoint a;
    kcpNoDelay(*a.kcp, 1, 10, 0, 1);
    const Bytes message(1376, 'q');
    kcpSend(*a.kcp, message.data(), int(message.size()));
    ASSERT_EQ(kcpSetMtu(*a.kcp, 50), 0);
    a.update(0);
    ASSERT_EQ(a.countSent(KcpControl::CmdPush), 1);
    EXPECT_EQ(a.sent.back().payload, message);
}

TEST(Kcp, conversationIdsAreRandom)
{
    std::vector<uint32_t> ids;
    for (int i = 0; i < 8; ++i)
        ids.push_back(kcpRandomConv());
    EXPECT_NE(std::count(ids.begin(), ids.end(), ids[0]), 8);
    // Catches a generator that yields just 15 bits; eight even 32-bit numbers would all be this
    // small with a chance of 1 in 2^136.
    EXPECT_TRUE(std::any_of(ids.begin(), ids.end(), [](uint32_t id) { return id > 0x7FFF; }));
}

TEST(Kcp, traceLinesGoToTheWriterWhenAsked)
{
    // Static so that the writer can reach it without a capture; it outlives the test, hence the
    // clear before use.
    static std::vector<std::string> lines;
    lines.clear();
    Endpoint b;
    b.kcp->traceWriter = [](const char *line, KcpControl *, void *) {
        lines.emplace_back(line);
    };
    ASSERT_EQ(b.input(push(0, {'a'})), 0);
    EXPECT_TRUE(lines.empty());

    b.kcp->traceMask = KcpTraceOutput | KcpTraceInput | KcpTraceInData | KcpTraceRecv;
    // 25 bytes are the header and one byte of payload; the 24 going out are a bare
    // acknowledgement. The later read takes the oldest message, sn 0.
    ASSERT_EQ(b.input(push(1, {'b'})), 0);
    b.update(0);
    char buffer[4];
    kcpRecv(*b.kcp, buffer, sizeof buffer);
    // One acknowledgement: sn 1's una covers sn 0.
    EXPECT_EQ(lines,
              (std::vector<std::string> {"[RI] 25 bytes", "input psh: sn=1 ts=0", "[RO] 24 bytes", "recv sn=0"}));
}
