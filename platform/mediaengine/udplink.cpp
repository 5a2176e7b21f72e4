/*
 * Turns an address text and a port into a connected UDP socket, then moves single datagrams
 * through it without blocking. connect() is the way in: it hands the finished descriptor to a
 * UdpLink, whose destructor closes it. Both transfer calls retry when a signal interrupts them and
 * turn other errors into their return values.
 */
#include "udplink.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Pictures arrive in bursts of pieces; room for a few of them keeps a busy
// receiver from dropping any. The system may grant less.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

} // namespace

std::unique_ptr<UdpLink> UdpLink::connect(const std::string &ip, int port)
{
    if (port < 1 || port > 65535)
        return nullptr;
    sockaddr_storage address {};
    socklen_t length = 0;
    // Two views of the same zeroed storage; the parse that succeeds decides which one is filled in
    // and how long the address is.
    auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
    if (inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(uint16_t(port));
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(uint16_t(port));
        length = sizeof *v6;
    } else {
        return nullptr;
    }
    const int fd = socket(address.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    const int receiveBytes = kReceiveBufferBytes;
    // The result is not checked: if the request fails, the link works on with the system's own
    // buffer size.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
    // For UDP this sends nothing; it fixes the peer, so a server that is down still yields a link.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<UdpLink>(new UdpLink(fd, ip + ":" + std::to_string(port)));
}

UdpLink::UdpLink(int fd, std::string peer)
    : m_fd(fd)
    , m_peer(std::move(peer))
{ }

UdpLink::~UdpLink()
{
    close(m_fd);
}

bool UdpLink::send(const uint8_t *data, size_t size)
{
    for (;;) {
        const ssize_t sent = ::send(m_fd, data, size, MSG_NOSIGNAL);
        if (sent >= 0)
            return size_t(sent) == size;
        if (errno != EINTR)
            return false;
    }
}

UdpLink::Receive UdpLink::receive(uint8_t *buffer, size_t capacity, size_t &size)
{
    for (;;) {
        // MSG_TRUNC makes recv answer the datagram's real length: 1500 bytes read into a capacity
        // of 1200 give size 1500, so callers must compare size with capacity. An empty datagram
        // counts as Datagram with size 0.
        const ssize_t got = recv(m_fd, buffer, capacity, MSG_TRUNC);
        if (got >= 0) {
            size = size_t(got);
            return Receive::Datagram;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Receive::Empty;
        return errno == ECONNREFUSED ? Receive::Refused : Receive::Failed;
    }
}
