#pragma once

#include "http/httpclient.h"

#include <string>

namespace zorvi {

class DiagnosticsLog;
class ServerState;
struct ManagerRegistry;

// What the managers' HTTP tasks share: the URL on the current HTTP host, one
// POST with the SDK's time limit, the error entry with the request's trace
// (its secrets masked), and what a failure leads to: the next HTTP host after
// a failed transfer, the connection manager's judgement after an error reply.
class ManagerHttp
{
public:
    ManagerHttp(ManagerRegistry &registry, ServerState &servers, DiagnosticsLog &diagnostics);

    // The manager base URL + path, built when asked, so a host change applies
    // to the next request.
    std::string url(const char *path) const;
    HttpResult post(const std::string &url, const std::string &body) const;
    // The session token the managers' requests carry; empty without a session.
    std::string sessionToken() const;

    // An error entry of `type` with the trace of the request; the transfer's
    // error text only when asked for.
    void logTrace(unsigned type, const std::string &body, const HttpResult &result, bool withError) const;
    // The transfer failed: the next request goes to the next HTTP host.
    void transferFailed(unsigned type, const std::string &body, const HttpResult &result) const;
    // The server refused: the connection manager decides whether the session
    // the request carried is still good.
    void replyRefused(unsigned type, const std::string &body, const HttpResult &result,
                      const std::string &sessionToken) const;

private:
    ManagerRegistry &m_registry;
    ServerState &m_servers;
    DiagnosticsLog &m_diagnostics;
};

} // namespace zorvi
