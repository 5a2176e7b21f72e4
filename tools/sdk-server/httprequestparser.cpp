/*
 * Reads one HTTP/1.x request out of byte chunks that may split it anywhere. feed gathers bytes in
 * m_head until readHead finds the blank line; the lines then go through readHeadLines to
 * readRequestLine and readHeader, and the bytes left over start the body in takeBody. For the
 * helpers NeedMore means "go on", while fail sets Failed and a status, so their callers stop at
 * once on any other state. The query is kept as sent and decoded only when queryValue looks a name
 * up.
 */
#include "httprequestparser.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace sdkserver {

namespace {

// Both cases count, so 'B' and 'b' give 11; -1 lets percentDecoded tell a broken sequence before
// it uses the digits.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// %XX sequences as the bytes they stand for; a '%' that starts none stays.
std::string percentDecoded(std::string_view text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie within the text, so "%2" at the end stays as it is. "%2F" gives 2 *
        // 16 + 15 = 47, a '/'. The scan then passes the digits, so "%252F" becomes "%2F" and is
        // not decoded a second time.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += plusIsSpace && text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

bool isTokenChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isToken(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

bool sameWord(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::string HttpRequest::queryValue(std::string_view name) const
{
    std::string_view rest = query;
    while (!rest.empty()) {
        const size_t end = std::min(rest.find('&'), rest.size());
        const std::string_view pair = rest.substr(0, end);
        const size_t equals = std::min(pair.find('='), pair.size());
        // The pair is split while still encoded and each side decoded afterwards, so an encoded
        // '&' or '=' stays inside its name or value: "a=b%26c" gives "b&c" for "a". A pair without
        // '=' gives an empty text, just as an absent name does.
        if (percentDecoded(pair.substr(0, equals), true) == name)
            return percentDecoded(pair.substr(std::min(equals + 1, pair.size())), true);
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return std::string();
}

HttpRequestParser::HttpRequestParser(size_t maxBodyBytes)
    : m_maxBodyBytes(maxBodyBytes)
{ }

HttpRequestParser::State HttpRequestParser::feed(std::string_view bytes)
{
    // Complete and Failed are final: later bytes change neither the request nor the error.
    if (m_state != State::NeedMore)
        return m_state;
    if (m_headRead)
        return takeBody(bytes);
    m_head.append(bytes);
    return readHead();
}

HttpRequestParser::State HttpRequestParser::fail(int status, std::string text)
{
    m_state = State::Failed;
    m_errorStatus = status;
    m_errorText = std::move(text);
    // This also empties the text that the views in readHeadLines and its helpers point into, so
    // none of them may be read after a failure.
    m_head.clear();
    m_request = HttpRequest();
    return m_state;
}

HttpRequestParser::State HttpRequestParser::readHead()
{
    // Blank lines before the request line are passed over.
    if (m_scannedBytes == 0) {
        // m_scannedBytes stays 0 until more than two bytes of a head are held, so line ends that
        // arrive in chunks of their own are dropped too.
        const size_t start = m_head.find_first_not_of("\r\n");
        m_head.erase(0, std::min(start, m_head.size()));
    }
    const size_t bare = m_head.find("\n\n", m_scannedBytes);
    const size_t returned = m_head.find("\n\r\n", m_scannedBytes);
    // The earlier of the two endings wins. npos is left as it is, since adding to it would wrap
    // round to a small offset.
    const size_t end = std::min(bare == std::string::npos ? bare : bare + 2,
                                returned == std::string::npos ? returned : returned + 3);
    if (end == std::string::npos) {
        if (m_head.size() > maxHeadBytes)
            return fail(431, "request head over " + std::to_string(maxHeadBytes) + " bytes");
        // The longest ending has three bytes and its first two may already be here, so the next
        // search steps back by two: with 100 bytes held it starts at 98.
        m_scannedBytes = m_head.size() > 2 ? m_head.size() - 2 : 0;
        return m_state;
    }
    // An ending can arrive in the same chunk as an oversized head, which the check above does not
    // see.
    if (end > maxHeadBytes)
        return fail(431, "request head over " + std::to_string(maxHeadBytes) + " bytes");
    // Copied before the head is cut, as these bytes already belong to the body.
    const std::string rest = m_head.substr(end);
    m_head.resize(end);
    if (readHeadLines(m_head) != State::NeedMore)
        return m_state;
    m_head.clear();
    m_headRead = true;
    return takeBody(rest);
}

HttpRequestParser::State HttpRequestParser::readHeadLines(std::string_view head)
{
    bool first = true;
    while (!head.empty()) {
        const size_t end = std::min(head.find('\n'), head.size());
        std::string_view line = head.substr(0, end);
        head.remove_prefix(std::min(end + 1, head.size()));
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (first) {
            first = false;
            if (readRequestLine(line) != State::NeedMore)
                return m_state;
        } else if (!line.empty() && readHeader(line) != State::NeedMore) {
            return m_state;
        }
    }
    return m_state;
}

HttpRequestParser::State HttpRequestParser::readRequestLine(std::string_view line)
{
    const size_t methodEnd = line.find(' ');
    const size_t targetEnd = methodEnd == std::string_view::npos ? methodEnd : line.find(' ', methodEnd + 1);
    // Exactly two spaces are allowed. In "GET /a?b HTTP/1.1" they stand at 3 and 8, so the target
    // is the 4 characters from 4, "/a?b".
    if (targetEnd == std::string_view::npos || line.find(' ', targetEnd + 1) != std::string_view::npos)
        return fail(400, "not a request line");
    const std::string_view method = line.substr(0, methodEnd);
    const std::string_view target = line.substr(methodEnd + 1, targetEnd - methodEnd - 1);
    const std::string_view version = line.substr(targetEnd + 1);
    const bool plainTarget = !target.empty() && target[0] == '/'
        && std::none_of(target.begin(), target.end(), [](char c) { return c < 0x21 || c == 0x7f; });
    if (!isToken(method) || !plainTarget)
        return fail(400, "not a request line");
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        // A version of the right form but another number, such as "HTTP/2.0", gets 505; "HTTP/2"
        // lacks the form and gets 400.
        const bool http = version.size() == 8 && version.substr(0, 5) == "HTTP/" && std::isdigit(version[5])
            && version[6] == '.' && std::isdigit(version[7]);
        return http ? fail(505, "HTTP version not served") : fail(400, "not a request line");
    }
    m_request.method = std::string(method);
    // Without a '?' this is the target's size: the path is then the whole target and the query is
    // empty.
    const size_t query = std::min(target.find('?'), target.size());
    m_request.path = percentDecoded(target.substr(0, query), false);
    m_request.query = std::string(target.substr(std::min(query + 1, target.size())));
    return m_state;
}

HttpRequestParser::State HttpRequestParser::readHeader(std::string_view line)
{
    const size_t colon = line.find(':');
    // The name must run right up to the colon, so "Host : x" is refused, and so is a line that
    // starts with a space to continue the one before.
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
        return fail(400, "not a header line");
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (sameWord(name, "Transfer-Encoding"))
        return fail(501, "transfer codings are not taken, only a Content-Length");
    if (sameWord(name, "Expect")) {
        m_expectsContinue = m_expectsContinue || sameWord(value, "100-continue");
    } else if (sameWord(name, "Content-Length")) {
        if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return fail(400, "Content-Length is no number");
        // Past this many digits it is over any limit.
        constexpr size_t kMostDigits = 18;
        // 18 digits stay below 2^63, so std::stoull cannot go out of range and throw.
        const size_t length = value.size() > kMostDigits ? SIZE_MAX : size_t(std::stoull(std::string(value)));
        if (length > m_maxBodyBytes)
            return fail(413, "body over " + std::to_string(m_maxBodyBytes) + " bytes");
        // m_lengthSeen tells a sent "Content-Length: 0" from none at all: 0 followed by 5 is
        // refused, while the same length twice passes.
        if (m_lengthSeen && length != m_contentLength)
            return fail(400, "two Content-Lengths");
        m_lengthSeen = true;
        m_contentLength = length;
    }
    return m_state;
}

HttpRequestParser::State HttpRequestParser::takeBody(std::string_view bytes)
{
    // The body never grows past m_contentLength, so the subtraction cannot wrap. Without a
    // Content-Length the limit is 0, and the request is complete as soon as its head is read.
    m_request.body.append(bytes.substr(0, m_contentLength - m_request.body.size()));
    if (m_request.body.size() == m_contentLength)
        m_state = State::Complete;
    return m_state;
}

} // namespace sdkserver
