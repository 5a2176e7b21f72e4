#pragma once

#include "pacedlog.h"
#include "socketowners.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sdkserver {

// Whom the server serves: the programs of the user who started it, as the
// owner of the peer's socket in the kernel's tables tells (a local service's
// trust ends at its user, and on loopback every peer has the same address),
// or everyone when other users are let in. A peer whose socket belongs to
// another user, or whose owner the tables cannot tell, is refused with a log
// line, paced per transport. One whose socket belongs to nobody any more has
// left (its program closed the socket, as every host does at its end): it is
// not served either, and that is no refusal to log.
class PeerGate
{
public:
    using Protocol = SocketOwners::Protocol;

    // `owners` outlives the gate.
    PeerGate(SocketOwners &owners, uid_t servedUser, bool otherUsersAllowed);

    // Whether the program at `peer`, talking to this server's `local`, is
    // served; `what` names the transport in the log. Any thread.
    bool admits(Protocol protocol, const sockaddr_storage &local, const sockaddr_storage &peer,
                const std::string &what);
    // The same for several peers, in their order, asked about at once.
    std::vector<bool> admitsEach(Protocol protocol, const sockaddr_storage &local,
                                 const std::vector<sockaddr_storage> &peers, const std::string &what);

private:
    // Whether the lookup admits the peer; a refusal is logged.
    bool verdict(const SocketOwners::Lookup &lookup, const sockaddr_storage &peer, const std::string &what);

    SocketOwners &m_owners;
    const uid_t m_servedUser;
    const bool m_otherUsersAllowed;
    std::mutex m_lock;
    std::map<std::string, PacedLog> m_refusals; // by transport
};

} // namespace sdkserver
