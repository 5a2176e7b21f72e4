#pragma once

#include "frameclient.h"

#include "v3/entity/signalbodies.h"

#include <json/value.h>

#include <memory>
#include <string>

namespace httplib {
class Client;
} // namespace httplib

namespace sdkserver {

// A host as the SDK would be one, spoken by hand: its frames over TCP and
// its requests over HTTP to a server on 127.0.0.1.
class RawHost
{
public:
    RawHost();
    ~RawHost();

    // Connects both ways and logs in; false when no session came.
    bool connect(int httpPort, int tcpPort);
    const zorvi::SignalSession &session() const { return m_session; }
    FrameClient &frames() { return m_frames; }

    // The reply's JSON (null when the request failed); `members` get the
    // session's token.
    Json::Value post(const std::string &path, Json::Value members);
    Json::Value postText(const std::string &path, const std::string &body);
    // Subscribes with `name` as the session's extend and joins `room` with it
    // as the user's; the join's errorcode.
    int enter(const std::string &room, const std::string &name);

private:
    FrameClient m_frames;
    std::unique_ptr<httplib::Client> m_http;
    zorvi::SignalSession m_session;
};

} // namespace sdkserver
