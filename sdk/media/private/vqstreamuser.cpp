/*
 * Collects the user, room and session details of a stream from the signalling SDK and turns them
 * into the JSON and the codec number that the engine takes. The JSON is built from the collected
 * struct plus the configured signalling key, so a struct filled by other means works equally well.
 */
#include "vqstreamuser.h"

#include "log/machineinfo.h"
#include "sdkconfig.h"
#include "sdkruntime.h"
#include "util/mediakey.h"
#include "util/sdkjson.h"
#include "v3/listener/connectmanagerlistener.h"

#include "vqmediasdk/vqsignalsdk.h"

namespace zorvi {

VqStreamUser currentStreamUser()
{
    VqSignalSdk &sdk = VqSignalSdk::getInstance();
    const User self = sdk.getSelfUser();
    VqStreamUser user;
    user.loginUserId = sdk.getUserId();
    user.memberUserId = self.userId();
    user.userName = self.userNickName();
    user.roomId = sdk.getCurrentRoomId();
    user.roomName = sdk.getCurrentRoomName();
    user.role = self.role();
    user.sessionId = self.getSession_id();
    // Needs user.sessionId, set just above, and the session token of the connection. With no
    // connection registered the key stays empty and the rest is still filled.
    if (ConnectManagerListener *connection = sdkRuntime().registry().connectCalls)
        user.mediaKey = mediaKey(user.sessionId, connection->getSession().session_token);
    user.clientType = MachineInfo::getInstance().osCaption();
    return user;
}

std::string streamUserData(const VqStreamUser &user, const std::string &userId, bool live, const std::string &nameSpace)
{
    Json::Value data(Json::objectValue);
    // Passed separately because the struct holds two ids and the caller picks the one that fits.
    data["user_id"] = userId;
    data["user_name"] = user.userName;
    data["room_id"] = user.roomId;
    data["room_name"] = user.roomName;
    data["role"] = user.role;
    data["session_id"] = user.sessionId;
    data["live"] = live;
    data["namespace"] = nameSpace;
    data["client_type"] = user.clientType;
    data["signalling_key"] = sdkConfig().signallingKey;
    data["signalling_address"] = "";
    data["media_key"] = user.mediaKey;
    return jsonToText(data);
}

int engineAudioCodec(int audioCodec)
{
    switch (audioCodec) {
    case 1:
        return 24;
    case 2:
        return 15;
    case 3:
        return 13;
    case 4:
        return 17;
    case 5:
        return 16;
    default:
        // Reached by any value outside 1 to 5; 2, for example, gives 15.
        return 0;
    }
}

} // namespace zorvi
