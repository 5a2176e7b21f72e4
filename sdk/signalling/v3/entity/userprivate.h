/*
 * Holds one user's identity, session and device details as plain values: role starts at 2, channel
 * at a preset text, and the other strings empty.
 */
#pragma once

#include <string>

namespace zorvi {

struct UserPrivate
{
    std::string session_id;
    std::string room_sdk_id;
    std::string user_extend;
    std::string session_extend;
    std::string user_id;
    std::string login_id;
    std::string privilege;
    int role = 2;
    std::string user_nickname;
    std::string sdk;
    std::string os;
    std::string device;
    std::string version_code;
    std::string user_avatar;
    std::string channel = "zorvi";
    std::string room_name;
};

} // namespace zorvi
