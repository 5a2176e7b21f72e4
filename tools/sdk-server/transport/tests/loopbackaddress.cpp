/*
 * Builds IPv4 loopback addresses and reads back the port of a bound socket in host byte order.
 */
#include "loopbackaddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace sdkserver {

UdpAddress loopbackAddress(uint16_t port, uint8_t host)
{
    UdpAddress address;
    auto *in = reinterpret_cast<sockaddr_in *>(&address.storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    // INADDR_LOOPBACK is 0x7f000001; with its last byte cleared, host 5 gives 0x7f000005, which is
    // 127.0.0.5.
    in->sin_addr.s_addr = htonl((INADDR_LOOPBACK & ~0xffu) | host);
    address.length = sizeof(sockaddr_in);
    return address;
}

int boundPort(int fd)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
}

} // namespace sdkserver
