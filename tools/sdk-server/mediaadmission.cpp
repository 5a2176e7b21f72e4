#include "mediaadmission.h"

#include "signallinghub.h"

#include "util/mediakey.h"
#include "util/sdkjson.h"

namespace sdkserver {

MediaRelayTable::Admission mediaAdmission(SignallingHub &hub)
{
    return [&hub](const std::string &userData) -> std::optional<std::string> {
        Json::Value data;
        std::string sessionId;
        std::string shown;
        if (!zorvi::parseJson(userData, data) || !zorvi::readText(data, "session_id", sessionId)
            || !zorvi::readText(data, "media_key", shown))
            return std::nullopt;
        const std::string token = hub.change([&sessionId](RoomState &state, Pushes &) {
            const SessionRecord *session = state.session(sessionId);
            return session ? session->token : std::string();
        });
        if (!zorvi::sameMediaKey(shown, zorvi::mediaKey(sessionId, token)))
            return std::nullopt;
        return sessionId;
    };
}

} // namespace sdkserver
