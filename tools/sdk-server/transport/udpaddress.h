#pragma once

#include <string>
#include <sys/socket.h>

namespace sdkserver {

// Where a datagram came from or goes to.
struct UdpAddress
{
    sockaddr_storage storage {};
    socklen_t length = sizeof(sockaddr_storage);

    bool operator==(const UdpAddress &other) const;
    bool operator<(const UdpAddress &other) const;
    // "127.0.0.1:40312"
    std::string text() const;
};

} // namespace sdkserver
