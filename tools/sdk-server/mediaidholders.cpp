#include "mediaidholders.h"

#include <algorithm>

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
    Holder &holder = m_holders[id];
    if (holder.sessionId.empty() && !holder.roomId.empty()) {
        KeptByUser &users = m_kept[holder.roomId];
        const auto user = users.find(holder.userId);
        if (user != users.end()) {
            user->second.ids.erase(id);
            if (user->second.ids.empty())
                users.erase(user);
        }
        if (users.empty())
            m_kept.erase(holder.roomId);
    }
    holder = {sessionId, std::string(), std::string()};
}

void MediaIdHolders::sessionClosed(const std::vector<uint32_t> &ids, const std::string &userId,
                                   const std::string &roomId)
{
    if (ids.empty())
        return;
    if (userId.empty() || roomId.empty()) {
        for (uint32_t id : ids)
            free(id);
        return;
    }
    KeptByUser &users = m_kept[roomId];
    makeRoomFor(users, userId);
    Kept &kept = users[userId];
    kept.since = ++m_keptCount;
    for (uint32_t id : ids) {
        m_holders[id] = {std::string(), userId, roomId};
        kept.ids.insert(id);
    }
    while (kept.ids.size() > maxKeptPerUser) {
        const uint32_t oldest = *kept.ids.begin();
        kept.ids.erase(kept.ids.begin());
        free(oldest);
    }
}

void MediaIdHolders::makeRoomFor(KeptByUser &users, const std::string &userId)
{
    if (users.count(userId) || users.size() < maxKeptUsersPerRoom)
        return;
    const auto longest = std::min_element(users.begin(), users.end(),
                                          [](const auto &a, const auto &b) { return a.second.since < b.second.since; });
    forget(users, longest);
}

void MediaIdHolders::roomEnded(const std::string &roomId)
{
    const auto room = m_kept.find(roomId);
    if (room == m_kept.end())
        return;
    while (!room->second.empty())
        forget(room->second, room->second.begin());
    m_kept.erase(room);
}

void MediaIdHolders::forget(KeptByUser &users, KeptByUser::iterator user)
{
    for (uint32_t id : user->second.ids)
        free(id);
    users.erase(user);
}

void MediaIdHolders::free(uint32_t id)
{
    m_holders.erase(id);
}

} // namespace sdkserver
