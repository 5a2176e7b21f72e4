#pragma once

#include "aveobserver.h"
#include "enginetrace.h"
#include "mediapacket.h"
#include "streamstats.h"
#include "udplink.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// What publications and plays share: the link to their media server, the
// ping that keeps it and tells when it is lost, and the figures of the last
// second. The network thread feeds it received packets and the beat of the
// keep-alive and the figures; other threads send through it.
class ServerStream
{
public:
    // hello: the packet that joined the stream to its server.
    ServerStream(int handle, const MediaPacket &hello, std::shared_ptr<UdpLink> link,
                 const std::atomic<AveObserver *> &observer, const EngineTrace &trace);
    virtual ~ServerStream() = default;
    ServerStream(const ServerStream &) = delete;
    ServerStream &operator=(const ServerStream &) = delete;

    int handle() const { return m_handle; }
    int mediaType() const { return m_mediaType; }
    unsigned vid() const { return m_vid; }
    unsigned aid() const { return m_aid; }
    bool hasVideo() const { return m_mediaType != 1; }
    bool hasAudio() const { return m_mediaType != 2; }
    // The vid of a stream with pictures, else its aid.
    int streamNumber() const { return int(hasVideo() ? m_vid : m_aid); }
    std::shared_ptr<UdpLink> link() const;

    // Another server took the stream: the old one hears Bye.
    void moveTo(std::shared_ptr<UdpLink> link);
    // Tells the server the stream leaves; nothing is raised from then on.
    void close();
    bool isClosed() const { return m_closed; }

    // Network thread.
    // bytes: the datagram's size; from: the link it came in on.
    void onPacket(const MediaPacket &packet, size_t bytes, int64_t nowMs, const UdpLink &from);
    void onRefused() { m_refused = true; }
    void keepAlive(int64_t nowMs, int silenceMs);
    // Raises the stream's figures and answers its kbit/s.
    int reportStatus(int64_t elapsedMs, int64_t nowMs, int silenceMs);

protected:
    AveObserver *observer() const { return m_observer; }
    // Fills in the stream's ids and sends; false when it did not go out.
    bool send(MediaPacket &packet);
    StreamStats &stats() { return m_stats; }

    const EngineTrace &m_trace;

private:
    virtual void onMedia(const MediaPacket &, int64_t /*nowMs*/) { }
    virtual void onLost(int type) = 0;
    bool isHeard(int64_t nowMs, int silenceMs) const;
    void onDismissed(const UdpLink &from);

    const int m_handle;
    const int m_mediaType;
    const unsigned m_vid;
    const unsigned m_aid;
    const std::atomic<AveObserver *> &m_observer;
    mutable std::mutex m_mutex;
    std::shared_ptr<UdpLink> m_link;
    StreamStats m_stats;
    std::atomic<int64_t> m_lastHeardMs;
    std::atomic<bool> m_refused {false};
    // The server said it does not hold the stream: its pings still come
    // back, so only a join (moveTo) clears this.
    std::atomic<bool> m_dismissed {false};
    std::atomic<bool> m_lostReported {false};
    std::atomic<bool> m_closed {false};
    std::atomic<uint32_t> m_pingSequence {0};
};

// The steady clock in milliseconds.
int64_t steadyMs();
