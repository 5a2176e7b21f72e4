/*
 * Builds a stream entry from a status text, turns it into a Stream and gives the role order for
 * sorting. The owner is a User fed with the entry's user_extend, which supplies the role and the
 * user id.
 */
#include "v3/entity/streambean.h"

#include "util/sdkjson.h"

namespace zorvi {

StreamBean::StreamBean(const std::string &statusExtend, const std::string &sessionId, const std::string &statusId)
{
    // Set before the early returns, so an entry with no text still carries its status id.
    status_id = statusId;
    if (statusExtend.empty())
        return;
    session_id = sessionId;
    Json::Value root;
    if (!parseJson(statusExtend, root))
        return;
    readText(root, "room_sdk_id", room_sdk_id);
    // A session id passed in wins over the one in the text.
    if (sessionId.empty())
        readText(root, "session_id", session_id);
    readText(root, "session_extend", session_extend);
    readText(root, "user_extend", user_extend);
    readText(root, "stream_info", stream_info);
    // setUser_extend keeps old values for members the text lacks, so it starts from a new user.
    owner = User();
    owner.setUser_extend(user_extend);
    user_id = owner.userId();
}

Stream StreamBean::toStream() const
{
    Stream stream;
    stream.setRoom_sdk_id(room_sdk_id);
    stream.setSession_id(session_id);
    stream.setSession_extend(session_extend);
    stream.setUser_extend(user_extend);
    stream.setStreamInfo(stream_info);
    stream.setStatus_id(status_id);
    return stream;
}

bool StreamBean::roleBefore(const StreamBean &a, const StreamBean &b)
{
    if (a.owner.role() == 1)
        return true;
    if (b.owner.role() == 1)
        return false;
    if (a.owner.role() == 3)
        return true;
    return b.owner.role() != 3;
}

// A sort needs a strict order: a goes first only when b would not.
bool StreamBean::rolesBefore(const StreamBean &a, const StreamBean &b)
{
    // Two owners of role 1 give true and not true, thus false both ways, which makes them equal to
    // the sort.
    return roleBefore(a, b) && !roleBefore(b, a);
}

} // namespace zorvi
