#include "loopbackaddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace sdkserver {

UdpAddress loopbackAddress(uint16_t port, uint8_t host)
{
    UdpAddress address;
    auto *in = reinterpret_cast<sockaddr_in *>(&address.storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    in->sin_addr.s_addr = htonl((INADDR_LOOPBACK & ~0xffu) | host);
    address.length = sizeof(sockaddr_in);
    return address;
}

} // namespace sdkserver
