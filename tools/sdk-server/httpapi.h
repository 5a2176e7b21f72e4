#pragma once

#include <memory>
#include <thread>

namespace httplib {
class Server;
} // namespace httplib

namespace sdkserver {

class ApiRoutes;
class PeerGate;

// The API's HTTP server on 127.0.0.1: GET and POST on any path go to the
// routes, with bodies limited before they are read; a request from a
// program the gate refuses gets 403 and goes nowhere.
class HttpApi
{
public:
    // `gate` outlives the server.
    HttpApi(const ApiRoutes &routes, PeerGate &gate);
    ~HttpApi();
    HttpApi(const HttpApi &) = delete;
    HttpApi &operator=(const HttpApi &) = delete;

    // Port 0 lets the system choose; false when nothing could be bound.
    bool start(int port = 0);
    int port() const { return m_port; }
    void stop();

private:
    const ApiRoutes &m_routes;
    PeerGate &m_gate;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace sdkserver
