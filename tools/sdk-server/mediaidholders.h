#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sdkserver {

// Who may publish under which media ids. An id is one open session's; when
// that session closes while in a room, its ids are kept there for the
// session's user (its login's use_id), so the user's next session takes
// them back, as a host that lost its link does, and nobody else does. They
// go once the room ends, or when the room keeps the ids of too many users.
// Ids nobody holds (those of an earlier run of the server) are free.
class MediaIdHolders
{
public:
    // A room keeps the ids of this many users at most: the one kept
    // longest makes room.
    static constexpr size_t maxKeptUsersPerRoom = 16;
    // And this many of one user at most: the lowest (oldest) go.
    static constexpr size_t maxKeptPerUser = 1024;

    // Who asks for an id.
    struct Claimant
    {
        std::string sessionId;
        std::string userId;
        std::string roomId; // empty outside a room
    };
    enum class Standing {
        Own, // the claimant's session holds it
        Free, // nobody holds it
        KeptForIt, // kept for the claimant's user in the claimant's room
        Refused, // another session holds it, or it is kept for another
    };

    Standing standing(uint32_t id, const Claimant &claimant) const;
    // Whether any session holds the id or a room keeps it.
    bool isHeld(uint32_t id) const { return m_holders.count(id) > 0; }
    // The id is `sessionId`'s from now on.
    void take(uint32_t id, const std::string &sessionId);
    // A session closed holding `ids`: kept for its user in its room when
    // both are known, else free again.
    void sessionClosed(const std::vector<uint32_t> &ids, const std::string &userId, const std::string &roomId);
    // Frees every id the room keeps.
    void roomEnded(const std::string &roomId);

private:
    struct Holder
    {
        std::string sessionId; // empty once kept for its user
        std::string userId;
        std::string roomId;
    };
    struct Kept
    {
        std::set<uint32_t> ids;
        uint64_t since = 0;
    };
    using KeptByUser = std::map<std::string, Kept>;

    void free(uint32_t id);
    // Makes room for one more user's ids in the room.
    void makeRoomFor(KeptByUser &users, const std::string &userId);
    void forget(KeptByUser &users, KeptByUser::iterator user);

    std::map<uint32_t, Holder> m_holders;
    std::map<std::string, KeptByUser> m_kept; // by room id
    uint64_t m_keptCount = 0;
};

} // namespace sdkserver
