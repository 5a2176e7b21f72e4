#pragma once

#include "socketowners.h"

#include <map>
#include <mutex>
#include <netinet/in.h>

// Owners a test sets by the peer's port; every other peer belongs to
// `everyoneElse` (nothing: no such socket). Counts the questions about a
// peer, and the times it was asked (several peers at once are asked once).
class FakeSocketOwners : public SocketOwners
{
public:
    explicit FakeSocketOwners(std::optional<uid_t> everyoneElse)
        : m_everyoneElse(everyoneElse)
    { }

    void setOwner(uint16_t peerPort, std::optional<uid_t> owner)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_owners[peerPort] = owner;
    }
    int asked() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_asked;
    }
    int rounds() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_rounds;
    }

    std::vector<Lookup> ownersOfPeers(Protocol, const sockaddr_storage &,
                                      const std::vector<sockaddr_storage> &peers) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_rounds;
        std::vector<Lookup> lookups;
        for (const sockaddr_storage &peer : peers)
            lookups.push_back(lookUp(peer));
        return lookups;
    }

private:
    Lookup lookUp(const sockaddr_storage &peer)
    {
        ++m_asked;
        const uint16_t port = ntohs(reinterpret_cast<const sockaddr_in &>(peer).sin_port);
        const auto set = m_owners.find(port);
        Lookup lookup;
        lookup.owner = set == m_owners.end() ? m_everyoneElse : set->second;
        if (!lookup.owner) {
            lookup.gone = true;
            lookup.error = "no such socket";
        }
        return lookup;
    }

    mutable std::mutex m_lock;
    const std::optional<uid_t> m_everyoneElse;
    std::map<uint16_t, std::optional<uid_t>> m_owners;
    int m_asked = 0;
    int m_rounds = 0;
};
