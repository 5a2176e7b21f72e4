/*
 * Finds the user behind each peer's socket by asking the kernel over one netlink socket, opened on
 * the first question and kept for later ones. Peers are taken in batches under m_lock; a batch
 * becomes one message of numbered requests, and the number leads an answer back to its peer. A
 * peer whose socket no process holds is marked gone, while other failures leave only an error
 * text. When sending or receiving fails, the socket is closed, so the next batch starts on a fresh
 * one.
 */
#include "sockdiagsocketowners.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// One request as it lies in the message. It takes 16 + 56 = 72 bytes, a multiple of netlink's
// 4-byte alignment, so the elements of a vector can be sent just as they follow each other.
struct DiagRequest
{
    nlmsghdr header;
    inet_diag_req_v2 body;
};

// The address and port of one end, in the order the kernel's table keeps
// them; false for a family other than IPv4 and IPv6.
bool readEnd(const sockaddr_storage &end, __be16 &port, __be32 (&address)[4])
{
    // Port and address stay in network byte order. IPv4 fills only the first of the four words;
    // the others keep the zeros the caller's request began with.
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
    // Without a limit, a missing answer would block the caller while it holds m_lock. 1000 ms is
    // split into 1 s and 0 µs; 1500 would give 1 and 500000.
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

std::vector<SocketOwners::Lookup> SockDiagSocketOwners::ownersOfPeers(Protocol protocol, const sockaddr_storage &local,
                                                                      const std::vector<sockaddr_storage> &peers)
{
    std::vector<Lookup> lookups(peers.size());
    std::lock_guard<std::mutex> guard(m_lock);
    // 70 peers are asked as [0, 32), [32, 64) and [64, 70); an empty list asks nothing. The lock
    // covers all batches, which share the socket, the numbering and the answer buffers.
    for (size_t from = 0; from < peers.size(); from += kAskedAtOnce)
        ask(protocol, local, peers, from, std::min(peers.size(), from + kAskedAtOnce), lookups);
    return lookups;
}

void SockDiagSocketOwners::ask(Protocol protocol, const sockaddr_storage &local,
                               const std::vector<sockaddr_storage> &peers, size_t from, size_t to,
                               std::vector<Lookup> &lookups)
{
    const bool tcp = protocol == Protocol::Tcp;
    // One message of requests, each numbered; the kernel answers each on
    // its own, under its number.
    std::vector<DiagRequest> requests;
    std::vector<size_t> asked; // the peer of each request
    std::vector<__be16> peerPorts;
    for (size_t i = from; i < to; ++i) {
        const sockaddr_storage &peer = peers[i];
        DiagRequest request {};
        request.header.nlmsg_len = sizeof request;
        request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        request.header.nlmsg_flags = NLM_F_REQUEST;
        request.body.sdiag_family = uint8_t(peer.ss_family);
        request.body.sdiag_protocol = tcp ? IPPROTO_TCP : IPPROTO_UDP;
        request.body.idiag_states = ~0u;
        request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
        request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
        // The kernel finds a TCP socket by its own end first, and a UDP
        // socket as the one a datagram from `local` to `peer` would reach.
        inet_diag_sockid &id = request.body.id;
        if (local.ss_family != peer.ss_family || !readEnd(tcp ? peer : local, id.idiag_sport, id.idiag_src)
            || !readEnd(tcp ? local : peer, id.idiag_dport, id.idiag_dst)) {
            lookups[i].error = "not an IPv4 or IPv6 address pair";
            continue;
        }
        // Only accepted peers get a number, so the numbers have no gaps, and a number less the
        // batch's first is the index into requests, asked and peerPorts alike.
        request.header.nlmsg_seq = ++m_sequence;
        requests.push_back(request);
        asked.push_back(i);
        peerPorts.push_back(tcp ? id.idiag_sport : id.idiag_dport);
    }
    if (requests.empty())
        return;
    // Touches only peers still without a result, so answers read before a failure are kept.
    const auto failAll = [&](const std::string &error) {
        for (const size_t i : asked)
            if (!lookups[i].owner && !lookups[i].gone && lookups[i].error.empty())
                lookups[i].error = error;
    };
    std::string error;
    if (!openSocket(error)) {
        failAll(error);
        return;
    }
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    const ssize_t bytes = ssize_t(requests.size() * sizeof(DiagRequest));
    if (::sendto(m_socket, requests.data(), size_t(bytes), 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
        != bytes) {
        failAll(std::string("cannot ask the socket diagnostics: ") + std::strerror(errno));
        closeSocket();
        return;
    }
    const uint32_t firstSequence = requests.front().header.nlmsg_seq;
    size_t unanswered = requests.size();
    // The answers are queued by the time the request is sent: one call
    // takes them all.
    m_answers.resize(kAskedAtOnce);
    mmsghdr messages[kAskedAtOnce] {};
    iovec pieces[kAskedAtOnce];
    while (unanswered > 0) {
        // Each answer is a datagram of its own, so the open questions bound the buffers needed.
        // The headers are set afresh because the previous call wrote into them.
        for (size_t i = 0; i < unanswered; ++i) {
            pieces[i] = {m_answers[i].data(), m_answers[i].size()};
            messages[i].msg_hdr = {};
            messages[i].msg_hdr.msg_iov = &pieces[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        // Blocks for the first answer, then takes what else is queued without waiting; getting
        // fewer than asked for just means another turn.
        const int got = ::recvmmsg(m_socket, messages, unsigned(unanswered), MSG_WAITFORONE, nullptr);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failAll(std::string("no answer from the socket diagnostics: ") + std::strerror(errno));
            // A late answer must not be taken for the next question's.
            closeSocket();
            return;
        }
        for (int m = 0; m < got; ++m) {
            int left = int(messages[m].msg_len);
            for (auto *message = reinterpret_cast<nlmsghdr *>(m_answers[size_t(m)].data()); NLMSG_OK(message, left);
                 message = NLMSG_NEXT(message, left)) {
                // Unsigned, so it survives a wrap of the sequence and puts foreign numbers out of
                // range: with 101 as the first, 103 gives 2, while 100 gives 4294967295 and is
                // skipped.
                const uint32_t number = message->nlmsg_seq - firstSequence;
                if (number >= requests.size())
                    continue;
                Lookup &lookup = lookups[asked[number]];
                if (lookup.owner || lookup.gone || !lookup.error.empty())
                    continue;
                // Counts on readAnswer to set an owner or an error on every path; otherwise a
                // repeated answer would be counted twice.
                --unanswered;
                readAnswer(message, tcp, peerPorts[number], lookup);
            }
        }
    }
}

void SockDiagSocketOwners::readAnswer(const nlmsghdr *message, bool tcp, uint16_t peerPort, Lookup &lookup)
{
    if (message->nlmsg_type == NLMSG_ERROR) {
        const auto *failure = static_cast<const nlmsgerr *>(NLMSG_DATA(message));
        // The kernel reports errors as negative errno values, hence the sign change. A message too
        // short to hold one counts as EPROTO.
        const int code = message->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) ? -failure->error : EPROTO;
        lookup.gone = code == ENOENT;
        lookup.error
            = lookup.gone ? "no such socket" : std::string("the socket diagnostics refused: ") + std::strerror(code);
        return;
    }
    if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY || message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        lookup.error = "the socket diagnostics answered something else";
        return;
    }
    const auto *found = static_cast<const inet_diag_msg *>(NLMSG_DATA(message));
    // The answer describes the found socket from its own side, so the peer's port is the source
    // port even for UDP, where the request carried it as the destination.
    if (found->id.idiag_sport != peerPort) {
        lookup.error = "the socket diagnostics named another socket";
        return;
    }
    // A connection whose program closed it waits out its end with no owner:
    // the kernel tells uid 0 for it.
    if ((tcp && found->idiag_state == TCP_TIME_WAIT) || found->idiag_inode == 0) {
        lookup.gone = true;
        lookup.error = "no process holds the socket";
        return;
    }
    // Uid 0 here really means root, as sockets without a holder have returned above.
    lookup.owner = uid_t(found->idiag_uid);
}
