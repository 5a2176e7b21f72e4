/*
 * Records for each media id whether an open session holds it or a room keeps it for a user.
 * m_holders answers by id and m_kept lists the kept ids by room and user, and the two must change
 * together: an id in m_kept has a holder with an empty sessionId and that same user and room.
 * take, sessionClosed and roomEnded move ids between these states.
 */
#include "mediaidholders.h"

namespace sdkserver {

MediaIdHolders::Standing MediaIdHolders::standing(uint32_t id, const Claimant &claimant) const
{
    const auto holder = m_holders.find(id);
    if (holder == m_holders.end())
        return Standing::Free;
    const Holder &held = holder->second;
    if (!held.sessionId.empty())
        return held.sessionId == claimant.sessionId ? Standing::Own : Standing::Refused;
    const bool keptForIt = !claimant.userId.empty() && !claimant.roomId.empty() && held.userId == claimant.userId
        && held.roomId == claimant.roomId;
    return keptForIt ? Standing::KeptForIt : Standing::Refused;
}

void MediaIdHolders::take(uint32_t id, const std::string &sessionId)
{
    // A new id gets an empty holder here, and its empty roomId skips the erase below.
    Holder &holder = m_holders[id];
    // The user stays in the room's keep though it took its ids back: it
    // keeps its place there for its next session's close.
    if (holder.sessionId.empty() && !holder.roomId.empty())
        m_kept[holder.roomId][holder.userId].erase(id);
    holder = {sessionId, std::string(), std::string()};
}

bool MediaIdHolders::sessionClosed(const std::vector<uint32_t> &ids, const std::string &userId,
                                   const std::string &roomId)
{
    if (ids.empty())
        return true;
    const auto room = m_kept.find(roomId);
    // Only a user without a place is turned away from a full room; one already kept may add ids.
    const bool full
        = room != m_kept.end() && room->second.size() >= maxKeptUsersPerRoom && room->second.count(userId) == 0;
    if (userId.empty() || roomId.empty() || full) {
        for (uint32_t id : ids)
            free(id);
        return !full;
    }
    std::set<uint32_t> &kept = m_kept[roomId][userId];
    for (uint32_t id : ids) {
        m_holders[id] = {std::string(), userId, roomId};
        kept.insert(id);
    }
    // The set is sorted, so begin() is the lowest id: with 1030 kept, the six lowest are freed.
    while (kept.size() > maxKeptPerUser) {
        const uint32_t oldest = *kept.begin();
        kept.erase(kept.begin());
        free(oldest);
    }
    return true;
}

void MediaIdHolders::roomEnded(const std::string &roomId)
{
    const auto room = m_kept.find(roomId);
    if (room == m_kept.end())
        return;
    for (const auto &user : room->second) {
        for (uint32_t id : user.second)
            free(id);
    }
    m_kept.erase(room);
}

void MediaIdHolders::free(uint32_t id)
{
    m_holders.erase(id);
}

} // namespace sdkserver
