#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace sdktest {

class TestCertificate;

// Paths of the SDK's back end outside the managers' base URL.
namespace paths {
inline const char *const logPush = "/v1/clientproducer/pushdata";
inline const char *const select = "/zorvi/signaling/server/select.do";
inline const char *const probe = "/assist/ok.do";
// Room membership, under the managers' base URL.
inline const char *const userAdd = "/room/user/add.do";
inline const char *const userDelete = "/room/user/delete.do";
inline const char *const userUpdate = "/room/user/update.do";
inline const char *const userSelect = "/room/user/select.do";
// Status entries, streams and media ids.
inline const char *const statusAdd = "/room/status/add.do";
inline const char *const statusDelete = "/room/status/delete.do";
inline const char *const statusUpdate = "/room/status/update.do";
inline const char *const mediaIds = "/only/index.do";
// The media servers' lists, under the API address.
inline const char *const serverGroup = "/v1/server/group";
} // namespace paths

// A stand-in of the SDK's HTTP back end on 127.0.0.1, port 0: each path
// answers as the test scripts it, and every request is recorded.
class FakeBackend
{
public:
    // Held: answers once the test calls releaseHeld().
    enum class Mode { Answer, NoAnswer, DropConnection, Held };
    struct Route
    {
        // A constructor rather than default member values: GCC 12 at -O3
        // takes such an aggregate built inside a test table for an
        // uninitialised string.
        Route(int status = 200, std::string body = "{\"errorcode\":0}", int delayMs = 0, Mode mode = Mode::Answer)
            : status(status)
            , body(std::move(body))
            , delayMs(delayMs)
            , mode(mode)
        { }
        int status;
        std::string body;
        int delayMs;
        Mode mode;
    };
    struct Request
    {
        std::string method;
        std::string path;
        std::string body;
        std::string contentType;
    };

    // With a certificate the server speaks HTTPS.
    explicit FakeBackend(const TestCertificate *certificate = nullptr);
    ~FakeBackend();
    FakeBackend(const FakeBackend &) = delete;
    FakeBackend &operator=(const FakeBackend &) = delete;

    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" (or https).
    std::string baseUrl() const;

    // Paths without a route answer 404.
    void setRoute(const std::string &path, const Route &route);
    std::vector<Request> requests() const;
    std::vector<Request> requestsTo(const std::string &path) const;
    // Waits until `count` requests reached the path, at most `timeoutMs`.
    bool waitForRequests(const std::string &path, size_t count, int timeoutMs = 30000) const;
    // Held replies, those waiting and any later, are answered.
    void releaseHeld();

private:
    void handle(const httplib::Request &request, httplib::Response &response);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    bool m_https = false;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    bool m_heldReleased = false;
    std::map<std::string, Route> m_routes;
    std::vector<Request> m_requests;
};

} // namespace sdktest
