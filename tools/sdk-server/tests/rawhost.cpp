#include "rawhost.h"

#include "signal/signalframe.h"
#include "util/mediakey.h"
#include "util/sdkjson.h"

#include <httplib.h>

namespace sdkserver {

RawHost::RawHost(int httpTimeoutSec)
    : m_httpTimeoutSec(httpTimeoutSec)
{ }

RawHost::~RawHost() = default;

bool RawHost::connect(int httpPort, int tcpPort)
{
    m_http = std::make_unique<httplib::Client>("127.0.0.1", httpPort);
    m_http->set_connection_timeout(m_httpTimeoutSec, 0);
    m_http->set_read_timeout(m_httpTimeoutSec, 0);
    if (!m_frames.connect(tcpPort))
        return false;
    // Logs in as a KCP client does, which any transport takes; the
    // acknowledgement naming this client is the session, whether or not a
    // greeting came before it.
    static int clients = 0;
    const std::string clientId = "raw-" + std::to_string(++clients);
    if (!m_frames.send(zorvi::MsgLogin, R"({"client_id":")" + clientId + R"(","os":"test","sdk":1})"))
        return false;
    for (size_t index = 0;; ++index) {
        bool arrived = false;
        m_session = zorvi::readSignalSession(m_frames.waitFor(zorvi::MsgSessionAck, index, 20000, &arrived));
        if (!arrived)
            return false;
        if (m_session.client_id == clientId)
            return true;
    }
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
    subscribe["session_token"] = m_session.session_token;
    subscribe["session_extend"] = name;
    if (postText("/session/subscribe.do", zorvi::jsonToText(subscribe))["errorcode"] != 0)
        return -100;
    Json::Value join;
    join["room_sdk_id"] = room;
    join["user_extend"] = name;
    return post("/room/user/add.do", join)["errorcode"].asInt();
}

std::vector<uint32_t> RawHost::mediaIds(int count)
{
    Json::Value ask;
    ask["num"] = count;
    const Json::Value reply = post("/only/index.do", ask);
    std::vector<uint32_t> ids;
    for (const Json::Value &id : reply.isArray() ? reply : Json::Value(Json::arrayValue))
        ids.push_back(id.asUInt());
    return ids;
}

int RawHost::addStreamEntry(uint32_t vid, uint32_t aid)
{
    Json::Value info(Json::objectValue);
    info["vid"] = vid;
    info["aid"] = aid;
    Json::Value stream(Json::objectValue);
    stream["session_id"] = m_session.session_id;
    stream["stream_info"] = zorvi::jsonToText(info);
    Json::Value entry;
    entry["tag"] = "stream";
    entry["status_extend"] = zorvi::jsonToText(stream);
    return post("/room/status/add.do", entry)["errorcode"].asInt();
}

std::string RawHost::mediaHello(MediaRole role, uint32_t vid, uint32_t aid, uint8_t mediaType) const
{
    Json::Value userData(Json::objectValue);
    userData["session_id"] = m_session.session_id;
    userData["media_key"] = zorvi::mediaKey(m_session.session_id, m_session.session_token);
    MediaPacket hello;
    hello.kind = MediaPacketKind::Hello;
    hello.role = role;
    hello.mediaType = mediaType;
    hello.vid = vid;
    hello.aid = aid;
    hello.userData = zorvi::jsonToText(userData);
    std::vector<uint8_t> bytes;
    writeMediaPacket(hello, bytes);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace sdkserver
