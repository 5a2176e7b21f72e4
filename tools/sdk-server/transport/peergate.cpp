/*
 * Decides whether a peer is served by comparing the uid that owns its socket with the served one.
 * Both entry points skip the owner lookup when other users are allowed, and otherwise pass each
 * lookup result through verdict(), which also writes the paced refusal line. The gate's own lock
 * guards just the map of refusal logs.
 */
#include "peergate.h"

#include "loopbacksocket.h"

#include <netinet/in.h>

namespace sdkserver {

PeerGate::PeerGate(SocketOwners &owners, uid_t servedUser, bool otherUsersAllowed)
    : m_owners(owners)
    , m_servedUser(servedUser)
    , m_otherUsersAllowed(otherUsersAllowed)
{ }

bool PeerGate::admits(Protocol protocol, const sockaddr_storage &local, const sockaddr_storage &peer,
                      const std::string &what)
{
    if (m_otherUsersAllowed)
        return true;
    return verdict(m_owners.ownerOfPeer(protocol, local, peer), peer, what);
}

std::vector<bool> PeerGate::admitsEach(Protocol protocol, const sockaddr_storage &local,
                                       const std::vector<sockaddr_storage> &peers, const std::string &what)
{
    if (m_otherUsersAllowed)
        return std::vector<bool>(peers.size(), true);
    const std::vector<SocketOwners::Lookup> lookups = m_owners.ownersOfPeers(protocol, local, peers);
    std::vector<bool> admitted(peers.size());
    for (size_t i = 0; i < peers.size(); ++i)
        admitted[i] = verdict(lookups[i], peers[i], what);
    return admitted;
}

bool PeerGate::verdict(const SocketOwners::Lookup &lookup, const sockaddr_storage &peer, const std::string &what)
{
    const std::optional<uid_t> &owner = lookup.owner;
    // An empty optional never equals a uid, so an unknown owner falls through to the refusal
    // instead of passing.
    if (owner == m_servedUser)
        return true;
    // A peer whose socket is gone has left (its last datagrams, and what is
    // still owed to it, meet no socket): nobody to refuse, nothing to say.
    if (lookup.gone)
        return false;
    const std::string why = owner ? "its socket belongs to uid " + std::to_string(*owner) + ", this server serves uid "
            + std::to_string(m_servedUser) + " (--allow-other-users lets other users in)"
                                  : "the owner of its socket is unknown: " + lookup.error;
    const std::string from = peer.ss_family == AF_INET ? addressText(reinterpret_cast<const sockaddr_in &>(peer))
                                                       : std::string("(not IPv4)");
    // The pointer stays good after the lock is released, because map entries do not move on
    // insertion and nothing here erases them. PacedLog has its own lock, so the line is written
    // without holding m_lock.
    PacedLog *refusals = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        refusals = &m_refusals[what];
    }
    refusals->log(what + " " + from + ": refused, " + why);
    return false;
}

} // namespace sdkserver
