/*
 * Keeps the server's sessions, rooms and media ids in memory and turns each request into an
 * Outcome for the caller plus pushes for other sessions. Pushes are only appended to the caller's
 * list; nothing is sent here. A session names its room by id and a room lists its members by
 * session id, so join and removeMember must change both sides together. Methods that store
 * something a room hears about first let deliver check the message's size, and store only if it
 * went out. Nothing here locks, so calls must not overlap.
 */
#include "roomstate.h"

#include "securerandom.h"

#include "signal/signalframe.h"
#include "util/sdkjson.h"
#include "v3/entity/streambean.h"

#include <algorithm>
#include <chrono>

namespace sdkserver {

namespace {

using zorvi::jsonToText;

// Wall-clock time rather than a steady clock, because it goes out to clients as add_time; it can
// jump when the machine's clock is set.
int64_t systemMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The extend is left out for a deletion, where the ids and the tag are enough to find the entry.
Json::Value statusBody(const StatusEntry &entry, bool withExtend)
{
    Json::Value body(Json::objectValue);
    body["session_id"] = entry.sessionId;
    body["status_id"] = entry.id;
    body["tag"] = entry.tag;
    if (withExtend)
        body["status_extend"] = entry.extend;
    return body;
}

const Outcome notInRoom = Outcome::error(errors::notInRoom, "not in a room");

// Where a server's media ids start: far enough apart for two runs of a
// server, and far below the end of the ids' range.
constexpr uint64_t kMediaIdStarts = 1000000000;

constexpr size_t kTokenBytes = 16;
constexpr size_t kSessionIdBytes = 8;

// What the room hears when a member's own record changes.
Json::Value userChange(const std::string &sessionId, const std::string &userExtend)
{
    Json::Value changed(Json::objectValue);
    changed["session_id"] = sessionId;
    changed["user_extend"] = userExtend;
    return changed;
}

} // namespace

Outcome Outcome::error(int code, std::string text)
{
    Outcome outcome;
    outcome.errorcode = code;
    outcome.errormsg = std::move(text);
    return outcome;
}

// An empty clock falls back to systemMs. The first media id lies in 1000..1000000999, which fits
// 32 bits and leaves more than three billion ids before the counter wraps.
RoomState::RoomState(uint64_t seed, Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(systemMs))
    , m_nextMediaId(uint32_t(1000 + mixedSeed(seed) % kMediaIdStarts))
{ }

uint64_t RoomState::mixedSeed(uint64_t seed)
{
    // splitmix64: servers seeded apart start their media ids far apart.
    uint64_t z = seed + 0x9e3779b97f4a7c15ULL;
    // Unsigned arithmetic wraps by definition, and the mixing counts on it. Each shift brings high
    // bits down, so that seeds differing in a single bit still differ in the low bits.
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

const SessionRecord &RoomState::openSession()
{
    SessionRecord record;
    // A session's first subscription needs no more than its id and sets its
    // user: an id seen tells nothing of the next, lest a stranger subscribe
    // first to the session greeted after its own.
    do
        record.id = "s" + secureRandomHex(kSessionIdBytes);
    while (m_sessions.count(record.id));
    // A token proves the session in every request and makes its media key:
    // one token tells nothing of the next.
    do
        record.token = secureRandomHex(kTokenBytes);
    while (m_tokens.count(record.token));
    m_tokens[record.token] = record.id;
    // std::move is only a cast, so record.id is still whole when it picks the slot; the contents
    // move with the assignment. m_tokens and m_sessions are filled together, and closeSession
    // empties them together.
    return m_sessions[record.id] = std::move(record);
}

void RoomState::setLogin(const std::string &sessionId, const Login &login)
{
    if (SessionRecord *record = find(sessionId))
        record->login = login;
}

// The first subscription may come without a token and sets the login. Any later one must show the
// session's token and then replaces the login. A wrong token gets the same answer as an unknown
// session, so the reply does not tell whether the id exists.
Outcome RoomState::subscribe(const std::string &sessionId, const std::string &token, const Login &login)
{
    SessionRecord *record = find(sessionId);
    if (!record || (!token.empty() && token != record->token))
        return Outcome::error(errors::unknownSession, "unknown session");
    if (token.empty() && record->subscribed)
        return Outcome::error(errors::unknownSession, "session subscribed already: a change needs its session_token");
    record->login = login;
    record->subscribed = true;
    return Outcome();
}

SessionRecord *RoomState::find(const std::string &sessionId)
{
    const auto it = m_sessions.find(sessionId);
    return it == m_sessions.end() ? nullptr : &it->second;
}

const SessionRecord *RoomState::session(const std::string &sessionId) const
{
    const auto it = m_sessions.find(sessionId);
    return it == m_sessions.end() ? nullptr : &it->second;
}

const SessionRecord *RoomState::sessionByToken(const std::string &token) const
{
    const auto it = m_tokens.find(token);
    return it == m_tokens.end() ? nullptr : session(it->second);
}

std::string RoomState::closeSession(const std::string &sessionId, Pushes &out)
{
    const SessionRecord *record = session(sessionId);
    if (!record)
        return std::string();
    // Copied because removeMember clears the record's roomId. The record itself stays valid until
    // it is erased below.
    const std::string roomId = record->roomId;
    removeMember(sessionId, zorvi::MsgUserEventG, out);
    // The room keeps the ids for the session's user while the room goes on.
    std::string note;
    // Asked after removeMember, which ends the room if this was its last member. The room id
    // passed is then empty and the ids become free at once; the same holds for a session that was
    // in no room.
    if (!m_mediaIdHolders.sessionClosed(record->mediaIds, record->login.useId,
                                        m_rooms.count(roomId) ? roomId : std::string()))
        note = "room " + roomId + " keeps the media ids of " + std::to_string(MediaIdHolders::maxKeptUsersPerRoom)
            + " users already: those of user " + record->login.useId + " are free again";
    m_tokens.erase(record->token);
    m_sessions.erase(sessionId);
    return note;
}

RoomState::Room *RoomState::roomOf(const std::string &sessionId, Outcome &refusal)
{
    // Shares the lookup with the const overload. The cast only takes off the const added for that
    // call, as this object is not const here.
    return const_cast<Room *>(static_cast<const RoomState *>(this)->roomOf(sessionId, refusal));
}

const RoomState::Room *RoomState::roomOf(const std::string &sessionId, Outcome &refusal) const
{
    const SessionRecord *record = session(sessionId);
    if (!record) {
        refusal = Outcome::error(errors::unknownSession, "unknown session");
        return nullptr;
    }
    const auto it = m_rooms.find(record->roomId);
    // The refusal is written only when null is returned; on success the caller's Outcome is left
    // as it was.
    if (record->roomId.empty() || it == m_rooms.end()) {
        refusal = notInRoom;
        return nullptr;
    }
    return &it->second;
}

Json::Value RoomState::userRecord(const SessionRecord &session) const
{
    Json::Value record(Json::objectValue);
    record["room_sdk_id"] = session.roomId;
    record["session_id"] = session.id;
    record["session_extend"] = session.login.sessionExtend;
    record["user_extend"] = session.userExtend;
    return record;
}

Json::Value RoomState::userList(const Room &room) const
{
    Json::Value users(Json::arrayValue);
    // at() throws for a member without a session. That cannot happen as long as closeSession takes
    // a session out of its room before erasing it.
    for (const std::string &member : room.members)
        users.append(userRecord(m_sessions.at(member)));
    return users;
}

Outcome RoomState::deliver(const Room &room, const std::string &except, const std::string &to, uint8_t type,
                           const std::string &body, Pushes &out) const
{
    // Every refusal comes before the first push, so a failed call leaves `out` unchanged. Callers
    // rely on this when they return the error without undoing anything.
    if (body.size() > size_t(zorvi::SignalFrame::maxBodySize))
        return Outcome::error(errors::tooLarge, "too large for a frame");
    // A named target ignores `except`, so a session may address itself. With an empty `to` all
    // members but `except` get the body, and an empty `except` leaves nobody out.
    if (!to.empty()) {
        if (std::find(room.members.begin(), room.members.end(), to) == room.members.end())
            return Outcome::error(errors::unknownTarget, "no such session in the room");
        out.push_back({to, type, body});
        return {};
    }
    for (const std::string &member : room.members) {
        if (member != except)
            out.push_back({member, type, body});
    }
    return {};
}

void RoomState::pushCount(const Room &room, Pushes &out) const
{
    Json::Value count(Json::objectValue);
    count["value"] = Json::UInt64(room.members.size());
    deliver(room, std::string(), std::string(), zorvi::MsgMemberCount, jsonToText(count), out);
}

Outcome RoomState::join(const std::string &sessionId, const std::string &roomId, const std::string &userExtend,
                        Pushes &out)
{
    SessionRecord *record = find(sessionId);
    if (!record)
        return Outcome::error(errors::unknownSession, "unknown session");
    if (roomId.empty())
        return Outcome::error(errors::badRequest, "no room id");
    // roomId is not empty here, so a session outside any room never counts as rejoining.
    const bool rejoin = record->roomId == roomId;
    // What the room hears, sized before anything changes: an extend within
    // the request's limit can still outgrow a frame once escaped.
    std::string told;
    if (rejoin) {
        told = jsonToText(userChange(sessionId, userExtend));
    } else {
        // A copy stands in for the record as it will be, so the push can be built and measured
        // while the real record is untouched.
        SessionRecord joined = *record;
        joined.roomId = roomId;
        joined.userExtend = userExtend;
        told = jsonToText(userRecord(joined));
    }
    if (told.size() > size_t(zorvi::SignalFrame::maxBodySize))
        return Outcome::error(errors::tooLarge, "too large for a frame");
    // Done only once nothing can refuse the join any more, so a failed move leaves the session in
    // its old room. The old room hears the departure before the new one hears the arrival, and it
    // may end here.
    if (!record->roomId.empty() && !rejoin)
        removeMember(sessionId, zorvi::MsgUserEvent, out);
    Room &room = m_rooms[roomId];
    record->roomId = roomId;
    record->userExtend = userExtend;
    // A rejoin only changes the extend, so the member list and the count stay. The whole room
    // hears it, the session included.
    if (rejoin) {
        deliver(room, std::string(), std::string(), zorvi::MsgUserOut, told, out);
    } else {
        room.members.push_back(sessionId);
        // The newcomer gets no push about itself, as the reply carries the full list. When a third
        // member joins, two members get MsgUserIn, all three get a count of 3, and user_list holds
        // three records.
        deliver(room, sessionId, std::string(), zorvi::MsgUserIn, told, out);
        pushCount(room, out);
    }

    Outcome outcome;
    outcome.reply["user_list"] = userList(room);
    Json::Value &statusMap = outcome.reply["status_map"] = Json::Value(Json::objectValue);
    for (const StatusEntry &entry : room.statuses) {
        Json::Value &tagged = statusMap[entry.tag];
        // Looking up a new tag makes a null value, which becomes an array before the first append;
        // later entries with the same tag join that array.
        if (tagged.isNull())
            tagged = Json::Value(Json::arrayValue);
        tagged.append(statusBody(entry, true));
    }
    Json::Value &snapshots = outcome.reply["snapshot_map"] = Json::Value(Json::objectValue);
    for (const auto &[key, call] : room.snapshots)
        snapshots[key] = call;
    return outcome;
}

Outcome RoomState::leave(const std::string &sessionId, Pushes &out)
{
    Outcome refusal;
    if (!roomOf(sessionId, refusal))
        return refusal;
    removeMember(sessionId, zorvi::MsgUserEvent, out);
    return {};
}

// Shared by leave, a move to another room and closeSession, which differ in the goneType the room
// hears. A session in no room is left alone and causes no push.
void RoomState::removeMember(const std::string &sessionId, uint8_t goneType, Pushes &out)
{
    SessionRecord *record = find(sessionId);
    if (!record || record->roomId.empty())
        return;
    // Looked up before roomId is cleared, since the id is the only way from the session to its
    // room.
    const auto it = m_rooms.find(record->roomId);
    record->roomId.clear();
    record->userExtend.clear();
    if (it == m_rooms.end())
        return;
    Room &room = it->second;
    // The member goes first, so it gets none of the pushes below and the count no longer includes
    // it. Those who stay hear the deleted statuses, then the departure, then the new count.
    room.members.erase(std::remove(room.members.begin(), room.members.end(), sessionId), room.members.end());
    removeStatuses(room, sessionId, out);
    Json::Value gone(Json::objectValue);
    gone["session_id"] = sessionId;
    deliver(room, std::string(), std::string(), goneType, jsonToText(gone), out);
    pushCount(room, out);
    if (room.members.empty()) {
        // The kept media ids are freed while it->first still names the room; erasing the entry
        // also drops its statuses and kept calls.
        m_mediaIdHolders.roomEnded(it->first);
        m_rooms.erase(it);
    }
}

void RoomState::removeStatuses(Room &room, const std::string &sessionId, Pushes &out)
{
    auto owned = [&sessionId](const StatusEntry &entry) {
        return entry.sessionId == sessionId;
    };
    // All deletions are announced before any entry is erased, as erasing would shift the entries
    // under this loop.
    for (const StatusEntry &entry : room.statuses) {
        if (owned(entry))
            deliver(room, sessionId, std::string(), zorvi::MsgStatusDelete, jsonToText(statusBody(entry, false)), out);
    }
    room.statuses.erase(std::remove_if(room.statuses.begin(), room.statuses.end(), owned), room.statuses.end());
}

Outcome RoomState::updateUser(const std::string &sessionId, const std::string &target, const std::string &userExtend,
                              Pushes &out)
{
    Outcome refusal;
    Room *room = roomOf(sessionId, refusal);
    if (!room)
        return refusal;
    if (target != sessionId)
        return Outcome::error(errors::unknownTarget, "a session updates only its own record");
    const Outcome outcome = deliver(*room, std::string(), std::string(), zorvi::MsgUserOut,
                                    jsonToText(userChange(sessionId, userExtend)), out);
    // The record changes only after the push was accepted, so the room and a later user_list agree
    // on the extend.
    if (outcome.ok())
        find(sessionId)->userExtend = userExtend;
    return outcome;
}

Outcome RoomState::selectUsers(const std::string &sessionId, const std::string &target) const
{
    Outcome refusal;
    const Room *room = roomOf(sessionId, refusal);
    if (!room)
        return refusal;
    Outcome outcome;
    if (target.empty()) {
        outcome.reply["user_list"] = userList(*room);
        return outcome;
    }
    const SessionRecord *member = session(target);
    // A session in another room gets the same answer as an unknown one, so nothing is learned
    // about other rooms.
    if (!member || member->roomId != session(sessionId)->roomId)
        return Outcome::error(errors::unknownTarget, "no such session in the room");
    const Json::Value user = userRecord(*member);
    // A single record is spread over the top level of the reply, whereas the query without a
    // target nests its list under user_list.
    for (const std::string &key : user.getMemberNames())
        outcome.reply[key] = user[key];
    return outcome;
}

Outcome RoomState::addStatus(const std::string &sessionId, const std::string &tag, const std::string &extend,
                             Pushes &out)
{
    Outcome refusal;
    Room *room = roomOf(sessionId, refusal);
    if (!room)
        return refusal;
    const auto own = std::count_if(room->statuses.begin(), room->statuses.end(),
                                   [&](const StatusEntry &entry) { return entry.sessionId == sessionId; });
    // Both limits are checked before the push, so the room never hears of an entry that is then
    // not kept.
    if (auto full = keptFull(size_t(own), room->statuses.size(), "status entries"))
        return *full;
    StatusEntry entry {"st" + std::to_string(m_nextStatus), sessionId, tag, extend};
    Outcome outcome
        = deliver(*room, sessionId, std::string(), zorvi::MsgStatusAdd, jsonToText(statusBody(entry, true)), out);
    if (!outcome.ok())
        return outcome;
    // The number moves on only after delivery: if "st7" is refused as too large, the next entry is
    // "st7". The id goes into the reply before the entry is moved away.
    ++m_nextStatus;
    outcome.reply["status_id"] = entry.id;
    room->statuses.push_back(std::move(entry));
    return outcome;
}

// Finds an entry by its id and its owner, so a session can change or delete only what it added
// itself. The pointer leads into room->statuses and holds only until that list changes.
StatusEntry *RoomState::ownStatus(const std::string &sessionId, const std::string &statusId, Room *&room,
                                  Outcome &refusal)
{
    room = roomOf(sessionId, refusal);
    if (!room)
        return nullptr;
    for (StatusEntry &entry : room->statuses) {
        if (entry.id == statusId && entry.sessionId == sessionId)
            return &entry;
    }
    refusal = Outcome::error(errors::unknownTarget, "no such status entry of this session");
    return nullptr;
}

Outcome RoomState::deleteStatus(const std::string &sessionId, const std::string &statusId, Pushes &out)
{
    Outcome refusal;
    Room *room = nullptr;
    const StatusEntry *entry = ownStatus(sessionId, statusId, room, refusal);
    if (!entry)
        return refusal;
    // Pushed before the erase because `entry` points into the list being changed. The difference
    // to data() is its index: 2 for the third entry.
    deliver(*room, sessionId, std::string(), zorvi::MsgStatusDelete, jsonToText(statusBody(*entry, false)), out);
    room->statuses.erase(room->statuses.begin() + (entry - room->statuses.data()));
    return {};
}

Outcome RoomState::updateStatus(const std::string &sessionId, const std::string &statusId, const std::string &extend,
                                Pushes &out)
{
    Outcome refusal;
    Room *room = nullptr;
    StatusEntry *entry = ownStatus(sessionId, statusId, room, refusal);
    if (!entry)
        return refusal;
    // The change is made on a copy, so an extend too large for a frame leaves the old entry
    // standing.
    StatusEntry changed = *entry;
    changed.extend = extend;
    const Outcome outcome
        = deliver(*room, sessionId, std::string(), zorvi::MsgStatusUpdate, jsonToText(statusBody(changed, true)), out);
    if (outcome.ok())
        *entry = std::move(changed);
    return outcome;
}

Outcome RoomState::chat(const std::string &sessionId, const std::string &to, const std::string &message, Pushes &out)
{
    Outcome refusal;
    const Room *room = roomOf(sessionId, refusal);
    if (!room)
        return refusal;
    Json::Value body(Json::objectValue);
    body["add_time"] = Json::Int64(m_clock());
    body["message"] = message;
    body["receive_session_id"] = to;
    body["send_session_id"] = sessionId;
    // Nothing is stored: a member who joins later does not see earlier messages. An empty `to`
    // reaches everyone but the sender.
    return deliver(*room, sessionId, to, zorvi::MsgChat, jsonToText(body), out);
}

Outcome RoomState::rpc(const std::string &sessionId, const RpcCall &call, Pushes &out)
{
    Outcome refusal;
    Room *room = roomOf(sessionId, refusal);
    if (!room)
        return refusal;
    Json::Value body(Json::objectValue);
    body["add_time"] = Json::Int64(m_clock());
    body["delay"] = call.delay;
    body["message"] = call.message;
    body["receive_session_id"] = call.to;
    body["send_session_id"] = sessionId;
    // Broadcast 0, unicast 1.
    body["send_type"] = call.to.empty() ? 0 : 1;
    body["type"] = Json::Int64(call.type);
    // A call kept under a new key must fit; one that replaces a kept call does.
    if (call.to.empty() && !call.snapshot.empty() && !room->snapshots.count(call.snapshot)) {
        // The owner of a kept call is read from the stored body itself, which is why
        // send_session_id must stay in it.
        const auto own = std::count_if(room->snapshots.begin(), room->snapshots.end(), [&](const auto &kept) {
            return kept.second["send_session_id"].asString() == sessionId;
        });
        if (auto full = keptFull(size_t(own), room->snapshots.size(), "kept calls"))
            return *full;
    }
    const Outcome outcome = deliver(*room, sessionId, call.to, zorvi::MsgRpc, jsonToText(body), out);
    // Only a broadcast with a key is kept, for the snapshot_map of later joins. A call under the
    // same key replaces the one before. Kept calls outlive their sender's stay and go with
    // deleteSnapshot or the room.
    if (outcome.ok() && call.to.empty() && !call.snapshot.empty())
        room->snapshots[call.snapshot] = body;
    return outcome;
}

// Asked before adding, hence >=: a count already at the limit leaves no place for one more.
// nullopt means that the item fits.
std::optional<Outcome> RoomState::keptFull(size_t ofMember, size_t ofRoom, const char *what) const
{
    if (ofMember >= maxKeptPerMember)
        return Outcome::error(errors::tooMany, std::to_string(maxKeptPerMember) + " " + what + " per member at most");
    if (ofRoom >= maxKeptPerRoom)
        return Outcome::error(errors::tooMany, std::to_string(maxKeptPerRoom) + " " + what + " per room at most");
    return std::nullopt;
}

Outcome RoomState::deleteSnapshot(const std::string &sessionId, const std::string &key, Pushes &)
{
    Outcome refusal;
    Room *room = roomOf(sessionId, refusal);
    if (!room)
        return refusal;
    // Any member of the room may drop a kept call, whoever sent it, and the others get no push
    // about it.
    if (!room->snapshots.erase(key))
        return Outcome::error(errors::unknownTarget, "no such snapshot");
    return {};
}

Outcome RoomState::package(const std::string &sessionId, const PackageCall &call, Pushes &out)
{
    Outcome refusal;
    const Room *room = roomOf(sessionId, refusal);
    if (!room)
        return refusal;
    Json::Value body(Json::objectValue);
    body["body"] = call.body;
    // Marks where this call's pushes begin, so the filter below cannot remove pushes already in
    // the caller's list.
    const size_t first = out.size();
    Outcome outcome = deliver(*room, sessionId, call.to, zorvi::MsgPackage, jsonToText(body), out);
    // The exclude list applies to broadcasts only; a named target gets the package even if it is
    // listed.
    if (!outcome.ok() || !call.to.empty())
        return outcome;
    auto excluded = [&](const Push &push) {
        // Never null here, because deliver addressed these pushes to current members. An exclude
        // item may be a member's id or its token.
        const SessionRecord *member = session(push.sessionId);
        return std::any_of(call.exclude.begin(), call.exclude.end(),
                           [&](const std::string &id) { return id == member->id || id == member->token; });
    };
    out.erase(std::remove_if(out.begin() + std::ptrdiff_t(first), out.end(), excluded), out.end());
    return outcome;
}

Outcome RoomState::mediaIds(const std::string &sessionId, int count)
{
    SessionRecord *record = find(sessionId);
    if (!record)
        return Outcome::error(errors::unknownSession, "unknown session");
    if (count < 1 || count > 64)
        return Outcome::error(errors::badRequest, "num must be 1..64");
    // The whole batch is checked in advance, so a request gets either all its ids or none.
    if (record->mediaIds.size() + size_t(count) > maxMediaIdsPerSession)
        return Outcome::error(errors::tooMany,
                              std::to_string(maxMediaIdsPerSession) + " media ids per session at most");
    Outcome outcome;
    outcome.reply = Json::Value(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
        // Ids a session claimed by publishing them are skipped.
        while (m_nextMediaId == 0 || m_mediaIdHolders.isHeld(m_nextMediaId))
            ++m_nextMediaId;
        // Taken at once, so isHeld sees it from now on. With the counter at 5000 and 5001 held, a
        // request for two gives 5000 and 5002. The 0 that follows the highest id is skipped, as
        // claimMediaIds and mayPlay read it as no id.
        takeMediaId(*record, m_nextMediaId);
        outcome.reply.append(Json::UInt(m_nextMediaId++));
    }
    return outcome;
}

// Checks every id before taking the first, so a refused claim changes nothing. Ids the session
// already holds pass without further proof; free ones and those kept for its user must also be
// named by a stream it publishes itself.
bool RoomState::claimMediaIds(const std::string &sessionId, const std::set<uint32_t> &ids)
{
    SessionRecord *record = find(sessionId);
    if (!record)
        return false;
    const MediaIdHolders::Claimant claimant {sessionId, record->login.useId, record->roomId};
    std::vector<uint32_t> claimed;
    for (uint32_t id : ids) {
        if (id == 0)
            continue;
        const MediaIdHolders::Standing standing = m_mediaIdHolders.standing(id, claimant);
        if (standing == MediaIdHolders::Standing::Refused)
            return false;
        if (standing != MediaIdHolders::Standing::Own)
            claimed.push_back(id);
    }
    if (claimed.empty())
        return true;
    // Only the new ids count against the limit, so a session at its limit can still publish under
    // the ids it has.
    if (record->mediaIds.size() + claimed.size() > maxMediaIdsPerSession)
        return false;
    const std::set<uint32_t> published = publishedMediaIds(*record, true);
    if (!std::all_of(claimed.begin(), claimed.end(), [&](uint32_t id) { return published.count(id) > 0; }))
        return false;
    for (uint32_t id : claimed)
        takeMediaId(*record, id);
    return true;
}

void RoomState::takeMediaId(SessionRecord &session, uint32_t id)
{
    // The holder table and the session's own list must both learn of the id: closeSession passes
    // on only what the list holds.
    m_mediaIdHolders.take(id, session.id);
    session.mediaIds.push_back(id);
}

bool RoomState::mayPlay(const std::string &sessionId, const std::set<uint32_t> &ids) const
{
    const SessionRecord *record = session(sessionId);
    if (!record)
        return false;
    const std::set<uint32_t> published = publishedMediaIds(*record, false);
    // At least one id other than 0 is needed, and each such id must be published in the room. With
    // only 7 published, {7, 0} passes, {7, 8} fails, and so does {0}.
    bool named = false;
    for (uint32_t id : ids) {
        if (id == 0)
            continue;
        if (!published.count(id))
            return false;
        named = true;
    }
    return named;
}

// Worked out anew from the room's statuses on each call, so a deleted stream entry counts for
// nothing at the next check. With ownOnly just the session's own entries count, as a claim
// requires. A stream may put 0 in the set, so callers skip 0 themselves.
std::set<uint32_t> RoomState::publishedMediaIds(const SessionRecord &session, bool ownOnly) const
{
    std::set<uint32_t> ids;
    const auto room = m_rooms.find(session.roomId);
    if (session.roomId.empty() || room == m_rooms.end())
        return ids;
    for (const StatusEntry &entry : room->second.statuses) {
        if ((ownOnly && entry.sessionId != session.id) || entry.tag != "stream")
            continue;
        const zorvi::Stream stream = zorvi::StreamBean(entry.extend, entry.sessionId, entry.id).toStream();
        ids.insert(stream.getVid());
        ids.insert(stream.getAid());
    }
    return ids;
}

// Returns a copy, which later joins and departures do not change; an unknown room gives an empty
// list.
std::vector<std::string> RoomState::members(const std::string &roomId) const
{
    const auto it = m_rooms.find(roomId);
    return it == m_rooms.end() ? std::vector<std::string>() : it->second.members;
}

std::vector<StatusEntry> RoomState::statuses(const std::string &roomId) const
{
    const auto it = m_rooms.find(roomId);
    return it == m_rooms.end() ? std::vector<StatusEntry>() : it->second.statuses;
}

} // namespace sdkserver
