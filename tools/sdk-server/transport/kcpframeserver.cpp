/*
 * Runs signalling sessions over KCP on one UDP socket, all from a single loop. Each turn takes in
 * datagrams, gives them to the session known by address and conversation number, hands finished
 * frames to the sink, pumps KCP and flushes the outbox. A session opens with the first datagram
 * KCP accepts, and ends through end(), which keeps the counters in step and tells the sink.
 * Conversations of logged-in clients are remembered for a while after their end, so that late
 * datagrams do not open them anew.
 */
#include "kcpframeserver.h"

#include "framesession.h"
#include "kcpframesession.h"
#include "loopbacksocket.h"
#include "peergate.h"
#include "transportlog.h"
#include "udp/kcp.h"
#include "udp/kcpconnection.h"

#include <algorithm>
#include <poll.h>
#include <sys/socket.h>

namespace sdkserver {

namespace {

// Datagrams taken per turn at most, so the clocks keep running in a flood.
constexpr int kDatagramsPerKcpTurn = 1024;
constexpr size_t kReceiveBatch = 32;

// Least significant byte first: 01 02 00 00 gives 0x0201, or 513. The casts to uint8_t stop a
// negative char from spreading its sign into the higher bytes.
uint32_t littleU32(const char *p)
{
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16
        | uint32_t(uint8_t(p[3])) << 24;
}

} // namespace

// One address may hold several conversations, and two addresses may use the same number, so both
// parts make the key.
bool KcpFrameServer::Key::operator<(const Key &other) const
{
    if (conv != other.conv)
        return conv < other.conv;
    return address < other.address;
}

KcpFrameServer::KcpFrameServer(FrameSink &sink, PeerGate &gate)
    : m_sink(sink)
    , m_gate(gate)
    , m_received(kReceiveBatch, zorvi::KcpConnection::datagramSize)
{ }

KcpFrameServer::~KcpFrameServer()
{
    // The loop works on the members, so it must have ended before they are destroyed.
    stop();
}

bool KcpFrameServer::start(int port)
{
    return m_loop.start(SOCK_DGRAM, port, "kcp signalling", 4 * 1024 * 1024, [this] { loop(); });
}

void KcpFrameServer::stop()
{
    m_loop.stop();
}

void KcpFrameServer::setLoss(int percent, uint32_t seed)
{
    m_loss.set(percent, seed);
}

void KcpFrameServer::loop()
{
    m_outbox = std::make_unique<DatagramOutbox>(m_loop.fd(), m_loss, [this](const std::vector<UdpAddress> &to) {
        std::vector<sockaddr_storage> peers;
        for (const UdpAddress &address : to)
            peers.push_back(address.storage);
        return m_gate.admitsEach(PeerGate::Protocol::Udp, loopbackSocketAddress(port()), peers, "kcp signalling");
    });
    // What the sink sends for a frame goes to the other sessions of its room:
    // with few sessions open, each is asked about with the first address a
    // turn asks about, in one question that costs little more than one.
    m_outbox->setAskedAlong(
        [this] { return m_sessions.size() <= askedTogether ? sessionAddresses() : std::vector<UdpAddress>(); });
    m_received.enableCoalescing(m_loop.fd());
    pollfd fds[2] = {{m_loop.waker().fd(), POLLIN, 0}, {m_loop.fd(), POLLIN, 0}};
    while (!m_loop.stopping()) {
        // KCP's clock wants a turn every millisecond or so while anyone is
        // connected; an idle server sleeps.
        const int waitMs = m_sessions.empty() && m_ended.empty() ? -1 : 1;
        // A failed poll, such as one broken off by a signal, says nothing about the sockets, so
        // the turn starts over.
        if (poll(fds, 2, waitMs) < 0)
            continue;
        if (fds[0].revents & POLLIN)
            m_loop.waker().drain();
        const Clock::time_point now = Clock::now();
        if (fds[1].revents & POLLIN)
            receiveAll(now);
        serveSessions(now);
        m_outbox->flush();
    }
    // end() also files logged-in sessions under m_ended, so that is cleared last, or a later run
    // would ignore datagrams from the same conversations.
    while (!m_sessions.empty())
        end(m_sessions.begin(), Clock::now());
    m_outbox->flush();
    m_ended.clear();
}

void KcpFrameServer::receiveAll(Clock::time_point now)
{
    for (int taken = 0; taken < kDatagramsPerKcpTurn;) {
        const size_t got = m_received.receive(m_loop.fd());
        if (got == 0)
            return;
        for (size_t i = 0; i < got; ++i) {
            // Larger than any segment the SDK sends: cut, so dropped unread.
            if (m_received.cut(i) || m_loss.drop())
                continue;
            UdpAddress from;
            from.storage = m_received.from(i);
            from.length = m_received.fromLength(i);
            take(reinterpret_cast<const char *>(m_received.data(i)), m_received.size(i), from, now);
        }
        // Dropped datagrams count as well, so a flood of them cannot hold the turn. The limit is
        // checked between batches, not within one.
        taken += int(got);
        if (m_received.drained())
            return;
    }
}

void KcpFrameServer::take(const char *datagram, size_t size, const UdpAddress &from, Clock::time_point now)
{
    // Too short for a KCP header; the check also covers the four bytes read for the key.
    if (size < zorvi::KcpControl::overhead)
        return;
    const Key key {from, littleU32(datagram)};
    const auto open = m_sessions.find(key);
    if (open != m_sessions.end()) {
        open->second->input(datagram, size, now);
        return;
    }
    // Met with silence, and each datagram restarts the time it is remembered: the entry goes once
    // the client has been quiet for longer than the idle limit.
    const auto ended = m_ended.find(key);
    if (ended != m_ended.end()) {
        ended->second = now;
        return;
    }
    // The address is asked first because admit() may end another session to make room, which a
    // sender that is not served must not bring about.
    if (!m_outbox->serves(from) || !admit(from, now))
        return;
    std::shared_ptr<KcpFrameSession> session = KcpFrameSession::create(key.conv, from, *m_outbox, m_loop.waker());
    // Only a datagram KCP takes begins a session: stray bytes make none.
    if (session && session->input(datagram, size, now)) {
        m_sessions.emplace(key, std::move(session));
        ++m_sessionsPerAddress[from];
        ++m_waitingForLogin;
    }
}

// The first two limits turn the newcomer away. The third lets it in and ends the session that has
// waited longest for a login instead, so new clients still get their chance when silent ones fill
// the places.
bool KcpFrameServer::admit(const UdpAddress &from, Clock::time_point now)
{
    if (m_sessions.size() >= maxSessions) {
        refuse(from, std::to_string(maxSessions) + " sessions open", now);
        return false;
    }
    const auto counted = m_sessionsPerAddress.find(from);
    if (counted != m_sessionsPerAddress.end() && counted->second >= maxSessionsPerAddress) {
        refuse(from, std::to_string(maxSessionsPerAddress) + " sessions from this address open", now);
        return false;
    }
    if (m_waitingForLogin < maxWaitingForLogin)
        return true;
    auto longest = m_sessions.end();
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (!it->second->isLoggedIn()
            && (longest == m_sessions.end() || it->second->opened() < longest->second->opened()))
            longest = it;
    }
    if (longest != m_sessions.end()) {
        // Logged before end(), which erases the entry that longest points to.
        refuse(longest->first.address,
               std::to_string(maxWaitingForLogin) + " sessions wait for a login, the longest waiting ended", now);
        end(longest, now);
    }
    return true;
}

void KcpFrameServer::refuse(const UdpAddress &from, const std::string &why, Clock::time_point now)
{
    m_refusals.log("kcp " + from.text() + ": " + why, now);
}

void KcpFrameServer::serveSessions(Clock::time_point now)
{
    if (now >= m_nextOwnerCheck) {
        checkOwners(now);
        m_nextOwnerCheck = now + ownerCheckInterval;
    }
    // Frames first, so what the sink sends for them leaves in this turn.
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        // This copy keeps the session alive if end() erases its entry, and next is taken
        // beforehand because erasing invalidates the iterator.
        const std::shared_ptr<KcpFrameSession> session = it->second;
        const std::shared_ptr<FrameSession> asFrameSession = session;
        auto next = std::next(it);
        // The address is asked before a frame from it is handed on; a bare
        // acknowledgement hands nothing on, and costs no question.
        if (session->messageWaits() && !m_outbox->serves(it->first.address))
            endLost(it, now);
        else if (!session->readFrames(
                     [&](uint8_t type, std::string_view body) { m_sink.onFrame(asFrameSession, type, body); }))
            end(it, now);
        it = next;
    }
    const uint32_t nowMs = zorvi::KcpConnection::currentMs();
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        const std::shared_ptr<KcpFrameSession> session = it->second;
        auto next = std::next(it);
        const KcpFrameSession::State state = session->pump(nowMs);
        if (session->addressLost()) {
            endLost(it, now);
        } else if (state == KcpFrameSession::State::Draining && session->closeToldOnce()) {
            // The sink hears of the close at once while the session stays to drain.
            // closeToldOnce() lets this through a single time, so on later turns a draining
            // session falls through to the deadline check and is still held to its limits.
            m_sink.onClosed(session);
        } else if (state == KcpFrameSession::State::Ended) {
            end(it, now);
        } else if (const std::string why
                   = m_deadlines.expiry(session->lastHeard(), session->opened(), session->isLoggedIn(), now);
                   !why.empty()) {
            transportLog(session->peer() + ": " + why + ", closing");
            end(it, now);
        }
        it = next;
    }
    // Counted afresh, because a login handled above lowers the number without passing through
    // end().
    m_waitingForLogin = size_t(std::count_if(m_sessions.begin(), m_sessions.end(),
                                             [](const auto &entry) { return !entry.second->isLoggedIn(); }));
    for (auto it = m_ended.begin(); it != m_ended.end();)
        it = now - it->second > m_deadlines.idle ? m_ended.erase(it) : std::next(it);
}

std::vector<UdpAddress> KcpFrameServer::sessionAddresses() const
{
    std::vector<UdpAddress> addresses;
    addresses.reserve(m_sessions.size());
    for (const auto &entry : m_sessions)
        addresses.push_back(entry.first.address);
    return addresses;
}

void KcpFrameServer::checkOwners(Clock::time_point now)
{
    // One question covers all sessions, and the loop reads the answers kept for this turn. It also
    // finds owners gone from sessions that neither send nor receive.
    m_outbox->ask(sessionAddresses());
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        auto next = std::next(it);
        if (!m_outbox->serves(it->first.address))
            endLost(it, now);
        it = next;
    }
}

void KcpFrameServer::endLost(Sessions::iterator it, Clock::time_point now)
{
    transportLog(it->second->peer()
                 + ": its socket closed (its host left) or went to another user, ending the session");
    end(it, now, true);
}

void KcpFrameServer::end(Sessions::iterator it, Clock::time_point now, bool addressLost)
{
    // Held past the erase below, as the sink is told last, when the counters and m_sessions no
    // longer hold the session.
    const std::shared_ptr<KcpFrameSession> session = it->second;
    // Only a client that logged in is told by silence that its server is
    // gone; remembering every flooded conversation would grow without end.
    // Whoever holds a lost address now is no client of the session.
    if (!session->isLoggedIn()) {
        if (m_waitingForLogin > 0)
            --m_waitingForLogin;
    } else if (!addressLost) {
        m_ended[it->first] = now;
    }
    const auto counted = m_sessionsPerAddress.find(it->first.address);
    // An address is dropped at 0, so the map holds just those with open sessions.
    if (counted != m_sessionsPerAddress.end() && --counted->second == 0)
        m_sessionsPerAddress.erase(counted);
    m_sessions.erase(it);
    session->end();
    if (session->closeToldOnce())
        m_sink.onClosed(session);
}

} // namespace sdkserver
