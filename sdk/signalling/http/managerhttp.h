#pragma once

#include "http/httpclient.h"

#include <string>

namespace zorvi {

class DiagnosticsLog;
class ReceiptListener;
struct RequestKind;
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
    // Asks the connection manager whether the session a refused request
    // carried is still good (it starts a new one when not).
    void checkSession(const std::string &replyBody, const std::string &sessionToken) const;
    // The server refused: the connection manager decides whether the session
    // the request carried is still good.
    void replyRefused(unsigned type, const std::string &body, const HttpResult &result,
                      const std::string &sessionToken) const;

    // Posts a request whose reply only accepts or refuses it, and tells the
    // listener (when given): onSuccess() when accepted; onError(reply) when
    // refused, after the session check; onError() when no reply came, after
    // the host rotation. An empty reply is no reply. Logs the kind's outcome
    // line as `logFile`.
    void sendConfirmed(const char *logFile, const RequestKind &kind, const std::string &body,
                       const std::string &sessionToken, ReceiptListener *listener) const;

private:
    ManagerRegistry &m_registry;
    ServerState &m_servers;
    DiagnosticsLog &m_diagnostics;
};

} // namespace zorvi
