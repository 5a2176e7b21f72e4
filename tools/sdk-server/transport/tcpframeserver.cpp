#include "tcpframeserver.h"

#include "framesession.h"
#include "loopbacksocket.h"
#include "peergate.h"
#include "tcpframesession.h"
#include "transportlog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sdkserver {

TcpFrameServer::TcpFrameServer(FrameSink &sink, PeerGate &gate)
    : m_sink(sink)
    , m_gate(gate)
{ }

TcpFrameServer::~TcpFrameServer()
{
    stop();
}

bool TcpFrameServer::start(int port)
{
    return m_loop.start(SOCK_STREAM, port, "tcp signalling", 0, [this] { loop(); });
}

void TcpFrameServer::stop()
{
    m_loop.stop();
}

int TcpFrameServer::pollTimeoutMs(Clock::time_point now, bool &acceptPaused) const
{
    using std::chrono::milliseconds;
    acceptPaused = m_acceptPausedUntil > now;
    Clock::time_point wake = acceptPaused ? m_acceptPausedUntil : Clock::time_point::max();
    for (const auto &session : m_sessions)
        wake = std::min(wake, m_deadlines.due(session->lastHeard(), session->opened(), session->isLoggedIn()));
    if (wake == Clock::time_point::max())
        return -1;
    // One past, so the deadline has passed when the loop looks.
    return int(std::max<int64_t>(0, std::chrono::duration_cast<milliseconds>(wake - now).count())) + 1;
}

void TcpFrameServer::endExpiredSessions(Clock::time_point now)
{
    for (const auto &session : std::vector<std::shared_ptr<TcpFrameSession>>(m_sessions)) {
        const std::string why = m_deadlines.expiry(session->lastHeard(), session->opened(), session->isLoggedIn(), now);
        if (!why.empty()) {
            transportLog(session->peer() + ": " + why + ", closing");
            finish(session);
        }
    }
}

void TcpFrameServer::loop()
{
    std::vector<pollfd> fds;
    while (!m_loop.stopping()) {
        bool acceptPaused = false;
        const int timeoutMs = pollTimeoutMs(Clock::now(), acceptPaused);
        fds.clear();
        fds.push_back({m_loop.waker().fd(), POLLIN, 0});
        fds.push_back({m_loop.fd(), short(acceptPaused ? 0 : POLLIN), 0});
        for (const auto &session : m_sessions)
            fds.push_back({session->fd(), short(POLLIN | (session->wantsWrite() ? POLLOUT : 0)), 0});
        if (poll(fds.data(), fds.size(), timeoutMs) < 0)
            continue;
        if (fds[0].revents & POLLIN)
            m_loop.waker().drain();
        // Sessions accepted below are polled from the next turn on.
        const std::vector<std::shared_ptr<TcpFrameSession>> polled = m_sessions;
        if (fds[1].revents & POLLIN)
            acceptClients();
        std::vector<std::shared_ptr<TcpFrameSession>> ended;
        for (size_t i = 0; i < polled.size(); ++i) {
            const auto &session = polled[i];
            if (!(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const std::shared_ptr<FrameSession> asFrameSession = session;
            const bool open = session->readAvailable(
                [&](uint8_t type, std::string_view body) { m_sink.onFrame(asFrameSession, type, body); });
            if (!open)
                ended.push_back(session);
        }
        for (const auto &session : ended)
            finish(session);
        endExpiredSessions(Clock::now());
        // Also what the sink sent from this thread just now, before sleeping.
        for (const auto &session : std::vector<std::shared_ptr<TcpFrameSession>>(m_sessions)) {
            if (!session->flush())
                finish(session);
        }
    }
    for (const auto &session : std::vector<std::shared_ptr<TcpFrameSession>>(m_sessions))
        finish(session);
}

void TcpFrameServer::acceptClients()
{
    for (;;) {
        sockaddr_storage peer {};
        socklen_t length = sizeof peer;
        const int fd = accept4(m_loop.fd(), reinterpret_cast<sockaddr *>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == ECONNABORTED || errno == EINTR)
                continue;
            // Out of descriptors or memory: the client stays queued, and the
            // listening socket stays readable, so waiting beats spinning.
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                if (!m_acceptStalled)
                    transportLog(std::string("tcp signalling: cannot take a client now (") + std::strerror(errno)
                                 + "), trying again every " + std::to_string(acceptPauseMs) + " ms");
                m_acceptStalled = true;
                m_acceptPausedUntil = Clock::now() + std::chrono::milliseconds(acceptPauseMs);
            }
            return;
        }
        m_acceptStalled = false;
        if (!admit(peer)) {
            ::close(fd);
            continue;
        }
        // Signalling frames are small and answered one by one.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        m_sessions.push_back(std::make_shared<TcpFrameSession>(
            fd, addressText(reinterpret_cast<const sockaddr_in &>(peer)), m_loop.waker()));
        // The SDK's TCP client waits to be greeted before it says anything.
        m_sink.onOpened(m_sessions.back());
    }
}

bool TcpFrameServer::admit(const sockaddr_storage &peer)
{
    if (!m_gate.admits(PeerGate::Protocol::Tcp, loopbackSocketAddress(port()), peer, "tcp signalling"))
        return false;
    if (m_sessions.size() < m_maxSessions)
        return true;
    m_overBound.log("tcp signalling " + addressText(reinterpret_cast<const sockaddr_in &>(peer)) + ": refused, "
                    + std::to_string(m_maxSessions) + " sessions open");
    return false;
}

void TcpFrameServer::finish(const std::shared_ptr<TcpFrameSession> &session)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (*it == session) {
            m_sessions.erase(it);
            session->finish();
            m_sink.onClosed(session);
            return;
        }
    }
}

} // namespace sdkserver
