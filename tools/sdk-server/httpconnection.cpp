/*
 * Holds one client's socket from its first byte to the end of its answer. Input goes straight into
 * the parser; output collects in m_out, with m_outSent marking how much has been sent. The caller
 * reads until the parser is finished, calls answer() once, then calls flush() until done().
 */
#include "httpconnection.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace sdkserver {

namespace {

const char *reason(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

} // namespace

// The time limit runs from here and is not extended by bytes that arrive, so a client sending
// slowly gains no time.
HttpConnection::HttpConnection(int fd, std::string peer, size_t maxBodyBytes, std::chrono::milliseconds timeLimit)
    : m_fd(fd)
    , m_peer(std::move(peer))
    , m_timeLimit(timeLimit)
    , m_deadline(Clock::now() + timeLimit)
    , m_parser(maxBodyBytes)
{ }

HttpConnection::~HttpConnection()
{
    ::close(m_fd);
}

bool HttpConnection::readAvailable()
{
    char buffer[16384];
    // A few reads per turn, so one busy client cannot starve the others.
    for (int turn = 0; turn < 8 && m_parser.state() == HttpRequestParser::State::NeedMore; ++turn) {
        // At most 8 reads of 16384 bytes, 131072 in all; the rest stays in the socket for the next
        // turn.
        const ssize_t count = ::recv(m_fd, buffer, sizeof buffer, 0);
        // An empty socket or an interrupted call is no failure: the connection stays and waits for
        // the next poll.
        if (count < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (count == 0)
            return false;
        m_parser.feed(std::string_view(buffer, size_t(count)));
        // Said once per connection, however many reads the body takes. It is only queued here;
        // flush() sends it.
        if (m_parser.awaitsContinue() && !m_continued) {
            m_continued = true;
            m_out += "HTTP/1.1 100 Continue\r\n\r\n";
        }
    }
    return true;
}

void HttpConnection::answer(int status, std::string_view body, std::string_view contentType)
{
    // The first answer stands; a later one is ignored, so two can never be joined on the wire.
    if (m_answered)
        return;
    m_answered = true;
    // Appended, because an unsent part of "100 Continue" may still be ahead of it.
    m_out += answerText(status, body, contentType);
    m_deadline = Clock::now() + m_timeLimit;
}

bool HttpConnection::flush()
{
    while (m_outSent < m_out.size()) {
        const ssize_t count = ::send(m_fd, m_out.data() + m_outSent, m_out.size() - m_outSent, MSG_NOSIGNAL);
        if (count < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        // A partial send moves the mark, and the next call goes on from there.
        m_outSent += size_t(count);
    }
    return true;
}

std::string HttpConnection::answerText(int status, std::string_view body, std::string_view contentType)
{
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\nContent-Type: ";
    text.append(contentType);
    // The length counts bytes, not characters, and is how the client knows where the body ends.
    text += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    text.append(body);
    return text;
}

} // namespace sdkserver
