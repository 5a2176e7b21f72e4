#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sdkserver {

// One HTTP/1.x request as it arrived.
struct HttpRequest
{
    std::string method;
    std::string path; // percent-decoded, without the query
    std::string query; // as sent, after the '?'
    std::string body;

    // The first value of `name` in the query, decoded; empty when absent.
    std::string queryValue(std::string_view name) const;
};

// Reads one HTTP/1.x request from a connection's bytes as they arrive. The
// peer is outside input: the head and the body are bounded, a body must be
// announced by a Content-Length, and a request that cannot be read gets the
// status to answer it with.
class HttpRequestParser
{
public:
    static constexpr size_t maxHeadBytes = 16 * 1024;

    enum class State { NeedMore, Complete, Failed };

    explicit HttpRequestParser(size_t maxBodyBytes);

    // Takes the next bytes of the connection; those past the request are
    // ignored (one request per connection).
    State feed(std::string_view bytes);
    State state() const { return m_state; }
    // Whether the client, its head read, waits for "100 Continue" before it
    // sends its body.
    bool awaitsContinue() const { return m_state == State::NeedMore && m_headRead && m_expectsContinue; }

    // Once Complete.
    const HttpRequest &request() const { return m_request; }
    // Once Failed: the status to answer (400, 413, 431, 501, 505) and why.
    int errorStatus() const { return m_errorStatus; }
    const std::string &errorText() const { return m_errorText; }

private:
    State fail(int status, std::string text);
    State readHead();
    State readHeadLines(std::string_view head);
    State readRequestLine(std::string_view line);
    State readHeader(std::string_view line);
    State takeBody(std::string_view bytes);

    const size_t m_maxBodyBytes;
    State m_state = State::NeedMore;
    bool m_headRead = false;
    bool m_expectsContinue = false;
    bool m_lengthSeen = false;
    size_t m_contentLength = 0;
    std::string m_head; // head bytes until the blank line that ends them
    size_t m_scannedBytes = 0; // of m_head, known to hold no blank line
    HttpRequest m_request;
    int m_errorStatus = 0;
    std::string m_errorText;
};

} // namespace sdkserver
