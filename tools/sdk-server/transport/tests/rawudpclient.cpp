/*
 * Connects a UDP socket to one loopback port, so that plain send and recv exchange datagrams with
 * that server alone.
 */
#include "rawudpclient.h"

#include "loopbackaddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sdkservertest {

RawUdpClient::RawUdpClient(int serverPort, int fd)
{
    // A descriptor passed in is owned from here on: the destructor closes it.
    m_fd = fd >= 0 ? fd : socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int buffer = 4 * 1024 * 1024;
    setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(serverPort));
    connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
}

RawUdpClient::~RawUdpClient()
{
    ::close(m_fd);
}

bool RawUdpClient::send(const std::string &datagram)
{
    return ::send(m_fd, datagram.data(), datagram.size(), 0) == ssize_t(datagram.size());
}

std::optional<std::string> RawUdpClient::receive(int timeoutMs)
{
    pollfd fd {m_fd, POLLIN, 0};
    // Both a timeout and a poll error end as no datagram.
    if (poll(&fd, 1, timeoutMs) <= 0)
        return std::nullopt;
    // Larger than any UDP payload over IPv4, so nothing is cut off. An empty datagram comes back
    // as an empty string, not as nullopt.
    std::string datagram(65536, '\0');
    const ssize_t got = recv(m_fd, datagram.data(), datagram.size(), 0);
    if (got < 0)
        return std::nullopt;
    datagram.resize(size_t(got));
    return datagram;
}

int RawUdpClient::localPort() const
{
    return sdkserver::boundPort(m_fd);
}

} // namespace sdkservertest
