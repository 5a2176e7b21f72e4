#pragma once

#include "framesession.h"
#include "loopsocket.h"
#include "sessiondeadlines.h"
#include "streamacceptor.h"

#include <chrono>
#include <memory>
#include <vector>

namespace sdkserver {

class FrameSink;
class PeerGate;
class TcpFrameSession;

// Signalling clients over TCP on 127.0.0.1: one thread polls the listening
// socket and every session, tells the sink of each new client, reads their
// frames (lengths checked as the SDK checks them) into the sink and writes
// what was sent to them as the sockets take it. A client the gate refuses,
// or one past the bound of sessions (kept below the descriptors the server
// has), is closed as soon as it is accepted, with a log line, rather than
// left unanswered. A client silent for longer than the idle timeout
// (frozen, or one that never speaks or stops mid-frame), or not logged in
// within the login timeout, is closed, and the sink hears it.
class TcpFrameServer
{
public:
    static constexpr int defaultIdleTimeoutMs = silentClientTimeoutMs;
    static constexpr size_t defaultMaxSessions = 4096;

    // `gate` outlives the server.
    TcpFrameServer(FrameSink &sink, PeerGate &gate);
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
    void setIdleTimeoutMs(int timeoutMs) { m_deadlines.idle = std::chrono::milliseconds(timeoutMs); }
    void setLoginTimeoutMs(int timeoutMs) { m_deadlines.login = std::chrono::milliseconds(timeoutMs); }
    void setMaxSessions(size_t sessions) { m_maxSessions = sessions; }

private:
    using Clock = std::chrono::steady_clock;

    void loop();
    // How long the poll may sleep: until accepting resumes or the next
    // session's time runs out; -1 for ever.
    int pollTimeoutMs(Clock::time_point now, bool &acceptPaused) const;
    void endExpiredSessions(Clock::time_point now);
    void acceptClients();
    void finish(const std::shared_ptr<TcpFrameSession> &session);

    FrameSink &m_sink;
    LoopSocket m_loop;
    StreamAcceptor m_acceptor;
    SessionDeadlines m_deadlines;
    size_t m_maxSessions = defaultMaxSessions;
    // The loop thread's alone.
    std::vector<std::shared_ptr<TcpFrameSession>> m_sessions;
};

} // namespace sdkserver
