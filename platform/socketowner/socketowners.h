#pragma once

#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <vector>

// Who owns the socket a peer on this machine talks from, as the kernel's
// socket tables say: a process cannot pass off another user's socket as its
// own without privileges, so the owner tells whose program the peer is.
class SocketOwners
{
public:
    enum class Protocol {
        Tcp,
        Udp,
    };

    // What the tables say of a peer's socket.
    struct Lookup
    {
        std::optional<uid_t> owner;
        // No process holds such a socket (any more): its program closed it.
        // That is what the tables say, not a failure to read them.
        bool gone = false;
        std::string error; // without an owner: why
    };

    virtual ~SocketOwners() = default;

    // The owner of the peer's socket at `peer`: over TCP the other end of
    // the connection between `local` and `peer`; over UDP the socket that
    // receives at `peer` what `local` sends. No owner when no process holds
    // such a socket (gone) or the tables cannot be read. Any thread.
    Lookup ownerOfPeer(Protocol protocol, const sockaddr_storage &local, const sockaddr_storage &peer)
    {
        return ownersOfPeers(protocol, local, {peer}).front();
    }
    // The owners of several peers' sockets, in their order, as one question
    // where the tables allow it.
    virtual std::vector<Lookup> ownersOfPeers(Protocol protocol, const sockaddr_storage &local,
                                              const std::vector<sockaddr_storage> &peers)
        = 0;
};
