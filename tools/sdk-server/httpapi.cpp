/*
 * Serves the API from one thread that polls a waker, the listening socket and the open
 * connections. Each turn accepts clients, serves the connections that are ready, ends those out of
 * time and then sweeps the ended ones from the list. A request goes from its connection's parser
 * to the routes, and the reply is queued on the same connection and written as far as the socket
 * takes it. An ended connection leaves a null entry until the sweep, so positions stay valid
 * during a turn.
 */
#include "httpapi.h"

#include "apiroutes.h"
#include "httpconnection.h"
#include "loopbacksocket.h"
#include "requestreader.h"
#include "serverlog.h"
#include "transportlog.h"

#include <algorithm>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sdkserver {

namespace {

// The message is put between the quotes as it is, without escaping, so callers must pass text free
// of quotes, backslashes and control characters.
std::string errorBody(const std::string &message)
{
    return R"({"errorcode":-1,"errormsg":")" + message + R"("})";
}

// Said at once to a client turned away as it is accepted; a socket that
// takes nothing now is not waited for.
void turnAway(int fd, int status, const std::string &message)
{
    const std::string text = HttpConnection::answerText(status, errorBody(message), "application/json");
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

} // namespace

HttpApi::HttpApi(const ApiRoutes &routes, PeerGate &gate)
    : m_routes(routes)
    , m_acceptor(gate, "http", "connections")
{ }

// Stops the loop before the members go: the connections and the acceptor are declared after m_loop
// and so would be destroyed first, while loop() uses them.
HttpApi::~HttpApi()
{
    stop();
}

bool HttpApi::start(int port)
{
    return m_loop.start(SOCK_STREAM, port, "HTTP API", 0, [this] { loop(); });
}

void HttpApi::stop()
{
    m_loop.stop();
}

int HttpApi::pollTimeoutMs(Clock::time_point now, bool &acceptPaused) const
{
    // With no connections `due` stays at the maximum, which stands for no deadline.
    Clock::time_point due = Clock::time_point::max();
    for (const auto &connection : m_connections)
        due = std::min(due, connection->deadline());
    return m_acceptor.pollTimeoutMs(now, due, acceptPaused);
}

void HttpApi::loop()
{
    std::vector<pollfd> fds;
    while (!m_loop.stopping()) {
        bool acceptPaused = false;
        const int timeoutMs = pollTimeoutMs(Clock::now(), acceptPaused);
        fds.clear();
        fds.push_back({m_loop.waker().fd(), POLLIN, 0});
        // While accepting is paused the listener is polled for no events; otherwise a waiting
        // client would wake poll() at once, over and over.
        fds.push_back({m_loop.fd(), short(acceptPaused ? 0 : POLLIN), 0});
        // An unanswered connection waits for input, an answered one only for room to write. Asking
        // for input after the answer would wake the loop for bytes nobody reads.
        for (const auto &connection : m_connections)
            fds.push_back({connection->fd(),
                           short((connection->answered() ? 0 : POLLIN) | (connection->wantsWrite() ? POLLOUT : 0)), 0});
        // After a failure, such as an interrupting signal, revents cannot be relied on, so the
        // turn starts over and checks stopping() again.
        if (poll(fds.data(), fds.size(), timeoutMs) < 0)
            continue;
        if (fds[0].revents & POLLIN)
            m_loop.waker().drain();
        // Connections accepted below are polled from the next turn on.
        const size_t polled = m_connections.size();
        if (fds[1].revents & POLLIN)
            acceptClients();
        // The first two entries are the waker and the listener, so connection 0 is at fds[2].
        // Ended connections are reset and not erased here, since erasing would shift the later
        // ones away from their entries.
        for (size_t i = 0; i < polled; ++i) {
            if (fds[i + 2].revents && !serve(*m_connections[i]))
                m_connections[i].reset();
        }
        // Comes after serving, so a request that arrived whole in this turn is answered before its
        // time is judged.
        endExpiredConnections(Clock::now());
        m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), nullptr), m_connections.end());
    }
    // Closes the remaining sockets on the loop's own thread once it has been told to stop.
    m_connections.clear();
}

// Accepts until no client is left. The count passed to the acceptor grows with each one admitted,
// so the bound also holds within a single burst.
void HttpApi::acceptClients()
{
    for (;;) {
        const StreamAcceptor::Client client
            = m_acceptor.next(m_loop.fd(), port(), m_connections.size(), m_maxConnections);
        if (client.fd < 0)
            return;
        switch (client.verdict) {
        case StreamAcceptor::Verdict::NotServed:
            turnAway(client.fd, 403, "not served: a program of another user");
            break;
        case StreamAcceptor::Verdict::OverBound:
            turnAway(client.fd, 503, "busy: " + std::to_string(m_maxConnections) + " connections open, try again");
            break;
        case StreamAcceptor::Verdict::Admitted:
            // From here the connection owns the descriptor and closes it when it is destroyed.
            m_connections.push_back(std::make_unique<HttpConnection>(
                client.fd, addressText(reinterpret_cast<const sockaddr_in &>(client.peer)), limits::requestBytes,
                std::chrono::milliseconds(requestTimeoutMs)));
            break;
        }
    }
}

bool HttpApi::serve(HttpConnection &connection)
{
    if (!connection.answered()) {
        if (!connection.readAvailable())
            return false;
        answerRequest(connection);
    }
    // Writing is tried at once, without waiting for another poll, so a short answer usually ends
    // the connection in the same turn. A queued "100 Continue" goes out this way too, while the
    // request is still unanswered.
    return connection.flush() && !connection.done();
}

void HttpApi::answerRequest(HttpConnection &connection)
{
    const HttpRequestParser &parser = connection.parser();
    if (parser.state() == HttpRequestParser::State::NeedMore)
        return;
    // The client gets only the status number; the parser's own text goes to the log.
    if (parser.state() == HttpRequestParser::State::Failed) {
        logNote("http " + connection.peer() + ": " + parser.errorText());
        connection.answer(parser.errorStatus(), errorBody("HTTP " + std::to_string(parser.errorStatus())));
        return;
    }
    const HttpRequest &request = parser.request();
    if (request.method != "GET" && request.method != "POST") {
        connection.answer(405, errorBody("HTTP 405"));
        return;
    }
    // An exception leaving the loop's thread would end the whole process, so it is caught here and
    // costs only this request.
    try {
        ApiRequest api;
        api.path = request.path;
        api.body = request.body;
        api.udp = request.queryValue("transport") == "udp";
        const ApiReply reply = m_routes.answer(api);
        connection.answer(reply.status, reply.body, reply.contentType);
    } catch (...) {
        logFault("request to " + request.path + " failed inside the server");
        connection.answer(500, errorBody("server fault"));
    }
}

void HttpApi::endExpiredConnections(Clock::time_point now)
{
    for (auto &connection : m_connections) {
        // Connections that ended earlier in this turn are null and are passed over.
        if (!connection || connection->deadline() > now)
            continue;
        if (!connection->answered()) {
            transportLog("http " + connection->peer() + ": no whole request within " + std::to_string(requestTimeoutMs)
                         + " ms, closing");
            connection->answer(408, errorBody("HTTP 408"));
            // One attempt only: what the socket does not take now is lost when the connection is
            // reset below.
            connection->flush();
        } else {
            transportLog("http " + connection->peer() + ": answer not taken within " + std::to_string(requestTimeoutMs)
                         + " ms, closing");
        }
        connection.reset();
    }
}

} // namespace sdkserver
