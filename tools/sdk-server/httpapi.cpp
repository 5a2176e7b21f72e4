#include "httpapi.h"

#include "apiroutes.h"
#include "peergate.h"
#include "requestreader.h"
#include "serverlog.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <chrono>

namespace sdkserver {

namespace {

// An end of the request's connection as the HTTP layer tells it.
sockaddr_storage endOf(const std::string &address, int port)
{
    sockaddr_storage storage {};
    auto &end = reinterpret_cast<sockaddr_in &>(storage);
    if (inet_pton(AF_INET, address.c_str(), &end.sin_addr) == 1) {
        end.sin_family = AF_INET;
        end.sin_port = htons(uint16_t(port));
    }
    return storage;
}

} // namespace

HttpApi::HttpApi(const ApiRoutes &routes, PeerGate &gate)
    : m_routes(routes)
    , m_gate(gate)
{ }

HttpApi::~HttpApi()
{
    stop();
}

bool HttpApi::start(int port)
{
    if (m_thread.joinable())
        return true;
    m_server = std::make_unique<httplib::Server>();
    auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        ApiRequest api;
        api.path = request.path;
        api.body = request.body;
        api.udp = request.get_param_value("transport") == "udp";
        const ApiReply reply = m_routes.answer(api);
        response.status = reply.status;
        response.set_content(reply.body, reply.contentType.c_str());
    };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->set_payload_max_length(limits::requestBytes);
    m_server->set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &response) {
        if (m_gate.admits(PeerGate::Protocol::Tcp, endOf(request.local_addr, request.local_port),
                          endOf(request.remote_addr, request.remote_port), "http"))
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = 403;
        response.set_content(R"({"errorcode":-1,"errormsg":"not served: a program of another user"})",
                             "application/json");
        return httplib::Server::HandlerResponse::Handled;
    });
    // What the HTTP layer refuses itself (a body over the limit, a request
    // that does not parse) still gets a JSON error.
    m_server->set_error_handler([](const httplib::Request &, httplib::Response &response) {
        if (!response.body.empty())
            return;
        const std::string text = "HTTP " + std::to_string(response.status);
        response.set_content(R"({"errorcode":-1,"errormsg":")" + text + R"("})", "application/json");
    });
    m_server->set_exception_handler(
        [](const httplib::Request &request, httplib::Response &response, std::exception_ptr) {
            logFault("request to " + request.path + " failed inside the server");
            response.status = 500;
            response.set_content(R"({"errorcode":-1,"errormsg":"server fault"})", "application/json");
        });
    const bool bound = port == 0 ? (m_port = m_server->bind_to_any_port("127.0.0.1")) > 0
                                 : m_server->bind_to_port("127.0.0.1", m_port = port);
    if (!bound) {
        logFault("HTTP API: cannot bind 127.0.0.1:" + std::to_string(port));
        m_port = 0;
        m_server.reset();
        return false;
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() ends only a loop that runs already.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void HttpApi::stop()
{
    if (!m_thread.joinable())
        return;
    m_server->stop();
    m_thread.join();
    m_server.reset();
    m_port = 0;
}

} // namespace sdkserver
