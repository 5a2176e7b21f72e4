/*
 * Runs one poll loop that owns all the sessions. Each turn sleeps until a socket, the waker or the
 * nearest deadline needs it, then accepts clients, reads frames into the sink, ends closed and
 * expired sessions, and flushes what is queued. Removal goes through finish(), so the sink hears
 * of a close once. m_sessions has no lock, so other threads must not touch it.
 */
#include "tcpframeserver.h"

#include "framesession.h"
#include "loopbacksocket.h"
#include "tcpframesession.h"
#include "transportlog.h"

#include <algorithm>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sdkserver {

TcpFrameServer::TcpFrameServer(FrameSink &sink, PeerGate &gate)
    : m_sink(sink)
    , m_acceptor(gate, "tcp signalling", "sessions")
{ }

TcpFrameServer::~TcpFrameServer()
{
    // The members declared after m_loop are destroyed before it, and loop() uses them, so the loop
    // has to stop first.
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
    Clock::time_point due = Clock::time_point::max();
    for (const auto &session : m_sessions)
        due = std::min(due, m_deadlines.due(session->lastHeard(), session->opened(), session->isLoggedIn()));
    return m_acceptor.pollTimeoutMs(now, due, acceptPaused);
}

void TcpFrameServer::endExpiredSessions(Clock::time_point now)
{
    // Walks a copy, since finish() erases from m_sessions and would invalidate the iterators.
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
        // With no events asked for during a pause, a client still queued cannot wake the poll at
        // once and spin the loop. The entry itself stays, so sessions start at index 2 either way.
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
        // fds[i + 2] belongs to polled[i] because the copy was taken before accepting could grow
        // m_sessions. With two sessions at the poll, fds has four entries, and a third session
        // accepted this turn has none.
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
        // The size is read again for each client, so a burst cannot pass the bound: with 4095 of
        // 4096 held, the first is admitted and the next turned away.
        const StreamAcceptor::Client client = m_acceptor.next(m_loop.fd(), port(), m_sessions.size(), m_maxSessions);
        if (client.fd < 0)
            return;
        if (client.verdict != StreamAcceptor::Verdict::Admitted) {
            ::close(client.fd);
            continue;
        }
        // Signalling frames are small and answered one by one.
        const int on = 1;
        setsockopt(client.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        m_sessions.push_back(std::make_shared<TcpFrameSession>(
            client.fd, addressText(reinterpret_cast<const sockaddr_in &>(client.peer)), m_loop.waker()));
        // The SDK's TCP client waits to be greeted before it says anything.
        m_sink.onOpened(m_sessions.back());
    }
}

void TcpFrameServer::finish(const std::shared_ptr<TcpFrameSession> &session)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (*it == session) {
            // `session` must not refer to an element of m_sessions itself, which this erase would
            // destroy or shift before the calls below; the callers pass elements of copies. A
            // session already removed is not found, so a repeated call does nothing.
            m_sessions.erase(it);
            session->finish();
            m_sink.onClosed(session);
            return;
        }
    }
}

} // namespace sdkserver
