#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace zorvi {

class ThreadPool;

// The outcome of one request. ok says only that the transfer completed; the
// caller checks the HTTP status and the body.
struct HttpResult
{
    bool ok = false;
    std::string body;
    int code = 0; // HTTP status, 0 without a response
    std::string url; // the URL requested
    int curlCode = 0; // libcurl's result code

    // " url:" url " curl code:" code " code msg:" text " code:" status " retrue:" body
    std::string toString() const;
};

// The SDK's one HTTP client over libcurl. Requests block; callers run them on
// a worker pool. Servers are verified (peer and host name) against the system's
// certificates or the configured CA file; a URL goes out with the scheme it
// names.
class HttpClient
{
public:
    static HttpClient &getInstance();

    // Kept for the facades: it no longer changes any URL.
    static void setUseHttps(bool useHttps);
    // Later requests go through "http://<host>:<port>"; an empty host: none.
    void setProxy(const std::string &host, int port);
    std::string proxy() const;

    // One POST of a JSON body; timeout in seconds, -1 for 10.
    HttpResult postJson(const std::string &url, const std::string &body, int timeoutSec);
    // One request without a body.
    HttpResult get(const std::string &url, int timeoutSec);

private:
    HttpClient();
    HttpResult perform(const std::string &url, const std::string *jsonBody, int timeoutSec);

    mutable std::mutex m_proxyLock;
    std::string m_proxyHost;
    int m_proxyPort = 0;
};

// The shared pool of four workers for HTTP requests, created on first use.
ThreadPool *getHttpThreadPool();

// Every occurrence of `from`, searched left to right after the previous
// replacement, replaced by `to`.
std::string replaceAll(std::string text, const std::string &from, const std::string &to);
// The pieces between separators, empty ones included: k separators give k + 1
// pieces. An empty separator gives the whole text as one piece.
std::vector<std::string> splitString(const std::string &text, const std::string &separator);

// The process-wide server-address configuration.
class ServerConfig
{
public:
    static ServerConfig &getInstance();
    // When not empty, the complete URL of the server-select request.
    std::string customServer() const;
    void setCustomServer(const std::string &address);
    // The custom address when there is one, used whole; else the default
    // host + the select path.
    std::string getSelectUrl(const std::string &defaultHost) const;
    // The probe of one candidate server, in the signalling API's scheme.
    static std::string getCheckUrl(const std::string &address, int httpPort);

private:
    mutable std::mutex m_lock;
    std::string m_customServer;
};

} // namespace zorvi
