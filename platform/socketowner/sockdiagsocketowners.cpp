#include "sockdiagsocketowners.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <cstring>
#include <sys/time.h>
#include <unistd.h>

namespace {

struct DiagRequest
{
    nlmsghdr header;
    inet_diag_req_v2 body;
};

// The address and port of one end, in the order the kernel's table keeps
// them; false for a family other than IPv4 and IPv6.
bool readEnd(const sockaddr_storage &end, __be16 &port, __be32 (&address)[4])
{
    if (end.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(end);
        port = v4.sin_port;
        address[0] = v4.sin_addr.s_addr;
        return true;
    }
    if (end.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(end);
        port = v6.sin6_port;
        std::memcpy(address, &v6.sin6_addr, sizeof v6.sin6_addr);
        return true;
    }
    return false;
}

} // namespace

SockDiagSocketOwners::~SockDiagSocketOwners()
{
    closeSocket();
}

bool SockDiagSocketOwners::openSocket(std::string &error)
{
    if (m_socket >= 0)
        return true;
    m_socket = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (m_socket < 0) {
        error = std::string("cannot open the socket diagnostics: ") + std::strerror(errno);
        return false;
    }
    const timeval wait {answerTimeoutMs / 1000, (answerTimeoutMs % 1000) * 1000};
    setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return true;
}

void SockDiagSocketOwners::closeSocket()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

SocketOwners::Lookup SockDiagSocketOwners::ownerOfPeer(Protocol protocol, const sockaddr_storage &local,
                                                       const sockaddr_storage &peer)
{
    Lookup lookup;
    std::string &error = lookup.error;
    DiagRequest request {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.body.sdiag_family = uint8_t(peer.ss_family);
    request.body.sdiag_protocol = protocol == Protocol::Tcp ? IPPROTO_TCP : IPPROTO_UDP;
    request.body.idiag_states = ~0u;
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    // The kernel finds a TCP socket by its own end first, and a UDP socket
    // as the one a datagram from `local` to `peer` would reach.
    inet_diag_sockid &id = request.body.id;
    const bool tcp = protocol == Protocol::Tcp;
    if (local.ss_family != peer.ss_family || !readEnd(tcp ? peer : local, id.idiag_sport, id.idiag_src)
        || !readEnd(tcp ? local : peer, id.idiag_dport, id.idiag_dst)) {
        error = "not an IPv4 or IPv6 address pair";
        return lookup;
    }
    const __be16 peerPort = tcp ? id.idiag_sport : id.idiag_dport;

    std::lock_guard<std::mutex> guard(m_lock);
    if (!openSocket(error))
        return lookup;
    request.header.nlmsg_seq = ++m_sequence;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(m_socket, &request, sizeof request, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
        != ssize_t(sizeof request)) {
        error = std::string("cannot ask the socket diagnostics: ") + std::strerror(errno);
        closeSocket();
        return lookup;
    }
    alignas(nlmsghdr) char answer[8192];
    for (;;) {
        const ssize_t got = ::recv(m_socket, answer, sizeof answer, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = std::string("no answer from the socket diagnostics: ") + std::strerror(errno);
            // A late answer must not be taken for the next question's.
            closeSocket();
            return lookup;
        }
        int left = int(got);
        for (auto *message = reinterpret_cast<nlmsghdr *>(answer); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_seq != request.header.nlmsg_seq)
                continue;
            if (message->nlmsg_type == NLMSG_ERROR) {
                const auto *failure = static_cast<const nlmsgerr *>(NLMSG_DATA(message));
                const int code = message->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) ? -failure->error : EPROTO;
                lookup.gone = code == ENOENT;
                error = lookup.gone ? "no such socket"
                                    : std::string("the socket diagnostics refused: ") + std::strerror(code);
                return lookup;
            }
            if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY
                || message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                error = "the socket diagnostics answered something else";
                return lookup;
            }
            const auto *found = static_cast<const inet_diag_msg *>(NLMSG_DATA(message));
            if (found->id.idiag_sport != peerPort) {
                error = "the socket diagnostics named another socket";
                return lookup;
            }
            // A connection whose program closed it waits out its end with
            // no owner: the kernel tells uid 0 for it.
            if ((tcp && found->idiag_state == TCP_TIME_WAIT) || found->idiag_inode == 0) {
                lookup.gone = true;
                error = "no process holds the socket";
                return lookup;
            }
            lookup.owner = uid_t(found->idiag_uid);
            return lookup;
        }
    }
}
