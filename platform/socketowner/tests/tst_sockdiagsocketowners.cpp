// The kernel's socket tables name the owner of a peer's socket on loopback,
// whoever that is, and nobody once no process holds it.
#include "otherusersockets.h"
#include "sockdiagsocketowners.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <ostream>

namespace {

// The states a peer's socket can be in when the question is asked. The two Tcp ones also decide
// the socket type and the protocol asked about.
enum class Peer {
    TcpConnected,
    TcpClosed, // its program closed it; the connection waits out its end
    UdpBoundToAny,
    UdpConnectedHere,
    UdpConnectedElsewhere, // would not receive what the server sends
    UdpClosed,
};

// One row of the table below. Where found is false, the lookup must come back as gone, with a
// reason, and not merely without an owner.
struct OwnerCase
{
    const char *name;
    Peer peer;
    bool otherUser;
    bool found;
};

// gtest picks this up by its name and argument type, so a failure shows the case's name instead of
// its raw bytes.
void PrintTo(const OwnerCase &c, std::ostream *out)
{
    *out << c.name;
}

// Reads back what the kernel assigned, which is how a port chosen by binding to port 0 becomes
// known.
sockaddr_storage boundAddress(int fd)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return address;
}

sockaddr_storage loopback(uint16_t port = 0)
{
    sockaddr_storage storage {};
    auto &address = reinterpret_cast<sockaddr_in &>(storage);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return storage;
}

// The length is that of an IPv4 address, the only kind these tests bind or connect.
bool bindTo(int fd, const sockaddr_storage &address)
{
    return ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(sockaddr_in)) == 0;
}

bool connectTo(int fd, const sockaddr_storage &address)
{
    return ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(sockaddr_in)) == 0;
}

class SockDiagOwner : public ::testing::TestWithParam<OwnerCase>
{
protected:
    // Runs after a failed ASSERT or a skip as well, so descriptors passed to keep are closed on
    // those paths too.
    void TearDown() override
    {
        for (int fd : m_fds)
            ::close(fd);
    }
    int keep(int fd)
    {
        m_fds.push_back(fd);
        return fd;
    }

    std::vector<int> m_fds;
};

TEST_P(SockDiagOwner, IsTheUserWhoseProgramHoldsThePeer)
{
    const OwnerCase &c = GetParam();
    const bool tcp = c.peer == Peer::TcpConnected || c.peer == Peer::TcpClosed;
    const int type = tcp ? SOCK_STREAM : SOCK_DGRAM;
    uid_t expected = geteuid();
    int peer = -1;
    if (c.otherUser) {
        // Where another user's socket cannot be made, the case is skipped, not failed.
        OtherUserSockets sockets = OtherUserSockets::make("nobody", {type});
        if (!sockets.ok())
            GTEST_SKIP() << "no peer of another user: " << sockets.error;
        expected = sockets.uid;
        peer = sockets.fds[0];
    } else {
        peer = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    }
    keep(peer);
    const int server = keep(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(bindTo(server, loopback()));
    if (tcp) {
        ASSERT_EQ(::listen(server, 4), 0);
    }
    const sockaddr_storage local = boundAddress(server);

    sockaddr_storage peerAddress {};
    if (tcp) {
        // Returns before accept4 is called, since the kernel completes the handshake for a
        // listening socket; one thread can thus play both ends. Connecting also gives the unbound
        // peer the address read below.
        ASSERT_TRUE(connectTo(peer, local));
        const int accepted = keep(::accept4(server, nullptr, nullptr, SOCK_CLOEXEC));
        ASSERT_GE(accepted, 0);
        peerAddress = boundAddress(peer);
    } else {
        sockaddr_storage any {};
        any.ss_family = AF_INET;
        const bool connected = c.peer == Peer::UdpConnectedHere || c.peer == Peer::UdpConnectedElsewhere;
        ASSERT_TRUE(bindTo(peer, connected ? loopback() : any));
        if (connected) {
            // Connecting a UDP socket sends nothing; it limits the socket to datagrams from that
            // address. Tied to port 9, the peer no longer matches what comes from the server's
            // port.
            ASSERT_TRUE(connectTo(peer, c.peer == Peer::UdpConnectedHere ? local : loopback(9)));
        }
        const sockaddr_storage bound = boundAddress(peer);
        peerAddress = loopback(ntohs(reinterpret_cast<const sockaddr_in &>(bound).sin_port));
    }
    if (c.peer == Peer::TcpClosed || c.peer == Peer::UdpClosed) {
        ::close(peer);
        // Otherwise TearDown would close this number again, when it may already belong to another
        // descriptor.
        m_fds.erase(std::find(m_fds.begin(), m_fds.end(), peer));
    }

    SockDiagSocketOwners owners;
    const SocketOwners::Lookup lookup
        = owners.ownerOfPeer(tcp ? SocketOwners::Protocol::Tcp : SocketOwners::Protocol::Udp, local, peerAddress);
    if (c.found) {
        ASSERT_TRUE(lookup.owner) << lookup.error;
        EXPECT_EQ(*lookup.owner, expected);
    } else {
        EXPECT_EQ(lookup.owner, std::nullopt) << "owner " << *lookup.owner;
        EXPECT_FALSE(lookup.error.empty());
        // A socket no process holds is gone, which is no failure.
        EXPECT_TRUE(lookup.gone) << lookup.error;
    }

    // Asked about with others at once, it gets the same answer: each answer
    // is its own question's, whatever the others' are.
    const int closed = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    ASSERT_TRUE(bindTo(closed, loopback()));
    const sockaddr_storage closedAddress = boundAddress(closed);
    ::close(closed);
    // Its family differs from the server's, so it is refused before it gets a request number.
    sockaddr_storage unixAddress {};
    unixAddress.ss_family = AF_UNIX;
    // The same object is asked again, so the numbering goes on: the first question had 1,
    // closedAddress gets 2 and peerAddress 3. With 2 as the batch's first, their answers map to 0
    // and 1.
    const std::vector<SocketOwners::Lookup> together
        = owners.ownersOfPeers(tcp ? SocketOwners::Protocol::Tcp : SocketOwners::Protocol::Udp, local,
                               {closedAddress, peerAddress, unixAddress});
    ASSERT_EQ(together.size(), 3u);
    EXPECT_TRUE(together[0].gone) << together[0].error;
    EXPECT_EQ(together[1].owner, lookup.owner);
    EXPECT_EQ(together[1].gone, lookup.gone);
    EXPECT_FALSE(together[2].owner || together[2].gone);
}

// The last argument names each test after its case, so the names must stay unique and free of
// characters gtest does not accept in a test name.
INSTANTIATE_TEST_SUITE_P(Peers, SockDiagOwner,
                         ::testing::Values(OwnerCase {"tcpOwn", Peer::TcpConnected, false, true},
                                           OwnerCase {"tcpOtherUser", Peer::TcpConnected, true, true},
                                           OwnerCase {"tcpClosed", Peer::TcpClosed, false, false},
                                           OwnerCase {"tcpOtherUserClosed", Peer::TcpClosed, true, false},
                                           OwnerCase {"udpOwnBoundToAny", Peer::UdpBoundToAny, false, true},
                                           OwnerCase {"udpOtherUserBoundToAny", Peer::UdpBoundToAny, true, true},
                                           OwnerCase {"udpOtherUserConnectedHere", Peer::UdpConnectedHere, true, true},
                                           OwnerCase {"udpConnectedElsewhere", Peer::UdpConnectedElsewhere, true,
                                                      false},
                                           OwnerCase {"udpClosed", Peer::UdpClosed, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SockDiagOwnerAddresses, OtherFamiliesAreRefusedWithAReason)
{
    SockDiagSocketOwners owners;
    sockaddr_storage unixAddress {};
    unixAddress.ss_family = AF_UNIX;
    // Both ends share a family here, so the comparison of families passes and readEnd does the
    // refusing. With no request left, the netlink socket is not even opened.
    const SocketOwners::Lookup lookup = owners.ownerOfPeer(SocketOwners::Protocol::Udp, unixAddress, unixAddress);
    EXPECT_EQ(lookup.owner, std::nullopt);
    EXPECT_FALSE(lookup.gone);
    EXPECT_FALSE(lookup.error.empty());
}

} // namespace
