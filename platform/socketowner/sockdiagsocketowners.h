#pragma once

#include "socketowners.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

struct nlmsghdr;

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

    // The peers' requests go to the kernel as one message and its answers
    // come back in one call, kAskedAtOnce at a time.
    std::vector<Lookup> ownersOfPeers(Protocol protocol, const sockaddr_storage &local,
                                      const std::vector<sockaddr_storage> &peers) override;

    // How long the kernel may take to answer.
    static constexpr int answerTimeoutMs = 1000;
    static constexpr size_t kAskedAtOnce = 32;

private:
    bool openSocket(std::string &error);
    void closeSocket();
    // Asks about peers[from, to) into their lookups; m_lock held.
    void ask(Protocol protocol, const sockaddr_storage &local, const std::vector<sockaddr_storage> &peers, size_t from,
             size_t to, std::vector<Lookup> &lookups);
    static void readAnswer(const nlmsghdr *message, bool tcp, uint16_t peerPort, Lookup &lookup);

    std::mutex m_lock;
    int m_socket = -1;
    uint32_t m_sequence = 0;
    // Room for the answers of one call, a socket's each.
    std::vector<std::array<char, 2048>> m_answers;
};
