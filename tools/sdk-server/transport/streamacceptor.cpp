/*
 * Accepts one waiting client per call, asks the gate about it, then checks the bound, and returns
 * the descriptor with a verdict. The caller has to close the descriptor of a refused client too. A
 * failed accept sets a pause that next() does not check itself: pollTimeoutMs() reports it, and
 * the caller keeps the listening socket out of its poll until then.
 */
#include "streamacceptor.h"

#include "loopbacksocket.h"
#include "peergate.h"
#include "transportlog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sdkserver {

StreamAcceptor::StreamAcceptor(PeerGate &gate, std::string what, std::string held)
    : m_gate(gate)
    , m_what(std::move(what))
    , m_held(std::move(held))
{ }

StreamAcceptor::Client StreamAcceptor::next(int listeningFd, int port, size_t held, size_t most)
{
    Client client;
    for (;;) {
        // accept4 overwrites the length with the size of the address, so it is set anew for each
        // try.
        socklen_t length = sizeof client.peer;
        client.fd
            = accept4(listeningFd, reinterpret_cast<sockaddr *>(&client.peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client.fd >= 0 || (errno != ECONNABORTED && errno != EINTR))
            break;
    }
    if (client.fd < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            if (!m_stalled)
                transportLog(m_what + ": cannot take a client now (" + std::strerror(errno) + "), trying again every "
                             + std::to_string(pauseMs) + " ms");
            // Keeps one stall to one log line however many retries fail; the next accepted client
            // clears it.
            m_stalled = true;
            m_pausedUntil = Clock::now() + std::chrono::milliseconds(pauseMs);
        }
        return client;
    }
    m_stalled = false;
    if (!m_gate.admits(PeerGate::Protocol::Tcp, loopbackSocketAddress(port), client.peer, m_what))
        return client;
    if (held >= most) {
        client.verdict = Verdict::OverBound;
        m_overBound.log(m_what + " " + addressText(reinterpret_cast<const sockaddr_in &>(client.peer)) + ": refused, "
                        + std::to_string(most) + " " + m_held + " open");
        return client;
    }
    client.verdict = Verdict::Admitted;
    return client;
}

int StreamAcceptor::pollTimeoutMs(Clock::time_point now, Clock::time_point due, bool &acceptPaused) const
{
    acceptPaused = m_pausedUntil > now;
    const Clock::time_point wake = acceptPaused ? std::min(due, m_pausedUntil) : due;
    // Has to come before the conversion below: the distance to max() in milliseconds does not fit
    // an int.
    if (wake == Clock::time_point::max())
        return -1;
    // One past, so the time has passed when the loop looks.
    return int(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count())) + 1;
}

} // namespace sdkserver
