#pragma once

#include "socketowners.h"

#include <cstdint>
#include <mutex>

// Asks the kernel through its socket diagnostics (a NETLINK_SOCK_DIAG
// socket) for the one socket of an exact address pair, over IPv4 and IPv6:
// the kernel finds it as it would deliver a packet to it, so a socket bound
// to any address, or connected, is found as well. A socket no process holds
// any more (closed, or waiting out its connection's end) belongs to nobody.
class SockDiagSocketOwners : public SocketOwners
{
public:
    SockDiagSocketOwners() = default;
    ~SockDiagSocketOwners() override;
    SockDiagSocketOwners(const SockDiagSocketOwners &) = delete;
    SockDiagSocketOwners &operator=(const SockDiagSocketOwners &) = delete;

    Lookup ownerOfPeer(Protocol protocol, const sockaddr_storage &local, const sockaddr_storage &peer) override;

    // How long the kernel may take to answer.
    static constexpr int answerTimeoutMs = 1000;

private:
    bool openSocket(std::string &error);
    void closeSocket();

    std::mutex m_lock;
    int m_socket = -1;
    uint32_t m_sequence = 0;
};
