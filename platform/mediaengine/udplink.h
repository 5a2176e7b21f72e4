#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A non-blocking UDP socket connected to one media server: it sends only
// there and receives only from there.
class UdpLink
{
public:
    enum class Receive {
        Datagram, // one datagram was read
        Empty, // nothing waits
        Refused, // the server's host said nothing listens there
        Failed,
    };

    // Null when ip is no IPv4 or IPv6 address text, port is out of range or
    // the system refuses a socket.
    static std::unique_ptr<UdpLink> connect(const std::string &ip, int port);

    ~UdpLink();
    UdpLink(const UdpLink &) = delete;
    UdpLink &operator=(const UdpLink &) = delete;

    int fd() const { return m_fd; }
    const std::string &peer() const { return m_peer; }

    // False when the datagram could not go out (a full socket drops it).
    bool send(const uint8_t *data, size_t size);
    // Reads one datagram: size is its full size, of which at most capacity
    // bytes land in buffer.
    Receive receive(uint8_t *buffer, size_t capacity, size_t &size);

private:
    UdpLink(int fd, std::string peer);

    const int m_fd;
    const std::string m_peer;
};
