#include "rawhost.h"

#include "signal/signalframe.h"
#include "util/sdkjson.h"

#include <httplib.h>

namespace sdkserver {

RawHost::RawHost() = default;
RawHost::~RawHost() = default;

bool RawHost::connect(int httpPort, int tcpPort)
{
    m_http = std::make_unique<httplib::Client>("127.0.0.1", httpPort);
    m_http->set_read_timeout(20, 0);
    if (!m_frames.connect(tcpPort))
        return false;
    bool greeted = false;
    m_session = zorvi::readSignalSession(m_frames.waitFor(zorvi::MsgSessionAck, 0, 20000, &greeted));
    return greeted;
}

Json::Value RawHost::post(const std::string &path, Json::Value members)
{
    members["session_token"] = m_session.session_token;
    return postText(path, zorvi::jsonToText(members));
}

Json::Value RawHost::postText(const std::string &path, const std::string &body)
{
    Json::Value reply;
    const auto result = m_http->Post(path.c_str(), body, "application/json");
    if (result)
        zorvi::parseJson(result->body, reply);
    return reply;
}

int RawHost::enter(const std::string &room, const std::string &name)
{
    Json::Value subscribe;
    subscribe["session_id"] = m_session.session_id;
    subscribe["session_extend"] = name;
    if (postText("/session/subscribe.do", zorvi::jsonToText(subscribe))["errorcode"] != 0)
        return -100;
    Json::Value join;
    join["room_sdk_id"] = room;
    join["user_extend"] = name;
    return post("/room/user/add.do", join)["errorcode"].asInt();
}

} // namespace sdkserver
