#pragma once

#include "frameclient.h"
#include "mediapacket.h"

#include "v3/entity/signalbodies.h"

#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

namespace httplib {
class Client;
} // namespace httplib

namespace sdkserver {

// A host as the SDK would be one, spoken by hand: its frames over TCP and
// its requests over HTTP to a server on 127.0.0.1.
class RawHost
{
public:
    // Each HTTP request is given up after `httpTimeoutSec` without an answer.
    explicit RawHost(int httpTimeoutSec = 20);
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

    // Media ids the server hands the session (none when refused).
    std::vector<uint32_t> mediaIds(int count);
    // The stream's entry in the session's room, as the SDK publishes one;
    // the errorcode.
    int addStreamEntry(uint32_t vid, uint32_t aid);
    // The media engine's hello for the stream, proving the session as the
    // SDK does (`mediaType` 1: sound only, 3: sound and pictures).
    std::string mediaHello(MediaRole role, uint32_t vid, uint32_t aid, uint8_t mediaType = 3) const;

private:
    const int m_httpTimeoutSec;
    FrameClient m_frames;
    std::unique_ptr<httplib::Client> m_http;
    zorvi::SignalSession m_session;
};

} // namespace sdkserver
