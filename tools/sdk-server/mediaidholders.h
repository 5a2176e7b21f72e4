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
// go once the room ends. A room that keeps the ids of as many users as it
// may keeps no more: the next closed session's ids are free again, while the
// users kept stay kept (a user back with a new session keeps its place for
// that session's close), so sessions that come and go cannot push a user out
// and free its ids for another. Ids nobody holds (those of an earlier run of
// the server) are free.
class MediaIdHolders
{
public:
    // A room keeps the ids of this many users at most.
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
    // both are known, else free again. False when they are free again
    // because the room keeps as many users' ids as it may.
    bool sessionClosed(const std::vector<uint32_t> &ids, const std::string &userId, const std::string &roomId);
    // Frees every id the room keeps.
    void roomEnded(const std::string &roomId);

private:
    struct Holder
    {
        std::string sessionId; // empty once kept for its user
        std::string userId;
        std::string roomId;
    };
    using KeptByUser = std::map<std::string, std::set<uint32_t>>; // ids by user

    void free(uint32_t id);

    std::map<uint32_t, Holder> m_holders;
    std::map<std::string, KeptByUser> m_kept; // by room id
};

} // namespace sdkserver
