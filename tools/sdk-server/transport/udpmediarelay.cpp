#include "udpmediarelay.h"

#include "loopbacksocket.h"
#include "peergate.h"

#include <algorithm>

#include <poll.h>
#include <sys/socket.h>

namespace sdkserver {

namespace {

// Datagrams taken per turn at most, so a flood cannot keep the loop from
// seeing stop().
constexpr int kDatagramsPerRelayTurn = 1024;

} // namespace

UdpMediaRelay::UdpMediaRelay(MediaRelayTable::Admission admission, PeerGate &gate)
    : m_gate(gate)
    , m_admission(std::move(admission))
    , m_table(m_admission)
{
    m_admission.serves = [this](const MediaRelayTable::Address &from) {
        return m_gate.admits(PeerGate::Protocol::Udp, loopbackSocketAddress(port()), from.storage, "media relay");
    };
}

UdpMediaRelay::~UdpMediaRelay()
{
    stop();
}

bool UdpMediaRelay::start(int port)
{
    // Pictures come in bursts of fragments; a small buffer would lose them
    // on loopback before this thread wakes.
    return m_loop.start(SOCK_DGRAM, port, "media relay", 4 * 1024 * 1024, [this] { loop(); });
}

void UdpMediaRelay::stop()
{
    m_loop.stop();
}

void UdpMediaRelay::setLoss(int percent, uint32_t seed)
{
    m_loss.set(percent, seed);
}

void UdpMediaRelay::loop()
{
    m_table = MediaRelayTable(m_admission);
    pollfd fds[2] = {{m_loop.waker().fd(), POLLIN, 0}, {m_loop.fd(), POLLIN, 0}};
    const int forgetAfterMs = m_forgetAfterMs;
    const int sweepMs = std::clamp(forgetAfterMs / 2, 1, 1000);
    // The sweep asks the signalling side about every session the table
    // holds: on its own beat, not after every batch of a flood.
    int64_t nextSweepMs = MediaRelayTable::steadyNowMs() + sweepMs;
    while (!m_loop.stopping()) {
        const int64_t waitMs = std::max<int64_t>(0, nextSweepMs - MediaRelayTable::steadyNowMs());
        if (poll(fds, 2, int(waitMs)) < 0)
            continue;
        if (fds[0].revents & POLLIN)
            m_loop.waker().drain();
        if (fds[1].revents & POLLIN)
            receiveAll();
        const int64_t nowMs = MediaRelayTable::steadyNowMs();
        if (nowMs >= nextSweepMs) {
            m_table.sweep(nowMs, forgetAfterMs);
            nextSweepMs = nowMs + sweepMs;
        }
    }
}

void UdpMediaRelay::receiveAll()
{
    const auto send
        = [this](const uint8_t *data, size_t size, const MediaRelayTable::Address &to, MediaRelayTable::Outgoing what) {
              if (what == MediaRelayTable::Outgoing::Relayed)
                  ++m_relayed;
              sendTo(data, size, to);
          };
    uint8_t buffer[65536];
    for (int count = 0; count < kDatagramsPerRelayTurn; ++count) {
        MediaRelayTable::Address from;
        const ssize_t got = recvfrom(m_loop.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from.storage),
                                     &from.length);
        if (got < 0)
            return;
        if (m_loss.drop())
            continue;
        if (m_table.handle(buffer, size_t(got), from, MediaRelayTable::steadyNowMs(), send)
            == MediaRelayTable::Verdict::Echo) {
            ++m_echoed;
            sendTo(buffer, size_t(got), from);
        }
    }
}

void UdpMediaRelay::sendTo(const uint8_t *data, size_t size, const MediaRelayTable::Address &to)
{
    if (m_loss.drop())
        return;
    sendto(m_loop.fd(), data, size, 0, reinterpret_cast<const sockaddr *>(&to.storage), to.length);
}

} // namespace sdkserver
