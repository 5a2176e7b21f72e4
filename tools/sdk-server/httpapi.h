#pragma once

#include <memory>
#include <thread>

namespace httplib {
class Server;
} // namespace httplib

namespace sdkserver {

class ApiRoutes;

// The API's HTTP server on 127.0.0.1: GET and POST on any path go to the
// routes, with bodies limited before they are read.
class HttpApi
{
public:
    explicit HttpApi(const ApiRoutes &routes);
    ~HttpApi();
    HttpApi(const HttpApi &) = delete;
    HttpApi &operator=(const HttpApi &) = delete;

    // Port 0 lets the system choose; false when nothing could be bound.
    bool start(int port = 0);
    int port() const { return m_port; }
    void stop();

private:
    const ApiRoutes &m_routes;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace sdkserver
