#pragma once

#include "descriptorbudget.h"
#include "loopsocket.h"
#include "streamacceptor.h"

#include <chrono>
#include <memory>
#include <vector>

namespace sdkserver {

class ApiRoutes;
class HttpConnection;
class PeerGate;

// The API's HTTP server on 127.0.0.1, on a poll loop of its own: GET and POST
// on any path go to the routes, one request per connection, with bodies
// limited before they are read. A connection the gate refuses is answered
// 403 and closed as soon as it is accepted, before it is read; so is one
// past the bound of connections (503), rather than queued. A connection
// holds nothing but its socket while its request comes, and a request not
// whole within the time limit gets 408.
class HttpApi
{
public:
    static constexpr int requestTimeoutMs = 5000;

    // `gate` outlives the server.
    HttpApi(const ApiRoutes &routes, PeerGate &gate);
    ~HttpApi();
    HttpApi(const HttpApi &) = delete;
    HttpApi &operator=(const HttpApi &) = delete;

    // Port 0 lets the system choose; false, logged, when nothing could be
    // bound or when already started.
    bool start(int port = 0);
    int port() const { return m_loop.port(); }
    void stop();
    // Before start().
    void setMaxConnections(size_t connections) { m_maxConnections = connections; }

private:
    using Clock = std::chrono::steady_clock;

    void loop();
    // How long the poll may sleep: until accepting resumes or the next
    // connection's time runs out; -1 for ever.
    int pollTimeoutMs(Clock::time_point now, bool &acceptPaused) const;
    void acceptClients();
    // Reads, answers and writes as far as the socket allows; false once the
    // connection is over.
    bool serve(HttpConnection &connection);
    // Once the request came whole, or cannot be read, queues its answer.
    void answerRequest(HttpConnection &connection);
    // Ends (resets) the connections whose time ran out; the loop sweeps them.
    void endExpiredConnections(Clock::time_point now);

    const ApiRoutes &m_routes;
    LoopSocket m_loop;
    StreamAcceptor m_acceptor;
    size_t m_maxConnections = kMostHttpConnections;
    // The loop thread's alone.
    std::vector<std::unique_ptr<HttpConnection>> m_connections;
};

} // namespace sdkserver
