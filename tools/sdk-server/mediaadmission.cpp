#include "mediaadmission.h"

#include "signallinghub.h"

#include "util/mediakey.h"
#include "util/sdkjson.h"

namespace sdkserver {

namespace {

// Longer than any session id the hub hands out.
constexpr size_t kMaxSessionIdBytes = 64;

// A JSON object within the packet's bound: anything else is refused before
// it is parsed.
bool hasUserDataShape(const std::string &userData)
{
    return userData.size() >= 2 && userData.size() <= kMaxMediaUserDataBytes && userData.front() == '{'
        && userData.back() == '}';
}

} // namespace

MediaRelayTable::Admission mediaAdmission(SignallingHub &hub)
{
    MediaRelayTable::Admission admission;
    // Whatever any sender may make is checked first, in the order of its
    // cost: the shape, the JSON, then the hub's lock and the key.
    admission.admit = [&hub](const MediaPacket &hello) -> std::optional<std::string> {
        if (!hasUserDataShape(hello.userData))
            return std::nullopt;
        Json::Value data;
        std::string sessionId;
        std::string shown;
        if (!zorvi::parseJson(hello.userData, data) || !zorvi::readText(data, "session_id", sessionId)
            || !zorvi::readText(data, "media_key", shown))
            return std::nullopt;
        if (sessionId.empty() || sessionId.size() > kMaxSessionIdBytes || !zorvi::hasMediaKeyShape(shown))
            return std::nullopt;
        const std::string token = hub.change([&sessionId](RoomState &state, Pushes &) {
            const SessionRecord *session = state.session(sessionId);
            return session ? session->token : std::string();
        });
        // The key is made outside the hub's lock.
        if (!zorvi::sameMediaKey(shown, zorvi::mediaKey(sessionId, token)))
            return std::nullopt;
        const bool admitted = hub.change([&](RoomState &state, Pushes &) {
            return hello.role == MediaRole::Publish ? state.claimMediaIds(sessionId, {hello.vid, hello.aid})
                                                    : state.mayPlay(sessionId, {hello.vid, hello.aid});
        });
        return admitted ? std::optional<std::string>(sessionId) : std::nullopt;
    };
    admission.isOpen = [&hub](const std::string &sessionId) {
        return hub.change([&sessionId](RoomState &state, Pushes &) { return state.session(sessionId) != nullptr; });
    };
    return admission;
}

} // namespace sdkserver
