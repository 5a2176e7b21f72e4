#pragma once

#include "pacedlog.h"

#include <chrono>
#include <string>
#include <sys/socket.h>

namespace sdkserver {

class PeerGate;

// The door of a stream server on 127.0.0.1: takes the clients waiting on its
// listening socket one at a time and says whether each may stay. A client
// the gate refuses, or one past the bound of clients held, is turned away
// with a log line (paced), and its server closes it at once rather than
// leave it waiting. When the system has no descriptor (or memory) for a
// client, the client stays queued and the socket stays readable, so
// accepting pauses a while rather than spin.
class StreamAcceptor
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Verdict {
        Admitted,
        NotServed, // the gate refused its program
        OverBound,
    };

    struct Client
    {
        int fd = -1; // -1: none waits, or accepting pauses
        sockaddr_storage peer {};
        Verdict verdict = Verdict::NotServed;
    };

    // `what` names the server in the log, `held` what it holds ("sessions");
    // `gate` outlives the acceptor.
    StreamAcceptor(PeerGate &gate, std::string what, std::string held);

    // The next client waiting on `listeningFd` (bound to 127.0.0.1:`port`),
    // non-blocking and close-on-exec, while the server holds `held` clients
    // of `most` at most.
    Client next(int listeningFd, int port, size_t held, size_t most);
    // How long the server's poll may sleep at `now`: until accepting resumes
    // or until `due`, when the first of its clients' time runs out (max()
    // for none); -1 for ever. `acceptPaused` says whether the listening
    // socket stays out of the poll.
    int pollTimeoutMs(Clock::time_point now, Clock::time_point due, bool &acceptPaused) const;

private:
    static constexpr int pauseMs = 100;

    PeerGate &m_gate;
    const std::string m_what;
    const std::string m_held;
    PacedLog m_overBound;
    Clock::time_point m_pausedUntil;
    bool m_stalled = false;
};

} // namespace sdkserver
