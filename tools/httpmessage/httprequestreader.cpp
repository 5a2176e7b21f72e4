#include "httprequestreader.h"

namespace {

bool isTokenChar(char c)
{
    static const QByteArray extra("!#$%&'*+-.^_`|~");
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || extra.contains(c);
}

bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

// Visible ASCII only: a target with spaces, controls or raw bytes above 127
// is not one a client sends.
bool isTarget(const QByteArray &text)
{
    if (!text.startsWith('/'))
        return false;
    for (const char c : text) {
        if (c <= ' ' || c == 127)
            return false;
    }
    return true;
}

bool isFieldValue(const QByteArray &text)
{
    for (const char c : text) {
        if ((c >= 0 && c < ' ' && c != '\t') || c == 127)
            return false;
    }
    return true;
}

// Content-Length as the plain decimal number it must be: digits only, no
// sign, no space inside, small enough to fit.
bool readLength(const QByteArray &text, qint64 *length)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    *length = value;
    return true;
}

} // namespace

HttpRequestReader::HttpRequestReader(int maxHeadBytes, qint64 maxBodyBytes)
    : m_maxHeadBytes(maxHeadBytes)
    , m_maxBodyBytes(maxBodyBytes)
{ }

HttpRequestReader::State HttpRequestReader::feed(const QByteArray &bytes)
{
    if (m_state != NeedMore || bytes.isEmpty())
        return m_state;
    if (m_headRead) {
        // Bytes past the announced body belong to no request of ours.
        m_request.body += bytes.left(int(qMin<qint64>(bytes.size(), m_contentLength - m_request.body.size())));
        return readBody();
    }
    m_buffer += bytes;
    return readHead();
}

HttpRequestReader::State HttpRequestReader::fail(int status, const QByteArray &text)
{
    m_state = Failed;
    m_errorStatus = status;
    m_errorText = text;
    m_buffer.clear();
    m_request = HttpRequest();
    return m_state;
}

HttpRequestReader::State HttpRequestReader::readHead()
{
    const int headEnd = m_buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (m_buffer.size() > m_maxHeadBytes)
            return fail(431, "request head too large");
        return NeedMore;
    }
    if (headEnd + 4 > m_maxHeadBytes)
        return fail(431, "request head too large");

    // Every line but the last ends in "\r" here: the head's final CRLF is not part of it.
    QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].endsWith('\r'))
            return fail(400, "header line without CRLF");
        lines[i].chop(1);
    }
    const QList<QByteArray> parts = lines.first().split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || !isTarget(parts[1])
        || (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0"))
        return fail(400, "malformed request line");
    m_request.method = parts[0];
    m_request.target = parts[1];

    bool haveLength = false;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const int colon = line.indexOf(':');
        // A name with white space or a folded continuation line is how
        // request smuggling starts: refused, never guessed at.
        if (colon <= 0 || !isToken(line.left(colon)))
            return fail(400, "malformed header line");
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (!isFieldValue(value))
            return fail(400, "malformed header value");
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            return fail(501, "transfer codings are not supported; send Content-Length");
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            qint64 length = 0;
            if (!readLength(value, &length) || (haveLength && length != m_contentLength))
                return fail(400, "Content-Length is not a plain non-negative number");
            haveLength = true;
            m_contentLength = length;
        }
        m_request.headers.append(qMakePair(name, value));
    }
    if (m_contentLength > m_maxBodyBytes)
        return fail(413, "request body too large");

    m_headRead = true;
    m_request.body = m_buffer.mid(headEnd + 4, int(m_contentLength));
    m_buffer.clear();
    return readBody();
}

HttpRequestReader::State HttpRequestReader::readBody()
{
    if (m_request.body.size() < m_contentLength)
        return NeedMore;
    m_state = Complete;
    return m_state;
}
