#pragma once

#include "mediaidholders.h"

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sdkserver {

// A frame the state asks to be sent to one session.
struct Push
{
    std::string sessionId;
    uint8_t type = 0;
    std::string body;
};
using Pushes = std::vector<Push>;

// The answer to one request: errorcode 0 and the reply's members, or a code
// the SDK's reply check understands and a text for the log.
struct Outcome
{
    int errorcode = 0;
    std::string errormsg;
    Json::Value reply = Json::Value(Json::objectValue);

    bool ok() const { return errorcode == 0; }
    static Outcome error(int code, std::string text);
};

// Codes of refused requests. 5 makes the SDK check its session and connect
// again, so it is kept for a session the server does not know.
namespace errors {
inline constexpr int badRequest = -1;
inline constexpr int notInRoom = 2;
inline constexpr int unknownTarget = 3;
inline constexpr int tooLarge = 4;
inline constexpr int unknownSession = 5;
inline constexpr int tooMany = 6;
} // namespace errors

// What a client says about itself when its session starts.
struct Login
{
    std::string clientId;
    std::string useId;
    std::string sessionExtend;
};

struct SessionRecord
{
    std::string id;
    std::string token;
    Login login;
    std::string roomId; // empty outside a room
    std::string userExtend;
    bool subscribed = false;
    // The media ids that are this session's to publish under.
    std::vector<uint32_t> mediaIds;
};

struct StatusEntry
{
    std::string id;
    std::string sessionId;
    std::string tag;
    std::string extend;
};

// A remote call as the server hands it on.
struct RpcCall
{
    std::string message;
    int64_t type = 0;
    int delay = 0;
    std::string to; // empty: to everyone else in the room
    std::string snapshot; // broadcasts only: kept for later joiners
};

// A package: its text, and whom it goes to.
struct PackageCall
{
    std::string body;
    std::string to; // empty: to everyone else in the room
    std::vector<std::string> exclude; // session ids or tokens left out
};

// The signalling server's rooms and sessions. Not thread-safe: its owner
// serialises the calls. Every change that others must hear of appends the
// frames for them to `out`; nothing is pushed for a refused request.
class RoomState
{
public:
    using Clock = std::function<int64_t()>; // milliseconds since the epoch

    // Status entries and kept calls, each up to a request's size, are all
    // sent in every join reply: what one member, and one room, may keep.
    static constexpr size_t maxKeptPerMember = 16;
    static constexpr size_t maxKeptPerRoom = 64;
    // Media ids one session holds: a publish takes two, and the SDK asks
    // for 20 at a time.
    static constexpr size_t maxMediaIdsPerSession = 1024;

    // `seed` places the first media id; session ids and tokens come from the
    // system's cryptographic source whatever the seed.
    explicit RoomState(uint64_t seed, Clock clock = {});

    const SessionRecord &openSession();
    void setLogin(const std::string &sessionId, const Login &login);
    // A TCP client's login record, by HTTP. The SDK subscribes once, right
    // after its greeting, and without its token (only the greeted connection
    // knows the new session's id); any later change must carry the token.
    Outcome subscribe(const std::string &sessionId, const std::string &token, const Login &login);
    // Nothing when the session is not (or no longer) open.
    const SessionRecord *session(const std::string &sessionId) const;
    const SessionRecord *sessionByToken(const std::string &token) const;
    size_t sessionCount() const { return m_sessions.size(); }
    // The session's connection is gone: the room hears it as a disconnect.
    // A line for the log when the room could not keep the session's media
    // ids for its user, else empty.
    std::string closeSession(const std::string &sessionId, Pushes &out);

    Outcome join(const std::string &sessionId, const std::string &roomId, const std::string &userExtend, Pushes &out);
    Outcome leave(const std::string &sessionId, Pushes &out);
    Outcome updateUser(const std::string &sessionId, const std::string &target, const std::string &userExtend,
                       Pushes &out);
    // An empty target lists the room.
    Outcome selectUsers(const std::string &sessionId, const std::string &target) const;

    Outcome addStatus(const std::string &sessionId, const std::string &tag, const std::string &extend, Pushes &out);
    Outcome deleteStatus(const std::string &sessionId, const std::string &statusId, Pushes &out);
    Outcome updateStatus(const std::string &sessionId, const std::string &statusId, const std::string &extend,
                         Pushes &out);

    Outcome chat(const std::string &sessionId, const std::string &to, const std::string &message, Pushes &out);
    Outcome rpc(const std::string &sessionId, const RpcCall &call, Pushes &out);
    Outcome deleteSnapshot(const std::string &sessionId, const std::string &key, Pushes &out);
    Outcome package(const std::string &sessionId, const PackageCall &call, Pushes &out);
    // Ids for the media engine's streams, never handed out twice; each is
    // the asking session's to publish under, and its user's once it closed
    // (below). The
    // first id is drawn from the seed, so a server that restarted does not
    // hand out the ids of streams its hosts still publish.
    Outcome mediaIds(const std::string &sessionId, int count);
    // Whether the open session may publish under these ids (0 names none):
    // ids it was given, or ids it publishes in a stream entry of its room
    // that no session holds and the room keeps for nobody else, as a host
    // that came back with a new session does; those become its own. The
    // ids of a session that closed in a room are kept there for its user.
    bool claimMediaIds(const std::string &sessionId, const std::set<uint32_t> &ids);
    // Whether the open session may play the stream of these ids (0 names
    // none): a stream entry of its own room names each, so a session cannot
    // listen to another room by guessing ids.
    bool mayPlay(const std::string &sessionId, const std::set<uint32_t> &ids) const;

    std::vector<std::string> members(const std::string &roomId) const;
    std::vector<StatusEntry> statuses(const std::string &roomId) const;

private:
    struct Room
    {
        std::vector<std::string> members; // session ids in joining order
        std::vector<StatusEntry> statuses;
        std::map<std::string, Json::Value> snapshots;
    };

    SessionRecord *find(const std::string &sessionId);
    // The caller's room, or a refusal.
    Room *roomOf(const std::string &sessionId, Outcome &refusal);
    const Room *roomOf(const std::string &sessionId, Outcome &refusal) const;
    // The caller's own entry in its room, or a refusal.
    StatusEntry *ownStatus(const std::string &sessionId, const std::string &statusId, Room *&room, Outcome &refusal);
    static uint64_t mixedSeed(uint64_t seed);
    // The media ids of the stream entries in the session's room: its own
    // only, or everyone's.
    std::set<uint32_t> publishedMediaIds(const SessionRecord &session, bool ownOnly) const;
    void takeMediaId(SessionRecord &session, uint32_t id);
    // A refusal when `sessionId` keeps as many as it may of what `count`
    // counts in the room, or the room does; nothing otherwise.
    std::optional<Outcome> keptFull(size_t ofMember, size_t ofRoom, const char *what) const;
    void removeMember(const std::string &sessionId, uint8_t goneType, Pushes &out);
    void removeStatuses(Room &room, const std::string &sessionId, Pushes &out);
    // `body` to each member of `room` but `except`, or only to `to` when set.
    Outcome deliver(const Room &room, const std::string &except, const std::string &to, uint8_t type,
                    const std::string &body, Pushes &out) const;
    void pushCount(const Room &room, Pushes &out) const;
    Json::Value userRecord(const SessionRecord &session) const;
    Json::Value userList(const Room &room) const;

    Clock m_clock;
    uint64_t m_nextStatus = 1;
    uint32_t m_nextMediaId;
    MediaIdHolders m_mediaIdHolders;
    std::map<std::string, SessionRecord> m_sessions;
    std::map<std::string, std::string> m_tokens; // token -> session id
    std::map<std::string, Room> m_rooms;
};

} // namespace sdkserver
