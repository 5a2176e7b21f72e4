#include "kcp.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>

namespace zorvi {

namespace {

constexpr int32_t kRtoMaxMs = 60000;
constexpr int32_t kRtoNoDelayMinMs = 30;
constexpr int32_t kRtoMinMs = 100;
constexpr uint32_t kProbeInitMs = 7000;
constexpr uint32_t kProbeLimitMs = 120000;
constexpr uint32_t kThreshMin = 2;
constexpr uint32_t kMaxFragments = 255;
// No UDP datagram is larger; it also keeps mss * mss and the window's byte
// counts within 32 bits.
constexpr int kMtuMax = 65535;

int32_t timeDiff(uint32_t later, uint32_t earlier)
{
    return int32_t(later - earlier);
}

char *encode8(char *p, uint8_t v)
{
    *p = char(v);
    return p + 1;
}

char *encode16(char *p, uint16_t v)
{
    p[0] = char(v);
    p[1] = char(v >> 8);
    return p + 2;
}

char *encode32(char *p, uint32_t v)
{
    p[0] = char(v);
    p[1] = char(v >> 8);
    p[2] = char(v >> 16);
    p[3] = char(v >> 24);
    return p + 4;
}

uint32_t decode32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

char *encodeSegment(char *p, const KcpSegment &seg)
{
    p = encode32(p, seg.conv);
    p = encode8(p, uint8_t(seg.cmd));
    p = encode8(p, uint8_t(seg.frg));
    p = encode16(p, uint16_t(seg.wnd));
    p = encode32(p, seg.ts);
    p = encode32(p, seg.sn);
    p = encode32(p, seg.una);
    return encode32(p, seg.len);
}

bool canTrace(const KcpControl &kcp, uint32_t mask)
{
    return (kcp.traceMask & mask) && kcp.traceWriter;
}

void trace(KcpControl &kcp, const char *format, ...) __attribute__((format(printf, 2, 3)));
void trace(KcpControl &kcp, const char *format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    kcp.traceWriter(line, &kcp, kcp.user);
}

void output(KcpControl &kcp, const char *data, int size)
{
    if (size == 0 || !kcp.output)
        return;
    if (canTrace(kcp, KcpTraceOutput))
        trace(kcp, "[RO] %ld bytes", long(size));
    kcp.output(data, size, &kcp, kcp.user);
}

uint32_t unusedWindow(const KcpControl &kcp)
{
    return kcp.nrcvQue < kcp.rcvWnd ? kcp.rcvWnd - kcp.nrcvQue : 0;
}

void shrinkBuffer(KcpControl &kcp)
{
    KcpSegment *first = kcp.sndBuf.first();
    kcp.sndUna = first ? first->sn : kcp.sndNxt;
}

void parseAck(KcpControl &kcp, uint32_t sn)
{
    if (timeDiff(sn, kcp.sndUna) < 0 || timeDiff(sn, kcp.sndNxt) >= 0)
        return;
    for (KcpSegment *seg = kcp.sndBuf.first(); seg; seg = kcp.sndBuf.next(seg)) {
        if (sn == seg->sn) {
            kcp.sndBuf.remove(seg);
            --kcp.nsndBuf;
            break;
        }
        if (timeDiff(sn, seg->sn) < 0)
            break;
    }
}

void parseUna(KcpControl &kcp, uint32_t una)
{
    while (KcpSegment *seg = kcp.sndBuf.first()) {
        if (timeDiff(una, seg->sn) <= 0)
            break;
        kcp.sndBuf.remove(seg);
        --kcp.nsndBuf;
    }
}

void parseFastAck(KcpControl &kcp, uint32_t sn)
{
    if (timeDiff(sn, kcp.sndUna) < 0 || timeDiff(sn, kcp.sndNxt) >= 0)
        return;
    for (KcpSegment *seg = kcp.sndBuf.first(); seg; seg = kcp.sndBuf.next(seg)) {
        if (timeDiff(sn, seg->sn) < 0)
            break;
        if (sn != seg->sn)
            ++seg->fastAck;
    }
}

void pushAck(KcpControl &kcp, uint32_t sn, uint32_t ts)
{
    if (kcp.ackList.size() == kcp.ackList.capacity())
        kcp.ackList.reserve(std::max<size_t>(8, kcp.ackList.capacity() * 2));
    kcp.ackList.push_back({sn, ts});
}

// Moves segments that continue rcvNxt from the receive buffer to the receive queue.
void moveToReceiveQueue(KcpControl &kcp)
{
    while (KcpSegment *seg = kcp.rcvBuf.first()) {
        if (seg->sn != kcp.rcvNxt || kcp.nrcvQue >= kcp.rcvWnd)
            break;
        kcp.rcvQueue.pushBack(KcpSegmentList::unlink(seg));
        --kcp.nrcvBuf;
        ++kcp.nrcvQue;
        ++kcp.rcvNxt;
    }
}

void parseData(KcpControl &kcp, KcpSegment *newSeg)
{
    const uint32_t sn = newSeg->sn;
    if (timeDiff(sn, kcp.rcvNxt + kcp.rcvWnd) >= 0 || timeDiff(sn, kcp.rcvNxt) < 0) {
        KcpSegment::destroy(newSeg);
        return;
    }
    KcpLink *after = kcp.rcvBuf.head();
    bool repeat = false;
    for (KcpSegment *seg = kcp.rcvBuf.last(); seg; seg = kcp.rcvBuf.prev(seg)) {
        if (seg->sn == sn) {
            repeat = true;
            break;
        }
        if (timeDiff(sn, seg->sn) > 0) {
            after = seg;
            break;
        }
    }
    if (repeat) {
        KcpSegment::destroy(newSeg);
    } else {
        kcp.rcvBuf.insertAfter(after, newSeg);
        ++kcp.nrcvBuf;
    }
    moveToReceiveQueue(kcp);
}

// Appends one segment to the output buffer, handing the buffer out first when
// the segment would not fit the MTU.
char *stage(KcpControl &kcp, char *ptr, const KcpSegment &seg, const uint8_t *payload)
{
    const long used = long(ptr - kcp.buffer.data());
    if (used + long(KcpControl::overhead + seg.len) > long(kcp.mtu)) {
        output(kcp, kcp.buffer.data(), int(used));
        ptr = kcp.buffer.data();
    }
    ptr = encodeSegment(ptr, seg);
    // Control segments (acknowledgements, window probes) come without a payload.
    if (payload != nullptr && seg.len > 0) {
        std::memcpy(ptr, payload, seg.len);
        ptr += seg.len;
    }
    return ptr;
}

// Kept segments come in two sizes, so a small message does not hold a full
// datagram's room: acknowledgement-sized payloads and whole segments (a
// 1500-byte link's).
constexpr uint32_t kRoomSizes[] = {256, 1536};
constexpr size_t kSizeCount = sizeof kRoomSizes / sizeof kRoomSizes[0];
// Segments kept per size and thread at most (under 1 MiB for whole ones).
constexpr size_t kKeptPerSize = 512;

// Plain data, so it stays usable while the thread's other objects go away.
struct KeptSegments
{
    KcpLink *first;
    size_t count;
};

thread_local KeptSegments t_kept[kSizeCount];
// Once the thread is ending, segments go straight back to the allocator.
thread_local bool t_ending;

struct KeptSegmentsRelease
{
    bool armed = false;
    ~KeptSegmentsRelease()
    {
        t_ending = true;
        for (KeptSegments &kept : t_kept) {
            while (KcpLink *link = kept.first) {
                kept.first = link->next;
                ::operator delete(link);
            }
            kept.count = 0;
        }
    }
};

thread_local KeptSegmentsRelease t_release;

// Index into kRoomSizes, kSizeCount when no kept size holds len bytes.
size_t sizeFor(uint32_t len)
{
    size_t index = 0;
    while (index < kSizeCount && len > kRoomSizes[index])
        ++index;
    return index;
}

} // namespace

KcpSegment *KcpSegment::create(uint32_t len)
{
    const size_t size = sizeFor(len);
    const uint32_t room = size < kSizeCount ? kRoomSizes[size] : len;
    void *memory = nullptr;
    if (size < kSizeCount && t_kept[size].first) {
        KeptSegments &kept = t_kept[size];
        memory = kept.first;
        kept.first = kept.first->next;
        --kept.count;
    } else {
        memory = ::operator new(sizeof(KcpSegment) + room, std::nothrow);
        if (!memory)
            return nullptr;
    }
    auto *segment = new (memory) KcpSegment;
    segment->capacity = room;
    return segment;
}

void KcpSegment::destroy(KcpSegment *segment)
{
    if (!segment)
        return;
    const uint32_t room = segment->capacity;
    segment->~KcpSegment();
    const size_t size = sizeFor(room);
    if (t_ending || size == kSizeCount || t_kept[size].count >= kKeptPerSize) {
        ::operator delete(segment);
        return;
    }
    // Its first use registers the release of what this thread keeps.
    t_release.armed = true;
    KeptSegments &kept = t_kept[size];
    auto *link = static_cast<KcpLink *>(static_cast<void *>(segment));
    link->next = kept.first;
    kept.first = link;
    ++kept.count;
}

std::unique_ptr<KcpControl> kcpCreate(uint32_t conv, void *user)
{
    std::unique_ptr<KcpControl> kcp(new (std::nothrow) KcpControl);
    if (!kcp)
        return nullptr;
    kcp->conv = conv;
    kcp->user = user;
    if (kcpSetMtu(*kcp, int(kcp->mtu)) != 0)
        return nullptr;
    return kcp;
}

uint32_t kcpRandomConv()
{
    std::random_device source;
    return uint32_t(source());
}

int kcpSend(KcpControl &kcp, const char *data, int length)
{
    if (length < 0 || (length > 0 && !data))
        return -1;
    // A stream fills up the last queued segment first.
    if (kcp.stream) {
        KcpSegment *old = kcp.sndQueue.last();
        if (old && old->len < kcp.mss && length > 0) {
            const uint32_t extend = std::min(uint32_t(length), kcp.mss - old->len);
            KcpSegment *seg = KcpSegment::create(old->len + extend);
            if (!seg)
                return -2;
            std::memcpy(seg->data(), old->data(), old->len);
            std::memcpy(seg->data() + old->len, data, extend);
            seg->len = old->len + extend;
            kcp.sndQueue.insertAfter(old, seg);
            kcp.sndQueue.remove(old);
            data += extend;
            length -= int(extend);
        }
        if (length == 0)
            return 0;
    }

    const uint32_t count = uint32_t(length) <= kcp.mss ? 1 : (uint32_t(length) + kcp.mss - 1) / kcp.mss;
    if (count > kMaxFragments)
        return -2;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t size = std::min(uint32_t(length), kcp.mss);
        KcpSegment *seg = KcpSegment::create(size);
        if (!seg)
            return -2;
        if (size > 0)
            std::memcpy(seg->data(), data, size);
        seg->len = size;
        seg->frg = kcp.stream ? 0 : count - i - 1;
        kcp.sndQueue.pushBack(seg);
        ++kcp.nsndQue;
        data += size;
        length -= int(size);
    }
    return 0;
}

int kcpPeekSize(const KcpControl &kcp)
{
    const KcpSegmentList &queue = kcp.rcvQueue;
    KcpSegment *seg = queue.first();
    if (!seg)
        return -1;
    if (seg->frg == 0)
        return int(seg->len);
    if (kcp.nrcvQue < seg->frg + 1)
        return -1;
    long length = 0;
    for (; seg; seg = queue.next(seg)) {
        length += seg->len;
        if (seg->frg == 0)
            break;
    }
    return int(length);
}

int kcpRecv(KcpControl &kcp, char *buffer, int length)
{
    if (kcp.rcvQueue.empty())
        return -1;
    const int size = kcpPeekSize(kcp);
    if (size < 0)
        return -2;
    if (size > length || !buffer)
        return -3;
    const bool wasFull = kcp.nrcvQue >= kcp.rcvWnd;

    int copied = 0;
    while (KcpSegment *seg = kcp.rcvQueue.first()) {
        std::memcpy(buffer + copied, seg->data(), seg->len);
        copied += int(seg->len);
        const uint32_t fragment = seg->frg;
        if (canTrace(kcp, KcpTraceRecv))
            trace(kcp, "recv sn=%lu", static_cast<unsigned long>(seg->sn));
        kcp.rcvQueue.remove(seg);
        --kcp.nrcvQue;
        if (fragment == 0)
            break;
    }
    moveToReceiveQueue(kcp);
    // The peer stopped sending into a full window: tell it there is room again.
    if (wasFull && kcp.nrcvQue < kcp.rcvWnd)
        kcp.probe |= KcpControl::ProbeAskTell;
    return copied;
}

int kcpInput(KcpControl &kcp, const char *data, long size)
{
    if (!data || size < long(KcpControl::overhead))
        return -1;
    if (canTrace(kcp, KcpTraceInput))
        trace(kcp, "[RI] %d bytes", int(size));

    const uint32_t prevUna = kcp.sndUna;
    bool acked = false;
    uint32_t maxAck = 0;
    auto p = reinterpret_cast<const uint8_t *>(data);
    unsigned long left = static_cast<unsigned long>(size);

    while (left >= KcpControl::overhead) {
        const uint32_t conv = decode32(p);
        if (conv != kcp.conv)
            return -1;
        const uint32_t cmd = p[4];
        const uint32_t frg = p[5];
        const uint32_t wnd = uint32_t(p[6]) | uint32_t(p[7]) << 8;
        const uint32_t ts = decode32(p + 8);
        const uint32_t sn = decode32(p + 12);
        const uint32_t una = decode32(p + 16);
        const uint32_t len = decode32(p + 20);
        p += KcpControl::overhead;
        left -= KcpControl::overhead;
        if (len > left)
            return -2;
        if (cmd < KcpControl::CmdPush || cmd > KcpControl::CmdWindowTell)
            return -3;

        kcp.rmtWnd = wnd;
        parseUna(kcp, una);
        shrinkBuffer(kcp);

        if (cmd == KcpControl::CmdAck) {
            if (timeDiff(kcp.current, ts) >= 0)
                kcpUpdateAck(kcp, timeDiff(kcp.current, ts));
            parseAck(kcp, sn);
            shrinkBuffer(kcp);
            if (!acked || timeDiff(sn, maxAck) > 0)
                maxAck = sn;
            acked = true;
            if (canTrace(kcp, KcpTraceInAck))
                trace(kcp, "input ack: sn=%lu rtt=%ld rto=%ld", static_cast<unsigned long>(sn),
                      long(timeDiff(kcp.current, ts)), long(kcp.rxRto));
        } else if (cmd == KcpControl::CmdPush) {
            if (canTrace(kcp, KcpTraceInData))
                trace(kcp, "input psh: sn=%lu ts=%lu", static_cast<unsigned long>(sn), static_cast<unsigned long>(ts));
            if (timeDiff(sn, kcp.rcvNxt + kcp.rcvWnd) < 0) {
                pushAck(kcp, sn, ts);
                if (timeDiff(sn, kcp.rcvNxt) >= 0) {
                    KcpSegment *seg = KcpSegment::create(len);
                    if (seg) {
                        seg->conv = conv;
                        seg->cmd = cmd;
                        seg->frg = frg;
                        seg->wnd = wnd;
                        seg->ts = ts;
                        seg->sn = sn;
                        seg->una = una;
                        seg->len = len;
                        if (len > 0)
                            std::memcpy(seg->data(), p, len);
                        parseData(kcp, seg);
                    }
                }
            }
        } else if (cmd == KcpControl::CmdWindowAsk) {
            // Answered with our window on the next flush.
            kcp.probe |= KcpControl::ProbeAskTell;
            if (canTrace(kcp, KcpTraceInProbe))
                trace(kcp, "input probe");
        } else if (canTrace(kcp, KcpTraceInWins)) {
            trace(kcp, "input wins: %lu", static_cast<unsigned long>(wnd));
        }
        p += len;
        left -= len;
    }

    if (acked)
        parseFastAck(kcp, maxAck);

    if (timeDiff(kcp.sndUna, prevUna) > 0 && kcp.cwnd < kcp.rmtWnd) {
        const uint32_t mss = kcp.mss;
        if (kcp.cwnd < kcp.ssthresh) {
            ++kcp.cwnd;
            kcp.incr += mss;
        } else {
            kcp.incr = std::max(kcp.incr, mss);
            kcp.incr += mss * mss / kcp.incr + mss / 16;
            if ((kcp.cwnd + 1) * mss <= kcp.incr)
                ++kcp.cwnd;
        }
        if (kcp.cwnd > kcp.rmtWnd) {
            kcp.cwnd = kcp.rmtWnd;
            kcp.incr = kcp.rmtWnd * mss;
        }
    }
    return 0;
}

void kcpUpdateAck(KcpControl &kcp, int32_t rtt)
{
    // The sample comes from a time stamp the peer echoes; one past the timeout
    // ceiling is taken as the ceiling, so a forged stamp cannot overflow the estimate.
    rtt = std::clamp(rtt, 0, kRtoMaxMs);
    if (kcp.rxSrtt == 0) {
        kcp.rxSrtt = rtt;
        kcp.rxRttval = rtt / 2;
    } else {
        const int32_t delta = rtt > kcp.rxSrtt ? rtt - kcp.rxSrtt : kcp.rxSrtt - rtt;
        kcp.rxRttval = (3 * kcp.rxRttval + delta) / 4;
        kcp.rxSrtt = std::max((7 * kcp.rxSrtt + rtt) / 8, 1);
    }
    const int32_t rto = kcp.rxSrtt + std::max(int32_t(kcp.interval), 4 * kcp.rxRttval);
    kcp.rxRto = std::clamp(rto, kcp.rxMinrto, kRtoMaxMs);
}

void kcpFlush(KcpControl &kcp)
{
    if (!kcp.updated)
        return;
    const uint32_t current = kcp.current;
    char *const base = kcp.buffer.data();
    char *ptr = base;

    KcpSegment seg;
    seg.conv = kcp.conv;
    seg.cmd = KcpControl::CmdAck;
    seg.wnd = unusedWindow(kcp);
    seg.una = kcp.rcvNxt;

    // Every segment we send carries una = rcvNxt, and a peer drops all below
    // una from its send buffer on that alone: an acknowledgement of its own
    // for each of those would only add a header per segment on a lossy link.
    // Of them only the newest goes out, for the peer's round-trip sample.
    // una does not cover rcvNxt itself (a segment held while the receive
    // queue is full has that sn) nor anything past a gap: those are
    // acknowledged one by one, so the peer can resend the missing ones early.
    const size_t acks = kcp.ackList.size();
    for (size_t i = 0; i < acks; ++i) {
        const KcpAck &ack = kcp.ackList[i];
        if (timeDiff(ack.sn, kcp.rcvNxt) < 0 && i + 1 < acks)
            continue;
        seg.sn = ack.sn;
        seg.ts = ack.ts;
        ptr = stage(kcp, ptr, seg, nullptr);
    }
    kcp.ackList.clear();

    // The peer's window is shut: ask for it now and then.
    if (kcp.rmtWnd == 0) {
        if (kcp.probeWait == 0) {
            kcp.probeWait = kProbeInitMs;
            kcp.tsProbe = current + kcp.probeWait;
        } else if (timeDiff(current, kcp.tsProbe) >= 0) {
            kcp.probeWait = std::max(kcp.probeWait, kProbeInitMs);
            kcp.probeWait = std::min(kcp.probeWait + kcp.probeWait / 2, kProbeLimitMs);
            kcp.tsProbe = current + kcp.probeWait;
            kcp.probe |= KcpControl::ProbeAskSend;
        }
    } else {
        kcp.tsProbe = 0;
        kcp.probeWait = 0;
    }
    seg.sn = 0;
    seg.ts = 0;
    if (kcp.probe & KcpControl::ProbeAskSend) {
        seg.cmd = KcpControl::CmdWindowAsk;
        ptr = stage(kcp, ptr, seg, nullptr);
    }
    if (kcp.probe & KcpControl::ProbeAskTell) {
        seg.cmd = KcpControl::CmdWindowTell;
        ptr = stage(kcp, ptr, seg, nullptr);
    }
    kcp.probe = 0;

    uint32_t window = std::min(kcp.sndWnd, kcp.rmtWnd);
    if (!kcp.nocwnd)
        window = std::min(kcp.cwnd, window);

    while (timeDiff(kcp.sndNxt, kcp.sndUna + window) < 0) {
        KcpSegment *next = kcp.sndQueue.first();
        if (!next)
            break;
        kcp.sndBuf.pushBack(KcpSegmentList::unlink(next));
        --kcp.nsndQue;
        ++kcp.nsndBuf;
        next->conv = kcp.conv;
        next->cmd = KcpControl::CmdPush;
        next->wnd = seg.wnd;
        next->ts = current;
        next->sn = kcp.sndNxt++;
        next->una = kcp.rcvNxt;
        next->resendTs = current;
        next->rto = uint32_t(kcp.rxRto);
        next->fastAck = 0;
        next->xmit = 0;
    }

    const uint32_t resent = kcp.fastresend > 0 ? uint32_t(kcp.fastresend) : 0xFFFFFFFFu;
    const uint32_t rtoMin = kcp.nodelay == 0 ? uint32_t(kcp.rxRto) >> 3 : 0;
    bool lost = false;
    bool change = false;

    for (KcpSegment *segment = kcp.sndBuf.first(); segment; segment = kcp.sndBuf.next(segment)) {
        bool needSend = false;
        if (segment->xmit == 0) {
            needSend = true;
            segment->xmit = 1;
            segment->rto = uint32_t(kcp.rxRto);
            segment->resendTs = current + segment->rto + rtoMin;
        } else if (timeDiff(current, segment->resendTs) >= 0) {
            needSend = true;
            ++segment->xmit;
            ++kcp.xmit;
            segment->rto += kcp.nodelay == 0 ? uint32_t(kcp.rxRto) : uint32_t(kcp.rxRto) / 2;
            segment->resendTs = current + segment->rto;
            lost = true;
        } else if (segment->fastAck >= resent) {
            needSend = true;
            ++segment->xmit;
            segment->fastAck = 0;
            segment->resendTs = current + segment->rto;
            change = true;
        }
        if (!needSend)
            continue;
        segment->ts = current;
        segment->wnd = seg.wnd;
        segment->una = kcp.rcvNxt;
        ptr = stage(kcp, ptr, *segment, segment->data());
        if (segment->xmit >= kcp.deadLink)
            kcp.state = -1;
    }

    output(kcp, base, int(ptr - base));

    if (change) {
        const uint32_t inflight = kcp.sndNxt - kcp.sndUna;
        kcp.ssthresh = std::max(inflight / 2, kThreshMin);
        kcp.cwnd = kcp.ssthresh + resent;
        kcp.incr = kcp.cwnd * kcp.mss;
    }
    if (lost) {
        kcp.ssthresh = std::max(window / 2, kThreshMin);
        kcp.cwnd = 1;
        kcp.incr = kcp.mss;
    }
    if (kcp.cwnd < 1) {
        kcp.cwnd = 1;
        kcp.incr = kcp.mss;
    }
}

void kcpUpdate(KcpControl &kcp, uint32_t current)
{
    kcp.current = current;
    if (!kcp.updated) {
        kcp.updated = 1;
        kcp.tsFlush = current;
    }
    int32_t slap = timeDiff(current, kcp.tsFlush);
    // A clock that jumped far resynchronises instead of flushing in a burst.
    if (slap >= 10000 || slap < -10000) {
        kcp.tsFlush = current;
        slap = 0;
    }
    if (slap >= 0) {
        kcp.tsFlush += kcp.interval;
        if (timeDiff(current, kcp.tsFlush) >= 0)
            kcp.tsFlush = current + kcp.interval;
        kcpFlush(kcp);
    }
}

void kcpNoDelay(KcpControl &kcp, int nodelay, int interval, int resend, int nc)
{
    if (nodelay >= 0) {
        kcp.nodelay = uint32_t(nodelay);
        kcp.rxMinrto = nodelay ? kRtoNoDelayMinMs : kRtoMinMs;
    }
    if (interval >= 0)
        kcp.interval = uint32_t(std::clamp(interval, 10, 5000));
    if (resend >= 0)
        kcp.fastresend = resend;
    if (nc >= 0)
        kcp.nocwnd = nc;
}

void kcpWndSize(KcpControl &kcp, int sndWnd, int rcvWnd)
{
    if (sndWnd > 0)
        kcp.sndWnd = uint32_t(sndWnd);
    if (rcvWnd > 0)
        kcp.rcvWnd = uint32_t(rcvWnd);
}

int kcpSetMtu(KcpControl &kcp, int mtu)
{
    if (mtu < 50 || mtu > kMtuMax)
        return -1;
    // Segments queued under a larger MTU still have to fit when they go out.
    size_t largest = 0;
    for (KcpSegmentList *list : {&kcp.sndQueue, &kcp.sndBuf}) {
        for (KcpSegment *seg = list->first(); seg; seg = list->next(seg))
            largest = std::max<size_t>(largest, seg->len);
    }
    const size_t size = std::max(size_t(mtu + int(KcpControl::overhead)) * 3, largest + KcpControl::overhead);
    try {
        std::vector<char>(size).swap(kcp.buffer);
    } catch (const std::bad_alloc &) {
        return -2;
    }
    kcp.mtu = uint32_t(mtu);
    kcp.mss = kcp.mtu - KcpControl::overhead;
    return 0;
}

int kcpWaitSnd(const KcpControl &kcp)
{
    return int(kcp.nsndBuf + kcp.nsndQue);
}

} // namespace zorvi
