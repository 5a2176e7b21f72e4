#pragma once

#include "vqmediasdk/user.h"

#include <string>

namespace zorvi {

// One stream entry of the room: the status_extend text of an entry tagged
// "stream", with the owner's session and the entry's status id.
class StreamBean
{
public:
    StreamBean() = default;
    StreamBean(const std::string &statusExtend, const std::string &sessionId, const std::string &statusId);

    std::string room_sdk_id;
    std::string session_id;
    std::string session_extend;
    std::string user_extend;
    std::string stream_info;
    std::string status_id;
    std::string user_id; // read from user_extend
    User owner; // filled from user_extend
};

} // namespace zorvi
