#pragma once

#include "httprequestparser.h"

#include <chrono>
#include <string>
#include <string_view>

namespace sdkserver {

// One client of HttpApi, for the server's loop thread alone: its one request
// read without blocking, then its answer written as the socket takes it,
// then the connection ends ("Connection: close"). Until its request came
// whole it has the request time limit; then as long again to take its
// answer.
class HttpConnection
{
public:
    using Clock = std::chrono::steady_clock;

    // Owns `fd`, a non-blocking socket; `peer` names it in the log.
    HttpConnection(int fd, std::string peer, size_t maxBodyBytes, std::chrono::milliseconds timeLimit);
    ~HttpConnection();
    HttpConnection(const HttpConnection &) = delete;
    HttpConnection &operator=(const HttpConnection &) = delete;

    int fd() const { return m_fd; }
    const std::string &peer() const { return m_peer; }
    Clock::time_point deadline() const { return m_deadline; }

    // Reads what the socket holds into the request, and says "100 Continue"
    // to a client that waits for it. False when the client left, or its
    // socket failed, before its request came whole.
    bool readAvailable();
    const HttpRequestParser &parser() const { return m_parser; }

    // Queues the answer; nothing more is read.
    void answer(int status, std::string_view body, std::string_view contentType = "application/json");
    bool answered() const { return m_answered; }
    bool wantsWrite() const { return m_outSent < m_out.size(); }
    // Writes what the socket takes now; false on a socket error.
    bool flush();
    // Whether the answer went out whole.
    bool done() const { return m_answered && !wantsWrite(); }

    // A whole answer as it goes on the wire.
    static std::string answerText(int status, std::string_view body, std::string_view contentType);

private:
    const int m_fd;
    const std::string m_peer;
    const std::chrono::milliseconds m_timeLimit;
    Clock::time_point m_deadline;
    HttpRequestParser m_parser;
    bool m_continued = false;
    bool m_answered = false;
    std::string m_out;
    size_t m_outSent = 0;
};

} // namespace sdkserver
