#pragma once

#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>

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

    virtual ~SocketOwners() = default;

    // The owner of the peer's socket at `peer`: over TCP the other end of
    // the connection between `local` and `peer`; over UDP the socket that
    // receives at `peer` what `local` sends. Nothing, and `error` says why,
    // when no process holds such a socket (it closed meanwhile) or the
    // tables cannot be read. Any thread.
    virtual std::optional<uid_t> ownerOfPeer(Protocol protocol, const sockaddr_storage &local,
                                             const sockaddr_storage &peer, std::string &error)
        = 0;
};
