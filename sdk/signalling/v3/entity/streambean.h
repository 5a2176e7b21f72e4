#pragma once

#include "vqmediasdk/stream.h"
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

    // The room's record of the stream: the owner's four texts, the stream
    // info (and what it holds) and the status id.
    Stream toStream() const;
    // The order of a join's streams: owners of role 1 first, then role 3,
    // then the rest. True for two entries of one group, so sort with
    // rolesBefore, its strict form.
    static bool roleBefore(const StreamBean &a, const StreamBean &b);
    static bool rolesBefore(const StreamBean &a, const StreamBean &b);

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
