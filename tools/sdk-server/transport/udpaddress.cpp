#include "udpaddress.h"

#include "loopbacksocket.h"

#include <cstring>
#include <netinet/in.h>

namespace sdkserver {

bool UdpAddress::operator==(const UdpAddress &other) const
{
    return length == other.length && std::memcmp(&storage, &other.storage, length) == 0;
}

bool UdpAddress::operator<(const UdpAddress &other) const
{
    if (length != other.length)
        return length < other.length;
    return std::memcmp(&storage, &other.storage, length) < 0;
}

bool UdpAddress::sameHost(const UdpAddress &other) const
{
    if (storage.ss_family != other.storage.ss_family)
        return false;
    if (storage.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in &>(storage).sin_addr.s_addr
            == reinterpret_cast<const sockaddr_in &>(other.storage).sin_addr.s_addr;
    if (storage.ss_family == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6 &>(storage).sin6_addr,
                           &reinterpret_cast<const sockaddr_in6 &>(other.storage).sin6_addr, sizeof(in6_addr))
            == 0;
    return *this == other;
}

std::string UdpAddress::text() const
{
    if (storage.ss_family != AF_INET)
        return "(not IPv4)";
    return addressText(reinterpret_cast<const sockaddr_in &>(storage));
}

} // namespace sdkserver
