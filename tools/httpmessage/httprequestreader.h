#pragma once

#include "httprequest.h"

// Reads one HTTP/1.1 request from the bytes of a connection as they arrive.
// The peer is outside input: the head is bounded, the body must be announced
// by a plain Content-Length and is bounded too, and anything else gets the
// status a server should answer with.
class HttpRequestReader
{
public:
    static constexpr int kMaxHeadBytes = 64 * 1024;
    static constexpr qint64 kMaxBodyBytes = 64LL * 1024 * 1024;

    enum State { NeedMore, Complete, Failed };

    explicit HttpRequestReader(int maxHeadBytes = kMaxHeadBytes, qint64 maxBodyBytes = kMaxBodyBytes);

    // Takes the next bytes of the connection. Once the request is complete or
    // refused, later bytes are ignored (one request per connection).
    State feed(const QByteArray &bytes);
    State state() const { return m_state; }

    // The request, once Complete.
    const HttpRequest &request() const { return m_request; }
    // Once Failed: the status to answer (400, 413, 431, 501) and why.
    int errorStatus() const { return m_errorStatus; }
    QByteArray errorText() const { return m_errorText; }

private:
    State fail(int status, const QByteArray &text);
    State readHead();
    State readBody();

    int m_maxHeadBytes;
    qint64 m_maxBodyBytes;
    State m_state = NeedMore;
    bool m_headRead = false;
    qint64 m_contentLength = 0;
    QByteArray m_buffer; // head bytes not parsed yet
    HttpRequest m_request;
    int m_errorStatus = 0;
    QByteArray m_errorText;
};
