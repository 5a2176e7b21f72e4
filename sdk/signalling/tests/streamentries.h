#pragma once

#include "util/sdkjson.h"

#include <json/value.h>

#include <string>

// Room entries as the server carries them, for the stream and status tests.
namespace sdktest {

// A stream's JSON: its owner (session "s<aid>", user id "u<aid>", nickname
// "nick-u<aid>", the role) and its info (aid, vid, width).
inline std::string streamJson(int aid, int vid, int role = 2, int width = 320)
{
    Json::Value owner(Json::objectValue);
    owner["user_id"] = "u" + std::to_string(aid);
    owner["user_nickname"] = "nick-u" + std::to_string(aid);
    owner["role"] = role;
    Json::Value info(Json::objectValue);
    info["aid"] = aid;
    info["vid"] = vid;
    info["width"] = width;
    Json::Value stream(Json::objectValue);
    stream["room_sdk_id"] = "room-1";
    stream["session_id"] = "s" + std::to_string(aid);
    stream["session_extend"] = "se";
    stream["user_extend"] = zorvi::jsonToText(owner);
    stream["stream_info"] = zorvi::jsonToText(info);
    return zorvi::jsonToText(stream);
}

// A member as the join reply and the member query carry it, the owner of
// streamJson(aid, ...).
inline std::string memberJson(int aid, int role = 2)
{
    Json::Value owner(Json::objectValue);
    owner["user_id"] = "u" + std::to_string(aid);
    owner["user_nickname"] = "nick-u" + std::to_string(aid);
    owner["role"] = role;
    Json::Value member(Json::objectValue);
    member["room_sdk_id"] = "room-1";
    member["session_id"] = "s" + std::to_string(aid);
    member["session_extend"] = "";
    member["user_extend"] = zorvi::jsonToText(owner);
    return zorvi::jsonToText(member);
}

// One room status entry.
inline std::string statusEntry(const std::string &tag, const std::string &statusId, const std::string &sessionId,
                               const std::string &extend)
{
    Json::Value entry(Json::objectValue);
    entry["tag"] = tag;
    entry["status_id"] = statusId;
    entry["session_id"] = sessionId;
    entry["status_extend"] = extend;
    return zorvi::jsonToText(entry);
}

} // namespace sdktest
