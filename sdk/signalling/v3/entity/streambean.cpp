#include "v3/entity/streambean.h"

#include "util/sdkjson.h"

namespace zorvi {

StreamBean::StreamBean(const std::string &statusExtend, const std::string &sessionId, const std::string &statusId)
{
    status_id = statusId;
    if (statusExtend.empty())
        return;
    session_id = sessionId;
    Json::Value root;
    if (!parseJson(statusExtend, root))
        return;
    readText(root, "room_sdk_id", room_sdk_id);
    if (sessionId.empty())
        readText(root, "session_id", session_id);
    readText(root, "session_extend", session_extend);
    readText(root, "user_extend", user_extend);
    readText(root, "stream_info", stream_info);
    owner = User();
    owner.setUser_extend(user_extend);
    user_id = owner.userId();
}

} // namespace zorvi
