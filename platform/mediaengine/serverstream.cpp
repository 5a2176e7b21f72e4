/*
 * Keeps a stream tied to its media server and decides when that server counts as lost. Received
 * packets refresh the time last heard, keepAlive pings and checks that time, and a loss goes to
 * the derived class through onLost. m_mutex guards the link, which moveTo can replace while other
 * threads send; the flags beside it are atomics.
 */
#include "serverstream.h"

#include <chrono>
#include <vector>

int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ServerStream::ServerStream(int handle, const MediaPacket &hello, std::shared_ptr<UdpLink> link,
                           const std::atomic<AveObserver *> &observer, const EngineTrace &trace)
    : m_trace(trace)
    , m_handle(handle)
    , m_mediaType(hello.mediaType)
    , m_vid(hello.vid)
    , m_aid(hello.aid)
    , m_observer(observer)
    , m_link(std::move(link))
    , m_lastHeardMs(steadyMs())
{ }

std::shared_ptr<UdpLink> ServerStream::link() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_link;
}

bool ServerStream::send(MediaPacket &packet)
{
    packet.vid = m_vid;
    packet.aid = m_aid;
    // Several threads send, so each has its own buffer and needs no lock for it.
    thread_local std::vector<uint8_t> bytes;
    writeMediaPacket(packet, bytes);
    // This copy keeps the link alive through the send even if moveTo replaces it meanwhile.
    const std::shared_ptr<UdpLink> to = link();
    if (!to || !to->send(bytes.data(), bytes.size()))
        return false;
    m_stats.count(bytes.size());
    return true;
}

void ServerStream::moveTo(std::shared_ptr<UdpLink> link)
{
    MediaPacket bye;
    bye.kind = MediaPacketKind::Bye;
    // Has to go out before the swap to reach the old server, and outside the lock, because send
    // locks m_mutex itself through link().
    send(bye);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_link = std::move(link);
        m_dismissed = false;
    }
    m_refused = false;
    m_lastHeardMs = steadyMs();
    // Cleared last: if it came before the flags and the time were renewed, keepAlive could report
    // the old server's loss once more.
    m_lostReported = false;
}

void ServerStream::close()
{
    m_closed = true;
    MediaPacket bye;
    bye.kind = MediaPacketKind::Bye;
    send(bye);
}

void ServerStream::onPacket(const MediaPacket &packet, size_t bytes, int64_t nowMs, const UdpLink &from)
{
    if (packet.kind == MediaPacketKind::Bye) {
        if (packet.vid == m_vid && packet.aid == m_aid)
            onDismissed(from);
        return;
    }
    m_lastHeardMs = nowMs;
    m_refused = false;
    // A dismissed stream stays lost, reported once, until it joins again.
    if (!m_dismissed)
        m_lostReported = false;
    if (packet.kind == MediaPacketKind::Video || packet.kind == MediaPacketKind::Audio) {
        m_stats.count(bytes);
        onMedia(packet, nowMs);
    }
}

// A bye read from a link the stream has since left is about the old server.
void ServerStream::onDismissed(const UdpLink &from)
{
    // moveTo swaps the link under the same mutex, so the comparison and the flag belong to one
    // link.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_link.get() == &from)
        m_dismissed = true;
}

bool ServerStream::isHeard(int64_t nowMs, int silenceMs) const
{
    // With silenceMs 3000 and a packet last heard at 10000, the stream is heard at 12999 and no
    // longer at 13000.
    return !m_refused && !m_dismissed && nowMs - m_lastHeardMs < silenceMs;
}

void ServerStream::keepAlive(int64_t nowMs, int silenceMs)
{
    MediaPacket ping;
    ping.kind = MediaPacketKind::Ping;
    ping.sequence = m_pingSequence++;
    ping.clockUs = uint64_t(nowMs) * 1000;
    send(ping);
    // exchange lets one loss through once; onPacket clears the flag when the server is heard
    // again, so a later loss is reported anew.
    if (!isHeard(nowMs, silenceMs) && !m_lostReported.exchange(true)) {
        const char *why = m_dismissed ? "it does not hold the stream" : m_refused ? "refused" : "silent";
        const int type = m_refused || m_dismissed ? 2 : 1;
        std::shared_ptr<UdpLink> lost = link();
        m_trace.format(AveTraceWarning, "stream %d lost its media server %s (%s)", m_handle,
                       lost ? lost->peer().c_str() : "", why);
        onLost(type);
    }
}

int ServerStream::reportStatus(int64_t elapsedMs, int64_t nowMs, int silenceMs)
{
    // Taken even without an observer, so each window starts where the last report ended.
    const StreamStats::Window window = m_stats.take(elapsedMs);
    if (AveObserver *o = observer())
        o->OnAveStreamStatus(streamNumber(), window.packets, window.lossPercent, window.kbps,
                             isHeard(nowMs, silenceMs) ? 1 : 0);
    return window.kbps;
}
