#pragma once

#include "kcpsegment.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zorvi {

struct KcpControl;

// Gets every outgoing datagram; the result is not used.
using KcpOutput = int (*)(const char *buffer, int length, KcpControl *kcp, void *user);
using KcpTraceWriter = void (*)(const char *line, KcpControl *kcp, void *user);

// Bits of KcpControl::traceMask.
enum KcpTrace : uint32_t {
    KcpTraceOutput = 1,
    KcpTraceInput = 2,
    KcpTraceRecv = 8,
    KcpTraceInData = 16,
    KcpTraceInAck = 32,
    KcpTraceInProbe = 64,
    KcpTraceInWins = 128,
};

struct KcpAck
{
    uint32_t sn;
    uint32_t ts;
};

// The KCP ARQ control block. It has no timer of its own: the owner feeds it
// received datagrams (kcpInput), moves its clock (kcpUpdate), flushes it
// (kcpFlush) and takes datagrams from the output callback.
struct KcpControl
{
    static constexpr uint32_t overhead = 24; // segment header bytes

    enum Command : uint32_t { CmdPush = 81, CmdAck = 82, CmdWindowAsk = 83, CmdWindowTell = 84 };
    enum ProbeFlag : uint32_t { ProbeAskSend = 1, ProbeAskTell = 2 };

    uint32_t conv = 0;
    uint32_t mtu = 1400;
    uint32_t mss = 1400 - overhead;
    int32_t state = 0; // -1 once a segment was sent deadLink times
    uint32_t sndUna = 0;
    uint32_t sndNxt = 0;
    uint32_t rcvNxt = 0;
    uint32_t tsRecent = 0;
    uint32_t tsLastack = 0;
    uint32_t ssthresh = 2;
    int32_t rxRttval = 0;
    int32_t rxSrtt = 0;
    int32_t rxRto = 200;
    int32_t rxMinrto = 100;
    uint32_t sndWnd = 32;
    uint32_t rcvWnd = 32;
    uint32_t rmtWnd = 32;
    uint32_t cwnd = 0;
    uint32_t probe = 0;
    uint32_t current = 0;
    uint32_t interval = 100;
    uint32_t tsFlush = 100;
    uint32_t xmit = 0;
    uint32_t nrcvBuf = 0;
    uint32_t nsndBuf = 0;
    uint32_t nrcvQue = 0;
    uint32_t nsndQue = 0;
    uint32_t nodelay = 0;
    uint32_t updated = 0;
    uint32_t tsProbe = 0;
    uint32_t probeWait = 0;
    uint32_t deadLink = 20;
    uint32_t incr = 0;
    KcpSegmentList sndQueue;
    KcpSegmentList rcvQueue;
    KcpSegmentList sndBuf;
    KcpSegmentList rcvBuf;
    std::vector<KcpAck> ackList; // its size and capacity are the count and capacity
    void *user = nullptr;
    std::vector<char> buffer; // output staging, three MTUs plus headers
    int fastresend = 0;
    int nocwnd = 0;
    int stream = 0;
    uint32_t traceMask = 0;
    KcpOutput output = nullptr;
    KcpTraceWriter traceWriter = nullptr;
};

// Null when memory runs out. Releasing the block frees everything it holds.
std::unique_ptr<KcpControl> kcpCreate(uint32_t conv, void *user);

// A conversation id from the operating system's random source.
uint32_t kcpRandomConv();

// Queues one message: 0, -1 for a negative length, -2 when it needs 256 or more fragments.
int kcpSend(KcpControl &kcp, const char *data, int length);
// Size of the first whole message, -1 when there is none.
int kcpPeekSize(const KcpControl &kcp);
// Takes one whole message: its size, -1 nothing queued, -2 incomplete, -3 buffer too small (kept).
int kcpRecv(KcpControl &kcp, char *buffer, int length);
// One received datagram: 0; -1 null, shorter than a header or another conv; -2 a
// payload past the datagram's end; -3 an unknown command.
int kcpInput(KcpControl &kcp, const char *data, long size);
// Sets the clock and flushes whenever the interval has passed.
void kcpUpdate(KcpControl &kcp, uint32_t current);
void kcpFlush(KcpControl &kcp);
// Each argument >= 0 takes effect.
void kcpNoDelay(KcpControl &kcp, int nodelay, int interval, int resend, int nc);
// Each value > 0 takes effect.
void kcpWndSize(KcpControl &kcp, int sndWnd, int rcvWnd);
// 0; -1 below 50 or above 65535 (the largest datagram); -2 when memory runs out.
int kcpSetMtu(KcpControl &kcp, int mtu);
int kcpWaitSnd(const KcpControl &kcp);
// Folds one round-trip sample (ms) into the estimate and the retransmission timeout.
void kcpUpdateAck(KcpControl &kcp, int32_t rtt);

} // namespace zorvi
