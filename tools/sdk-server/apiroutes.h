#pragma once

#include "roomstate.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sdkserver {

class RequestReader;
class SignallingHub;

// The ports a host learns from the server: the HTTP API, the TCP and KCP
// signalling ports and the UDP media relay.
struct ServerPorts
{
    int http = 0;
    int tcp = 0;
    int kcp = 0;
    int media = 0;
};

struct ApiRequest
{
    std::string path;
    std::string body;
    // The select request's "?transport=udp": only then does the reply offer
    // the KCP port, so a host picks its transport by the URL it asks.
    bool udp = false;
};

struct ApiReply
{
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

// The signalling HTTP API, without the HTTP: every path the SDK asks, its
// body read and checked, answered from the hub's room state. A body that
// does not read gets 400 and a JSON error, a refused request the refusal's
// errorcode, an unknown path 404.
class ApiRoutes
{
public:
    explicit ApiRoutes(SignallingHub &hub);

    void setPorts(const ServerPorts &ports) { m_ports = ports; }
    ApiReply answer(const ApiRequest &request) const;
    // Every path answered, for the HTTP server to route.
    std::vector<std::string> paths() const;

private:
    using Handler = std::function<ApiReply(RequestReader &)>;

    void addRoomRoutes();
    void addMessageRoutes();
    // What a request asks of the room once its members are read.
    using Action = std::function<Outcome(RoomState &, Pushes &, const std::string &sessionId)>;
    // A route whose body names its session by "session_token": `read` takes
    // the other members and gives the action, which runs only when all of
    // them read.
    void addSessionRoute(const std::string &path, std::function<Action(RequestReader &)> read);
    ApiReply select(bool udp) const;
    ApiReply serverGroup() const;

    SignallingHub &m_hub;
    ServerPorts m_ports;
    std::map<std::string, Handler> m_routes;
};

} // namespace sdkserver
