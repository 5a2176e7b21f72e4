/*
 * Runs an httplib server on a thread of its own and answers each request from a table of scripted
 * routes. Every request that reaches handle() is recorded first, then waits out its route's delay
 * or hold, then gets its reply. Handlers run on the server's threads while the test calls in from
 * others, so m_lock guards the routes, the records and the flags. One condition variable,
 * m_changed, wakes both the tests waiting for requests and the handlers waiting to answer.
 */
#include "fakebackend.h"

#include "testcertificate.h"

#include <httplib.h>

#include <chrono>

namespace sdktest {

FakeBackend::FakeBackend(const TestCertificate *certificate)
{
    if (certificate) {
        m_server = std::make_unique<httplib::SSLServer>(certificate->certificateFile().c_str(),
                                                        certificate->keyFile().c_str());
        m_https = true;
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    // An unusable certificate or a failed bind leaves m_port at 0 and no thread started, which is
    // what isRunning() reports.
    if (!m_server->is_valid())
        return;
    auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        handle(request, response);
    };
    m_server->Post(".*", handler);
    m_server->Get(".*", handler);
    const int port = m_server->bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return;
    m_port = port;
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // The socket listens once bound: requests queue until the loop takes them.
    // But stop() ends only a loop that runs already; one asked to stop before
    // it started would run on for ever.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeBackend::~FakeBackend()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set before the server is stopped: a handler still waiting for its hour would otherwise
        // keep the join below from returning.
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

std::string FakeBackend::baseUrl() const
{
    return std::string(m_https ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

void FakeBackend::setRoute(const std::string &path, const Route &route)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_routes[path] = route;
}

std::vector<FakeBackend::Request> FakeBackend::requests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

std::vector<FakeBackend::Request> FakeBackend::requestsTo(const std::string &path) const
{
    std::vector<Request> matching;
    // requests() takes the lock itself, and m_lock is not recursive, so it must not be held here.
    for (const Request &request : requests()) {
        if (request.path == path)
            matching.push_back(request);
    }
    return matching;
}

bool FakeBackend::waitForRequests(const std::string &path, size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Counts the whole record, so requests that came before this call count as well.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t seen = 0;
        for (const Request &request : m_requests)
            seen += request.path == path ? 1 : 0;
        return seen >= count;
    });
}

void FakeBackend::releaseHeld()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_heldReleased = true;
    }
    m_changed.notify_all();
}

void FakeBackend::handle(const httplib::Request &request, httplib::Response &response)
{
    Route route;
    bool known = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Recorded before any wait, so a test can see a held request arrive and then release it.
        m_requests.push_back({request.method, request.path, request.body, request.get_header_value("Content-Type")});
        const auto found = m_routes.find(request.path);
        if (found != m_routes.end()) {
            // Copied, so a later setRoute() does not change a reply already under way.
            route = found->second;
            known = true;
        }
    }
    m_changed.notify_all();
    if (!known) {
        response.status = 404;
        return;
    }
    {
        std::unique_lock<std::mutex> lock(m_lock);
        const bool held = route.mode == Mode::Held;
        const auto wait = route.mode == Mode::NoAnswer || held ? std::chrono::hours(1) : std::chrono::hours(0);
        // An Answer route with delayMs 200 waits 200 ms, as its predicate turns true only on
        // stopping. A Held route ends its wait on release, whatever its delay; NoAnswer waits an
        // hour plus the delay unless the server stops.
        m_changed.wait_for(lock, wait + std::chrono::milliseconds(route.delayMs),
                           [&] { return m_stopping || (held && m_heldReleased); });
    }
    if (route.mode == Mode::DropConnection) {
        // A provider that gives up closes the connection without a reply.
        response.set_content_provider(1000, "application/json",
                                      [](size_t, size_t, httplib::DataSink &) { return false; });
        return;
    }
    response.status = route.status;
    response.set_content(route.body, "application/json");
}

} // namespace sdktest
