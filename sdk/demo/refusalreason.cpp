/*
 * Resolves the server's host name, looks up for each address which user owns the socket listening
 * there, and words the first owner found as a reason. It reads socket tables and opens no
 * connection to the server.
 */
#include "refusalreason.h"

#include "sockdiagsocketowners.h"

#include <cstring>
#include <netdb.h>
#include <regex>
#include <unistd.h>

namespace {

struct AddressInfoDeleter
{
    void operator()(addrinfo *list) const { freeaddrinfo(list); }
};

// The owner of the socket that a connection to `address` would reach.
std::optional<uid_t> ownerOfServer(const sockaddr *address, socklen_t length)
{
    sockaddr_storage server {};
    std::memcpy(&server, address, length);
    // The kernel finds a listening socket as it would for a connection from
    // any port of this end; port 0 is no connection's.
    sockaddr_storage local = server;
    // The caller passes IPv4 and IPv6 addresses only, so the other branch is IPv6.
    if (local.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in &>(local).sin_port = 0;
    else
        reinterpret_cast<sockaddr_in6 &>(local).sin6_port = 0;
    SockDiagSocketOwners owners;
    return owners.ownerOfPeer(SocketOwners::Protocol::Tcp, local, server).owner;
}

} // namespace

std::string refusalReason(const std::string &server)
{
    static const std::regex pattern("http://([A-Za-z0-9.-]+):([0-9]{1,5})");
    std::smatch match;
    if (!std::regex_match(server, match, pattern))
        return std::string();
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(match[1].str().c_str(), match[2].str().c_str(), &hints, &found) != 0)
        return std::string();
    // Frees the list on each of the returns below.
    const std::unique_ptr<addrinfo, AddressInfoDeleter> addresses(found);
    const uid_t self = geteuid();
    for (const addrinfo *address = found; address; address = address->ai_next) {
        if (address->ai_family != AF_INET && address->ai_family != AF_INET6)
            continue;
        const std::optional<uid_t> owner = ownerOfServer(address->ai_addr, address->ai_addrlen);
        if (!owner)
            continue;
        // The first owner found decides, and later addresses are not asked.
        if (*owner == self)
            return std::string();
        return "the server at " + server + " runs as uid " + std::to_string(*owner)
            + ", and serves the programs of its own user only unless started with --allow-other-users; this host "
              "runs as uid "
            + std::to_string(self);
    }
    return std::string();
}
