/*
 * Compares addresses by the raw bytes within their length, and prints IPv4 ones.
 */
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
    // Length decides first, so memcmp only ever compares equally long addresses.
    if (length != other.length)
        return length < other.length;
    return std::memcmp(&storage, &other.storage, length) < 0;
}

std::string UdpAddress::text() const
{
    // The cast below holds only for IPv4 storage.
    if (storage.ss_family != AF_INET)
        return "(not IPv4)";
    return addressText(reinterpret_cast<const sockaddr_in &>(storage));
}

} // namespace sdkserver
