#include "udpmediarelay.h"

#include "loopbacksocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sdkserver {

UdpMediaRelay::UdpMediaRelay() = default;

UdpMediaRelay::~UdpMediaRelay()
{
    stop();
}

bool UdpMediaRelay::start(int port)
{
    if (m_thread.joinable() || !m_waker.valid())
        return false;
    m_fd = bindLoopback(SOCK_DGRAM, port, m_port, "media relay");
    if (m_fd < 0)
        return false;
    // Pictures come in bursts of fragments; a small buffer would lose them
    // on loopback before this thread wakes.
    const int buffer = 4 * 1024 * 1024;
    setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    m_table = MediaRelayTable();
    m_stopping = false;
    m_thread = std::thread(&UdpMediaRelay::loop, this);
    return true;
}

void UdpMediaRelay::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    m_waker.wake();
    m_thread.join();
    ::close(m_fd);
    m_fd = -1;
    m_port = 0;
}

void UdpMediaRelay::setLoss(int percent, uint32_t seed)
{
    m_loss.set(percent, seed);
}

void UdpMediaRelay::loop()
{
    pollfd fds[2] = {{m_waker.fd(), POLLIN, 0}, {m_fd, POLLIN, 0}};
    while (!m_stopping) {
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents & POLLIN)
            m_waker.drain();
        if (fds[1].revents & POLLIN)
            receiveAll();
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
    for (;;) {
        MediaRelayTable::Address from;
        from.length = sizeof from.storage;
        const ssize_t got
            = recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from.storage), &from.length);
        if (got < 0)
            return;
        if (m_loss.drop())
            continue;
        if (m_table.handle(buffer, size_t(got), from, send) == MediaRelayTable::Verdict::Echo) {
            ++m_echoed;
            sendTo(buffer, size_t(got), from);
        }
    }
}

void UdpMediaRelay::sendTo(const uint8_t *data, size_t size, const MediaRelayTable::Address &to)
{
    if (m_loss.drop())
        return;
    sendto(m_fd, data, size, 0, reinterpret_cast<const sockaddr *>(&to.storage), to.length);
}

} // namespace sdkserver
