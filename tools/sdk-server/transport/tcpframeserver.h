#pragma once

#include "framesession.h"
#include "loopsocket.h"

#include <chrono>
#include <memory>
#include <vector>

namespace sdkserver {

class FrameSink;
class TcpFrameSession;

// Signalling clients over TCP on 127.0.0.1: one thread polls the listening
// socket and every session, tells the sink of each new client, reads their
// frames (lengths checked as the SDK checks them) into the sink and writes
// what was sent to them as the sockets take it. A client silent for longer
// than the idle timeout (frozen, or one that never speaks or stops mid-frame)
// is closed, and the sink hears it.
class TcpFrameServer
{
public:
    static constexpr int defaultIdleTimeoutMs = silentClientTimeoutMs;

    explicit TcpFrameServer(FrameSink &sink);
    ~TcpFrameServer();
    TcpFrameServer(const TcpFrameServer &) = delete;
    TcpFrameServer &operator=(const TcpFrameServer &) = delete;

    // Listens on 127.0.0.1:`port` (0: the system chooses); false, logged,
    // when it cannot or when already started.
    bool start(int port = 0);
    int port() const { return m_loop.port(); }
    // Ends every session (the sink hears each close) and stops listening.
    // Not from the sink's own calls.
    void stop();
    // Before start().
    void setIdleTimeoutMs(int timeoutMs) { m_idleTimeout = std::chrono::milliseconds(timeoutMs); }

private:
    using Clock = std::chrono::steady_clock;

    void loop();
    // How long the poll may sleep: until accepting resumes or the next
    // session's silence runs out; -1 for ever.
    int pollTimeoutMs(Clock::time_point now, bool &acceptPaused) const;
    void endSilentSessions(Clock::time_point now);
    void acceptClients();
    void finish(const std::shared_ptr<TcpFrameSession> &session);

    // How long the server waits to accept again when the system has no
    // descriptor (or memory) for a new client.
    static constexpr int acceptPauseMs = 100;

    FrameSink &m_sink;
    LoopSocket m_loop;
    std::chrono::milliseconds m_idleTimeout {defaultIdleTimeoutMs};
    Clock::time_point m_acceptPausedUntil;
    bool m_acceptStalled = false;
    // The loop thread's alone.
    std::vector<std::shared_ptr<TcpFrameSession>> m_sessions;
};

} // namespace sdkserver
