#pragma once

#include "datagramloss.h"
#include "datagramoutbox.h"
#include "loopsocket.h"
#include "udpaddress.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

namespace sdkserver {

class FrameSink;
class KcpFrameSession;

// Signalling clients over KCP on one UDP port of 127.0.0.1, as the SDK's UDP
// client speaks it (no forward error correction: the client dials without
// it). Each client address and conversation id is a session of its own. The
// SDK's client says no goodbye: a session ends when the sink closes it, when
// its stream breaks, or after a silence longer than the idle timeout (the
// client sends a heartbeat every few seconds). A conversation once ended
// stays ignored while its client keeps sending, so the client sees the
// server gone and dials anew. One thread runs every session's KCP clock.
class KcpFrameServer
{
public:
    static constexpr int defaultIdleTimeoutMs = 30000;
    // More sessions than this at once are refused (logged).
    static constexpr size_t maxSessions = 4096;

    explicit KcpFrameServer(FrameSink &sink);
    ~KcpFrameServer();
    KcpFrameServer(const KcpFrameServer &) = delete;
    KcpFrameServer &operator=(const KcpFrameServer &) = delete;

    // Binds 127.0.0.1:`port` (0: the system chooses); false, logged, when it
    // cannot or when already started.
    bool start(int port = 0);
    int port() const { return m_loop.port(); }
    // Ends every session (the sink hears each close) and stops listening.
    // Not from the sink's own calls.
    void stop();
    // Loses this share of the datagrams, coming in and going out each.
    void setLoss(int percent, uint32_t seed);
    // Before start().
    void setIdleTimeoutMs(int timeoutMs) { m_idleTimeout = std::chrono::milliseconds(timeoutMs); }

private:
    struct Key
    {
        UdpAddress address;
        uint32_t conv;
        bool operator<(const Key &other) const;
    };
    using Clock = std::chrono::steady_clock;

    void loop();
    void receiveAll(Clock::time_point now);
    void take(const char *datagram, size_t size, const UdpAddress &from, Clock::time_point now);
    void serveSessions(Clock::time_point now);
    void end(std::map<Key, std::shared_ptr<KcpFrameSession>>::iterator it, Clock::time_point now);

    FrameSink &m_sink;
    LoopSocket m_loop;
    DatagramLoss m_loss;
    // The loop thread's alone, while it runs.
    std::unique_ptr<DatagramOutbox> m_outbox;
    std::chrono::milliseconds m_idleTimeout {defaultIdleTimeoutMs};
    // The loop thread's alone.
    std::map<Key, std::shared_ptr<KcpFrameSession>> m_sessions;
    // Ended conversations, by when their client was last heard.
    std::map<Key, Clock::time_point> m_ended;
};

} // namespace sdkserver
